// Rendered words: text metrics in the private fixture font, the drawing
// parser's table of commands, the transform, preparation with borders and
// opaque boxes, clip masks, merging and cloning.
#include <gtest/gtest.h>
#include <windows.h>

#include <cmath>
#include <memory>
#include <string>

#include "render_test_util.h"
#include "support/fixture_checks.h"

using rendertest::Surface;
using rendertest::TestStyle;

namespace {

// The environment is a member, so each test gets its own, built before SetUp runs and released
// after the test body's words are gone. A failed assertion in SetUp keeps the body from running.
class Words : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FIXTURE("player/subtitles", "embed.ttf");
    ASSERT_TRUE(env_.ok());
  }
  rendertest::WordEnvironment env_;
};

// A drawing whose path and points the test reads.
class OpenPolygon : public CPolygon {
 public:
  using CPolygon::CPolygon;
  const std::vector<POINT>& Path() const { return pathPoints; }
  int PathCount() const { return pathPointCount; }
};

const SwitchPoint kWhite[] = {{0xFFFFFFFF, -1}, {0, 0xFFFFFF}};

// Draws a prepared word's body (and border) at `p` (1/8 pixel); the box of
// changed pixels.
RECT DrawnBox(CWord& w, POINT p, bool border, int width = 200, int height = 120) {
  // Each call starts from a fresh surface, so the box shows this draw alone. Whatever falls
  // outside width by height cannot appear in it, so words must be placed well inside.
  Surface s(width, height);
  SubPicSurfaceDesc d = s.Desc();
  w.DrawMask(d, RECT{0, 0, width, height}, nullptr, p.x, p.y, kWhite, true, border);
  return s.ChangedBox();
}

TEST_F(Words, TextMetrics) {
  const STSStyle style = TestStyle(20);
  // Four edge cases of the flags: empty text is both a line break and whitespace, a single blank
  // is whitespace only, and two blanks already count as ordinary text. Empty text has no width but
  // keeps the font's height.
  CText empty(style, L"", 0, 0, 0), blank(style, L" ", 0, 0, 0), blanks(style, L"  ", 0, 0, 0),
      letter(style, L"a", 0, 0, 0);
  EXPECT_TRUE(empty.isLineBreak);
  EXPECT_TRUE(empty.isWhitespace);
  EXPECT_EQ(empty.width, 0);
  EXPECT_NEAR(empty.ascent + empty.descent, 160, 8);  // a 20-pixel cell in 1/8 pixel
  EXPECT_GT(empty.descent, 0);
  EXPECT_TRUE(blank.isWhitespace);
  EXPECT_FALSE(blank.isLineBreak);
  EXPECT_FALSE(blanks.isWhitespace);
  EXPECT_FALSE(letter.isWhitespace);

  // A monospaced face: widths add up; letter spacing adds per character;
  // horizontal scale scales the width, vertical the ascent.
  CText two(style, L"ab", 0, 0, 0), four(style, L"abcd", 0, 0, 0);
  EXPECT_GT(two.width, 80);
  // One unit of slack, an eighth of a pixel, allows for rounding in the separately measured
  // widths.
  EXPECT_NEAR(four.width, 2 * two.width, 1);
  STSStyle spaced = style;
  spaced.fontSpacing = 64 * 3;  // 3 pixels
  CText fourSpaced(spaced, L"abcd", 0, 0, 0);
  // Three pixels are 24 eighths, and the last letter gets its spacing too: four letters add 96,
  // not 72.
  EXPECT_NEAR(fourSpaced.width - four.width, 4 * 24, 1);
  STSStyle wide = style;
  wide.fontScaleX = 200;
  wide.fontScaleY = 50;
  CText fourWide(wide, L"abcd", 0, 0, 0);
  EXPECT_NEAR(fourWide.width, 2 * four.width, 1);
  EXPECT_NEAR(fourWide.ascent, four.ascent / 2, 1);
}

