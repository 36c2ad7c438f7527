// The rasterizer on small hand-made outlines whose coverage is known cell by
// cell, the blur numbers, the drawing arithmetic, the vector blend against
// the scalar one, and glyph outlines captured from GDI in the fixture font
// against GDI's own anti-aliased rendering of the same text.
#include <gtest/gtest.h>
#include <windows.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "cpu_features.h"
#include "rasterizer_blend.h"
#include "render_test_util.h"
#include "support/fixture_checks.h"

using rendertest::MaskAt;
using rendertest::MaskBox;
using rendertest::MaskSum;
using rendertest::PathRasterizer;
using rendertest::Surface;

namespace {

constexpr int kPx = 64;  // path units per pixel

// Row and columns of a span, back from its keys.
struct PlainSpan {
  int row, start, end;
  bool operator==(const PlainSpan& o) const { return row == o.row && start == o.start && end == o.end; }
};
std::vector<PlainSpan> Plain(const std::vector<Rasterizer::Span>& spans) {
  std::vector<PlainSpan> out;
  for (const auto& s : spans)
    out.push_back(PlainSpan{int(int64_t(s.start >> 32) - (int64_t(1) << 30)),
                            int(int64_t(s.start & 0xFFFFFFFF) - (int64_t(1) << 30)),
                            int(int64_t(s.end & 0xFFFFFFFF) - (int64_t(1) << 30))});
  return out;
}

class CpuMask {
 public:
  explicit CpuMask(uint32_t keep) : saved_(CpuFeatureFlags) { CpuFeatureFlags &= keep; }
  ~CpuMask() { CpuFeatureFlags = saved_; }

