// The ssf subtitle model: text runs, styles read whole and blended by
// overrides (weights for each direction, loop and transition), the fill
// that may apply only once, positioned errors of override groups, and the
// subtitles of a moment ordered by layer with the tree left as it was.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "ssf_test_util.h"

using namespace ssftest;
using ssf::Subtitle;

namespace {

using Subtitles = std::vector<std::unique_ptr<Subtitle>>;

// Runs joined by "|"; a line feed shows as "\n".
std::wstring Runs(const Subtitle& s) {
  std::wstring out;
  for (size_t i = 0; i < s.m_text.size(); ++i) {
    if (i) out += L'|';
    out += s.m_text[i].str == L"\n" ? L"\\n" : s.m_text[i].str;
  }
  return out;
}

// The one subtitle of a file, shown from 10 to 14 s with the text and the
// further members given, as it is at `at`; null when it fails to parse.
std::unique_ptr<Subtitle> One(ssf::SubtitleFile& file, const std::wstring& text, float at = 11,
                              const std::wstring& members = L"") {
  const std::wstring error =
      Parse(file, L"subtitle#t {time {start: 10; stop: 14;}; " + members + L" @ {" + text + L"};};");
  if (!error.empty()) throw ssf::Exception(L"%ls", error.c_str());
  Subtitles subs;
  file.Lookup(at, subs);
  if (subs.empty()) return nullptr;
  return std::move(subs.front());
}

}  // namespace

TEST(SsfSubtitleTest, TextIsSplitIntoRuns) {
  struct Case {
    const wchar_t *text, *want;
  };
  const Case cases[] = {
      {L"", L""},
      {L"a  \t  b", L"a| |b"},
      {L"  \\n  a b \t\\n ", L"a| |b"},
      {L"no\\hbreak here", L"no\u00A0break| |here"},
      {L"a \\n b", L"a|\\n|b"},
      {L"a\\n\\nb", L"a|\\n|\\n|b"},
      {L"\\[x\\] \\{y\\} \\\\ \\q", L"[x]| |{y}| |\\| |q"},
      {L"a [i] c d", L"a| |c| |d"},
      {L"a [i]{c} d", L"a| |c| |d"},
      {L"a[i]c", L"a|c"},
      {L"a {b {c}} d", L"a| |b| |c| |d"},
      {L"a [{@ {in}}] b", L"a| |in| |b"},
      {L"x } never", L"x"},  // a brace closes the text
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ssf::SubtitleFile file;
    auto s = One(file, c.text);
    ASSERT_TRUE(s);
    EXPECT_EQ(Runs(*s), c.want);
  }
}

TEST(SsfSubtitleTest, OverridesApplyToTheRestOrToTheBlock) {
  ssf::SubtitleFile file;
  // The space after a group belongs to the new style; a braced block after
  // it takes the group alone.
  auto s = One(file, L"a[i] c {[u]{d} e} f [s]{g} h");
  ASSERT_TRUE(s);
  ASSERT_EQ(Runs(*s), L"a| |c| |d| |e| |f| |g| |h");
  const wchar_t* italic = L"0111111111111";
  const wchar_t* underline = L"0000100000000";
  const wchar_t* strikethrough = L"0000000000100";
  for (size_t i = 0; i < s->m_text.size(); ++i) {
    SCOPED_TRACE(i);
    const ssf::Font& f = s->m_text[i].style.font;
    EXPECT_EQ(f.italic, italic[i] == L'1');
    EXPECT_EQ(f.underline, underline[i] == L'1');
    EXPECT_EQ(f.strikethrough, strikethrough[i] == L'1');
  }
  EXPECT_FALSE(s->m_animated);

  // Without "time" the weight is 1: numbers, texts and flags all change.
  s = One(file, L"[{font {size: 40; face: \"Mono\"; kerning: \"false\";}; placement.align: topleft;}] x");
  ASSERT_TRUE(s);
  const ssf::Style& st = s->m_text[0].style;
  EXPECT_FLOAT_EQ(st.font.size, 40);
  EXPECT_EQ(st.font.face, L"Mono");
  EXPECT_FALSE(st.font.kerning);
  EXPECT_FLOAT_EQ(st.placement.align.h, 0);
  EXPECT_FLOAT_EQ(st.placement.align.v, 0);
}

