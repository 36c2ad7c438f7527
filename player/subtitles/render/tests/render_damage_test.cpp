// Mutated subtitle files of several formats, and a script dense in override
// tags, opened into the rendering document and rendered at the middle of
// their first segments: never a crash or a hang.
#include <gtest/gtest.h>
#include <windows.h>

#include <random>
#include <string>
#include <vector>

#include "../../../video/tests/subpic_doubles.h"
#include "render_test_util.h"
#include "rendered_document.h"
#include "support/fixture_checks.h"
#include "support/qmtest.h"

namespace {

// The four events overlap, and between 2.00 and 3.00 seconds all of them are active, so one
// rendered moment can combine a move, a transform, karaoke, a drawing, a banner, a scroll, both
// kinds of clip and HTML-like tags.
const char kTagScript[] =
    "[Script Info]\nScriptType: v4.00+\nPlayResX: 320\nPlayResY: 240\n[V4+ Styles]\nFormat: Name, Fontname, "
    "Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, Italic, Underline, StrikeOut, "
    "ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, MarginV, Encoding\n"
    "Style: Default,QmEmbed SansMono,20,&H000000FF,&H00FF0000,&H0000FF00,&H80000000,0,0,0,0,100,100,0,0,1,2,2,2,"
    "10,10,10,1\n[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n"
    "Dialogue: 0,0:00:01.00,0:00:03.00,Default,,0,0,0,,{\\move(10,10,200,200)\\t(0,500,\\frz30\\blur2)\\fad(100,"
    "100)}Hello {\\k20\\bord3}big{\\kf40} world\\Nsecond {\\p1}m 0 0 l 30 0 30 30{\\p0} line\n"
    "Dialogue: 1,0:00:01.50,0:00:04.00,Default,,0,0,0,Banner;5;1;20,{\\clip(m 0 0 l 200 0 200 100)\\fs30}banner\n"
    "Dialogue: 0,0:00:02.00,0:00:05.00,Default,,0,0,0,Scroll up;20;200;10;8,{\\iclip(20,20,100,100)\\an5}scroll\n"
    "Dialogue: 2,0:00:02.00,0:00:06.00,Default,,0,0,0,,<b>bold</b> <font color=red size=+4>red</font> "
    "<k t=100>k</k>{\\org(100,100)\\frx20\\fry20\\fax0.3\\shad4}turned\n";

TEST(RenderDamage, MutatedFilesRender) {
  ASSERT_FIXTURE("player/subtitles", "embed.ttf");
  rendertest::WordEnvironment env;
  ASSERT_TRUE(env.ok());
  std::vector<std::string> bases = {kTagScript};
  for (const char* name : {"made.srt", "made.ass", "hand.smi", "hand.sub", "hand.rt"}) {
    ASSERT_TRUE(qmtest::FixtureMade("player/subtitles", name));
    const std::vector<unsigned char> raw = qmtest::ReadFileBytes(qmtest::FixturePath("player/subtitles", name));
    bases.emplace_back(raw.begin(), raw.end());
  }
  // The fixed seed gives the same mutations on every run, so a failing round can be reproduced.
  std::mt19937 rng(4949);
  int rendered = 0;
  // One surface serves all renders and is not cleared between them; only return codes are checked,
  // so leftover pixels do not matter.
  rendertest::Surface surface(320, 240);
  for (const std::string& base : bases) {
    for (int round = 0; round < 40; ++round) {
      std::string bytes = base;
      // Round 0 keeps the base unchanged, though it still draws a number here; later rounds apply
      // one to eight mutations.
      for (int k = 1 + int(rng() % 8); k > 0 && round > 0; k--) {
        const size_t at = rng() % bytes.size();
        switch (rng() % 5) {
          case 0: bytes[at] = char(rng()); break;
          // The literal has 24 characters, so index 24 picks its terminating zero and puts a NUL
          // byte into the file.
          case 1: bytes.insert(at, 1, "{}()\\,.<>/=&H0123456789-"[rng() % 25]); break;
          case 2: bytes.erase(at, 1 + rng() % 16); break;
          case 3: bytes.insert(at, bytes.substr(at, rng() % 64)); break;
          case 4: bytes[at] = char('0' + rng() % 10); break;
        }
        // An erase can remove everything, and the next pass takes a remainder by the size, which
        // must not be zero.
        if (bytes.empty()) bytes = "x";
      }
      // Declared before the document that holds its address, so it is destroyed after it.
      CCritSec lock;
      videotest::Held<CRenderedTextSubtitle> doc(new CRenderedTextSubtitle(&lock));
      // Refusing a damaged file is a valid outcome; only files that open are rendered.
      if (!doc->Open(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), DEFAULT_CHARSET, L"m")) continue;
      for (int s = 0; s < std::min(doc->GetSegmentCount(), 4); ++s) {
        // Widened before the addition, so two huge times from a damaged file cannot overflow an
        // int.
        const int64_t middle = (int64_t(doc->SegmentStartMs(s, 25)) + doc->SegmentEndMs(s, 25)) / 2;
        SubPicSurfaceDesc d = surface.Desc();
        RECT bounds;
        // Milliseconds become 100-nanosecond units: 2000 ms is passed as 20000000.
        const HRESULT hr = doc->RenderSubPicture(d, middle * 10000, 25.0, bounds);
        EXPECT_TRUE(hr == S_OK || hr == S_FALSE) << std::hex << hr;
        ++rendered;
      }
    }
  }
  // Guards against an empty pass: six bases of 40 rounds make 240 documents, with up to four
  // renders each.
  EXPECT_GT(rendered, 200);
}

}  // namespace