 private:
  uint32_t saved_;
};

const SwitchPoint kRed[] = {{0xFFFF0000, -1}, {0, 0xFFFFFF}};

TEST(RasterizerSpans, KeysOrderNegativeRowsAndColumns) {
  EXPECT_LT(Rasterizer::SpanKey(-1, 5), Rasterizer::SpanKey(0, -5));
  EXPECT_LT(Rasterizer::SpanKey(0, -5), Rasterizer::SpanKey(0, 3));
  EXPECT_EQ(Rasterizer::SpanKey(0, 0), (uint64_t(1) << 30) * ((uint64_t(1) << 32) + 1));
  EXPECT_EQ(Rasterizer::SpanKey(2, -1) - Rasterizer::SpanKey(1, -1), uint64_t(1) << 32);
}

// Outlines with known coverage: mask pixel values at phase 0, no blur.
TEST(RasterizerSpans, CoverageOfHandMadeOutlines) {
  struct Case {
    const char* name;
    void (*build)(PathRasterizer&);
    std::vector<std::pair<POINT, int>> pixels;  // mask pixel -> body coverage
    int64_t sum;
  };
  const Case cases[] = {
      {"one pixel, figure left open", [](PathRasterizer& r) { r.Rect(0, 0, kPx, kPx); }, {{{0, 0}, 64}}, 64},
      {"one pixel, figure back at its start",
       [](PathRasterizer& r) { r.Rect(0, 0, kPx, kPx).Line(0, 0); }, {{{0, 0}, 64}}, 64},
      {"columns 3 to 10 of one row", [](PathRasterizer& r) { r.Rect(24, 0, 88, 8); }, {{{0, 0}, 5}, {{1, 0}, 3}}, 8},
      {"same-orientation overlap counts once",
       [](PathRasterizer& r) { r.Rect(0, 0, 2 * kPx, kPx).Rect(kPx, 0, 3 * kPx, kPx); },
       {{{0, 0}, 64}, {{1, 0}, 64}, {{2, 0}, 64}}, 3 * 64},
      {"opposite inner figure leaves a hole",
       [](PathRasterizer& r) { r.Rect(0, 0, 3 * kPx, 3 * kPx).RectReversed(kPx, kPx, 2 * kPx, 2 * kPx); },
       {{{0, 0}, 64}, {{1, 1}, 0}, {{2, 2}, 64}}, 8 * 64},
      {"same-orientation inner figure fills",
       [](PathRasterizer& r) { r.Rect(0, 0, 3 * kPx, 3 * kPx).Rect(kPx, kPx, 2 * kPx, 2 * kPx); },
       {{{1, 1}, 64}}, 9 * 64},
      {"thinner than a row crosses no sampling line", [](PathRasterizer& r) { r.Rect(0, 1, 4 * kPx, 3); }, {}, 0},
      {"a lone move-to adds no edge",
       [](PathRasterizer& r) { r.Rect(0, 0, kPx, kPx).Move(5 * kPx, 5 * kPx).Rect(0, 2 * kPx, kPx, 3 * kPx); },
       {{{0, 0}, 64}, {{0, 1}, 0}, {{0, 2}, 64}}, 128},
      {"unknown point types are plain corners",
       [](PathRasterizer& r) { r.Move(0, 0).Add(0xFE, kPx, 0).Line(kPx, kPx).Line(0, kPx); }, {{{0, 0}, 64}}, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PathRasterizer r;
    c.build(r);
    ASSERT_TRUE(r.BuildSpans());
    EXPECT_EQ(r.PathPointCount(), 0);
    ASSERT_TRUE(r.RenderMask(0, 0, 0, 0));
    for (const auto& [p, value] : c.pixels) EXPECT_EQ(MaskAt(r, p.x, p.y, 0), value) << p.x << "," << p.y;
    EXPECT_EQ(MaskSum(r, 0), c.sum);
    EXPECT_EQ(MaskSum(r, 1), 0);
  }
}

TEST(RasterizerSpans, OverlapIsOneSpanPerRow) {
  PathRasterizer r;
  r.Rect(0, 0, 2 * kPx, kPx).Rect(kPx, 0, 3 * kPx, kPx);
  ASSERT_TRUE(r.BuildSpans());
  std::vector<PlainSpan> expected;
  for (int row = 0; row < 8; ++row) expected.push_back({row, 0, 24});
  EXPECT_EQ(Plain(r.OutlineSpans()), expected);
  EXPECT_EQ(r.SpanWidth(), 25);
  EXPECT_EQ(r.SpanHeight(), 9);
}

TEST(RasterizerSpans, EmptyPathDrawsNothing) {
  PathRasterizer r;
  EXPECT_FALSE(r.BuildSpans());
  EXPECT_TRUE(r.RenderMask(0, 0, 2, 1.0));
  EXPECT_EQ(r.MaskWidth(), 0);
  EXPECT_EQ(r.MaskHeight(), 0);
  Surface s(16, 16);
  SubPicSurfaceDesc d = s.Desc();
  const RECT got = r.DrawMask(d, RECT{0, 0, 16, 16}, nullptr, 0, 0, kRed, true, false);
  EXPECT_TRUE(IsRectEmpty(&got));
  EXPECT_TRUE(IsRectEmpty(&(const RECT&)s.ChangedBox()));
}

// The path offsets are whole pixels below the outline's top left.
TEST(RasterizerSpans, OffsetsAndNegativeCoordinates) {
  PathRasterizer r;
  r.Rect(-3 * kPx - 10, -kPx - 5, -kPx, 0);
  ASSERT_TRUE(r.BuildSpans());
  EXPECT_EQ(r.PathOffsetX(), -32);
  EXPECT_EQ(r.PathOffsetY(), -16);
  ASSERT_TRUE(r.RenderMask(0, 0, 0, 0));
  EXPECT_EQ(r.MaskOffsetX(), -32);
  // 2 + 10/64 pixels wide, 1 + 5/64 high: whole pixels and partial edge cells.
  // Columns -25 to -9 (17), rows -9 to -1: the top row's sampling line,
  // -68/64, lies inside the outline that starts at -69/64.
  EXPECT_EQ(MaskSum(r, 0), 17 * 9);
}

// A circle of radius 10 pixels from four cubic Beziers, and a closed uniform
// B-spline on a square: curves are walked in steps and end at their ends.
TEST(RasterizerSpans, CurvesFillTheirArea) {
  const double k = 0.5522847498 * 10 * kPx, r0 = 10 * kPx, c = 12 * kPx;
  PathRasterizer circle;
  auto bez = [&](double x1, double y1, double x2, double y2, double x3, double y3) {
    circle.Add(PT_BEZIERTO, int(c + x1), int(c + y1)).Add(PT_BEZIERTO, int(c + x2), int(c + y2));
    circle.Add(PT_BEZIERTO, int(c + x3), int(c + y3));
  };
  circle.Move(int(c + r0), int(c));
  bez(r0, k, k, r0, 0, r0);
  bez(-k, r0, -r0, k, -r0, 0);
  bez(-r0, -k, -k, -r0, 0, -r0);
  bez(k, -r0, r0, -k, r0, 0);
  ASSERT_TRUE(circle.BuildSpans());
  ASSERT_TRUE(circle.RenderMask(0, 0, 0, 0));
  EXPECT_NEAR(double(MaskSum(circle, 0)), 3.14159265 * 100 * 64, 0.01 * 3.14159265 * 100 * 64);
  const RECT box = MaskBox(circle, 0);
  EXPECT_EQ(box.right - box.left, 20);
  EXPECT_EQ(box.bottom - box.top, 20);

  PathRasterizer spline;
  const int s = 16 * kPx;
  spline.Move(0, 0).Add(0xFC, s, 0).Add(0xFC, s, s).Add(0xFC, 0, s).Add(0xFA, 0, 0).Add(0xFA, s, 0).Add(0xFA, s, s);
  ASSERT_TRUE(spline.BuildSpans());
  ASSERT_TRUE(spline.RenderMask(0, 0, 0, 0));
  const int64_t area = MaskSum(spline, 0);
  EXPECT_GT(area, 0.3 * 256 * 64);
  EXPECT_LT(area, 0.8 * 256 * 64);
  const RECT sbox = MaskBox(spline, 0);  // symmetric, inside the control square
  EXPECT_EQ(sbox.left + sbox.right, 16);
  EXPECT_EQ(sbox.top + sbox.bottom, 16);
  // A side's middle lies s/24 inside the square: 16/24 pixel, 5.3 columns.
  for (const PlainSpan& sp : Plain(spline.OutlineSpans()))
    if (sp.row == 64) {
      EXPECT_EQ(sp, (PlainSpan{64, 5, 123}));
    }
}

// A Bezier whose control points lie within a few units of each other is one
// straight edge: the same spans as the line.
TEST(RasterizerSpans, FlatBezierIsOneEdge) {
  PathRasterizer line, curve;
  line.Move(0, 0).Line(5 * kPx, 3 * kPx).Line(0, 3 * kPx).Line(0, 4 * kPx + 3);
  curve.Move(0, 0).Line(5 * kPx, 3 * kPx).Line(0, 3 * kPx);
  curve.Add(PT_BEZIERTO, 2, 3 * kPx + 1).Add(PT_BEZIERTO, 1, 4 * kPx + 2).Add(PT_BEZIERTO, 0, 4 * kPx + 3);
  ASSERT_TRUE(line.BuildSpans());
  ASSERT_TRUE(curve.BuildSpans());
  EXPECT_EQ(Plain(curve.OutlineSpans()), Plain(line.OutlineSpans()));
}

TEST(RasterizerSpans, HugeOutlinesAreRefused) {
  PathRasterizer r;
  r.Rect(0, 0, 0x7FFFFF00, 0x7FFFFF00);
  EXPECT_FALSE(r.BuildSpans());
  EXPECT_TRUE(r.OutlineSpans().empty());
  EXPECT_TRUE(r.RenderMask(0, 0, 0, 0));
  EXPECT_EQ(r.MaskWidth(), 0);
}

TEST(RasterizerWiden, PenShapes) {
  auto widened = [](int rx, int ry) {
    PathRasterizer r;
    r.Rect(0, 0, kPx, kPx);
    EXPECT_TRUE(r.BuildSpans());
    EXPECT_TRUE(r.WidenSpans(rx, ry));
    return Plain(r.WideSpans());
  };
  std::vector<PlainSpan> horizontal, vertical;
  for (int row = 0; row < 8; ++row) horizontal.push_back({row, -16, 24});
  for (int row = -16; row < 24; ++row) vertical.push_back({row, 0, 8});
  EXPECT_EQ(widened(16, 0), horizontal);
  EXPECT_EQ(widened(0, 16), vertical);
  EXPECT_TRUE(widened(0, 0).empty());
  EXPECT_TRUE(widened(-5, -5).empty());

  const std::vector<PlainSpan> ellipse = widened(16, 16);
  ASSERT_EQ(ellipse.size(), 40u);
  EXPECT_EQ(ellipse.front(), (PlainSpan{-16, 0, 8}));  // the pen's top: no widening
  EXPECT_EQ(ellipse.back(), (PlainSpan{23, 0, 8}));
  for (int row = 0; row < 8; ++row) EXPECT_EQ(ellipse[size_t(row + 16)], (PlainSpan{row, -16, 24}));
}

TEST(RasterizerMask, SubpixelPhase) {
  PathRasterizer r;
  r.Rect(0, 0, kPx, kPx);
  ASSERT_TRUE(r.BuildSpans());
  ASSERT_TRUE(r.RenderMask(3, 5 + 8, 0, 0));  // only the low three bits count
  EXPECT_EQ(r.MaskOffsetX(), -3);
  EXPECT_EQ(r.MaskOffsetY(), -5);
  EXPECT_EQ(MaskAt(r, 0, 0, 0), 15);
  EXPECT_EQ(MaskAt(r, 1, 0, 0), 9);
  EXPECT_EQ(MaskAt(r, 0, 1, 0), 25);
  EXPECT_EQ(MaskAt(r, 1, 1, 0), 15);
  // Again at phase 0 from the same spans.
  ASSERT_TRUE(r.RenderMask(0, 0, 0, 0));
  EXPECT_EQ(MaskAt(r, 0, 0, 0), 64);
}

TEST(RasterizerMask, GaussianKernels) {
  struct Case {
    double sigma;
    std::vector<int32_t> weights;
    int divisor;
  };
  const Case cases[] = {{1.0, {62, 101, 62}, 225},
                        {0.5, {28, 203, 28}, 259},
                        {2.0, {17, 31, 45, 50, 45, 31, 17}, 236},
                        {0.0, {0, 255, 0}, 255}};
  for (const Case& c : cases) {
    const GaussianKernel k(c.sigma);
    EXPECT_EQ(k.width, int(c.weights.size())) << c.sigma;
    EXPECT_EQ(k.weights, c.weights) << c.sigma;
    EXPECT_EQ(k.divisor, c.divisor) << c.sigma;
  }
}

// One full pixel blurred: margins, and the values of the two blurs.
TEST(RasterizerMask, BlursOfOnePixel) {
  PathRasterizer r;
  r.Rect(0, 0, kPx, kPx);
  ASSERT_TRUE(r.BuildSpans());

  ASSERT_TRUE(r.RenderMask(0, 0, 1, 0));  // margin one pixel
  EXPECT_EQ(r.MaskOffsetX(), -8);
  EXPECT_EQ(r.MaskWidth(), 5);
  EXPECT_EQ(MaskAt(r, 1, 1, 0), 16);
  EXPECT_EQ(MaskAt(r, 2, 1, 0), 8);
  EXPECT_EQ(MaskAt(r, 2, 2, 0), 4);
  EXPECT_EQ(MaskAt(r, 0, 1, 0), 0);  // the mask's outer pixels are not blurred

  ASSERT_TRUE(r.RenderMask(0, 0, 0, 1.0));  // 3 sigma = 25/8 pixel: margin 4 pixels
  EXPECT_EQ(r.MaskOffsetX(), -32);
  EXPECT_EQ(r.MaskWidth(), 11);
  EXPECT_EQ(MaskAt(r, 4, 4, 0), 12);
  EXPECT_EQ(MaskAt(r, 3, 4, 0), 7);
  EXPECT_EQ(MaskAt(r, 4, 5, 0), 7);
  EXPECT_EQ(MaskAt(r, 5, 5, 0), 4);
  EXPECT_EQ(MaskAt(r, 6, 4, 0), 0);
}

// With a border the border layer is blurred and the body stays sharp; the
// border grows the mask by its radius rounded up to whole pixels.
TEST(RasterizerMask, BorderLayer) {
  PathRasterizer r;
  r.Rect(0, 0, kPx, kPx);
  ASSERT_TRUE(r.BuildSpans());
  ASSERT_TRUE(r.WidenSpans(13, 13));
  ASSERT_TRUE(r.RenderMask(0, 0, 0, 0));
  EXPECT_EQ(r.MaskOffsetX(), -16);
  EXPECT_EQ(MaskAt(r, 2, 2, 0), 64);
  EXPECT_EQ(MaskAt(r, 2, 2, 1), 64);
  const RECT border = MaskBox(r, 1);
  EXPECT_EQ(border.left, 0);
  EXPECT_EQ(border.right, 5);
  const int64_t borderSum = MaskSum(r, 1);
  ASSERT_TRUE(r.RenderMask(0, 0, 0, 1.0));
  const int shift = (-16 - r.MaskOffsetX()) / 8;  // the blur's extra margin
  EXPECT_EQ(MaskAt(r, 2 + shift, 2 + shift, 0), 64);
  EXPECT_EQ(MaskSum(r, 0), 64);
  const RECT blurred = MaskBox(r, 1);
  EXPECT_EQ(blurred.left, shift - 1);  // the blur spreads the border a pixel out
  EXPECT_EQ(blurred.right, shift + 6);
  EXPECT_NEAR(double(MaskSum(r, 1)), double(borderSum), 0.1 * borderSum);
}

// Values that a file could make huge end in a refused mask, not in a huge
// allocation or a long loop.
TEST(RasterizerMask, HugeBlursAndBordersAreBounded) {
  PathRasterizer r;
  r.Rect(0, 0, 100 * kPx, 100 * kPx);
  ASSERT_TRUE(r.BuildSpans());
  ASSERT_TRUE(r.WidenSpans(1 << 30, 1 << 30));
  EXPECT_FALSE(r.RenderMask(0, 0, 1 << 30, 1e300));
  ASSERT_TRUE(r.WidenSpans(8, 8));
  EXPECT_TRUE(r.RenderMask(0, 0, -5, std::nan("")));
  EXPECT_EQ(MaskAt(r, 2, 2, 1), 64);
}

// DrawMask arithmetic at one pixel: colours and opacities over transparent
// black (alpha byte 255).
TEST(RasterizerDraw, BlendOfOneFullPixel) {
  struct Case {
    uint32_t colour;
    const BYTE* clip;
    uint32_t expected;
  };
  static BYTE clipHalf[16 * 16];
  std::fill(std::begin(clipHalf), std::end(clipHalf), BYTE(32));
  const Case cases[] = {
      {0xFFFF0000, nullptr, 0x00FF0000},   // opaque: the colour itself, alpha byte 0
      {0x00FF0000, nullptr, 0xFF000000},   // opacity 0: nothing
      {0x80FF0000, nullptr, 0x7F800000},   // a = 128
      {0xFF00FF00, clipHalf, 0x80007F00},  // clip mask 32: a = 127
  };
  for (const Case& c : cases) {
    PathRasterizer r;
    r.Rect(0, 0, kPx, kPx);
    ASSERT_TRUE(r.BuildSpans());
    ASSERT_TRUE(r.RenderMask(0, 0, 0, 0));
    Surface s(16, 16);
    SubPicSurfaceDesc d = s.Desc();
    const SwitchPoint sw[] = {{c.colour, -1}, {0, 0xFFFFFF}};
    const RECT got = r.DrawMask(d, RECT{0, 0, 16, 16}, c.clip, 8 * 10, 8 * 4 + 3, sw, true, false);
    EXPECT_EQ(got.left, 10);
    EXPECT_EQ(got.top, 4);
    EXPECT_EQ(got.right, 13);
    EXPECT_EQ(s.At(10, 4), c.expected) << std::hex << c.colour;
    EXPECT_EQ(s.At(11, 4), 0xFF000000u);
  }
}

TEST(RasterizerDraw, LayersAndRing) {
  PathRasterizer r;
  r.Rect(0, 0, kPx, kPx);
  ASSERT_TRUE(r.BuildSpans());
  ASSERT_TRUE(r.WidenSpans(8, 8));
  ASSERT_TRUE(r.RenderMask(0, 0, 0, 0));
  auto draw = [&](bool body, bool border) {
    Surface s(8, 8);
    SubPicSurfaceDesc d = s.Desc();
    r.DrawMask(d, RECT{0, 0, 8, 8}, nullptr, 8 * 2, 8 * 2, kRed, body, border);
    return s;
  };
  const Surface bodyOnly = draw(true, false), withBorder = draw(true, true), ring = draw(false, true);
  EXPECT_EQ(bodyOnly.ChangedBox().left, 2);
  EXPECT_EQ(bodyOnly.ChangedBox().right, 3);
  EXPECT_EQ(withBorder.ChangedBox().left, 1);
  EXPECT_EQ(withBorder.ChangedBox().right, 4);
  EXPECT_EQ(ring.At(2, 2), 0xFF000000u);  // border and body both full: no ring
  EXPECT_NE(ring.At(1, 2), 0xFF000000u);
  Surface none(8, 8);
  SubPicSurfaceDesc d = none.Desc();
  EXPECT_TRUE(IsRectEmpty(&(const RECT&)r.DrawMask(d, RECT{0, 0, 8, 8}, nullptr, 16, 16, kRed, false, false)));
  EXPECT_TRUE(IsRectEmpty(&(const RECT&)r.DrawMask(d, RECT{0, 0, 8, 8}, nullptr, 16, 16, nullptr, true, true)));
}

// A mask partly left of the clip rectangle is drawn from its first visible
// column; the switch points still count from the mask's own left edge.
TEST(RasterizerDraw, ClipRectangleAndSwitchPoints) {
  PathRasterizer r;
  r.Rect(0, 0, 4 * kPx, kPx);
  ASSERT_TRUE(r.BuildSpans());
  ASSERT_TRUE(r.RenderMask(0, 0, 0, 0));
  const SwitchPoint sw[] = {{0xFF0000FF, 0}, {0xFF00FF00, 2}, {0, 0xFFFFFF}};
  Surface s(8, 4);
  SubPicSurfaceDesc d = s.Desc();
  const RECT got = r.DrawMask(d, RECT{1, 0, 3, 4}, nullptr, 0, 0, sw, true, false);
  EXPECT_EQ(got.left, 1);
  EXPECT_EQ(got.right, 3);
  EXPECT_EQ(s.At(0, 0), 0xFF000000u);
  EXPECT_EQ(s.At(1, 0), 0x000000FFu);
  EXPECT_EQ(s.At(2, 0), 0x0000FF00u);
  EXPECT_EQ(s.At(3, 0), 0xFF000000u);
  // Entirely outside: nothing.
  EXPECT_TRUE(IsRectEmpty(&(const RECT&)r.DrawMask(d, RECT{0, 0, 8, 4}, nullptr, -8 * 40, 0, sw, true, false)));
}

// The SSE2 row blend equals the scalar formula for every alpha, colour
// channel extremes and random destinations, odd lengths included; and a
// whole blurred, bordered draw gives the same bytes either way.
TEST(RasterizerDraw, VectorBlendEqualsScalar) {
  std::mt19937 rng(49);
  std::vector<BYTE> alpha(257);
  std::vector<uint32_t> colours(257);
  std::vector<uint32_t> a(257), b(257);
  for (int round = 0; round < 64; ++round) {
    for (size_t i = 0; i < alpha.size(); ++i) {
      alpha[i] = BYTE(i + round);
      colours[i] = round < 2 ? (round ? 0xFFFFFFFF : 0) : rng();
      a[i] = b[i] = round == 2 ? 0xFFFFFFFF : rng();
    }
    const int count = 257 - (round & 1);
    BlendRowScalar(reinterpret_cast<BYTE*>(a.data()), alpha.data(), colours.data(), count);
    BlendRowSse2(reinterpret_cast<BYTE*>(b.data()), alpha.data(), colours.data(), count);
    ASSERT_EQ(a, b) << round;
  }

  PathRasterizer r;
  r.Rect(3, 7, 9 * kPx + 5, 5 * kPx + 1).Rect(2 * kPx, 2 * kPx, 13 * kPx, 3 * kPx);
  ASSERT_TRUE(r.BuildSpans());
  ASSERT_TRUE(r.WidenSpans(20, 12));
  ASSERT_TRUE(r.RenderMask(5, 2, 2, 1.3));
  const SwitchPoint sw[] = {{0xC01020F0, 0}, {0x7FFFEEDD, 5}, {0xFF00FF00, 9}, {0, 0xFFFFFF}};
  std::vector<BYTE> clip(32 * 16);
  for (auto& c : clip) c = BYTE(rng() % 65);
  Surface fast(32, 16), slow(32, 16);
  for (size_t i = 0; i < fast.pixels.size(); ++i) fast.pixels[i] = slow.pixels[i] = rng();
  ASSERT_TRUE(CpuFeatureFlags & CpuSse2);
  for (int pass = 0; pass < 3; ++pass) {
    SubPicSurfaceDesc df = fast.Desc(), ds = slow.Desc();
    const BYTE* cm = pass == 2 ? clip.data() : nullptr;
    r.DrawMask(df, RECT{0, 0, 32, 16}, cm, 11, 13, sw, pass != 1, pass != 0);
    CpuMask portable(~uint32_t(CpuSse2));
    r.DrawMask(ds, RECT{0, 0, 32, 16}, cm, 11, 13, sw, pass != 1, pass != 0);
  }
  EXPECT_EQ(fast.pixels, slow.pixels);
}

// Glyph outlines from GDI in the private fixture font. Records whether
// GetPath hands back Beziers or only lines (Wine's answer depends on its
// font back end); a flattened copy of the same path must render the same.
// The mask of the text, captured at 8 times the size and scaled to 1/64
// pixel, overlaps GDI's own anti-aliased rendering of the text at the size.
class RasterizerGlyphs : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FIXTURE("player/subtitles", "embed.ttf"); }
};