TEST(SsfSubtitleTest, WeightsOfAnimatedOverrides) {
  // The subtitle shows from 10 to 14 s; the override moves font.size from
  // 20 to 40, so the weight is (size - 20) / 20.
  struct Case {
    const wchar_t* override_;
    float at, want;
  };
  const Case cases[] = {
      {L"", 11, 1},
      {L"time {start: 0; stop: 2;};", 11, 0.5f},
      {L"time {start: 0; stop: 2;};", 10, 0},
      {L"time {start: 1; stop: 2;};", 10.5f, 0},  // before the span
      {L"time {start: 0; stop: 2;};", 13, 1},     // after it
      {L"time {start: 2; stop: 2;};", 10, 1},     // no span
      {L"time {start: 0; stop: \"stop\";};", 11, 0.25f},
      {L"time {start: 0; stop: 2000ms;};", 11.5f, 0.75f},
      {L"time {start: 0; stop: 2;}; direction: \"fwbw\";", 10.5f, 0.5f},
      {L"time {start: 0; stop: 2;}; direction: \"fwbw\";", 11, 1},
      {L"time {start: 0; stop: 2;}; direction: \"fwbw\";", 11.5f, 0.5f},
      {L"time {start: 0; stop: 2;}; direction: \"bw\";", 10, 1},
      {L"time {start: 0; stop: 2;}; direction: \"bw\";", 11.5f, 0.25f},
      {L"time {start: 0; stop: 2;}; direction: \"bwfw\";", 10.5f, 0.5f},
      {L"time {start: 0; stop: 2;}; direction: \"bwfw\";", 11, 0},
      {L"time {start: 0; stop: 2;}; loop: 2;", 11.5f, 0.5f},
      {L"time {start: 0; stop: 2;}; transition: \"start\";", 10.5f, 1},
      {L"time {start: 0; stop: 2;}; transition: \"stop\";", 11.5f, 0},
      {L"time {start: 0; stop: 2;}; transition: \"linear\";", 11.5f, 0.75f},
      {L"time {start: 0; stop: 2;}; transition: 2;", 11, 0.25f},
      {L"time {start: 0; stop: 2;}; transition: -1;", 11, 0.5f},
      // A bad member ends the computation with what was reached.
      {L"time {start: 0; stop: 2;}; loop: \"x\";", 11, 0.5f},
      {L"time {start: 0; stop: 2;}; direction: \"bw\"; transition: \"x\";", 11.5f, 0.25f},
      {L"time {start: \"x\"; stop: 2;};", 11, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::string(c.override_, c.override_ + wcslen(c.override_)) << " at " << c.at);
    ssf::SubtitleFile file;
    auto s = One(file, std::wstring(L"[{font.size: 40; font.face: \"Mono\"; ") + c.override_ + L"}] x", c.at);
    ASSERT_TRUE(s);
    const ssf::Font& f = s->m_text[0].style.font;
    EXPECT_NEAR((f.size - 20) / 20, c.want, 1e-4);
    // Texts switch at half way.
    EXPECT_EQ(f.face, c.want >= 0.5f ? L"Mono" : L"Arial");
    EXPECT_EQ(s->m_animated, wcsstr(c.override_, L"time") != nullptr);
  }
}

TEST(SsfSubtitleTest, TimeIdsOfOverrides) {
  ssf::SubtitleFile file;
  // Two overrides of one group count relative times apart (ids 1 and 2);
  // the first override of the next group continues id 1.
  auto s = One(file,
               L"[{time {start: +1; stop: +1;}; font.size: 40;}, {time {start: +1; stop: +1;}; font.spacing: 10;}] a "
               L"[{time {start: +1; stop: +1;}; font.scale.cx: 3;}] b",
               11.5f);
  ASSERT_TRUE(s);
  ASSERT_EQ(Runs(*s), L"a| |b");
  const ssf::Font& a = s->m_text[0].style.font;
  EXPECT_FLOAT_EQ(a.size, 30);
  EXPECT_FLOAT_EQ(a.spacing, 5);
  const ssf::Font& b = s->m_text[2].style.font;
  EXPECT_FLOAT_EQ(b.scale.cx, 1);  // starts at 3 s: not yet
  EXPECT_TRUE(s->m_animated);
}

