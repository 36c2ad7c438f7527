/*
 * Rewrites a picture pixel by pixel at another depth: to 8-bit grey, to 24-bit colour, or from
 * grey to 1 bit. Each Apply creates the destination and its colour table, signals it ready before
 * the first row is written, fills the rows in order and ends in Finish. Palette sources are
 * resolved through PaletteEntry, so the callers check for a non-empty palette first.
 */
#include "imaging/depth_filters.h"

#include <cstring>

namespace {

// The destination's one-step production end: all rows, ready, complete.
bool Finish(CImage* destination) {
  // The row count is set in one step because these filters report no batches while they run.
  destination->rowsDecoded = destination->height;
  destination->SignalReady();
  destination->MarkComplete();
  return true;
}

// Indices past the end take the last entry: with 16 colours, index 200 reads entry 15. At least
// one colour is required, since a count of 0 would address the entry before the palette.
const RgbaColor& PaletteEntry(const CImage* image, uint8_t index) {
  int32_t last = image->colorCount - 1;
  return image->palette[index < last ? index : last];
}

}  // namespace

bool FilterGrayscale::Apply(CImage* destination, const CImage* source) {
  if (!source || !source->bits) return false;
  if (!destination->Create(source->width, source->height, 8, 0) || !destination->UpdateColorTable()) return false;
  destination->SignalReady();
  int32_t bpp = source->bitsPerPixel;
  if (bpp != 1 && bpp != 8 && bpp != 24 && bpp != 32) return false;
  if (bpp <= 8 && (!source->palette || source->colorCount < 1)) return false;
  for (int32_t y = 0; y < source->height; ++y) {
    const uint8_t* s = source->GetScanLine(y, true);
    uint8_t* d = destination->GetScanLine(y, true);
    for (int32_t x = 0; x < source->width; ++x) {
      if (bpp <= 8) {
        // 1-bit pixels take the grey of their palette colour too, so a
        // picture with an inverted palette keeps its look.
        uint8_t index = bpp == 1 ? uint8_t((s[x >> 3] >> (7 - (x & 7))) & 1) : s[x];
        const RgbaColor& c = PaletteEntry(source, index);
        d[x] = GrayOf(c.blue, c.green, c.red);
      } else {
        // The step is 3 or 4 bytes; in a 32-bit pixel the fourth byte plays no part in the grey.
        const uint8_t* p = s + x * (bpp / 8);
        d[x] = GrayOf(p[0], p[1], p[2]);
      }
    }
  }
  return Finish(destination);
}

bool FilterRGBColor::Apply(CImage* destination, const CImage* source) {
  if (!source || !source->bits || source->bitsPerPixel == 24) return false;
  int32_t bpp = source->bitsPerPixel;
  if (bpp != 1 && bpp != 8 && bpp != 32) return false;
  if (bpp != 32 && (!source->palette || source->colorCount < 1)) return false;
  if (!destination->Create(source->width, source->height, 24, 0) || !destination->UpdateColorTable()) return false;
  destination->SignalReady();
  for (int32_t y = 0; y < source->height; ++y) {
    const uint8_t* s = source->GetScanLine(y, true);
    uint8_t* d = destination->GetScanLine(y, true);
    for (int32_t x = 0; x < source->width; ++x, d += 3) {
      if (bpp == 32) {
        // The first three bytes of a 32-bit pixel are already in 24-bit order, so alpha is
        // dropped, not blended.
        std::memcpy(d, s + x * 4, 3);
        continue;
      }
      // The leftmost pixel sits in the top bit: x = 10 reads byte 1 shifted right by 5.
      uint8_t index = bpp == 1 ? uint8_t((s[x >> 3] >> (7 - (x & 7))) & 1) : s[x];
      const RgbaColor& c = PaletteEntry(source, index);
      d[0] = c.blue;
      d[1] = c.green;
      d[2] = c.red;
    }
  }
  return Finish(destination);
}

bool FilterBitmap::Apply(CImage* destination, const CImage* source) {
  if (!source || !source->bits || !source->IsGrayscale()) return false;
  if (!destination->Create(source->width, source->height, 1, 2) || !destination->UpdateColorTable()) return false;
  destination->SignalReady();
  for (int32_t y = 0; y < source->height; ++y) {
    const uint8_t* s = source->GetScanLine(y, true);
    uint8_t* d = destination->GetScanLine(y, true);
    // The loop below only sets bits, so the row must start at zero.
    std::memset(d, 0, size_t(destination->stride));
    // Grey 127 leaves the bit clear and 128 sets it; there is no dithering.
    for (int32_t x = 0; x < source->width; ++x)
      if (s[x] & 0x80) d[x >> 3] |= uint8_t(0x80 >> (x & 7));
  }
  return Finish(destination);
}