class GdiPathRasterizer : public PathRasterizer {
 public:
  // Captures `text` in `font` at (0, 0); flattened to lines when asked.
  bool Capture(HDC dc, const wchar_t* text, bool flatten) {
    if (!OpenPath(dc)) return false;
    TextOutW(dc, 0, 0, text, int(wcslen(text)));
    if (!flatten) return ClosePath(dc);
    CloseFigure(dc);
    if (!EndPath(dc) || !FlattenPath(dc)) return false;
    const int n = GetPath(dc, nullptr, nullptr, 0);
    if (n <= 0) return false;
    pathPoints.resize(size_t(n));
    pathTypes.resize(size_t(n));
    pathPointCount = GetPath(dc, pathPoints.data(), pathTypes.data(), n);
    return pathPointCount == n;
  }
  void Scale(int factor) {
    for (auto& p : pathPoints) p.x *= factor, p.y *= factor;
  }
};

// Pixels of text drawn at one size: ours from the outline captured at 8
// times the size (1/8 pixel, scaled by 8 more to 1/64), and GDI's own
// anti-aliased rendering, white on black.
struct GlyphPictures {
  static constexpr int kWidth = 240, kRows = 220, kX = 10, kY = 8;
  Surface ours{kWidth, kRows}, flat{kWidth, kRows};
  std::vector<uint32_t> gdi = std::vector<uint32_t>(size_t(kWidth) * kRows);
  int bezierPoints = 0, points = 0;
};