TEST_F(Words, DrawingCommands) {
  struct Case {
    const wchar_t* drawing;
    double scale;
    int baseline;
    // Windows path codes where they exist: 6 is a move, 2 a line, 4 a Bezier point. The others are
    // the parser's own: 252 for s points, 250 for points added by p or c, and 254 for an n move.
    std::vector<BYTE> types;
    std::vector<POINT> points;  // drawing units; compared after scaling by 64 * scale
    // In 1/8 pixel, while parsed points are in 1/64: 100 units at scale 0.5 are stored as 3200 but
    // measure 400.
    int width, ascent, descent;
  };
  // Marks rows that parse to nothing.
  const int font = -1;  // ascent and descent stay the font's
  // A drawing must open with m, otherwise even a later m is dropped. Incomplete groups are dropped
  // too: b takes points in threes, so its fourth is lost, s needs at least three, and a lone
  // coordinate makes no point. Numbers are whole, so "10.5" stops after 10 and its line is lost.
  // An unknown letter is skipped with its numbers. Closing a spline with c repeats the point
  // before it and its first two points. A baseline of 20 moves 160 eighths from ascent to descent.
  const Case cases[] = {
      {L"m 0 0 l 100 0 100 100 0 100", 1, 0, {6, 2, 2, 2}, {{0, 0}, {100, 0}, {100, 100}, {0, 100}}, 800, 800, 0},
      {L"m 0 0 l 100 0 100 100 0 100", 1, 20, {6, 2, 2, 2}, {{0, 0}, {100, 0}, {100, 100}, {0, 100}}, 800, 640, 160},
      {L"m 0 0 l 100 0 100 100 0 100", 0.5, 0, {6, 2, 2, 2}, {{0, 0}, {100, 0}, {100, 100}, {0, 100}}, 400, 400, 0},
      {L"l 0 0 m 10 10", 1, 0, {}, {}, 0, font, font},
      {L"l 0 0 10 10", 1, 0, {}, {}, 0, font, font},
      {L"m 0 0 b 1 1 2 2 3 3 4 4", 1, 0, {6, 4, 4, 4}, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}, 24, 24, 0},
      {L"m 0 0 s 10 0 10 10", 1, 0, {6}, {{0, 0}}, 0, 0, 0},
      {L"m 0 0 s 10 0 10 10 0 10 c",
       1,
       0,
       {6, 252, 252, 252, 250, 250, 250},
       {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}, {10, 0}, {10, 10}},
       80,
       80,
       0},
      {L"m 0 0 s 10 0 10 10 0 10 p 5 5", 1, 0, {6, 252, 252, 252, 250}, {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {5, 5}},
       80, 80, 0},
      {L"m 0 0 l 10.5 3", 1, 0, {6}, {{0, 0}}, 0, 0, 0},
      {L"m 0 0 n 5 5 l 10 0 x 7 7 l 1", 1, 0, {6, 254, 2}, {{0, 0}, {5, 5}, {10, 0}}, 80, 40, 0},
  };
  const STSStyle style = TestStyle(20);
  // Empty text in the same style supplies the font's own ascent and descent for the marked rows.
  const CText reference(style, L"", 0, 0, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::string(c.drawing, c.drawing + wcslen(c.drawing)));
    OpenPolygon p(style, c.drawing, 0, 0, 0, c.scale, c.scale, c.baseline);
    EXPECT_EQ(p.commandTypes, c.types);
    // Fatal on a mismatch, because the loop below indexes both lists by the expected size.
    ASSERT_EQ(p.commandPoints.size(), c.points.size());
    for (size_t i = 0; i < c.points.size(); ++i) {
      EXPECT_EQ(p.commandPoints[i].x, LONG(c.points[i].x * 64 * c.scale)) << i;
      EXPECT_EQ(p.commandPoints[i].y, LONG(c.points[i].y * 64 * c.scale)) << i;
    }
    EXPECT_EQ(p.width, c.width);
    EXPECT_EQ(p.ascent, c.ascent == font ? reference.ascent : c.ascent);
    EXPECT_EQ(p.descent, c.descent == font ? reference.descent : c.descent);
    // A path is built exactly when the drawing produced at least one command.
    EXPECT_EQ(p.BuildPath(), !c.types.empty());
  }
}

