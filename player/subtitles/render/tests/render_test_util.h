// Helpers of the rendering tests: a rasterizer whose path is set directly, a
// 32-bit surface, the private test font, and measures of masks and surfaces.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "rasterizer.h"

namespace rendertest {

// A rasterizer whose path the test writes point by point (1/64 pixel).
class PathRasterizer : public Rasterizer {
 public:
  PathRasterizer& Move(int x, int y) { return Add(PT_MOVETO, x, y); }
  PathRasterizer& Line(int x, int y) { return Add(PT_LINETO, x, y); }
  PathRasterizer& Add(BYTE type, int x, int y) {
    pathTypes.push_back(type);
    pathPoints.push_back(POINT{x, y});
    pathPointCount++;
    return *this;
  }
  // An axis-aligned rectangle, clockwise on screen (downward on the right).
  PathRasterizer& Rect(int l, int t, int r, int b) { return Move(l, t).Line(r, t).Line(r, b).Line(l, b); }
  // The same rectangle the other way round.
  PathRasterizer& RectReversed(int l, int t, int r, int b) { return Move(l, t).Line(l, b).Line(r, b).Line(r, t); }
  int SpanWidth() const { return spanWidth; }
  int SpanHeight() const { return spanHeight; }
  int PathOffsetX() const { return pathOffsetX; }
  int PathOffsetY() const { return pathOffsetY; }
  const std::vector<POINT>& Points() const { return pathPoints; }
  const std::vector<BYTE>& Types() const { return pathTypes; }
};

// Mask value of layer (0 body, 1 border) at pixel (x, y).
int MaskAt(const Rasterizer& r, int x, int y, int layer);
// Sum of one mask layer.
int64_t MaskSum(const Rasterizer& r, int layer);
// Box of the mask pixels of a layer above a threshold, in mask pixels.
RECT MaskBox(const Rasterizer& r, int layer, int threshold = 0);

// A 32-bit surface of blue, green, red, alpha bytes, filled with one value.
struct Surface {
  int width, height;
  std::vector<uint32_t> pixels;
  Surface(int w, int h, uint32_t fill = 0xFF000000) : width(w), height(h), pixels(size_t(w) * h, fill) {}
  SubPicSurfaceDesc Desc() {
    SubPicSurfaceDesc d;
    d.width = width;
    d.height = height;
    d.bitsPerPixel = 32;
    d.pitch = width * 4;
    d.bits = reinterpret_cast<BYTE*>(pixels.data());
    d.videoRect = RECT{0, 0, width, height};
    return d;
  }
  uint32_t At(int x, int y) const { return pixels[size_t(y) * width + x]; }
  // Box of the pixels that differ from `fill`.
  RECT ChangedBox(uint32_t fill = 0xFF000000) const;
};

// The fixture font (DejaVu Sans Mono renamed "QmEmbed SansMono") added to
// this process only, for as long as the object lives.
class PrivateFont {
 public:
  PrivateFont();
  ~PrivateFont();
  PrivateFont(const PrivateFont&) = delete;
  PrivateFont& operator=(const PrivateFont&) = delete;
  bool ok() const { return added_ > 0; }
  static constexpr const wchar_t* kFace = L"QmEmbed SansMono";

 private:
  std::wstring path_;
  int added_ = 0;
};

}  // namespace rendertest

#include "words.h"

namespace rendertest {

// The shared text DC and the private font for one test's life.
class WordEnvironment {
 public:
  WordEnvironment() { AddSharedTextDCUser(); }
  ~WordEnvironment() { ReleaseSharedTextDCUser(); }
  WordEnvironment(const WordEnvironment&) = delete;
  WordEnvironment& operator=(const WordEnvironment&) = delete;
  bool ok() const { return font_.ok() && sharedTextDC != nullptr; }

 private:
  PrivateFont font_;
};

// A style in the fixture font at `pixels` screen pixels (1/64 pixel units),
// no border, shadow or blur, opaque white.
STSStyle TestStyle(double pixels = 20);

}  // namespace rendertest
