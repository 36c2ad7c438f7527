// Rotation: exact half and quarter turns, and nearest-neighbour turns by any
// other angle onto a canvas that holds the whole turned picture.
#include "imaging/filter_geometry.h"

#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "imaging/filter_support.h"

using namespace filter_support;

namespace {

// Quarter turns walk the source in square tiles so that the column-wise
// writes stay in cache on large pictures.
constexpr int32_t kTile = 64;

template <int Bytes>
inline void CopyPixel(uint8_t* d, const uint8_t* s) {
  for (int i = 0; i < Bytes; ++i) d[i] = s[i];
}

// Moves every source pixel (x, y) to destination (map(x, y)).
template <int Bytes, class Map>
void MovePixels(CImage* destination, const CImage* source, Map map) {
  int32_t w = source->width, h = source->height;
  for (int32_t ty = 0; ty < h; ty += kTile)
    for (int32_t tx = 0; tx < w; tx += kTile)
      for (int32_t y = ty; y < h && y < ty + kTile; ++y) {
        const uint8_t* s = source->GetScanLine(y, true);
        for (int32_t x = tx; x < w && x < tx + kTile; ++x) {
          int32_t dx, dy;
          map(x, y, dx, dy);
          uint8_t* d = destination->GetScanLine(dy, true);
          if constexpr (Bytes == 0)
            PutBit(d, dx, GetBit(s, x));
          else
            CopyPixel<Bytes>(d + size_t(dx) * Bytes, s + size_t(x) * Bytes);
        }
      }
}

template <class Map>
void MoveAll(CImage* destination, const CImage* source, Map map) {
  switch (source->bitsPerPixel) {
    case 1: MovePixels<0>(destination, source, map); break;
    case 8: MovePixels<1>(destination, source, map); break;
    case 24: MovePixels<3>(destination, source, map); break;
    default: MovePixels<4>(destination, source, map); break;
  }
}

// Rounds a coordinate to the nearest whole pixel, halves up. Rounding by
// truncation after adding 0.5 would pull negative coordinates toward zero and
// drop the last row or column of a turned picture (a -90 degree turn would
// come out one pixel short of a 270 degree one).
inline int32_t RoundCoordinate(double v) { return int32_t(std::floor(v + 0.5)); }

// One row of the free turn: each destination pixel is the source pixel its
// centre falls on, or the background.
template <int Bytes>
void FreeTurnRow(uint8_t* d, const CImage* source, const double* xc, const double* xs, int32_t width, double ys,
                 double yc, const uint8_t* background, bool backgroundBit) {
  int32_t w = source->width, h = source->height;
  for (int32_t q = 0; q < width; ++q) {
    int32_t sx = RoundCoordinate(ys + xc[q]);
    int32_t sy = RoundCoordinate(yc - xs[q]);
    bool inside = sx >= 0 && sx < w && sy >= 0 && sy < h;
    if constexpr (Bytes == 0) {
      PutBit(d, q, inside ? GetBit(source->GetScanLine(sy, true), sx) : backgroundBit);
    } else {
      const uint8_t* s = inside ? source->GetScanLine(sy, true) + size_t(sx) * Bytes : background;
      CopyPixel<Bytes>(d + size_t(q) * Bytes, s);
    }
  }
}

}  // namespace

bool FilterRotate::Apply(CImage* destination, const CImage* source) {
  if (!HasPixels(source)) return false;
  if (angle == 180.0) return HalfTurn(destination, source);
  if (angle == 90.0) return QuarterTurn(destination, source, true);
  if (angle == 270.0) return QuarterTurn(destination, source, false);
  try {
    return FreeTurn(destination, source);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool FilterRotate::HalfTurn(CImage* destination, const CImage* source) const {
  if (!destination->CreateLike(source)) return false;
  destination->fullWidth = source->fullWidth;
  destination->fullHeight = source->fullHeight;
  if (!destination->UpdateColorTable()) return false;
  destination->SignalReady();
  int32_t w = source->width, h = source->height;
  MoveAll(destination, source, [w, h](int32_t x, int32_t y, int32_t& dx, int32_t& dy) {
    dx = w - 1 - x;
    dy = h - 1 - y;
  });
  return FinishDestination(destination);
}

bool FilterRotate::QuarterTurn(CImage* destination, const CImage* source, bool clockwise) const {
  int32_t w = source->width, h = source->height;
  if (!BeginDestination(destination, source, h, w, source->colorCount, source->fullHeight, source->fullWidth))
    return false;
  if (clockwise)
    MoveAll(destination, source, [h](int32_t x, int32_t y, int32_t& dx, int32_t& dy) {
      dx = h - 1 - y;
      dy = x;
    });
  else
    MoveAll(destination, source, [w](int32_t x, int32_t y, int32_t& dx, int32_t& dy) {
      dx = y;
      dy = w - 1 - x;
    });
  return FinishDestination(destination);
}

bool FilterRotate::FreeTurn(CImage* destination, const CImage* source) const {
  double theta = angle * 3.141592653589793 / 180;
  double c = std::cos(theta), s = std::sin(theta);
  if (!std::isfinite(c) || !std::isfinite(s)) return false;
  int32_t w = source->width, h = source->height;

  // The canvas spans the four turned corner pixels; (0, 0) stays at (0, 0).
  int32_t xmin = 0, xmax = 0, ymin = 0, ymax = 0;
  const double corners[3][2] = {{double(w - 1), 0}, {0, double(h - 1)}, {double(w - 1), double(h - 1)}};
  for (const auto& p : corners) {
    int32_t x = RoundCoordinate(p[0] * c - p[1] * s);
    int32_t y = RoundCoordinate(p[0] * s + p[1] * c);
    xmin = x < xmin ? x : xmin;
    xmax = x > xmax ? x : xmax;
    ymin = y < ymin ? y : ymin;
    ymax = y > ymax ? y : ymax;
  }
  int32_t dw = xmax - xmin + 1, dh = ymax - ymin + 1;
  if (!BeginDestination(destination, source, dw, dh, 0, dw, dh)) return false;

  // The column terms of the inverse mapping, computed once per column.
  std::vector<double> xc(static_cast<size_t>(dw)), xs(static_cast<size_t>(dw));
  for (int32_t q = 0; q < dw; ++q) {
    xc[size_t(q)] = double(xmin + q) * c;
    xs[size_t(q)] = double(xmin + q) * s;
  }
  uint8_t background[4] = {backgroundColor.blue, backgroundColor.green, backgroundColor.red, 0};
  if (source->bitsPerPixel == 8) background[0] = backgroundIndex;
  if (source->bitsPerPixel == 32)
    std::memcpy(background, &backgroundRgba, 4);
  for (int32_t r = 0; r < dh; ++r) {
    double y = double(ymin + r);
    uint8_t* d = destination->GetScanLine(r, true);
    double ys = y * s, yc = y * c;
    switch (source->bitsPerPixel) {
      case 1: FreeTurnRow<0>(d, source, xc.data(), xs.data(), dw, ys, yc, background, backgroundBit != 0); break;
      case 8: FreeTurnRow<1>(d, source, xc.data(), xs.data(), dw, ys, yc, background, false); break;
      case 24: FreeTurnRow<3>(d, source, xc.data(), xs.data(), dw, ys, yc, background, false); break;
      default: FreeTurnRow<4>(d, source, xc.data(), xs.data(), dw, ys, yc, background, false); break;
    }
  }
  return FinishDestination(destination);
}
