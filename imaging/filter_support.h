// Private helpers of the editing filters: the destination's production frame
// and single-bit access to 1-bit rows (leftmost pixel in the top bit).
#pragma once

#include <cstdint>

#include "imaging/image.h"

namespace filter_support {

inline bool GetBit(const uint8_t* row, int32_t x) { return (row[x >> 3] >> (7 - (x & 7))) & 1; }

inline void PutBit(uint8_t* row, int32_t x, bool on) {
  uint8_t mask = uint8_t(0x80 >> (x & 7));
  if (on)
    row[x >> 3] |= mask;
  else
    row[x >> 3] &= uint8_t(~mask);
}

// Bytes per pixel of an 8-, 24- or 32-bit image (0 for 1-bit).
inline int32_t PixelBytes(const CImage* image) { return image->bitsPerPixel / 8; }

inline bool HasPixels(const CImage* image) {
  if (!image || !image->bits || image->width <= 0 || image->height <= 0) return false;
  int32_t bpp = image->bitsPerPixel;
  if (bpp != 1 && bpp != 8 && bpp != 24 && bpp != 32) return false;
  return bpp > 8 || (image->palette && image->colorCount >= 1);
}

// Creates the destination (colors as for CImage::Create: 0 gives the depth's
// default), sets its full size, copies the source palette in for 1- and 8-bit
// pictures, applies the colour table and signals it ready.
inline bool BeginDestination(CImage* destination, const CImage* source, int32_t width, int32_t height,
                             int32_t colors, int32_t fullWidth, int32_t fullHeight) {
  if (!destination->Create(width, height, source->bitsPerPixel, colors)) return false;
  destination->fullWidth = fullWidth;
  destination->fullHeight = fullHeight;
  if (source->bitsPerPixel <= 8) destination->CopyPalette(source);
  if (!destination->UpdateColorTable()) return false;
  destination->SignalReady();
  return true;
}

// All rows written: the destination is complete.
inline bool FinishDestination(CImage* destination) {
  destination->rowsDecoded = destination->height;
  destination->MarkComplete();
  return true;
}

}  // namespace filter_support