TEST(SsfSubtitleTest, StylesAreReadWhole) {
  ssf::SubtitleFile file;
  ssf::FileInputStream in(Fixture("model.utf16le.ssf").c_str());
  file.Parse(in);
  Subtitles subs;
  ASSERT_TRUE(file.Lookup(5, subs));
  const Subtitle* plain = nullptr;
  const Subtitle* placed = nullptr;
  for (auto& s : subs) {
    if (s->m_name == L"top") plain = s.get();
    if (s->m_name == L"bottom") placed = s.get();
  }
  ASSERT_TRUE(plain && placed);

  // The predefined defaults.
  EXPECT_EQ(plain->m_frame.reference, L"video");
  EXPECT_FLOAT_EQ(plain->m_frame.resolution.cx, 640);
  EXPECT_EQ(plain->m_direction.primary, L"right");
  EXPECT_EQ(plain->m_direction.secondary, L"down");
  EXPECT_EQ(plain->m_wrap, L"normal");
  EXPECT_FLOAT_EQ(plain->m_start, 0);
  EXPECT_FLOAT_EQ(plain->m_stop, 10);
  ASSERT_EQ(Runs(*plain), L"Top");
  const ssf::Style& d = plain->m_text[0].style;
  EXPECT_EQ(d.linebreak, L"word");
  EXPECT_FLOAT_EQ(d.placement.clip.t, -1);
  EXPECT_FLOAT_EQ(d.placement.clip.l, -1);
  EXPECT_FLOAT_EQ(d.placement.align.v, 1);
  EXPECT_FLOAT_EQ(d.placement.align.h, 0.5f);
  EXPECT_TRUE(d.placement.posauto.x && d.placement.posauto.y && d.placement.orgauto.x && d.placement.orgauto.y);
  EXPECT_TRUE(d.placement.path.empty());
  EXPECT_EQ(d.font.face, L"Arial");
  EXPECT_FLOAT_EQ(d.font.size, 20);
  EXPECT_FLOAT_EQ(d.font.weight, 700);
  EXPECT_EQ(d.font.color.ToArgb(), 0xFFFFFFFFu);
  EXPECT_FALSE(d.font.underline || d.font.strikethrough || d.font.italic);
  EXPECT_TRUE(d.font.kerning);
  EXPECT_FLOAT_EQ(d.font.scale.cy, 1);
  EXPECT_EQ(d.background.color.ToArgb(), 0xFF000000u);
  EXPECT_FLOAT_EQ(d.background.size, 2);
  EXPECT_EQ(d.background.type, L"outline");
  EXPECT_EQ(d.shadow.color.ToArgb(), 0x80000000u);
  EXPECT_FLOAT_EQ(d.shadow.depth, 2);
  EXPECT_FLOAT_EQ(d.shadow.angle, -45);
  EXPECT_EQ(d.fill.color.ToArgb(), 0xFFFFFF00u);
  EXPECT_EQ(d.fill.id, 0);

  // A style of its own, over a frame of 1280 x 720.
  EXPECT_EQ(placed->m_frame.reference, L"window");
  const ssf::Style& p = placed->m_text[0].style;
  const ssf::Sides& clip = p.placement.clip;
  EXPECT_EQ(std::vector<float>({clip.t, clip.r, clip.b, clip.l}), std::vector<float>({0, 1280, 720, 0}));
  const ssf::Sides& margin = p.placement.margin;
  EXPECT_EQ(std::vector<float>({margin.t, margin.r, margin.b, margin.l}), std::vector<float>({720, 5, 720, 0}));
  EXPECT_FLOAT_EQ(p.placement.align.v, 0);
  EXPECT_FLOAT_EQ(p.placement.align.h, 1);
  EXPECT_FLOAT_EQ(p.placement.pos.x, 100);
  EXPECT_FLOAT_EQ(p.placement.pos.y, 50);
  EXPECT_FALSE(p.placement.posauto.x || p.placement.posauto.y);
  EXPECT_TRUE(p.placement.orgauto.x);
  EXPECT_FALSE(p.placement.orgauto.y);
  EXPECT_FLOAT_EQ(p.placement.org.y, 7);
  EXPECT_EQ(p.placement.path.ToString(), L"1.000000 2.000000 3.000000 4.000000 ");
  EXPECT_EQ(p.font.face, L"Courier");
  EXPECT_FLOAT_EQ(p.font.weight, 100);
  EXPECT_EQ(p.font.color.ToArgb(), 0x80FF0000u);
  EXPECT_TRUE(p.font.italic);
  EXPECT_FLOAT_EQ(p.font.scale.cx, 2);
  EXPECT_FLOAT_EQ(p.font.scale.cy, 1);
  EXPECT_FLOAT_EQ(p.shadow.depth, 4);
  EXPECT_FLOAT_EQ(p.shadow.angle, -45);
}

