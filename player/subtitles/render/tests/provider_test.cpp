// The rendering document and provider: screen and animation state, the
// override tags, assembly of entries (words, HTML-like tags, effect field,
// margins), the provider's COM answers and segment walk, rendering with
// effects, layers and collisions into 32-bit surfaces, and the subpicture
// queue drawing through it. Properties of what is drawn are checked (boxes,
// colours), not stored pictures.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <memory>
#include <string>

#include "../../../video/tests/subpic_doubles.h"
#include "render_test_util.h"
#include "rendered_document.h"
#include "subpic_queue.h"
#include "support/fixture_checks.h"

using rendertest::Surface;
using videotest::Held;

namespace {

// An ASS script on a 320 x 240 canvas in the fixture font, size 20: primary
// red, secondary blue, outline green, no border or shadow; `style` extra
// styles and `events` the dialogue lines.
std::string Script(const std::string& events, const std::string& extraStyles = "", int wrapStyle = 0) {
  // Script colours are written alpha, blue, green, red, so &H000000FF is opaque red and shows up
  // as 0x00FF0000 on a surface. The alignment 2 and the margins of 10 in the Default style are
  // what the placement checks further down count on.
  return "[Script Info]\nScriptType: v4.00+\nPlayResX: 320\nPlayResY: 240\nWrapStyle: " + std::to_string(wrapStyle) +
         "\n\n[V4+ Styles]\nFormat: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, "
         "BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, "
         "Shadow, Alignment, MarginL, MarginR, MarginV, Encoding\n"
         "Style: Default,QmEmbed SansMono,20,&H000000FF,&H00FF0000,&H0000FF00,&H00000000,0,0,0,0,100,100,0,0,1,0,0,"
         "2,10,10,10,1\n" +
         extraStyles + "\n[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n" +
         events;
}

// The fields follow the order of the Format line in Script, with the name left empty. Text comes
// last, so it may hold commas, as in \pos(10,20); the effect may not, which is why its numbers are
// separated by semicolons. The default times give an entry of 2000 ms.
std::string Dialogue(const std::string& text, const std::string& start = "0:00:01.00",
                     const std::string& end = "0:00:03.00", int layer = 0, const std::string& effect = "",
                     const std::string& margins = "0,0,0") {
  return "Dialogue: " + std::to_string(layer) + "," + start + "," + end + ",Default,," + margins + "," + effect + "," +
         text + "\n";
}

// Gives each test its own font environment, lock and document. The lock is declared before the
// document that is constructed with it, so it is destroyed after the document. Load parses a
// script, Render draws one moment through the provider call, and Assembled stops a step earlier
// and returns the subtitle before it is drawn.
class Rendering : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FIXTURE("player/subtitles", "embed.ttf");
    ASSERT_TRUE(env_.ok());
  }
  void Load(const std::string& script) {
    // The length is passed along with the bytes, and the result is checked twice, because a script
    // could open and still yield no entries.
    ASSERT_TRUE(doc->Open(reinterpret_cast<const uint8_t*>(script.data()), script.size(), DEFAULT_CHARSET, L"test"));
    ASSERT_GT(doc->GetEntryCount(), 0);
  }
  // Renders the moment ms into a fresh surface; the result and its bounds.
  HRESULT Render(Surface& s, int ms, RECT& bounds) {
    // Reference times count 100 ns units, so one millisecond is 10000 of them.
    SubPicSurfaceDesc d = s.Desc();
    // The bounds start at -1, a value no drawn box would have, so a test can tell whether the call
    // wrote them.
    bounds = RECT{-1, -1, -1, -1};
    return doc->RenderSubPicture(d, REFERENCE_TIME(ms) * 10000, 25.0, bounds);
  }
  // Style as assembly hands it over (script scale 1 on a 320 x 240 screen).
  CSubtitle* Assembled(int entry) {
    // SetScreen empties the subtitle cache, so every call assembles anew and a pointer from an
    // earlier call must no longer be used. A screen as large as the script's canvas keeps the
    // scale at 1.
    doc->SetScreen(320, 240, RECT{0, 0, 320, 240});
    doc->timeInEntry = 0;
    // Matches the 1 s to 3 s span that Dialogue uses by default, seen here at its very start.
    doc->entryDuration = 2000;
    return doc->AssembleSubtitle(entry);
  }

  rendertest::WordEnvironment env_;
  CCritSec lock_;
  Held<CRenderedTextSubtitle> doc{new CRenderedTextSubtitle(&lock_)};
};