HFONT MakeTestFont(int height) {
  return CreateFontW(-height, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, OUT_TT_ONLY_PRECIS, 0,
                     ANTIALIASED_QUALITY, 0, rendertest::PrivateFont::kFace);
}

bool DrawGlyphs(HDC dc, const wchar_t* text, int height, GlyphPictures& out) {
  HFONT big = MakeTestFont(8 * height);
  HGDIOBJ old = SelectObject(dc, big);
  GdiPathRasterizer curves, lines;
  const bool captured = curves.Capture(dc, text, false) && lines.Capture(dc, text, true);
  SelectObject(dc, old);
  DeleteObject(big);
  if (!captured) return false;
  for (BYTE t : curves.Types()) out.bezierPoints += (t & ~PT_CLOSEFIGURE) == PT_BEZIERTO;
  out.points = curves.PathPointCount();
  const SwitchPoint white[] = {{0xFFFFFFFF, -1}, {0, 0xFFFFFF}};
  for (auto [r, surface] : {std::pair{&curves, &out.ours}, std::pair{&lines, &out.flat}}) {
    r->Scale(8);
    if (!r->BuildSpans() || !r->RenderMask(0, 0, 0, 0)) return false;
    SubPicSurfaceDesc d = surface->Desc();
    r->DrawMask(d, RECT{0, 0, out.kWidth, out.kRows}, nullptr, 8 * out.kX, 8 * out.kY, white, true, false);
  }

  BITMAPINFO bi = {};
  bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
  bi.bmiHeader.biWidth = out.kWidth;
  bi.bmiHeader.biHeight = -out.kRows;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP dib = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!dib) return false;
  HGDIOBJ oldBitmap = SelectObject(dc, dib);
  HFONT small = MakeTestFont(height);
  old = SelectObject(dc, small);
  SetTextColor(dc, RGB(255, 255, 255));
  TextOutW(dc, out.kX, out.kY, text, int(wcslen(text)));
  GdiFlush();
  std::memcpy(out.gdi.data(), bits, out.gdi.size() * 4);
  SelectObject(dc, old);
  SelectObject(dc, oldBitmap);
  DeleteObject(small);
  DeleteObject(dib);
  return true;
}

