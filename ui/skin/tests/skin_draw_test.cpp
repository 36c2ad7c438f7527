// The nine-piece background drawing against pixels composed from the built
// skin sheet: every case lists where each piece must land (literal
// destinations for the title-bar element, whose corners are 4 x 4, edges 4
// thick and body 16 x 16), and the expected picture is made from the sheet's
// premultiplied pixels blended source-over onto the same starting pattern.
#include <gtest/gtest.h>

#include "skin_test_support.h"
#include "ui/skin/skin_bkgnd.h"

namespace {

// One step of the expected picture: a piece blended (stretched when the
// sizes differ) or an opaque fill.
struct Op {
  enum Kind { kBlend, kFill } kind;
  RECT piece;  // kBlend: source in the sheet
  RECT to;     // left, top, width, height
  COLORREF color;  // kFill
};

Op Blend(const RECT& piece, int x, int y, int w, int h) { return {Op::kBlend, piece, {x, y, w, h}, 0}; }
Op Fill(COLORREF color, int x, int y, int w, int h) { return {Op::kFill, {}, {x, y, w, h}, color}; }

int Wd(const RECT& r) { return r.right - r.left; }
int Ht(const RECT& r) { return r.bottom - r.top; }

// Which source column (or row) the platform's stretching samples for each
// destination pixel, measured once per size pair with an index ramp: the
// platform's sampling of a stretched transfer is its own, not ours.
std::vector<int> StretchMap(int from, int to, bool vertical) {
  // Both surfaces are strips one pixel thick across the measured axis. Each source pixel holds its
  // own index in the low 16 bits under an alpha of 255, so blending replaces the destination and
  // the pixel read back names its source position: 4 to 4 gives 0, 1, 2, 3.
  Surface src(vertical ? 1 : from, vertical ? from : 1), dst(vertical ? 1 : to, vertical ? to : 1);
  for (int i = 0; i < from; i++) (vertical ? src.at(0, i) : src.at(i, 0)) = 0xFF000000u | uint32_t(i);
  BLENDFUNCTION blend = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  AlphaBlend(dst.dc(), 0, 0, dst.width(), dst.height(), src.dc(), 0, 0, src.width(), src.height(), blend);
  // GDI batches calls, so the strip's memory is only sure to hold the result after the flush.
  GdiFlush();
  std::vector<int> map;
  for (int i = 0; i < to; i++) map.push_back(int((vertical ? dst.at(0, i) : dst.at(i, 0)) & 0xFFFF));
  return map;
}

// Applies the ops onto `pixels` (a copy of the surface), clipped to `clip`.
void Compose(std::vector<uint32_t>& pixels, int surfaceWidth, const Skin& skin, const std::vector<Op>& ops,
             const RECT& clip) {
  // Later ops blend over the result of earlier ones, so a body has to come before its border, and
  // overlapping corners depend on their order.
  for (const Op& op : ops) {
    int x0 = op.to.left, y0 = op.to.top, w = op.to.right, h = op.to.bottom;
    std::vector<int> columns, rows;
    if (op.kind == Op::kBlend) {
      // Stretching works per axis, so destination pixel (dx, dy) takes sheet pixel (columns[dx],
      // rows[dy]), counted from the piece's top left.
      columns = StretchMap(Wd(op.piece), w, false);
      rows = StretchMap(Ht(op.piece), h, true);
    }
    for (int dy = 0; dy < h; dy++) {
      for (int dx = 0; dx < w; dx++) {
        int x = x0 + dx, y = y0 + dy;
        // Right and bottom are exclusive. This check also keeps the index inside `pixels`, so
        // `clip` must lie within the surface.
        if (x < clip.left || x >= clip.right || y < clip.top || y >= clip.bottom) continue;
        uint32_t& p = pixels[size_t(y) * size_t(surfaceWidth) + size_t(x)];
        if (op.kind == Op::kFill) {
          p = (p & 0xFF000000u) | ColorRefToPixel(op.color);
        } else {
          p = BlendOver(p, SheetPixel(skin, op.piece.left + columns[size_t(dx)], op.piece.top + rows[size_t(dy)]));
        }
      }
    }
  }
}

// `adjust` runs on an element already filled from the title bar, and `expected` receives the
// adjusted element, so changed rectangles reach the expected picture too.
struct DrawCase {
  const char* name;
  std::function<void(CSkinBkgnd&)> adjust;  // changes to the title-bar element
  int cx, cy;
  std::function<std::vector<Op>(const CSkinBkgndPos&)> expected;
};

constexpr int kX = 5, kY = 7;
constexpr COLORREF kFill = RGB(200, 40, 90);
constexpr COLORREF kErase = RGB(10, 220, 30);

// The eight border pieces of the element drawn on a 60 x 40 destination.
std::vector<Op> Border60x40(const CSkinBkgndPos& e, int bottomEdgeHeight = 4) {
  // At origin (5, 7) the right corners start at 5 + 60 - 4 = 61 and the bottom ones at 7 + 40 - 4
  // = 43; two corners leave 52 of the width and 32 of the height. The bottom edge is placed from
  // the lower side, 47, so a height of 2 puts it at 45.
  return {Blend(e.topLeft, 5, 7, 4, 4),         Blend(e.topRight, 61, 7, 4, 4),
          Blend(e.bottomLeft, 5, 43, 4, 4),     Blend(e.bottomRight, 61, 43, 4, 4),
          Blend(e.leftEdge, 5, 11, 4, 32),      Blend(e.topEdge, 9, 7, 52, 4),
          Blend(e.rightEdge, 61, 11, 4, 32),    Blend(e.bottomEdge, 9, 47 - bottomEdgeHeight, 52, bottomEdgeHeight)};
}

std::vector<Op> Join(std::vector<Op> a, const std::vector<Op>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class SkinDrawTest : public testing::Test {
 protected:
  TestSkinHost host;
};

TEST_F(SkinDrawTest, DrawMatchesPiecesComposedFromTheSheet) {
  ASSERT_TRUE(host.loaded);
  const CSkinBkgndPos& title = host.skin.records.backgrounds[SkinBkgndIndex("TITLE_BAR_BK")];
  // The literal positions hold only for these sizes, so a sheet with other corners stops the test
  // here.
  ASSERT_EQ(Wd(title.topLeft), 4);
  ASSERT_EQ(Ht(title.topLeft), 4);
  ASSERT_EQ(Ht(title.bottomEdge), 4);
  ASSERT_FALSE(IsRectEmpty(&title.centre));

  const std::vector<DrawCase> cases = {
      {"mode 1: body inside the border", [](CSkinBkgnd&) {}, 60, 40,
       [](const CSkinBkgndPos& e) { return Join({Blend(e.centre, 9, 11, 52, 32)}, Border60x40(e)); }},
      {"mode 0: body under the whole destination", [](CSkinBkgnd& b) { b.mode = 0; }, 60, 40,
       [](const CSkinBkgndPos& e) { return Join({Blend(e.centre, 5, 7, 60, 40)}, Border60x40(e)); }},
      {"fill colour in place of a body, mode 1",
       [](CSkinBkgnd& b) { b.centre = {}; b.hasFill = true; b.fillColor = kFill; }, 60, 40,
       [](const CSkinBkgndPos& e) { return Join({Fill(kFill, 9, 11, 52, 32)}, Border60x40(e)); }},
      {"fill colour, mode 0",
       [](CSkinBkgnd& b) { b.centre = {}; b.hasFill = true; b.fillColor = kFill; b.mode = 0; }, 60, 40,
       [](const CSkinBkgndPos& e) { return Join({Fill(kFill, 5, 7, 60, 40)}, Border60x40(e)); }},
      {"erase: border pieces over the erase colour",
       [](CSkinBkgnd& b) { b.centre = {}; b.erase = true; b.eraseColor = kErase; }, 60, 40,
       [](const CSkinBkgndPos& e) {
         // Each fill covers just the rectangle of its own piece and comes right before it. No op
         // covers the 52 x 32 middle, so the starting pattern must survive there.
         std::vector<Op> ops;
         for (const Op& piece : Border60x40(e)) {
           ops.push_back(Fill(kErase, piece.to.left, piece.to.top, piece.to.right, piece.to.bottom));
           ops.push_back(piece);
         }
         return ops;
       }},
      {"another mode draws no body", [](CSkinBkgnd& b) { b.mode = 2; }, 60, 40,
       [](const CSkinBkgndPos& e) { return Border60x40(e); }},
      {"empty element draws nothing", [](CSkinBkgnd& b) { b.SetPos(CSkinBkgndPos()); }, 60, 40,
       [](const CSkinBkgndPos&) { return std::vector<Op>(); }},
      {"destination smaller than two corners: overlapping corners, no edges", [](CSkinBkgnd&) {}, 6, 5,
       [](const CSkinBkgndPos& e) {
         // The right corners start at 5 + 6 - 4 = 7 and the bottom ones at 7 + 5 - 4 = 8, over
         // part of the left and top ones. Two corners need 8, more than either 6 or 5, which
         // leaves nothing for edges or body.
         return std::vector<Op>{Blend(e.topLeft, 5, 7, 4, 4), Blend(e.topRight, 7, 7, 4, 4),
                                Blend(e.bottomLeft, 5, 8, 4, 4), Blend(e.bottomRight, 7, 8, 4, 4)};
       }},
      {"bottom edge thinner than the top edge stays inside",
       [](CSkinBkgnd& b) { b.bottomEdge.top = b.bottomEdge.bottom - 2; }, 60, 40,
       [](const CSkinBkgndPos& e) { return Join({Blend(e.centre, 9, 11, 52, 32)}, Border60x40(e, 2)); }},
      {"pieces outside the sheet or of negative size are skipped",
       [](CSkinBkgnd& b) {
         // One piece lies far past the sheet, one has its right before its left (10 to 6), one has
         // a negative left. With the top right corner counted as empty, the top edge grows to 60 -
         // 4 = 56, and the right edge starts at 7 and is 40 - 4 = 36 high.
         b.centre = {4000, 4000, 4016, 4016};
         b.topRight = {10, 10, 6, 14};
         b.leftEdge = {-8, 0, -4, 4};
       },
       60, 40,
       [](const CSkinBkgndPos& e) {
         // The skipped pieces count as 0 wide and high in the placement.
         return std::vector<Op>{Blend(e.topLeft, 5, 7, 4, 4),       Blend(e.bottomLeft, 5, 43, 4, 4),
                                Blend(e.bottomRight, 61, 43, 4, 4), Blend(e.topEdge, 9, 7, 56, 4),
                                Blend(e.rightEdge, 61, 7, 4, 36),   Blend(e.bottomEdge, 9, 43, 52, 4)};
       }},
  };

  for (const DrawCase& c : cases) {
    SCOPED_TRACE(c.name);
    CSkinBkgnd element;
    // SetPos comes before the adjustment because it switches erasing off and overwrites the
    // geometry.
    element.SetPos(title);
    c.adjust(element);
    Surface surface(80, 60);
    surface.FillPattern();
    std::vector<uint32_t> expected = surface.Copy();
    element.Draw(surface.dc(), kX, kY, c.cx, c.cy);
    GdiFlush();
    // With the destination as clip, the expected picture keeps the pattern outside it, so drawing
    // beyond the given rectangle is caught.
    Compose(expected, 80, host.skin, c.expected(element), {kX, kY, kX + c.cx, kY + c.cy});
    int wrong = 0;
    for (int y = 0; y < 60; y++) {
      for (int x = 0; x < 80; x++) {
        // The count goes up for each differing pixel, but only the first three are printed.
        if (Rgb(surface.at(x, y)) != Rgb(expected[size_t(y) * 80 + size_t(x)]) && wrong++ < 3) {
          ADD_FAILURE() << "pixel " << x << "," << y << ": drawn " << std::hex << Rgb(surface.at(x, y))
                        << " expected " << Rgb(expected[size_t(y) * 80 + size_t(x)]);
        }
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}

TEST_F(SkinDrawTest, NothingIsDrawnWithoutSkinOrForEmptyDestinations) {
  const CSkinBkgndPos& title = host.skin.records.backgrounds[SkinBkgndIndex("TITLE_BAR_BK")];
  CSkinBkgnd element;
  element.SetPos(title);
  element.erase = true;
  Surface surface(40, 40);
  surface.FillPattern();
  std::vector<uint32_t> before = surface.Copy();
  element.Draw(surface.dc(), 5, 5, 0, 30);
  element.Draw(surface.dc(), 5, 5, 30, -4);
  {
    // An empty file name loads nothing, so this host's GetSkin returns null. It replaces the
    // fixture's host until the block ends, when its destructor registers that one again.
    TestSkinHost noSkin(L"");
    element.Draw(surface.dc(), 5, 5, 30, 30);
  }
  GdiFlush();
  EXPECT_EQ(surface.Copy(), before);
}

TEST(SkinBkgndRecord, SetPosCopiesGeometryAndSwitchesErasingOff) {
  CSkinBkgndPos pos;
  pos.topLeft = {1, 2, 3, 4};
  pos.hasFill = true;
  pos.fillColor = RGB(1, 2, 3);
  pos.textColor = RGB(4, 5, 6);
  pos.mode = 1;
  CSkinBkgnd element;
  element.erase = true;
  element.eraseColor = RGB(9, 9, 9);
  element.SetPos(pos);
  EXPECT_FALSE(element.erase);
  // Only the flag is reset; the colour set before the call stays.
  EXPECT_EQ(element.eraseColor, RGB(9, 9, 9));
  EXPECT_TRUE(EqualRect(&element.topLeft, &pos.topLeft));
  EXPECT_TRUE(element.hasFill);
  EXPECT_EQ(element.textColor, RGB(4, 5, 6));
  EXPECT_EQ(element.mode, 1);
}

}  // namespace
