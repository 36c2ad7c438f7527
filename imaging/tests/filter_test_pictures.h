// Small pictures for the editing filters' tests: deterministic noise of each
// depth, and pixel access that ignores row padding.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "imaging/imaging.h"

namespace filtertest {

// An image owned by the test.
struct Img {
  CImage* p = new CImage();
  Img() = default;
  Img(const Img&) = delete;
  Img& operator=(const Img&) = delete;
  ~Img() { p->Release(); }
  CImage* operator->() const { return p; }
  CImage* get() const { return p; }
};

// Fills every pixel (and, for 8 bits, every palette entry) with noise from `seed`.
inline bool MakeNoise(CImage* image, int32_t w, int32_t h, int32_t bpp, uint32_t seed, int32_t colors = 0) {
  if (!image->Create(w, h, bpp, colors)) return false;
  uint32_t x = seed * 2654435761u + 1;
  auto next = [&x] {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return uint8_t(x >> 8);
  };
  if (bpp == 8)
    for (int32_t i = 0; i < image->colorCount; ++i) image->palette[i] = RgbaColor{next(), next(), next(), 0};
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* row = image->GetScanLine(y, true);
    for (int32_t i = 0; i < image->stride; ++i) row[i] = next();
    if (bpp == 8 && image->colorCount < 256)
      for (int32_t i = 0; i < w; ++i) row[i] = uint8_t(row[i] % image->colorCount);
  }
  image->rowsDecoded = h;
  return image->UpdateColorTable();
}

// The pixel value: the bit, the index, or the 3 or 4 bytes packed low first.
inline uint32_t Pixel(const CImage* image, int32_t x, int32_t y) {
  const uint8_t* row = image->GetScanLine(y, true);
  switch (image->bitsPerPixel) {
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case 8: return row[x];
    case 24: return row[3 * x] | row[3 * x + 1] << 8 | row[3 * x + 2] << 16;
    default: {
      uint32_t v;
      std::memcpy(&v, row + 4 * x, 4);
      return v;
    }
  }
}

// Same size, depth and pixels (padding ignored).
inline bool SamePixels(const CImage* a, const CImage* b) {
  if (a->width != b->width || a->height != b->height || a->bitsPerPixel != b->bitsPerPixel) return false;
  for (int32_t y = 0; y < a->height; ++y)
    for (int32_t x = 0; x < a->width; ++x)
      if (Pixel(a, x, y) != Pixel(b, x, y)) return false;
  return true;
}

inline bool SamePalette(const CImage* a, const CImage* b, int32_t entries) {
  for (int32_t i = 0; i < entries; ++i)
    if (!(a->palette[i] == b->palette[i])) return false;
  return true;
}

// The production end every filter result must reach.
inline bool Finished(const CImage* image) {
  return image->ready && image->complete && !image->loading && image->rowsDecoded == image->height;
}

constexpr int32_t kDepths[] = {1, 8, 24, 32};

}  // namespace filtertest
