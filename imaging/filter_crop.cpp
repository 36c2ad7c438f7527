#include "imaging/filter_geometry.h"

#include <cstring>

#include "imaging/filter_support.h"

using namespace filter_support;

bool FilterCrop::Apply(CImage* destination, const CImage* source) {
  if (!HasPixels(source)) return false;
  // 64-bit sums: a huge left or width must not wrap into the picture.
  if (left < 0 || top < 0 || width <= 0 || height <= 0 || int64_t(left) + width > source->width ||
      int64_t(top) + height > source->height)
    return false;
  if (!BeginDestination(destination, source, width, height, 0, width, height)) return false;

  int32_t bytes = PixelBytes(source);
  for (int32_t i = 0; i < height; ++i) {
    const uint8_t* s = source->GetScanLine(top + i, true);
    uint8_t* d = destination->GetScanLine(i, true);
    if (bytes) {
      std::memcpy(d, s + size_t(left) * bytes, size_t(width) * bytes);
      continue;
    }
    // 1-bit: every row is read from its own first bit, so an unaligned left
    // edge shifts each row into byte alignment.
    std::memset(d, 0, size_t(destination->stride));
    for (int32_t x = 0; x < width; ++x)
      if (GetBit(s, left + x)) PutBit(d, x, true);
  }
  return FinishDestination(destination);
}