// Intersection over union of the pixels at least half covered.
double Overlap(const Surface& a, const std::vector<uint32_t>& b, int bShift) {
  int both = 0, either = 0;
  for (size_t i = 0; i < b.size(); ++i) {
    const bool inA = ((a.pixels[i] >> 16) & 0xFF) >= 128, inB = ((b[i] >> bShift) & 0xFF) >= 128;
    both += inA && inB;
    either += inA || inB;
  }
  return either ? double(both) / either : 0.0;
}

TEST_F(RasterizerGlyphs, OutlinesMatchGdiText) {
  rendertest::PrivateFont font;
  ASSERT_TRUE(font.ok());
  HDC dc = CreateCompatibleDC(nullptr);
  ASSERT_NE(dc, nullptr);
  SetBkMode(dc, TRANSPARENT);
  HGDIOBJ old = SelectObject(dc, MakeTestFont(20));
  wchar_t face[64] = {};
  GetTextFaceW(dc, 64, face);
  DeleteObject(SelectObject(dc, old));
  EXPECT_STREQ(face, rendertest::PrivateFont::kFace);

  // One glyph at a time: the advances of the hinted plain size and of the
  // large outline differ, which is the word layout's business, not this one's.
  int beziers = 0;
  for (const wchar_t* glyph : {L"Q", L"m", L"@", L"g", L"&", L"S", L"%", L"8"}) {
    GlyphPictures p;
    ASSERT_TRUE(DrawGlyphs(dc, glyph, 160, p));
    beziers += p.bezierPoints;
    const double againstGdi = Overlap(p.ours, p.gdi, 8), againstFlat = Overlap(p.ours, p.flat.pixels, 16);
    std::printf("%ls: %d points, %d Bezier points; intersection over union with GDI %.3f, with lines %.3f\n", glyph,
                p.points, p.bezierPoints, againstGdi, againstFlat);
    EXPECT_GE(againstGdi, 0.9) << glyph;
    EXPECT_GE(againstFlat, 0.97) << glyph;
  }
  RecordProperty("bezier_points", beziers);
  DeleteDC(dc);
}

}  // namespace
