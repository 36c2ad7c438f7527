/*
 * Builds the mirrored picture row by row: upside down copies whole rows from the opposite end,
 * left-right reads each row backwards. PixelBytes gives 0 for 1-bit pictures, which need bit
 * access; other depths move whole pixels.
 */
#include "imaging/filter_geometry.h"

#include <cstring>

#include "imaging/filter_support.h"

using namespace filter_support;

namespace {

template <int Bytes>
void MirrorRow(uint8_t* d, const uint8_t* s, int32_t w) {
  // Starts at the last pixel: 4 pixels of 3 bytes begin at offset 9. Bytes inside a pixel keep
  // their order, so colours are not swapped.
  const uint8_t* from = s + size_t(w - 1) * Bytes;
  for (int32_t x = 0; x < w; ++x, d += Bytes, from -= Bytes)
    for (int i = 0; i < Bytes; ++i) d[i] = from[i];
}

}  // namespace

bool FilterFlip::Apply(CImage* destination, const CImage* source) {
  if (!HasPixels(source)) return false;
  int32_t w = source->width, h = source->height;
  if (!BeginDestination(destination, source, w, h, 0, w, h)) return false;

  int32_t bytes = PixelBytes(source);
  for (int32_t r = 0; r < h; ++r) {
    uint8_t* d = destination->GetScanLine(r, true);
    if (direction == 1) {
      std::memcpy(d, source->GetScanLine(h - 1 - r, true), size_t(source->stride));
      continue;
    }
    const uint8_t* s = source->GetScanLine(r, true);
    if (bytes == 0) {
      // Only the bytes that hold the row's pixels are written.
      std::memset(d, 0, size_t(w + 7) / 8);
      // Mirroring counts from the real width, so padding bits stay out: with w = 10, pixel 0 reads
      // bit 9.
      for (int32_t x = 0; x < w; ++x)
        if (GetBit(s, w - 1 - x)) PutBit(d, x, true);
      continue;
    }
    if (bytes == 1)
      MirrorRow<1>(d, s, w);
    else if (bytes == 3)
      MirrorRow<3>(d, s, w);
    else
      MirrorRow<4>(d, s, w);
  }
  return FinishDestination(destination);
}