// Checks the state kept by the document itself, without a script: what each reset drops or keeps,
// how Animate blends, and when AddDrawingWord adds a word.
TEST_F(Rendering, DocumentState) {
  // The video is a letterboxed band inside the screen. Both are stored in 1/8 pixel, so 720
  // becomes 5760 and the top edge 72 becomes 576.
  doc->SetScreen(720, 576, RECT{0, 72, 720, 504});
  EXPECT_EQ(doc->screenSize.cx, 5760);
  EXPECT_EQ(doc->screenSize.cy, 4608);
  EXPECT_TRUE(EqualRect(&doc->videoRect, &(const RECT&)RECT{0, 576, 5760, 4032}));

  // A plain text document has no screen, so copying from it sets the size to zero, while copying
  // from a rendering document below takes over its 100 x 8 = 800.
  CSimpleTextSubtitle plain;
  doc->Copy(plain);
  EXPECT_EQ(doc->screenSize.cx, 0);
  CCritSec otherLock;
  Held<CRenderedTextSubtitle> other(new CRenderedTextSubtitle(&otherLock));
  other->SetScreen(100, 50, RECT{0, 0, 100, 50});
  doc->Copy(*other.p);
  EXPECT_EQ(doc->screenSize.cx, 800);

  // A place is put in by hand so that its removal by OnChanged can be seen.
  doc->layoutAllocator.placed.push_back({RECT{0, 0, 1, 1}, 0, 0, 0});
  doc->OnChanged();
  EXPECT_TRUE(doc->layoutAllocator.placed.empty());
  EXPECT_EQ(doc->screenSize.cx, 800);  // the screen stays
  // Empty goes through ResetLayout and so drops the screen size that OnChanged kept.
  doc->Empty();
  EXPECT_EQ(doc->screenSize.cx, 0);

  // With no animation interval set, the whole entry counts: 500 of 1000 ms is a weight of 0.5,
  // half way from 20 to 40.
  doc->entryDuration = 1000;
  doc->timeInEntry = 500;
  EXPECT_DOUBLE_EQ(doc->Animate(40, 20, true), 30);
  EXPECT_DOUBLE_EQ(doc->Animate(40, 20, false), 40);
  // The two values differ by less than 0.0001, so the target is returned as it is, without
  // blending.
  EXPECT_DOUBLE_EQ(doc->Animate(20.00001, 20, true), 20.00001);
  // The interval now begins after the current 500 ms, so the source value still holds.
  doc->animationStart = 600;
  EXPECT_DOUBLE_EQ(doc->Animate(40, 20, true), 20);
  doc->animationStart = 0;
  // The interval ended at 400 ms, before the current 500 ms, so the target is reached.
  doc->animationEnd = 400;
  EXPECT_DOUBLE_EQ(doc->Animate(40, 20, true), 40);

  CSubtitle sub;
  const STSStyle style = rendertest::TestStyle();
  // Level 0 means that drawing is off. This call and the two after it, with an empty text and with
  // no subtitle, each meet one of the conditions under which nothing is added.
  doc->drawingLevel = 0;
  doc->AddDrawingWord(&sub, L"m 0 0 l 1 0 1 1", style);
  doc->drawingLevel = 2;
  doc->AddDrawingWord(&sub, L"", style);
  doc->AddDrawingWord(nullptr, L"m 0 0 l 1 0 1 1", style);
  EXPECT_TRUE(sub.words.empty());
  // At level 2 the scale is divided by 2, giving 0.5. The word takes the span 10 to 90, and the
  // document's start then moves to 90 for the word that follows.
  doc->karaokeStart = 10;
  doc->karaokeEnd = 90;
  doc->AddDrawingWord(&sub, L"m 0 0 l 1 0 1 1", style);
  ASSERT_EQ(sub.words.size(), 1u);
  EXPECT_DOUBLE_EQ(static_cast<CPolygon*>(sub.words[0].get())->scaleX, 0.5);
  EXPECT_EQ(sub.words[0]->karaokeStart, 10);
  EXPECT_EQ(doc->karaokeStart, 90);
}

