// Lines and layout: wrap widths, line breaking and trimming, alignment
// arithmetic, the fading masks of banner and scroll effects, the three
// drawing passes (colours, fades, karaoke, shadow offsets) and the layout
// allocator pushing colliding subtitles apart.
#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "lines.h"
#include "render_test_util.h"
#include "support/fixture_checks.h"

using rendertest::Surface;
using rendertest::TestStyle;

namespace {

// A box word of exact width and ascent (1/8 pixel); blanks and line breaks
// keep their kind when cloned.
class BoxWord : public CPolygon {
 public:
  BoxWord(const STSStyle& style, int width, int ascent, bool blank = false, bool lineBreak = false)
      : CPolygon(style, Drawing(width, ascent), 0, 0, 0, 0.125, 0.125, 0), w_(width), a_(ascent) {
    isWhitespace = blank || lineBreak;
    isLineBreak = lineBreak;
    if (lineBreak) width = 0;
  }
  CWord* Clone() const override { return new BoxWord(style, w_, a_, isWhitespace && !isLineBreak, isLineBreak); }

 private:
  static std::wstring Drawing(int w, int a) {
    return L"m 0 0 l " + std::to_wstring(w) + L" 0 " + std::to_wstring(w) + L" " + std::to_wstring(a) + L" 0 " +
           std::to_wstring(a);
  }
  int w_, a_;
};

class Lines : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FIXTURE("player/subtitles", "embed.ttf");
    ASSERT_TRUE(env_.ok());
  }
  // Words given as widths: positive a word, negative a blank of that width,
  // 0 a line break (ascent 80).
  void Fill(CSubtitle& s, const std::vector<int>& widths, const STSStyle& style = TestStyle()) {
    for (int w : widths) s.words.emplace_back(new BoxWord(style, w > 0 ? w : -w, 80, w < 0, w == 0));
  }
  rendertest::WordEnvironment env_;
};

TEST_F(Lines, WrapWidths) {
  struct Case {
    int wrapStyle;
    std::vector<int> widths;
    int maxWidth, expected;
  };
  const Case cases[] = {
      {0, {60, 60, 30}, 100, 90},           // full 150, target 75: 60, skip 60, 30
      {0, {60, 60, 30, 0, 500}, 100, 90},   // full stops at the line break
      {3, {60, 60, 30}, 100, 90},           // nothing left after the walk
      {3, {60, 60, 30, 50}, 100, 60},       // target 66: 60 + 30, then the last read is taken off
      {2, {60, 60, 30}, 100, 0x7FFFFFFF},
      {1, {60, 60, 30}, 100, 100},
      {7, {60, 60, 30}, 100, 100},
      {0, {60, 60, 30}, 0, 0},
      {3, {60}, -5, -5},
  };
  for (const Case& c : cases) {
    CSubtitle s;
    s.wrapStyle = c.wrapStyle;
    Fill(s, c.widths);
    EXPECT_EQ(s.ComputeWrapWidth(0, c.maxWidth), c.expected) << "style " << c.wrapStyle << " max " << c.maxWidth;
  }
}

// Lines of a subtitle as (width, ascent, word count).
struct LineShape {
  int width, ascent, words;
  bool operator==(const LineShape& o) const { return width == o.width && ascent == o.ascent && words == o.words; }
};
std::vector<LineShape> Shapes(const CSubtitle& s) {
  std::vector<LineShape> out;
  for (const auto& l : s.lines) out.push_back({l->width, l->ascent, int(l->words.size())});
  return out;
}