TEST(SsfSubtitleTest, PlacedCoordinatesBlend) {
  ssf::SubtitleFile file;
  // Halfway through: a given coordinate blends, an automatic one takes the
  // override whole, one the override leaves out stays as it was; a path of
  // as many points blends point by point.
  auto s = One(file, L"[{time {start: 0; stop: 2;}; placement {pos.x: 30; org {x: 8; y: 4;}; path: \"2 2 4 4\";};}] x",
               11, L"style {placement {pos {x: 10; y: 20;}; path: \"0 0 2 2\";};};");
  ASSERT_TRUE(s);
  const ssf::Placement& p = s->m_text[0].style.placement;
  EXPECT_FLOAT_EQ(p.pos.x, 20);
  EXPECT_FLOAT_EQ(p.pos.y, 20);
  EXPECT_FALSE(p.posauto.x || p.posauto.y);
  EXPECT_FLOAT_EQ(p.org.x, 8);
  EXPECT_FLOAT_EQ(p.org.y, 4);
  EXPECT_FALSE(p.orgauto.x || p.orgauto.y);
  EXPECT_EQ(p.path.ToString(), L"1.000000 1.000000 3.000000 3.000000 ");
  // A path of another length is left alone, unless the weight is whole.
  s = One(file, L"[{time {start: 0; stop: 2;}; placement.path: \"5 5\";}] x", 11,
          L"style.placement.path: \"0 0 2 2\";");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->m_text[0].style.placement.path.size(), 2u);
  s = One(file, L"[{placement.path: \"5 5\";}] x", 11, L"style.placement.path: \"0 0 2 2\";");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->m_text[0].style.placement.path.ToString(), L"5.000000 5.000000 ");
}

TEST(SsfSubtitleTest, FillAppliesOnceAndErrorsArePositioned) {
  ssf::SubtitleFile file;
  auto s = One(file, L"a [{fill.width: 3;}] b");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->m_text[0].style.fill.id, 0);
  EXPECT_EQ(s->m_text[2].style.fill.id, 1);
  EXPECT_FLOAT_EQ(s->m_text[2].style.fill.width, 3);
  // A second fill on the same text fails the subtitle.
  EXPECT_FALSE(One(file, L"a [{fill.width: 3;}] b [{fill.color: red;}] c"));
  EXPECT_FALSE(One(file, L"[{fill.width: 3;}, {fill.width: 1;}] b"));

  struct Case {
    const wchar_t *text, *error;
  };
  const Case cases[] = {
      {L"a [i", L"Error (Ln 1 Col 4): unterminated override"},
      {L"[i,\n u", L"Error (Ln 2 Col 3): unterminated override"},
      {L"[i}", L"Error (Ln 1 Col 2): unexpected character '}'"},
      {L"a ] b", L"Error (Ln 1 Col 3): unexpected ] found"},
      {L"x\n[nosuch]", L"Error (Ln 2 Col 8): cannot find definition of 'nosuch'"},
      {L"[{fill.width: 1;}, {fill.width: 2;}]", L"cannot apply fill more than once on the same text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ssf::SubtitleFile f;
    ASSERT_EQ(Parse(f, L""), L"");
    Subtitle sub(&f);
    ssf::Style style;
    ssf::WCharInputStream in(c.text);
    std::wstring error;
    try {
      sub.ParseText(in, style, 0, {}, f.GetRoot());
    } catch (const ssf::Exception& e) {
      error = e.Message();
    }
    EXPECT_EQ(error, c.error);
  }
}