// Tags applied to a base style of size 20, weight 400, alignment 2; the
// moment is 500 ms into an entry of 1000 ms.
TEST_F(Rendering, OverrideTags) {
  // A size of 77 appears in no other case, so finding it after \rNamed shows that the registered
  // style was looked up. An unknown name falls back to the base style's 20.
  STSStyle* named = new STSStyle(rendertest::TestStyle());
  named->fontSize = 77;
  doc->RegisterStyle(L"Named", named);
  // This is the value an out-of-range \q7 is expected to fall back to; \q2 is in range and is
  // taken as given.
  doc->wrapStyle = 1;
  STSStyle base = rendertest::TestStyle();
  base.fontSize = 20;
  base.fontWeight = 400;
  base.colors[0] = 0;
  base.alignment = 2;
  // The checks capture nothing, so the generic lambdas below convert to this plain function
  // pointer.
  struct Case {
    const wchar_t* block;
    void (*check)(const STSStyle& s, const CSubtitle& sub, const CRenderedTextSubtitle& doc);
  };
  // Some expectations are easy to misread. A signed \fs changes the current size in steps, so +2
  // turns 20 into 24, and a result that falls to nothing returns to the base size. The first
  // alignment or position tag of a subtitle wins over later ones. Karaoke tags count hundredths of
  // a second, so \k50 lasts 500 ms, and a bare \k counts as 100. Inside \t a colour is blended,
  // 0xFF half way being 0x7F, but the weight jumps to its target at once.
  const Case cases[] = {
      {L"\\b1\\i1", [](auto& s, auto&, auto&) { EXPECT_EQ(s.fontWeight, 700); EXPECT_EQ(s.italic, 1); }},
      {L"\\b1\\b", [](auto& s, auto&, auto&) { EXPECT_EQ(s.fontWeight, 400); }},
      {L"\\b2", [](auto& s, auto&, auto&) { EXPECT_EQ(s.fontWeight, 400); }},
      {L"\\b300", [](auto& s, auto&, auto&) { EXPECT_EQ(s.fontWeight, 300); }},
      {L"\\b(1)", [](auto& s, auto&, auto&) { EXPECT_EQ(s.fontWeight, 700); }},
      {L"\\fs20.5", [](auto& s, auto&, auto&) { EXPECT_EQ(s.fontSize, 20); }},
      {L"\\fs+2", [](auto& s, auto&, auto&) { EXPECT_EQ(s.fontSize, 24); }},
      {L"\\fs30\\fs-10", [](auto& s, auto&, auto&) { EXPECT_EQ(s.fontSize, 20); }},
      {L"\\c&H0000FF&", [](auto& s, auto&, auto&) { EXPECT_EQ(s.colors[0], 0xFFu); }},
      {L"\\c&H0000FF", [](auto& s, auto&, auto&) { EXPECT_EQ(s.colors[0], 0xFFu); }},
      {L"\\cH0000FF", [](auto& s, auto&, auto&) { EXPECT_EQ(s.colors[0], 0xFFu); }},
      {L"\\c&HFF&\\c&h0000FF&", [](auto& s, auto&, auto&) { EXPECT_EQ(s.colors[0], 0u); }},
      {L"\\3c&H123456&", [](auto& s, auto&, auto&) { EXPECT_EQ(s.colors[2], 0x123456u); }},
      {L"\\1a&HFF&", [](auto& s, auto&, auto&) { EXPECT_EQ(s.alpha[0], 255); }},
      {L"\\alpha&H80&", [](auto& s, auto&, auto&) { EXPECT_EQ(s.alpha[3], 128); EXPECT_EQ(s.alpha[0], 128); }},
      {L"\\2a&H1FF&", [](auto& s, auto&, auto&) { EXPECT_EQ(s.alpha[1], 255); }},
      {L"\\an7\\an3", [](auto&, auto& sub, auto&) { EXPECT_EQ(sub.alignment, 7); }},
      {L"\\a5", [](auto&, auto& sub, auto&) { EXPECT_EQ(sub.alignment, 7); }},
      {L"\\a9", [](auto&, auto& sub, auto&) { EXPECT_EQ(sub.alignment, 4); }},
      {L"\\a10", [](auto&, auto& sub, auto&) { EXPECT_EQ(sub.alignment, 5); }},
      {L"\\a4", [](auto&, auto& sub, auto&) { EXPECT_EQ(sub.alignment, 10); }},
      {L"\\a8", [](auto&, auto& sub, auto&) { EXPECT_EQ(sub.alignment, 7); }},
      {L"\\a0", [](auto&, auto& sub, auto&) { EXPECT_EQ(sub.alignment, 2); }},
      {L"\\pos(10,20)\\move(0,0,100,100)",
       [](auto&, auto& sub, auto&) {
         ASSERT_TRUE(sub.effects[MoveEffect]);
         EXPECT_EQ(sub.effects[MoveEffect]->param[0], 160);  // 10 x scale 2 x 8
         // This is the end point's y. \pos has equal start and end points, so it is 20 x 2 x 8 =
         // 320; had \move replaced it, it would be 1600.
         EXPECT_EQ(sub.effects[MoveEffect]->param[3], 320);
       }},
      {L"\\pos(10)", [](auto&, auto& sub, auto&) { EXPECT_FALSE(sub.effects[MoveEffect]); }},
      {L"\\move(1,2,3,4,100,200)",
       [](auto&, auto& sub, auto&) {
         ASSERT_TRUE(sub.effects[MoveEffect]);
         // The end point's x: 3 x scale 2 x 8. The last two numbers of the tag are times and are
         // not scaled.
         EXPECT_EQ(sub.effects[MoveEffect]->param[2], 48);
         EXPECT_EQ(sub.effects[MoveEffect]->t[1], 200);
       }},
      {L"\\fad(200,300)",
       [](auto&, auto& sub, auto&) {
         ASSERT_TRUE(sub.effects[FadeEffect]);
         // The short form is stored like the long one, as three transparencies: invisible, opaque,
         // invisible. The two -1 entries are the times that its two numbers do not supply.
         const auto& e = *sub.effects[FadeEffect];
         EXPECT_EQ(e.param[0], 255); EXPECT_EQ(e.param[1], 0); EXPECT_EQ(e.param[2], 255);
         EXPECT_EQ(e.t[0], -1); EXPECT_EQ(e.t[1], 200); EXPECT_EQ(e.t[2], 300); EXPECT_EQ(e.t[3], -1);
       }},
      {L"\\t(0,1000,\\fs40)", [](auto& s, auto& sub, auto&) { EXPECT_EQ(s.fontSize, 30); EXPECT_TRUE(sub.isAnimated); }},
      {L"\\t(0,1000,0.5,\\fs40)", [](auto& s, auto&, auto&) { EXPECT_NEAR(s.fontSize, 34.142, 0.001); }},
      {L"\\t(\\c&HFF0000&\\b1)",
       [](auto& s, auto&, auto&) { EXPECT_EQ(s.colors[0], 0x7F0000u); EXPECT_EQ(s.fontWeight, 700); }},
      {L"\\t()", [](auto& s, auto& sub, auto&) { EXPECT_TRUE(sub.isAnimated); EXPECT_EQ(s.fontSize, 20); }},
      {L"\\k50\\k30",
       [](auto&, auto&, auto& d) { EXPECT_EQ(d.karaokeStart, 500); EXPECT_EQ(d.karaokeEnd, 800); }},
      {L"\\k", [](auto&, auto&, auto& d) { EXPECT_EQ(d.karaokeEnd, 1000); }},
      {L"\\ko10\\kt20",
       [](auto&, auto&, auto& d) {
         // \ko10 ends at 100 ms, then \kt20 sets start and end to the absolute time of 200 ms and
         // leaves the type at 2.
         EXPECT_EQ(d.karaokeType, 2); EXPECT_EQ(d.karaokeStart, 200); EXPECT_EQ(d.karaokeEnd, 200);
       }},
      {L"\\clip(10,20,30,40)",
       [](auto&, auto& sub, auto&) {
         // Clip coordinates are multiplied by the scale of 2 but stay in whole pixels, unlike
         // positions, which are also multiplied by 8.
         EXPECT_TRUE(EqualRect(&sub.clipRect, &(const RECT&)RECT{20, 40, 60, 80}));
         EXPECT_FALSE(sub.inverseClip);
       }},
      {L"\\iclip(m 0 0 l 10 0 10 10)",
       [](auto&, auto& sub, auto&) {
         // A drawing clip builds a mask instead of setting the rectangle. Its width is the
         // screen's 320 in pixels, not in 1/8 pixel.
         ASSERT_TRUE(sub.clipper);
         EXPECT_TRUE(sub.clipper->inverse);
         EXPECT_EQ(sub.clipper->maskSize.cx, 320);
       }},
      {L"\\fn Arial", [](auto& s, auto&, auto&) { EXPECT_EQ(s.fontName, L"Arial"); }},
      {L"\\fnArial\\fn0", [](auto& s, auto&, auto&) { EXPECT_EQ(s.fontName, rendertest::PrivateFont::kFace); }},
      {L"\\fscx150\\fsc200", [](auto& s, auto&, auto&) { EXPECT_EQ(s.fontScaleX, 100); }},
      {L"\\fscy-5\\frz45\\fax0.5", [](auto& s, auto&, auto&) {
         // A negative scale is raised to 0, while the angle and the shear are taken as given.
         EXPECT_EQ(s.fontScaleY, 0); EXPECT_EQ(s.angleZ, 45); EXPECT_EQ(s.shearX, 0.5);
       }},
      {L"\\bord3\\xshad-2\\shad-1", [](auto& s, auto&, auto&) {
         // Negative shadow depths are raised to 0, whether set for one axis or for both.
         EXPECT_EQ(s.outlineWidthY, 3); EXPECT_EQ(s.shadowDepthX, 0); EXPECT_EQ(s.shadowDepthY, 0);
       }},
      {L"\\xyz5\\B1 comment", [](auto& s, auto& sub, auto&) {
         // Tag names are case-sensitive, so \B1 is no bold tag. Unknown tags and plain comments
         // leave style and subtitle as they were, seen here in the alignment still at its starting
         // -2.
         EXPECT_EQ(s.fontWeight, 400); EXPECT_EQ(sub.alignment, -2); EXPECT_FALSE(sub.isAnimated);
       }},
      {L"\\q7", [](auto&, auto& sub, auto&) { EXPECT_EQ(sub.wrapStyle, 1); }},
      {L"\\q2", [](auto&, auto& sub, auto&) { EXPECT_EQ(sub.wrapStyle, 2); }},
      {L"\\fs50\\rNamed", [](auto& s, auto&, auto&) { EXPECT_EQ(s.fontSize, 77); }},
      {L"\\fs50\\rNobody", [](auto& s, auto&, auto&) { EXPECT_EQ(s.fontSize, 20); }},
      {L"\\p2\\pbo-3", [](auto&, auto&, auto& d) { EXPECT_EQ(d.drawingLevel, 2); EXPECT_EQ(d.drawingBaseline, -3); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::string(c.block, c.block + wcslen(c.block)));
    CSubtitle sub;
    // A negative alignment stands for one that no tag has set yet, so the first alignment tag can
    // be told from later ones.
    sub.alignment = -2;
    // A scale of 2 makes it visible which arguments are converted from script to screen
    // coordinates.
    sub.scaleX = sub.scaleY = 2;
    sub.clipRect = RECT{0, 0, 320, 240};
    doc->SetScreen(320, 240, RECT{0, 0, 320, 240});
    // The parser keeps time, karaoke and drawing state in the document, not in the subtitle, so
    // all of it is set back here. Otherwise \k50 would start from wherever the case before had
    // ended.
    doc->timeInEntry = 500;
    doc->entryDuration = 1000;
    doc->animationStart = doc->animationEnd = 0;
    doc->animationAccel = 1;
    doc->karaokeType = doc->karaokeStart = doc->karaokeEnd = 0;
    doc->drawingLevel = doc->drawingBaseline = 0;
    STSStyle style = base;
    // The last argument is false, so tags apply in full; only what stands inside \t is blended.
    EXPECT_TRUE(doc->ParseOverrideTags(&sub, c.block, style, base, false));
    c.check(style, sub, *doc.p);
  }
  // Without a subtitle to write to, the block is refused, even though \b1 touches only the style.
  STSStyle style = base;
  EXPECT_FALSE(doc->ParseOverrideTags(nullptr, L"\\b1", style, base, false));

  // Relative to the video: the video rectangle's corner is added.
  CSubtitle sub;
  // The scale is 1 here, so only the video's corner (5, 7) is added: 10 becomes 15 and 20 becomes
  // 27.
  sub.relativeTo = 1;
  doc->SetScreen(320, 240, RECT{5, 7, 315, 233});
  doc->ParseOverrideTags(&sub, L"\\clip(10,20,30,40)", style, base, false);
  EXPECT_TRUE(EqualRect(&sub.clipRect, &(const RECT&)RECT{15, 27, 35, 47}));
}

// Blocks from a hostile file: huge, negative and missing arguments,
// unbalanced parentheses, 100,000 tags and deeply nested animations end
// quickly and leave values within their ranges.
TEST_F(Rendering, HostileOverrideBlocks) {
  const STSStyle base = rendertest::TestStyle();
  // Both strings repeat an animation that is never closed, so each tag could be taken to lie
  // inside all those before it. Parsing has to bound that depth, or the work would grow with every
  // repetition.
  std::wstring many, nested;
  for (int i = 0; i < 100000; ++i) many += L"\\fs" + std::to_wstring(i % 90) + L"\\k99999999\\t(";
  for (int i = 0; i < 100000; ++i) nested += L"\\t(\\fs";
  const std::wstring blocks[] = {
      many, nested, L"\\pos(1e308,-1e308)\\bord1e308\\blur1e300\\be2147483647\\fscx99999999999\\fs1e308",
      L"\\clip(2147483647,-2147483648,1e300,0)\\clip(7,m 0 0 l 99999999 0 0 99999999)", L"\\t(\\t(\\t(\\t(\\t(\\t(",
      L"\\\\\\((((\\)))\\,,,\\a(\\an(", L"\\p-5\\kt-999999999\\fad(1,2,3,4,5,6,7)\\fade(",
  };
  // The limit is wide enough for a slow machine and is there to catch work that grows out of
  // proportion to the length of the block.
  const auto started = std::chrono::steady_clock::now();
  for (const std::wstring& block : blocks) {
    CSubtitle sub;
    sub.alignment = -2;
    doc->SetScreen(320, 240, RECT{0, 0, 320, 240});
    doc->timeInEntry = 500;
    doc->entryDuration = 1000;
    STSStyle style = base;
    EXPECT_TRUE(doc->ParseOverrideTags(&sub, block, style, base, false));
    // Holds after every block, including the one whose border width is 1e308.
    EXPECT_GE(style.outlineWidthX, 0);
    // The mask has at most one byte for each screen pixel, however far the drawing's coordinates
    // reach.
    if (sub.clipper) EXPECT_LE(sub.clipper->alphaMask.size(), 320u * 240);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
}

TEST_F(Rendering, AssemblyOfWords) {
  // The entries all share the same times, and the tests below address them by their order here,
  // from 0 to 9.
  Load(Script(Dialogue("{\\an8}Hello world") + Dialogue("A\\NB") + Dialogue("A\\nB") + Dialogue("A\\hB") +
              Dialogue("{\\k20}one two") + Dialogue("<b>bold</b>after<blink>x") + Dialogue("<!-- c -->x") +
              Dialogue("{\\q2}A\\nB") + Dialogue("a{b{c}d") + Dialogue("{\\p1}m 0 0 l 10 0 10 10{\\p0}t")));
  // Line breaks are told by their flag and written as <br>, so a break cannot be mistaken for a
  // blank in the comparisons.
  auto texts = [&](int entry) {
    std::vector<std::wstring> out;
    for (const auto& w : Assembled(entry)->words) out.push_back(w->isLineBreak ? L"<br>" : w->text);
    return out;
  };
  using V = std::vector<std::wstring>;
  // A blank is a word of its own, which gives line breaking a place to act and lets blanks at line
  // ends be dropped.
  EXPECT_EQ(texts(0), (V{L"Hello", L" ", L"world"}));
  EXPECT_EQ(Assembled(0)->alignment, 8);
  EXPECT_EQ(texts(1), (V{L"A", L"<br>", L"B"}));
  // \n is only a blank under the script's wrap style 0. Entry 7 has the same text after \q2, and
  // there it breaks the line.
  EXPECT_EQ(texts(2), (V{L"A", L" ", L"B"}));
  // \h gives a no-break space, which does not split the word. The literal is written in two pieces
  // because B is a hexadecimal digit and would otherwise be read as part of the escape.
  EXPECT_EQ(texts(3), (V{L"A\x00A0" L"B"}));
  EXPECT_EQ(texts(7), (V{L"A", L"<br>", L"B"}));
  EXPECT_EQ(texts(8), (V{L"a", L"d"}));  // the block is "b{c"
  // \k20 lasts 200 ms, and the first word takes all of it. Adding that word moves the start to the
  // end, so without another \k the later words get the empty span from 200 to 200.
  CSubtitle* k = Assembled(4);
  ASSERT_EQ(k->words.size(), 3u);
  EXPECT_EQ(k->words[0]->karaokeStart, 0);
  EXPECT_EQ(k->words[0]->karaokeEnd, 200);
  EXPECT_EQ(k->words[2]->karaokeStart, 200);
  EXPECT_EQ(k->words[2]->karaokeEnd, 200);
  // The closing tag brings the weight back to normal for "after". The unknown <blink> is not
  // swallowed but stays in the text as written.
  CSubtitle* html = Assembled(5);
  ASSERT_EQ(html->words.size(), 3u);
  EXPECT_EQ(html->words[0]->style.fontWeight, 700);
  EXPECT_EQ(html->words[1]->style.fontWeight, FW_NORMAL);
  EXPECT_EQ(html->words[2]->text, L"<blink>x");
  // Sizes reach the words in 1/64 screen pixel.
  EXPECT_EQ(html->words[0]->style.fontSize, 20 * 64);
  // (Every Assembled call sets the screen, which empties the cache: earlier
  // subtitles are gone from here on.)
  EXPECT_EQ(texts(6), (V{L"x"}));
  // \p1 turns the text into a drawing and \p0 switches back, so the "t" is an ordinary word. The
  // drawing is 10 pixels wide, 80 in 1/8 pixel.
  CSubtitle* drawing = Assembled(9);
  ASSERT_EQ(drawing->words.size(), 2u);
  EXPECT_NE(dynamic_cast<CPolygon*>(drawing->words[0].get()), nullptr);
  EXPECT_EQ(drawing->words[0]->width, 80);
}

TEST_F(Rendering, HtmlFontTags) {
  struct Case {
    const wchar_t* tag;
    uint32_t colour;
    double size;
  };
  // HTML writes red first and the style keeps it in the lowest byte, so #0000ff becomes 0xFF0000.
  // The number #000000 is expected to come out white, whereas the name black gives 0. A signed
  // size is simply added, 20 to 22, unlike \fs+2, which gives 24.
  const Case cases[] = {
      {L"font color=#00ff00", 0x00FF00, 20},        {L"font color=\"#00FF00\"", 0x00FF00, 20},
      {L"font color=red", 0x0000FF, 20},            {L"font color=#000000", 0xFFFFFF, 20},
      {L"font color=black", 0x000000, 20},          {L"font size=+2", 0x123456, 22},
      {L"font size=-2", 0x123456, 18},              {L"font size=30 color=#0000ff", 0xFF0000, 30},
  };
  for (const Case& c : cases) {
    STSStyle base = rendertest::TestStyle();
    base.fontSize = 20;
    base.colors[0] = 0x123456;
    STSStyle style = base;
    CSubtitle sub;
    EXPECT_TRUE(doc->ParseHtmlTag(&sub, c.tag, style, base));
    EXPECT_EQ(style.colors[0], c.colour) << std::wstring(c.tag).size();
    EXPECT_EQ(style.fontSize, c.size);
    // The closing tag takes the colour back from the base style, whatever the opening tag had set.
    EXPECT_TRUE(doc->ParseHtmlTag(&sub, L"/font", style, base));
    EXPECT_EQ(style.colors[0], 0x123456u);
  }
  STSStyle style = rendertest::TestStyle();
  CSubtitle sub;
  // The t value is in milliseconds, not in hundredths as with \k, and the span follows the last
  // one: from 100 to 100 + 250.
  doc->karaokeEnd = 100;
  EXPECT_TRUE(doc->ParseHtmlTag(&sub, L"k t=250", style, style));
  EXPECT_EQ(doc->karaokeStart, 100);
  EXPECT_EQ(doc->karaokeEnd, 350);
  // Without a t the tag is not recognised, just like an unknown name. The false result is what
  // lets a caller keep such a tag as text.
  EXPECT_FALSE(doc->ParseHtmlTag(&sub, L"k x=1", style, style));
  EXPECT_FALSE(doc->ParseHtmlTag(&sub, L"blink", style, style));
}

TEST_F(Rendering, EffectFieldMarginsAndCaching) {
  Load(Script(Dialogue("x", "0:00:01.00", "0:00:03.00", 0, "Banner;20;1;40") +
              Dialogue("x", "0:00:01.00", "0:00:03.00", 0, "Scroll up;300;100;10;5") +
              Dialogue("x", "0:00:01.00", "0:00:03.00", 0, "Scroll down;1;2") +
              Dialogue("x", "0:00:01.00", "0:00:03.00", 0, "", "0,0,50") +
              Dialogue("{\\org(1,1)\\move(0,0,5,5)}x") + Dialogue("{\\move(0,0,5,5)}x")));
  doc->SetScreen(640, 480, RECT{0, 0, 640, 480});  // script 320 x 240: scale 2
  // At scale 2 the first number, the delay for each pixel, is halved from 20 to 10, as there are
  // twice as many pixels to cross in the same time. The fade width is a length and doubles from 40
  // to 80.
  CSubtitle* banner = doc->AssembleSubtitle(0);
  ASSERT_TRUE(banner->effects[BannerEffect]);
  EXPECT_EQ(banner->effects[BannerEffect]->param[0], 10);
  EXPECT_EQ(banner->effects[BannerEffect]->param[1], 1);
  EXPECT_EQ(banner->effects[BannerEffect]->param[2], 80);
  // A banner runs along a single line, so wrapping is switched off.
  EXPECT_EQ(banner->wrapStyle, 2);
  // This empties the cache, so the banner pointer must not be used from here on. The scale is back
  // to 1.
  doc->SetScreen(320, 240, RECT{0, 0, 320, 240});
  CSubtitle* scroll = doc->AssembleSubtitle(1);
  ASSERT_TRUE(scroll->effects[ScrollEffect]);
  // The script gives the two edges as 300 and 100; they are stored with the smaller first and in
  // 1/8 pixel, 800 and 2400.
  EXPECT_EQ(scroll->effects[ScrollEffect]->param[0], 800);
  EXPECT_EQ(scroll->effects[ScrollEffect]->param[1], 2400);
  EXPECT_EQ(scroll->effects[ScrollEffect]->param[3], 0);
  EXPECT_EQ(scroll->effects[ScrollEffect]->param[4], 5);
  EXPECT_TRUE(scroll->clipper);  // a fade height
  EXPECT_FALSE(doc->AssembleSubtitle(2)->effects[ScrollEffect]);  // too few numbers

  // Margins: 0 takes the style's 10; the entry's 50 wins; bottom-aligned.
  EXPECT_EQ(doc->AssembleSubtitle(0 + 3)->rect.bottom, 8 * (240 - 50));
  doc->SetScreen(320, 240, RECT{0, 20, 320, 220});  // relative to the video when the style says so
  // Entry 3 was already assembled above, but SetScreen has emptied the cache since, so the next
  // call reads the changed style.
  doc->StyleOfEntry(3)->relativeTo = 1;
  // Scale 1600 / 1920; the margin 50 x scale x 8 = 333, plus the 20 pixels
  // below the video.
  EXPECT_EQ(doc->AssembleSubtitle(3)->rect.bottom, 1920 - (333 + 160));

  // \org with \move is animated and assembled anew; \move alone is cached.
  CSubtitle* animated = doc->AssembleSubtitle(4);
  EXPECT_TRUE(animated->isAnimated);
  CSubtitle* still = doc->AssembleSubtitle(5);
  // A plain move needs no new assembly, since it is applied when the entry is drawn. The pointer
  // comparison below shows that the same subtitle is handed out again.
  EXPECT_FALSE(still->isAnimated);
  EXPECT_EQ(doc->AssembleSubtitle(5), still);
}

// Walks from one interface to the next the way a client would, then checks the answers of a
// document that offers itself as a single stream.
TEST_F(Rendering, ComIdentityAndStream) {
  CComPtr<ISubPicProvider> provider;
  ASSERT_EQ(doc->NonDelegatingQueryInterface(IID_ISubPicProvider, reinterpret_cast<void**>(&provider)), S_OK);
  CComPtr<ISubStream> stream;
  ASSERT_EQ(provider->QueryInterface(IID_ISubStream, reinterpret_cast<void**>(&stream)), S_OK);
  CComPtr<IPersist> persist;
  ASSERT_EQ(stream->QueryInterface(IID_IPersist, reinterpret_cast<void**>(&persist)), S_OK);
  // IPersist is reached through ISubStream, its base in this class, so casting back must give the
  // same pointer.
  EXPECT_EQ(static_cast<ISubStream*>(persist.p), stream.p);
  EXPECT_EQ(doc->NonDelegatingQueryInterface(IID_ISubPicProvider, nullptr), E_POINTER);
  CLSID id;
  EXPECT_EQ(stream->GetClassID(&id), S_OK);
  EXPECT_TRUE(IsEqualGUID(id, RenderedTextSubtitleClassId));
  EXPECT_EQ(stream->GetClassID(nullptr), E_POINTER);
  EXPECT_EQ(stream->GetStreamCount(), 1);
  EXPECT_EQ(stream->GetStream(), 0);
  // There is one track, so 0 is the only index accepted.
  EXPECT_EQ(stream->SetStream(0), S_OK);
  EXPECT_EQ(stream->SetStream(1), E_FAIL);
  doc->name = L"Deutsch";
  WCHAR* name = nullptr;
  // Set to 99 beforehand, so the 0 checked below must have been written by the call.
  LCID language = 99;
  EXPECT_EQ(stream->GetStreamInfo(0, &name, &language), S_OK);
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(name, L"Deutsch");
  // The name is a copy from the COM task allocator and belongs to the caller.
  CoTaskMemFree(name);
  EXPECT_EQ(language, 0u);
  EXPECT_EQ(stream->GetStreamInfo(1, &name, &language), E_INVALIDARG);
  EXPECT_EQ(stream->Reload(), E_FAIL);  // no source file
  EXPECT_EQ(provider->Lock(), S_OK);
  EXPECT_EQ(provider->Unlock(), S_OK);
  // Even a null position counts as animated: the answer does not depend on the segment.
  EXPECT_TRUE(provider->IsSegmentAnimated(nullptr));
}

TEST_F(Rendering, SegmentsAndCache) {
  Load(Script(Dialogue("one", "0:00:01.00", "0:00:02.00") + Dialogue("two", "0:00:03.00", "0:00:04.00")));
  // 2500 ms lies in the gap between the entries, so the search goes on to the next segment, the
  // one at 3000 ms. It is the last, hence the null from NextSegment.
  void* pos = doc->FindFirstSegment(REFERENCE_TIME(2500) * 10000, 25);
  ASSERT_NE(pos, nullptr);
  EXPECT_EQ(doc->GetSegmentStart(pos, 25), REFERENCE_TIME(3000) * 10000);
  EXPECT_EQ(doc->GetSegmentStop(pos, 25), REFERENCE_TIME(4000) * 10000);
  EXPECT_EQ(doc->NextSegment(pos), nullptr);
  void* first = doc->FindFirstSegment(0, 25);
  EXPECT_EQ(doc->GetSegmentStart(first, 25), REFERENCE_TIME(1000) * 10000);
  // A position beyond the segments is not followed; the answer is -1 ms in reference time units.
  EXPECT_EQ(doc->GetSegmentStart(reinterpret_cast<void*>(intptr_t(99)), 25), -10000);

  Surface s(320, 240);
  RECT bounds;
  // Nothing is shown in the gap, and this is reported as S_FALSE, not as an error.
  EXPECT_EQ(Render(s, 2500, bounds), S_FALSE);
  EXPECT_EQ(bounds.left, -1);  // left as the caller set it
  EXPECT_EQ(Render(s, 1500, bounds), S_OK);
  ASSERT_EQ(doc->subtitleCache.size(), 1u);
  // Kept only to compare addresses: a second render on a surface of the same size must find this
  // very subtitle in the cache.
  CSubtitle* cached = doc->subtitleCache.begin()->second.get();
  Surface again(320, 240);
  Render(again, 1600, bounds);
  EXPECT_EQ(doc->subtitleCache.begin()->second.get(), cached);  // same surface: kept
  Surface larger(640, 480);
  // A surface of another size makes the renderer set the screen anew, here to 640 x 8.
  Render(larger, 1600, bounds);
  EXPECT_EQ(doc->screenSize.cx, 640 * 8);
  // An entry more than 30 s away from the moment is dropped from the cache.
  doc->subtitleCache[1].reset(new CSubtitle);
  Load(Script(Dialogue("one", "0:00:01.00", "0:00:02.00") + Dialogue("far", "0:01:00.00", "0:01:02.00")));
  // An empty subtitle is planted for entry 1, which starts at 60 s. Rendering at 1.5 s is 58.5 s
  // away from it, so it has to go.
  doc->subtitleCache[1].reset(new CSubtitle);
  Render(larger, 1500, bounds);
  EXPECT_EQ(doc->subtitleCache.count(1), 0u);
}

// What lands on the surface: a centred red text at the bottom margin, inside
// the bounds reported; colliding subtitles pushed apart; layers in order.
TEST_F(Rendering, DrawnSubtitles) {
  // Entries 0 and 3 compete for the bottom margin. Entries 1 and 2 put the same text on the same
  // point in different layers, with the upper layer listed first, so file order alone would leave
  // blue on top.
  Load(Script(Dialogue("Hello") + Dialogue("{\\an5\\pos(160,120)\\fs40}HH", "0:00:01.00", "0:00:03.00", 1) +
              Dialogue("{\\an5\\pos(160,120)\\fs40\\c&HFF0000&}HH", "0:00:01.00", "0:00:03.00", 0) +
              Dialogue("Second", "0:00:01.00", "0:00:03.00", 0)));
  Surface s(320, 240);
  RECT bounds;
  ASSERT_EQ(Render(s, 2000, bounds), S_OK);
  const RECT changed = s.ChangedBox();
  // The bounds may be larger than the pixels really changed, but they must enclose them all.
  EXPECT_TRUE(EqualRect(&bounds, &changed) || (bounds.left <= changed.left && bounds.right >= changed.right &&
                                                 bounds.top <= changed.top && bounds.bottom >= changed.bottom));
  // The middle one: layer 1 (red) drawn over layer 0 (blue).
  int red = 0, blue = 0;
  for (int y = 110; y < 130; ++y)
    for (int x = 140; x < 180; ++x) {
      // Only pixels of full colour are counted; the smoothed edges of the letters mix with what
      // lies below and match neither value.
      red += s.At(x, y) == 0x00FF0000u;
      blue += s.At(x, y) == 0x000000FFu;
    }
  EXPECT_GT(red, 20);
  // Both texts have the same shape and place, so the upper one covers every fully blue pixel.
  EXPECT_EQ(blue, 0);
  // Two bottom-aligned entries: one above the other, both centred.
  const RECT placedFirst = doc->layoutAllocator.placed[0].rect, placedSecond = doc->layoutAllocator.placed[1].rect;
  RECT overlap;
  EXPECT_FALSE(IntersectRect(&overlap, &placedFirst, &placedSecond));
  // The lower of the two rests on the margin of 10, at 1840 in 1/8 pixel; the other was pushed up.
  EXPECT_EQ(std::max(placedFirst.bottom, placedSecond.bottom), 8 * (240 - 10));
  int bottomRows = 0;
  for (int x = 0; x < 320; ++x)
    for (int y = 180; y < 230; ++y) bottomRows += s.At(x, y) == 0x00FF0000u;
  EXPECT_GT(bottomRows, 50);
}

TEST_F(Rendering, EffectsOverTime) {
  // The entries are shown together but draw in separate parts of the surface, so one picture
  // serves for all three and each check looks only at its own area.
  Load(Script(Dialogue("{\\an7\\move(0,0,100,100)}X", "0:00:01.00", "0:00:03.00") +
              Dialogue("{\\an7\\pos(200,10)\\fad(200,300)}X", "0:00:01.00", "0:00:03.00") +
              Dialogue("{\\an7\\pos(10,160)\\iclip(0,0,320,170)}X", "0:00:01.00", "0:00:03.00")));
  Surface start(320, 240), middle(320, 240), faded(320, 240);
  RECT bounds;
  // At 1000 ms the entries have just begun; at 2000 ms they are half way through their 2000 ms.
  Render(start, 1000, bounds);
  Render(middle, 2000, bounds);
  // Returns the box of all pixels in the area that differ from untouched transparent black. Right
  // and bottom edges are exclusive, so one pixel spans x to x + 1, and an area with nothing drawn
  // gives a box whose right edge is 0.
  auto boxIn = [](const Surface& s, RECT area) {
    RECT box{0, 0, 0, 0};
    for (int y = area.top; y < area.bottom; ++y)
      for (int x = area.left; x < area.right; ++x)
        if (s.At(x, y) != 0xFF000000u) {
          RECT p{x, y, x + 1, y + 1};
          UnionInto(box, p);
        }
    return box;
  };
  // The move starts at its first point and is half way at the middle.
  const RECT atStart = boxIn(start, {0, 0, 150, 140}), atMiddle = boxIn(middle, {0, 0, 150, 140});
  EXPECT_LE(atStart.left, 3);
  EXPECT_LE(atStart.top, 8);
  // Half of the 100 pixel path. Both boxes are measured on the same letter, so its own side
  // spacing cancels out, and the 2 pixels allow for smoothed edges.
  EXPECT_NEAR(atMiddle.left - atStart.left, 50, 2);
  EXPECT_NEAR(atMiddle.top - atStart.top, 50, 2);
  // The fade: invisible at the entry's start, full in the middle.
  EXPECT_EQ(boxIn(start, {190, 0, 320, 60}).right, 0);
  // 1000 ms into the entry the 200 ms fade-in is over, and the fade-out starts only at 1700 ms.
  EXPECT_GT(boxIn(middle, {190, 0, 320, 60}).right, 0);
  // The inverse clip hides the part inside (0,0)-(320,170): the text at
  // y 150 shows only below 170.
  const RECT clipped = boxIn(middle, {0, 140, 150, 240});
  EXPECT_GE(clipped.top, 170);
  EXPECT_GT(clipped.bottom, 172);
}

// The subpicture queue asks the provider for the segment and its picture.
TEST_F(Rendering, ThroughTheSubpictureQueue) {
  Load(Script(Dialogue("{\\an5\\pos(100,50)\\fs40}H", "0:00:01.00", "0:00:02.00")));
  // The allocator supplies pictures in main memory, so the pixels can be read back directly below.
  Held<videotest::MemoryAllocator> allocator(new videotest::MemoryAllocator({320, 240}));
  allocator->SetCurrentSize(SIZE{320, 240});
  allocator->SetCurrentVideoRect(RECT{0, 0, 320, 240});
  HRESULT hr = E_FAIL;
  // A constructor cannot return a result, so the queue reports it through the pointer.
  Held<CSubPicQueueNoThread> queue(new CSubPicQueueNoThread(allocator.p, &hr));
  ASSERT_EQ(hr, S_OK);
  CComPtr<ISubPicProvider> provider;
  doc->NonDelegatingQueryInterface(IID_ISubPicProvider, reinterpret_cast<void**>(&provider));
  queue->SetSubPicProvider(provider);
  queue->SetFrameRate(25);
  CComPtr<ISubPic> pic;
  // The lookup falls inside the entry, so the queue has to ask the provider for the segment and
  // have it drawn.
  ASSERT_TRUE(queue->LookupSubPic(REFERENCE_TIME(1200) * 10000, &pic));
  // Every segment counts as animated: the picture is made for the moment.
  EXPECT_EQ(pic->GetStart(), REFERENCE_TIME(1200) * 10000);
  const auto* pixels = static_cast<const uint32_t*>(pic->GetSurfaceObject());
  // Counts the full red in a 40 x 40 area around (100, 50), the point on which \pos centres the
  // letter.
  int red = 0;
  for (int y = 30; y < 70; ++y)
    for (int x = 80; x < 120; ++x) red += pixels[y * 320 + x] == 0x00FF0000u;
  EXPECT_GT(red, 20);
  CComPtr<ISubPic> none;
  // No entry is shown at 5 s, so there is no picture to hand out.
  EXPECT_FALSE(queue->LookupSubPic(REFERENCE_TIME(5000) * 10000, &none));
  // Detaches the document from the queue before the test's objects are destroyed.
  queue->SetSubPicProvider(nullptr);
}

// Mutated scripts render without a crash or a hang.
TEST_F(Rendering, HostileScripts) {
  // Combines sizes and angles far beyond any sensible range with nested animations that are never
  // closed.
  std::string text = "{\\fs1e308\\bord99999\\blur9999\\be99999\\fscx1e9\\frz1e300}big{\\t(\\t(\\t(";
  // Each round adds a colour block and a lone < that starts no complete tag, so a search for the
  // end of a tag is repeated 2000 times.
  for (int i = 0; i < 2000; ++i) text += "{\\c&H" + std::to_string(i) + "&}<";
  // Ends with unbalanced braces and brackets, empty lines, and a curve whose last points are
  // missing at a high drawing level.
  text += "{{{{}}}}<<<>>>\\N\\N\\N{\\p9}m 0 0 b 1 2 3";
  Load(Script(Dialogue(text) + Dialogue("x", "0:00:01.00", "0:00:03.00", 0, "Banner;0;0;-5") +
              Dialogue("y", "0:00:01.00", "0:00:03.00", 0, "Scroll up;0;-1;0;99999999")));
  const auto started = std::chrono::steady_clock::now();
  Surface s(320, 240);
  RECT bounds;
  const HRESULT hr = Render(s, 2000, bounds);
  // Whether anything gets drawn is left open; what counts is that the call returns with one of its
  // two regular results and within the time limit.
  EXPECT_TRUE(hr == S_OK || hr == S_FALSE);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(120));
}

}  // namespace
