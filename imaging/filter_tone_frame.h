// Private frame of the tone and colour filters: checks, the destination, the
// unchanged copy, progress bands, cancelling, and the per-colour transform of
// pixels (24/32-bit) or used palette entries (8-bit).
#pragma once

#include <cstdint>
#include <cstring>

#include "imaging/codec.h"

namespace tone_frame {

// Rows between two progress calls on 24- and 32-bit pictures.
constexpr int32_t kBandRows = 300;

struct Options {
  const void* argument = nullptr;  // first argument of every progress call
  bool bandProgress = false;       // 24/32-bit: a call per band of rows
  bool paletteProgress = false;    // 8-bit: one call after the palette scan
  const volatile uint8_t* cancel = nullptr;  // null: the filter cannot be cancelled
  bool createDestination = true;
};

inline const void* UserArgument(intptr_t userData) { return reinterpret_cast<const void*>(intptr_t(userData)); }

inline bool Cancelled(const Options& o) { return o.cancel && *o.cancel; }

// An 8-, 24- or 32-bit source with pixels (and a palette for 8 bits).
bool AcceptsSource(const CImage* source);
// Creates the destination like the source, or checks that the caller's one
// matches it and gives it the source's palette.
bool PrepareDestination(CImage* destination, const CImage* source, const Options& o);
// Parameters that change nothing: the pixels copied, one progress call.
bool CopyUnchanged(CImage* destination, const CImage* source, FilterCallback callback, const Options& o);
bool Finish(CImage* destination);

// Transform: void(uint8_t& blue, uint8_t& green, uint8_t& red).
template <class Transform>
bool TransformColors(CImage* destination, const CImage* source, FilterCallback callback, const Options& o,
                     const Transform& transform) {
  int32_t w = source->width, h = source->height;
  if (source->bitsPerPixel == 8) {
    std::memcpy(destination->bits, source->bits, size_t(source->stride) * size_t(h));
    // Each entry is transformed the first time a pixel uses it; indices past
    // the palette have no entry to change.
    bool seen[256] = {};
    int32_t limit = source->colorCount, met = 0;
    for (int32_t y = 0; y < h && met < limit; ++y) {
      const uint8_t* row = source->GetScanLine(y, true);
      for (int32_t x = 0; x < w && met < limit; ++x) {
        uint8_t index = row[x];
        if (index >= limit || seen[index]) continue;
        seen[index] = true;
        ++met;
        RgbaColor c = source->palette[index];
        transform(c.blue, c.green, c.red);
        destination->palette[index] = c;
      }
      if (Cancelled(o)) return false;
    }
    if (o.paletteProgress && callback) {
      if (!destination->UpdateColorTable()) return false;
      callback(o.argument, 0, 0, destination->width, h);
    }
    if (!destination->UpdateColorTable()) return false;
    return Finish(destination);
  }

  int32_t bytes = source->bitsPerPixel / 8;
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* s = source->GetScanLine(y, true);
    uint8_t* d = destination->GetScanLine(y, true);
    for (int32_t x = 0; x < w; ++x, s += bytes, d += bytes) {
      uint8_t b = s[0], g = s[1], r = s[2];
      transform(b, g, r);
      d[0] = b;
      d[1] = g;
      d[2] = r;
      if (bytes == 4) d[3] = s[3];
    }
    if (o.bandProgress && callback && (y + 1) % kBandRows == 0)
      callback(o.argument, 0, y + 1 - kBandRows, destination->width, kBandRows);
    if (Cancelled(o)) return false;
  }
  int32_t rest = h % kBandRows;
  if (o.bandProgress && callback && rest) callback(o.argument, 0, h - rest, destination->width, rest);
  return Finish(destination);
}

}  // namespace tone_frame