TEST(SsfSubtitleTest, LookupOrdersByLayerAndLeavesTheTree) {
  ssf::SubtitleFile file;
  ssf::FileInputStream in(Fixture("model.utf8.ssf").c_str());
  file.Parse(in);
  const std::wstring before = Dump(file);

  const auto names = [](const Subtitles& subs) {
    std::wstring out;
    for (auto& s : subs) out += s->m_name + L" ";
    return out;
  };
  // Items top (2), bottom (0), middle (1), broken (fails), alsobottom (0).
  Subtitles subs;
  ASSERT_TRUE(file.Lookup(5, subs));
  EXPECT_EQ(names(subs), L"bottom alsobottom middle top ");
  EXPECT_FALSE(file.Lookup(5, subs)) << "a list that is not empty is left alone";
  EXPECT_EQ(subs.size(), 4u);
  const Subtitle& middle = *subs[2];
  EXPECT_EQ(middle.m_direction.primary, L"left");
  EXPECT_EQ(middle.m_direction.secondary, L"down");
  EXPECT_EQ(middle.m_wrap, L"manual");
  // Its override runs from 0 to 4 s after its start (1 s).
  ASSERT_EQ(Runs(middle), L"Middle| |grows");
  EXPECT_FLOAT_EQ(middle.m_text[2].style.font.size, 20 + 20 * 4.0f / 4);
  subs.clear();
  ASSERT_TRUE(file.Lookup(2, subs));
  EXPECT_EQ(names(subs), L"bottom alsobottom middle top ");
  EXPECT_FLOAT_EQ(subs[2]->m_text[2].style.font.size, 25);
  subs.clear();
  ASSERT_TRUE(file.Lookup(0.5f, subs));
  EXPECT_EQ(names(subs), L"bottom alsobottom top ");
  subs.clear();
  EXPECT_FALSE(file.Lookup(10, subs));
  EXPECT_TRUE(subs.empty());

  // The overrides were rolled back: the tree dumps and answers as before.
  EXPECT_EQ(Dump(file), before);
  Subtitles again;
  ASSERT_TRUE(file.Lookup(5, again));
  EXPECT_EQ(Runs(*again[2]), L"Middle| |grows");
}

TEST(SsfSubtitleTest, DeepTextIsRefusedNotFollowed) {
  // Braces and override texts nested far beyond any real subtitle: the
  // subtitle fails to parse instead of taking the stack.
  const std::wstring braces = std::wstring(100000, L'{') + L"x" + std::wstring(100000, L'}');
  std::wstring overrides;
  for (int i = 0; i < 2000; ++i) overrides += L"[{@ {";
  overrides += L"x";
  for (int i = 0; i < 2000; ++i) overrides += L"};}]";
  for (const std::wstring& text : {braces, overrides}) {
    ssf::SubtitleFile file;
    EXPECT_FALSE(One(file, text));
    ssf::Style style;
    Subtitle sub(&file);
    ssf::WCharInputStream in(text);
    std::wstring error;
    try {
      sub.ParseText(in, style, 0, {}, file.GetRoot());
    } catch (const ssf::Exception& e) {
      error = e.Message();
    }
    EXPECT_NE(error.find(L"blocks nested too deeply"), std::wstring::npos) << error.substr(0, 200);
  }
  // As deep as the file's own blocks may go still reads.
  ssf::SubtitleFile file;
  auto s = One(file, std::wstring(200, L'{') + L"deep" + std::wstring(200, L'}'));
  ASSERT_TRUE(s);
  EXPECT_EQ(Runs(*s), L"deep");
}

TEST(SsfSubtitleTest, ColoursPathsAndSimilarStyles) {
  struct Case {
    ssf::Color c;
    uint32_t want;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {{255, 1, 2, 3}, 0xFF010203u},
      {{300, -5, 127.9f, 0.5f}, 0xFF007F00u},
      {{nan, 1e30f, -1e30f, 254.99f}, 0x00FF00FEu},
  };
  for (const Case& c : cases) EXPECT_EQ(c.c.ToArgb(), c.want);

  ssf::Path path;
  path.Parse(L"  1.5 -2 x 4 7");
  EXPECT_EQ(path.ToString(), L"1.500000 -2.000000 0.000000 4.000000 ");
  path.Parse(L"");
  EXPECT_TRUE(path.empty());

  ssf::Style a, b;
  a.font.face = L"A";
  a.placement.pos.x = 9;
  EXPECT_TRUE(a.IsSimilar(b)) << "face and placement do not count";
  b.shadow.blur = 1;
  EXPECT_FALSE(a.IsSimilar(b));
  b = a;
  b.fill.id = 1;
  EXPECT_FALSE(a.IsSimilar(b));
  b = a;
  b.background.type = L"enlarge";
  EXPECT_FALSE(a.IsSimilar(b));
}
