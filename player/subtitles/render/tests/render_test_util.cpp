/*
 * Reads back what a rasterizer or surface holds, and sets up the font and style the tests draw
 * with. Sums and boxes are built by visiting each pixel, and both box functions share one growing
 * step. Boxes exclude their right and bottom edges, and one with no matching pixel stays all zero.
 */
#include "render_test_util.h"

#include <algorithm>

#include "support/qmtest.h"

namespace rendertest {

int MaskAt(const Rasterizer& r, int x, int y, int layer) {
  // The two layers are interleaved byte by byte: in a mask 10 wide, layer 1 at (3, 2) is byte (20
  // + 3) * 2 + 1 = 47.
  return r.Mask()[(size_t(y) * r.MaskWidth() + x) * 2 + layer];
}

int64_t MaskSum(const Rasterizer& r, int layer) {
  int64_t sum = 0;
  for (int y = 0; y < r.MaskHeight(); ++y)
    for (int x = 0; x < r.MaskWidth(); ++x) sum += MaskAt(r, x, y, layer);
  return sum;
}

namespace {
void Grow(RECT& box, int x, int y) {
  // An empty box must start at the first pixel; extending it instead would always include (0, 0).
  if (box.right <= box.left) {
    box = RECT{x, y, x + 1, y + 1};
    return;
  }
  box.left = std::min<LONG>(box.left, x);
  box.top = std::min<LONG>(box.top, y);
  box.right = std::max<LONG>(box.right, x + 1);
  box.bottom = std::max<LONG>(box.bottom, y + 1);
}
}  // namespace

RECT MaskBox(const Rasterizer& r, int layer, int threshold) {
  RECT box{0, 0, 0, 0};
  for (int y = 0; y < r.MaskHeight(); ++y)
    for (int x = 0; x < r.MaskWidth(); ++x)
      if (MaskAt(r, x, y, layer) > threshold) Grow(box, x, y);
  return box;
}

RECT Surface::ChangedBox(uint32_t fill) const {
  RECT box{0, 0, 0, 0};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if (At(x, y) != fill) Grow(box, x, y);
  return box;
}

PrivateFont::PrivateFont() : path_(qmtest::FixturePath("player/subtitles", "embed.ttf")) {
  added_ = AddFontResourceExW(path_.c_str(), FR_PRIVATE, nullptr);
}

PrivateFont::~PrivateFont() {
  if (added_ > 0) RemoveFontResourceExW(path_.c_str(), FR_PRIVATE, nullptr);
}

}  // namespace rendertest

namespace rendertest {

STSStyle TestStyle(double pixels) {
  STSStyle s;
  s.fontName = PrivateFont::kFace;
  s.fontWeight = FW_NORMAL;
  s.fontSize = pixels * 64;
  s.outlineWidthX = s.outlineWidthY = 0;
  s.shadowDepthX = s.shadowDepthY = 0;
  s.colors[0] = 0xFFFFFF;
  return s;
}

}  // namespace rendertest