TEST_F(Lines, Breaking) {
  struct Case {
    const char* name;
    int wrapStyle;
    std::vector<int> widths;
    std::vector<LineShape> lines;
  };
  const Case cases[] = {
      {"style 1 breaks where a group no longer fits; blanks at the ends go",
       1,
       {60, -10, 60, -10, 30},
       {{60, 80, 1}, {100, 80, 3}}},
      {"style 2 never breaks", 2, {600, -10, 600, -10, 300}, {{1520, 80, 5}}},
      {"a group wider than the width goes onto an empty line", 1, {300, -10, 20}, {{300, 80, 1}, {20, 80, 1}}},
      {"two line breaks leave a half-height empty line", 1, {50, 0, 0, 40}, {{50, 80, 1}, {0, 40, 0}, {40, 80, 1}}},
      {"leading and trailing blanks are removed, inner ones stay",
       1,
       {-10, -10, 20, -10, 20, -10},
       {{50, 80, 3}}},
      {"style 1 fills the first line", 1, {20, -10, 20, -10, 20, -10, 20}, {{80, 80, 5}, {20, 80, 1}}},
      {"style 0 evens the lines out", 0, {20, -10, 20, -10, 20, -10, 20}, {{50, 80, 3}, {50, 80, 3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CSubtitle s;
    s.wrapStyle = c.wrapStyle;
    Fill(s, c.widths);
    s.LayoutLines(8 * 20 + 0, 8000, 20, 0, 40, 0);  // 100 wide between the margins
    EXPECT_EQ(Shapes(s), c.lines);
  }
}

// Equal text runs merge into one word of the line; the subtitle's own words
// stay as they are.
TEST_F(Lines, MergingInLines) {
  CSubtitle s;
  s.wrapStyle = 2;
  const STSStyle style = TestStyle();
  STSStyle red = style;
  red.colors[0] = 0xFF;
  for (const wchar_t* t : {L"ab", L" ", L"cd"}) s.words.emplace_back(new CText(style, t, 0, 0, 0));
  s.words.emplace_back(new CText(red, L"ef", 0, 0, 0));
  s.LayoutLines(8000, 8000, 0, 0, 0, 0);
  ASSERT_EQ(s.lines.size(), 1u);
  ASSERT_EQ(s.lines[0]->words.size(), 2u);
  EXPECT_EQ(s.lines[0]->words[0]->text, L"ab cd");
  EXPECT_EQ(s.lines[0]->words[1]->text, L"ef");
  EXPECT_EQ(s.words.size(), 4u);
  EXPECT_EQ(s.words[0]->text, L"ab");
}

TEST_F(Lines, Alignment) {
  struct Case {
    int alignment;
    RECT margins;
    POINT topLeft;
  };
  const Case cases[] = {
      {1, {0, 0, 0, 0}, {0, 900}},       {2, {0, 0, 0, 0}, {400, 900}},     {3, {0, 0, 0, 0}, {800, 900}},
      {4, {0, 0, 0, 0}, {0, 450}},       {5, {0, 0, 0, 0}, {400, 450}},     {6, {0, 0, 0, 0}, {800, 450}},
      {7, {0, 0, 0, 0}, {0, 0}},         {8, {0, 0, 0, 0}, {400, 0}},       {9, {0, 0, 0, 0}, {800, 0}},
      {1, {10, 20, 30, 40}, {10, 860}},  {5, {10, 20, 30, 40}, {390, 440}}, {9, {10, 20, 30, 40}, {770, 20}},
      {5, {0, 0, 0, 0}, {400, 450}},
  };
  for (const Case& c : cases) {
    CSubtitle s;
    s.alignment = c.alignment;
    s.wrapStyle = 2;
    s.words.emplace_back(new BoxWord(TestStyle(), 200, 100));
    s.LayoutLines(1000, 1000, c.margins.left, c.margins.top, c.margins.right, c.margins.bottom);
    EXPECT_EQ(s.rect.left, c.topLeft.x) << c.alignment;
    EXPECT_EQ(s.rect.top, c.topLeft.y) << c.alignment;
    EXPECT_EQ(s.rect.right - s.rect.left, 200);
    EXPECT_EQ(s.rect.bottom - s.rect.top, 100);
  }

  // Borders widen the block and give its top and bottom borders.
  STSStyle bordered = TestStyle();
  bordered.outlineWidthX = 15.6;
  bordered.outlineWidthY = 8;
  CSubtitle s;
  s.wrapStyle = 1;
  Fill(s, {100, 0, 50}, bordered);
  s.LayoutLines(1000, 1000, 0, 0, 0, 0);
  EXPECT_EQ(s.rect.right - s.rect.left, 116);
  EXPECT_EQ(s.topBorder, 8);
  EXPECT_EQ(s.bottomBorder, 8);
}

TEST_F(Lines, EffectFades) {
  auto mask = [](CSubtitle& s, int x, int y) { return int(s.clipper->alphaMask[size_t(y) * 100 + x]); };
  {
    CSubtitle s;
    s.effects[BannerEffect].reset(new SubtitleEffect{BannerEffect, {10, 0, 10}, {}});
    s.BuildEffectClipper(8 * 100, 8 * 20);
    ASSERT_TRUE(s.clipper);
    ASSERT_EQ(s.clipper->alphaMask.size(), 2000u);
    // step 0x4000 / 10 = 1638
    EXPECT_EQ(mask(s, 0, 3), 0);
    EXPECT_EQ(mask(s, 5, 3), 31);
    EXPECT_EQ(mask(s, 50, 3), 64);
    EXPECT_EQ(mask(s, 90, 19), 64);
    EXPECT_EQ(mask(s, 99, 0), 6);
  }
  {
    CSubtitle s;
    s.effects[ScrollEffect].reset(new SubtitleEffect{ScrollEffect, {8 * 5, 8 * 15, 10, 0, 4}, {}});
    s.BuildEffectClipper(8 * 100, 8 * 20);
    ASSERT_TRUE(s.clipper);
    const int rows[20] = {0, 0, 0, 0, 0, 0, 16, 32, 48, 64, 64, 64, 48, 32, 16, 0, 0, 0, 0, 0};
    for (int y = 0; y < 20; ++y) EXPECT_EQ(mask(s, 42, y), rows[y]) << y;
  }
  for (int kind : {int(BannerEffect), int(ScrollEffect)}) {
    CSubtitle s;
    s.effects[size_t(kind)].reset(new SubtitleEffect{kind, {8, 80, 0, 10, 0}, {}});
    s.BuildEffectClipper(800, 160);
    EXPECT_FALSE(s.clipper) << kind;  // no fade width: no clipper
  }
  {
    // A drawing clip keeps its shape and gets the fades.
    CSubtitle s;
    s.clipper.reset(new CClipper(L"m 0 0 l 50 0 50 20 0 20", 100, 20, 1, 1, false));
    s.effects[BannerEffect].reset(new SubtitleEffect{BannerEffect, {10, 0, 10}, {}});
    s.BuildEffectClipper(8 * 100, 8 * 20);
    EXPECT_EQ(mask(s, 5, 3), 31);
    EXPECT_EQ(mask(s, 30, 3), 64);
    EXPECT_EQ(mask(s, 60, 3), 0);
  }
  {
    // Fade widths from a file beyond the surface, or negative: no crash,
    // weights stay within the mask's range.
    CSubtitle s;
    s.effects[ScrollEffect].reset(new SubtitleEffect{ScrollEffect, {-80000, 2000000000, 10, 0, -7}, {}});
    s.BuildEffectClipper(8 * 100, 8 * 20);
    CSubtitle t;
    t.effects[BannerEffect].reset(new SubtitleEffect{BannerEffect, {10, 0, 1000000}, {}});
    t.BuildEffectClipper(8 * 100, 8 * 20);
    for (BYTE b : t.clipper->alphaMask) EXPECT_LE(b, 64);
  }
}

// The three passes on a 10 x 10 box at (10, 10) over transparent black.
TEST_F(Lines, DrawingPasses) {
  auto lineOf = [](const STSStyle& style, int karaokeType = 0, int start = 0, int end = 0) {
    auto line = std::make_unique<CLine>();
    auto* w = new CPolygon(style, L"m 0 0 l 10 0 10 10 0 10", karaokeType, start, end, 1, 1, 0);
    line->words.emplace_back(w);
    line->width = w->width;
    line->Cover(*w);
    return line;
  };
  const RECT all{0, 0, 40, 40};
  STSStyle style = TestStyle();
  style.colors[0] = 0x0000FF;  // red, in the style's byte order
  style.colors[1] = 0xFF0000;  // blue
  {
    Surface s(40, 40);
    const RECT r = lineOf(style)->DrawFillPass(s.Desc(), all, nullptr, 80, 80, 80, 80, 0, 0);
    EXPECT_EQ(r.left, 10);
    EXPECT_EQ(s.At(12, 12), 0x00FF0000u);
    EXPECT_EQ(s.ChangedBox().right, 20);
  }
  {
    // Fade 255 - nothing; fade 128 over opaque: half.
    Surface s(40, 40);
    lineOf(style)->DrawFillPass(s.Desc(), all, nullptr, 80, 80, 80, 80, 0, 255);
    EXPECT_EQ(s.At(12, 12), 0xFF000000u);
    lineOf(style)->DrawFillPass(s.Desc(), all, nullptr, 80, 80, 80, 80, 0, 128);
    EXPECT_EQ(s.At(12, 12), 0x80000000u | (0x7F << 16));
  }
  {
    // Karaoke sweep half way: secondary on the right half, primary on the left.
    Surface s(40, 40);
    lineOf(style, 1, 1000, 2000)->DrawFillPass(s.Desc(), all, nullptr, 80, 80, 80, 80, 1500, 0);
    EXPECT_EQ(s.At(11, 12), 0x00FF0000u);
    EXPECT_EQ(s.At(18, 12), 0x000000FFu);
    // Before the start of a switch: all secondary; turned upside down, the
    // sweep runs from the other side.
    Surface before(40, 40);
    lineOf(style, 0, 1000, 1000)->DrawFillPass(before.Desc(), all, nullptr, 80, 80, 80, 80, 999, 0);
    EXPECT_EQ(before.At(12, 12), 0x000000FFu);
    STSStyle turned = style;
    turned.angleZ = 180;
    Surface flipped(40, 40);
    // Turned about its centre: a quarter reached, three quarters (7 pixels)
    // in the secondary colour from the left.
    lineOf(turned, 1, 1000, 2000)->DrawFillPass(flipped.Desc(), all, nullptr, 80, 80, 120, 120, 1250, 0);
    EXPECT_EQ(flipped.At(11, 14), 0x000000FFu);
    EXPECT_EQ(flipped.At(16, 14), 0x000000FFu);
    EXPECT_EQ(flipped.At(18, 14), 0x00FF0000u);
  }
  {
    // Shadow: shadow colour, offset by the depth, opacity from alpha[3].
    STSStyle shadowed = style;
    shadowed.shadowDepthX = shadowed.shadowDepthY = 24;  // 3 pixels
    shadowed.colors[3] = 0x00FF00;
    shadowed.alpha[3] = 0;
    Surface s(40, 40);
    const RECT r = lineOf(shadowed)->DrawShadowPass(s.Desc(), all, nullptr, 80, 80, 80, 80, 0, 0);
    EXPECT_EQ(r.left, 13);
    EXPECT_EQ(s.ChangedBox().left, 13);
    EXPECT_EQ(s.At(20, 20), 0x0000FF00u);
    Surface none(40, 40);
    lineOf(style)->DrawShadowPass(none.Desc(), all, nullptr, 80, 80, 80, 80, 0, 0);
    EXPECT_EQ(none.ChangedBox().right, 0);
  }
  {
    // Border: the ring only when the fill is not opaque; outline colour.
    STSStyle bordered = style;
    bordered.outlineWidthX = bordered.outlineWidthY = 16;
    bordered.colors[2] = 0xFFFF00;  // cyan
    Surface opaque(40, 40), seeThrough(40, 40);
    lineOf(bordered)->DrawBorderPass(opaque.Desc(), all, nullptr, 80, 80, 80, 80, 0, 0);
    EXPECT_EQ(opaque.At(12, 12), 0x0000FFFFu);
    EXPECT_EQ(opaque.ChangedBox().left, 8);
    bordered.alpha[0] = 128;
    lineOf(bordered)->DrawBorderPass(seeThrough.Desc(), all, nullptr, 80, 80, 80, 80, 0, 0);
    EXPECT_EQ(seeThrough.At(12, 12), 0xFF000000u);
    EXPECT_EQ(seeThrough.At(9, 12), 0x0000FFFFu);
    // Karaoke type 2: no outline before the start.
    Surface early(40, 40);
    lineOf(bordered, 2, 500, 500)->DrawBorderPass(early.Desc(), all, nullptr, 80, 80, 80, 80, 100, 0);
    EXPECT_EQ(early.ChangedBox().right, 0);
  }
}

// Subtitle of a given block (1/8 pixel) and borders for the allocator.
std::unique_ptr<CSubtitle> Block(int alignment, RECT rect, int topBorder = 0, int bottomBorder = 0) {
  auto s = std::make_unique<CSubtitle>();
  s->alignment = alignment;
  s->rect = rect;
  s->topBorder = topBorder;
  s->bottomBorder = bottomBorder;
  return s;
}

TEST(ScreenLayout, CollisionsAndSegments) {
  CScreenLayoutAllocator a;
  auto first = Block(2, {100, 800, 500, 900}, 8, 8);
  auto second = Block(2, {200, 850, 400, 950}, 8, 8);
  const RECT r1 = a.PlaceSubtitle(*first, 0, 1, 0, 0);
  EXPECT_EQ(r1.top, 800);
  const RECT r2 = a.PlaceSubtitle(*second, 0, 2, 0, 0);
  // Pushed up until its widened bottom meets the first one's widened top.
  EXPECT_EQ(r2.bottom + 8, 800 - 8);
  EXPECT_EQ(r2.bottom - r2.top, 100);
  // On another layer: no push.
  const RECT r3 = a.PlaceSubtitle(*second, 0, 3, 1, 0);
  EXPECT_EQ(r3.top, 850);
  // Top-aligned subtitles are pushed down.
  auto top1 = Block(8, {100, 0, 500, 100}), top2 = Block(8, {100, 50, 500, 150});
  a.PlaceSubtitle(*top1, 0, 4, 2, 0);
  EXPECT_EQ(a.PlaceSubtitle(*top2, 0, 5, 2, 1).top, 100);
  // Touching edges do not collide.
  auto touching = Block(2, {100, 576, 500, 676});  // the second's widened top is 676
  EXPECT_EQ(a.PlaceSubtitle(*touching, 0, 6, 0, 0).top, 576);

  // The same entry in the same segment keeps its place.
  EXPECT_EQ(a.PlaceSubtitle(*second, 0, 2, 0, 0).top, r2.top);
  // Next segment: entry 2 still shown keeps its place, entry 1 does not.
  a.KeepForSegment(1, {2});
  ASSERT_EQ(a.placed.size(), 1u);
  EXPECT_EQ(a.PlaceSubtitle(*second, 1, 2, 0, 0).top, r2.top);
  // Two segments away: placed anew.
  a.KeepForSegment(3, {2});
  EXPECT_TRUE(a.placed.empty());
  EXPECT_EQ(a.PlaceSubtitle(*second, 3, 2, 0, 0).top, 850);
  a.Clear();
  EXPECT_TRUE(a.placed.empty());
}

}  // namespace