// Text before the first command is skipped; signs and missing blanks read
// as the C library reads them.
TEST_F(Words, DrawingNumbers) {
  OpenPolygon p(TestStyle(), L"  m-1 -2l+3 4", 0, 0, 0, 1, 1, 0);
  ASSERT_EQ(p.commandPoints.size(), 2u);
  EXPECT_EQ(p.commandPoints[0].x, -64);
  EXPECT_EQ(p.commandPoints[0].y, -128);
  EXPECT_EQ(p.commandPoints[1].x, 192);
  std::wstring text = L"  -17x";
  int v = 0;
  // A successful read removes the leading blanks and the number from the text. A failed one
  // returns false and leaves the text as it was, so the letter that stopped it is still there to
  // be read as a command.
  EXPECT_TRUE(ReadDrawingNumber(text, v));
  EXPECT_EQ(v, -17);
  EXPECT_EQ(text, L"x");
  EXPECT_FALSE(ReadDrawingNumber(text, v));
  EXPECT_EQ(text, L"x");
}

TEST_F(Words, Transform) {
  struct Case {
    const char* name;
    void (*setup)(STSStyle&);
    POINT origin, in, out;
  };
  // Results get 0.5 added and are then cut toward zero, so 192 stays 192 but -192 becomes -191.5
  // and then -191. The z rotation lands on -639 for the same reason. In the scale row 128 becomes
  // 256 although the origin is at 64: the stretch runs from coordinate zero, as stretching from 64
  // would give 192.
  const Case cases[] = {
      {"identity", [](STSStyle&) {}, {0, 0}, {192, 64}, {192, 64}},
      {"negative rounds toward zero", [](STSStyle&) {}, {0, 0}, {-192, -192}, {-191, -191}},
      {"shear", [](STSStyle& s) { s.shearX = 0.5; }, {0, 0}, {0, 640}, {320, 640}},
      {"scale about the origin", [](STSStyle& s) { s.fontScaleX = 200; }, {64, 0}, {128, 0}, {256, 0}},
      // 3.1415/180 a degree: 90 degrees is a hair short of a right angle.
      {"rotation about z", [](STSStyle& s) { s.angleZ = 90; }, {0, 0}, {640, 0}, {0, -639}},
      {"rotation about z, other way", [](STSStyle& s) { s.angleZ = -90; }, {0, 0}, {640, 0}, {0, 640}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    STSStyle style = TestStyle();
    c.setup(style);
    const std::wstring drawing = L"m 0 0 l " + std::to_wstring(c.in.x) + L" " + std::to_wstring(c.in.y);
    // A scale of 1/64 cancels the parser's factor of 64, so the numbers in the drawing are path
    // units as they stand.
    OpenPolygon p(style, drawing, 0, 0, 0, 1.0 / 64, 1.0 / 64, 0);
    ASSERT_TRUE(p.BuildPath());
    p.Transform(c.origin);
    EXPECT_EQ(p.Path()[1].x, c.out.x);
    EXPECT_EQ(p.Path()[1].y, c.out.y);
  }

  // Depth below -19000 is held there: the point is magnified by 20.
  STSStyle style = TestStyle();
  style.angleX = -90;
  OpenPolygon p(style, L"m 0 0 l 0 -30000", 0, 0, 0, 1.0 / 64, 1.0 / 64, 0);
  ASSERT_TRUE(p.BuildPath());
  p.Transform(POINT{0, 0});
  // With this value of pi the cosine is about 0.0000463, so y2 is about -1.39; magnified by 20 it
  // is -27.8, and adding 0.5 and cutting gives -27.
  const double a = -90 * 3.1415 / 180, y2 = -30000 * std::cos(a);
  // z3 = -z2 = 30000 sin(a) = -30000, held at -19000.
  EXPECT_EQ(p.Path()[1].y, LONG(y2 * 20 + 0.5));
}

// A 10 x 10 pixel square: where it lands, what a border adds, and the mask
// rendered again for a new subpixel phase.
TEST_F(Words, PrepareAndBorder) {
  STSStyle style = TestStyle();
  CPolygon plain(style, L"m 0 0 l 10 0 10 10 0 10", 0, 0, 0, 1, 1, 0);
  // Positions are in 1/8 pixel, so this is pixel (5, 7), and the 10-pixel square ends before 15
  // and 17.
  const POINT at{8 * 5, 8 * 7};
  plain.Prepare(at, at);
  ASSERT_TRUE(plain.isPrepared);
  const RECT box = DrawnBox(plain, at, false);
  EXPECT_EQ(box.left, 5);
  EXPECT_EQ(box.top, 7);
  EXPECT_EQ(box.right, 15);
  EXPECT_EQ(box.bottom, 17);

  // Outline widths are in 1/8 pixel, unlike font size and spacing, which are in 1/64. Two pixels
  // on each side widen the box from 5..15 to 3..17.
  style.outlineWidthX = style.outlineWidthY = 16;  // 2 pixels
  CPolygon bordered(style, L"m 0 0 l 10 0 10 10 0 10", 0, 0, 0, 1, 1, 0);
  bordered.Prepare(at, at);
  const RECT withBorder = DrawnBox(bordered, at, true);
  EXPECT_EQ(withBorder.left, 3);
  EXPECT_EQ(withBorder.top, 5);
  EXPECT_EQ(withBorder.right, 17);
  EXPECT_EQ(withBorder.bottom, 19);

  // Half a pixel further: the mask is rendered again at the new phase.
  const int offsetBefore = bordered.MaskOffsetX();
  const POINT half{at.x + 4, at.y};
  // Only the position moves; the transform origin stays, so any change comes from the new phase.
  bordered.Prepare(half, at);
  // The four eighths of the phase show up in the mask's offset with the opposite sign.
  EXPECT_EQ(bordered.MaskOffsetX(), offsetBefore - 4);
  EXPECT_EQ(bordered.preparedAt.x, half.x);
  const RECT moved = DrawnBox(bordered, half, true);
  EXPECT_EQ(moved.left, 3);
  // The bordered square now covers 3.5 to 17.5, so pixel 17 is partly covered and the exclusive
  // right edge becomes 18.
  EXPECT_EQ(moved.right, 18);
}

TEST_F(Words, OpaqueBox) {
  STSStyle style = TestStyle();
  style.borderStyle = 1;
  style.outlineWidthX = style.outlineWidthY = 16;
  // Slot 2 holds the colour and alpha that the box takes over into its own slot 0, since it is
  // drawn as a plain body.
  style.colors[2] = 0x123456;
  style.alpha[2] = 0x40;
  CText word(style, L"Hi", 0, 0, 0);
  const POINT at{80, 80};
  word.Prepare(at, at);
  ASSERT_TRUE(word.opaqueBox);
  EXPECT_EQ(word.opaqueBox->style.colors[0], 0x123456u);
  EXPECT_EQ(word.opaqueBox->style.alpha[0], 0x40);
  // The box itself has border style 0, so it is an ordinary drawing and not another word with a
  // box behind it.
  EXPECT_EQ(word.opaqueBox->style.borderStyle, 0);
  EXPECT_EQ(word.opaqueBox->width, word.width + 2 * 16);
  EXPECT_TRUE(word.opaqueBox->isPrepared);
  const RECT box = DrawnBox(*word.opaqueBox, at, false);
  // The word starts at 80 / 8 = 10, and the box begins one outline width, two pixels, before it.
  EXPECT_EQ(box.left, 10 - 2);
  EXPECT_EQ(box.top, 10 - 2);
  EXPECT_NEAR(box.bottom - box.top, (word.ascent + word.descent + 32) / 8, 1);
}

// Text is traced and drawn inside its metrics; spaced letters spread the
// outline by the spacing.
TEST_F(Words, TextOutline) {
  STSStyle style = TestStyle(20);
  CText word(style, L"Hi", 0, 0, 0);
  const POINT at{80, 80};
  word.Prepare(at, at);
  ASSERT_TRUE(word.isPrepared);
  const RECT box = DrawnBox(word, at, false);
  EXPECT_GE(box.left, 10);
  // The width in eighths becomes pixels, with one more for a partly covered last column.
  EXPECT_LE(box.right, 10 + word.width / 8 + 1);
  EXPECT_GE(box.top, 10);
  EXPECT_LE(box.bottom, 10 + (word.ascent + word.descent) / 8 + 1);
  // Half the measured width at least must be inked, so a stray dot would not pass.
  EXPECT_GT(box.right - box.left, word.width / 16);

  style.fontSpacing = 64 * 6;
  CText spaced(style, L"Hi", 0, 0, 0);
  spaced.Prepare(at, at);
  const RECT spacedBox = DrawnBox(spaced, at, false);
  // Two letters have one gap, so the ink widens by 6 pixels once; spacing after the last letter
  // adds to the metrics but draws nothing.
  EXPECT_NEAR((spacedBox.right - spacedBox.left) - (box.right - box.left), 6, 1);
}

TEST_F(Words, ClipMasks) {
  const wchar_t* rect = L"m 10 10 l 50 10 50 30 10 30";
  CClipper clip(rect, 64, 48, 1, 1, false);
  // One byte a pixel over the whole surface, from 0 for hidden to 64 for fully shown.
  ASSERT_EQ(clip.alphaMask.size(), 64u * 48);
  // The 64 here is the mask's width, not the value of full coverage.
  auto at = [](const CClipper& c, int x, int y) { return int(c.alphaMask[size_t(y) * 64 + x]); };
  EXPECT_EQ(at(clip, 10, 10), 64);
  EXPECT_EQ(at(clip, 49, 29), 64);
  EXPECT_EQ(at(clip, 50, 29), 0);
  EXPECT_EQ(at(clip, 9, 20), 0);
  int64_t sum = 0;
  for (BYTE b : clip.alphaMask) sum += b;
  // The 40 by 20 pixel rectangle lies on whole pixels, so nothing is partly covered and the sum is
  // exactly 51200.
  EXPECT_EQ(sum, 40 * 20 * 64);

  // Inverting swaps 0 and 64 over the whole mask, including pixels the drawing never touched.
  CClipper inverse(rect, 64, 48, 1, 1, true);
  EXPECT_EQ(at(inverse, 10, 10), 0);
  EXPECT_EQ(at(inverse, 5, 5), 64);

  // A negative size leaves the mask empty, which differs from a mask full of zeros.
  CClipper negative(rect, -1, 48, 1, 1, false);
  EXPECT_TRUE(negative.alphaMask.empty());
  // Wholly outside: nothing was copied, so even the inverse hides everything.
  CClipper outside(L"m 100 100 l 120 100 120 120", 64, 48, 1, 1, true);
  ASSERT_EQ(outside.alphaMask.size(), 64u * 48);
  EXPECT_EQ(at(outside, 5, 5), 0);
  // A mask size no surface has is refused, not allocated.
  CClipper huge(rect, 1 << 30, 1 << 30, 1, 1, false);
  EXPECT_TRUE(huge.alphaMask.empty());

  std::unique_ptr<CWord> copy(inverse.Clone());
  auto* clone = dynamic_cast<CClipper*>(copy.get());
  // The copy must still be a clipper; a clone of the base part alone would lose the mask.
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(clone->alphaMask, inverse.alphaMask);
}

TEST_F(Words, MergingAndCloning) {
  const STSStyle style = TestStyle();
  STSStyle other = style;
  other.colors[0] = 0xFF;
  auto text = [](const STSStyle& s, const wchar_t* t, int type = 0, int start = 0, int end = 0) {
    return std::make_unique<CText>(s, t, type, start, end);
  };
  auto a = text(style, L"ab");
  const int widthBefore = a->width;
  auto b = text(style, L" ");
  const POINT at{80, 80};
  // Prepared first, so that the append has a rendered state to discard.
  a->Prepare(at, at);
  // Merging copies from the other word and leaves ownership with the caller; the temporaries
  // passed below are destroyed at the end of their statements.
  ASSERT_TRUE(a->TryAppend(b.get()));
  EXPECT_EQ(a->text, L"ab ");
  // The widths are simply added.
  EXPECT_EQ(a->width, widthBefore + b->width);
  EXPECT_FALSE(a->isPrepared);
  // The stored position goes back to the largest LONG, so the place of the shorter text does not
  // linger.
  EXPECT_EQ(a->preparedAt.x, 0x7FFFFFFF);
  EXPECT_FALSE(a->isWhitespace);

  EXPECT_FALSE(a->TryAppend(text(other, L"x").get()));                // another style
  EXPECT_FALSE(a->TryAppend(text(style, L"x", 0, 100, 200).get()));   // its own karaoke span
  EXPECT_FALSE(a->TryAppend(text(style, L"x", 1).get()));             // another karaoke type
  EXPECT_FALSE(a->TryAppend(text(style, L"").get()));                 // a line break
  // Start and end are equal, so there is no span to keep apart, even though the times differ from
  // the first word's.
  EXPECT_TRUE(a->TryAppend(text(style, L"x", 0, 300, 300).get()));    // an empty karaoke span
  CPolygon drawing(style, L"m 0 0 l 1 0 1 1", 0, 0, 0, 1, 1, 0);
  EXPECT_FALSE(a->TryAppend(&drawing));
  CPolygon drawing2(style, L"m 0 0 l 1 0 1 1", 0, 0, 0, 1, 1, 0);
  // Drawings do not merge even when their style and commands are identical.
  EXPECT_FALSE(drawing.TryAppend(&drawing2));

  std::unique_ptr<CWord> clone(a->Clone());
  EXPECT_NE(dynamic_cast<CText*>(clone.get()), nullptr);
  EXPECT_EQ(clone->text, a->text);
  EXPECT_FALSE(clone->isPrepared);
  // The scales, karaoke times and baseline all differ, so a clone that swapped two arguments would
  // fail below.
  CPolygon scaled(style, L"m 0 0 l 10 0 10 10", 1, 5, 9, 0.5, 2, 3);
  std::unique_ptr<CWord> polygonClone(scaled.Clone());
  auto* pc = dynamic_cast<CPolygon*>(polygonClone.get());
  ASSERT_NE(pc, nullptr);
  EXPECT_EQ(pc->scaleY, 2);
  EXPECT_EQ(pc->baselineOffset, 3);
  EXPECT_EQ(pc->karaokeEnd, 9);
  EXPECT_EQ(pc->commandPoints.size(), 3u);
}

// Drawings from files: huge numbers, many commands, huge scales, borders and
// blurs end without a crash, a hang or a huge allocation.
TEST_F(Words, HostileDrawingsAndStyles) {
  STSStyle style = TestStyle();
  // The coordinates exceed an int and are scaled by 1e9 on top; such a drawing must end up
  // unprepared instead of reaching a mask.
  CPolygon huge(style, L"m 0 0 l 99999999999 0 0 -99999999999 s 1 2 3 4 5 6 c c p", 0, 0, 0, 1e9, 1e9, 2000000000);
  huge.Prepare(POINT{0, 0}, POINT{0, 0});
  EXPECT_FALSE(huge.isPrepared);

  std::wstring many = L"m 0 0";
  // Coordinates stay below 200 and 97, so the mask is small and the load lies in parsing and in
  // the number of edges.
  for (int i = 0; i < 100000; ++i) many += L" l " + std::to_wstring(i % 200) + L" " + std::to_wstring(i % 97);
  CPolygon busy(style, many, 0, 0, 0, 1, 1, 0);
  // 100000 lines and the opening move.
  EXPECT_EQ(busy.commandPoints.size(), 100001u);
  busy.Prepare(POINT{0, 0}, POINT{0, 0});
  EXPECT_TRUE(busy.isPrepared);

  STSStyle wild = style;
  wild.outlineWidthX = 1e300;
  // NaN fails every ordered comparison, so a limit written as a plain "greater than" test would
  // let it through.
  wild.outlineWidthY = std::nan("");
  wild.gaussianBlur = 1e12;
  wild.edgeBlur = 1 << 30;
  wild.fontScaleX = 1e200;
  wild.angleY = 1e300;
  CPolygon square(wild, L"m 0 0 l 10 0 10 10 0 10", 0, 0, 0, 1, 1, 0);
  square.Prepare(POINT{0, 0}, POINT{0, 0});
  // Two bytes a pixel, multiplied in 64 bits so that a huge size cannot wrap around to a small
  // one. Whether the word gets prepared is left open; only the size of its mask is bounded.
  EXPECT_LE(uint64_t(square.MaskWidth()) * square.MaskHeight() * 2, Rasterizer::kMaxMaskBytes);
}

}  // namespace
