// The table-driven tone filters: brightness/contrast, posterize, invert,
// equalize, and desaturate (a per-pixel grey).
#include "imaging/filter_tone.h"

#include <algorithm>
#include <cmath>

#include "imaging/filter_tone_frame.h"

using namespace tone_frame;

namespace {

// The cast drops the fraction, so callers add 0.5 to round. Clamping comes first because a double
// outside the uint8_t range has no defined conversion.
inline uint8_t ClampLevel(double v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

// One table for red, green and blue alike.
struct SameTable {
  // Borrowed, not copied: the caller's local array must outlive the TransformColors call.
  const uint8_t* t;
  void operator()(uint8_t& b, uint8_t& g, uint8_t& r) const {
    b = t[b];
    g = t[g];
    r = t[r];
  }
};

bool InRange(int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; }

}  // namespace

bool FilterBrightnessContrast::Apply(CImage* destination, const CImage* source) {
  if (!AcceptsSource(source) || !InRange(brightness, -100, 100) || !InRange(contrast, -100, 100)) return false;
  // Passes the address of `cancel`, not its value, so that a change made during the run is seen.
  Options o{UserArgument(userData), true, true, &cancel, createDestination != 0};
  if (!PrepareDestination(destination, source, o) || Cancelled(o)) return false;
  // Zero settings would give the identity table, so the pixels are copied instead.
  if (brightness == 0 && contrast == 0) return CopyUnchanged(destination, source, callback, o);

  // Brightness is halved: at 100, black rises only to the middle (x = 0.5, level 128) instead of
  // everything turning white.
  double b = brightness / 200.0, k = contrast / 100.0;
  // Contrast 50 gives power 2, and -100 gives power 0, which sends every level to 128. Contrast
  // 100 would divide by zero, so a steep fixed power replaces it.
  double power = k < 0 ? 1 + k : k == 1 ? 127 : 1 / (1 - k);
  uint8_t table[256];
  for (int v = 0; v < 256; ++v) {
    double x = v / 255.0;
    x = b < 0 ? x * (1 + b) : x + b * (1 - x);
    // Contrast bends each half of the range around the middle.
    double n = x <= 0.5 ? x : 1 - x;
    // A negative base with a fractional power would give NaN.
    if (n < 0) n = 0;
    // With contrast 50 and brightness 0, level 64 has n = 0.251, which becomes 0.126, level 32.
    n = 0.5 * std::pow(2 * n, power);
    x = x > 0.5 ? 1 - n : n;
    table[v] = ClampLevel(x * 255 + 0.5);
  }
  if (Cancelled(o)) return false;
  return TransformColors(destination, source, callback, o, SameTable{table});
}

bool FilterPosterize::Apply(CImage* destination, const CImage* source) {
  if (!AcceptsSource(source) || !InRange(levels, 2, 255)) return false;
  Options o{UserArgument(userData), true, true, &cancel, createDestination != 0};
  if (!PrepareDestination(destination, source, o) || Cancelled(o)) return false;
  double steps = levels - 1;
  uint8_t table[256];
  // Snaps to the nearest of `levels` evenly spaced values. With 4 levels, 100 falls on step 1 of 3
  // and becomes 85. The minimum of 2 levels keeps `steps` above zero.
  for (int v = 0; v < 256; ++v) table[v] = ClampLevel(std::floor(steps * v / 255 + 0.5) / steps * 255 + 0.5);
  if (Cancelled(o)) return false;
  return TransformColors(destination, source, callback, o, SameTable{table});
}

bool FilterInvert::Apply(CImage* destination, const CImage* source) {
  if (!AcceptsSource(source)) return false;
  // Palette progress is off, so `callback` is called only for 24- and 32-bit pictures.
  Options o{destination, true, false, nullptr, true};
  if (!PrepareDestination(destination, source, o)) return false;
  uint8_t table[256];
  for (int v = 0; v < 256; ++v) table[v] = uint8_t(255 - v);
  return TransformColors(destination, source, callback, o, SameTable{table});
}

bool FilterEqualize::Apply(CImage* destination, const CImage* source) {
  if (!AcceptsSource(source)) return false;
  // Histogram of the luminance of every pixel (8-bit: its palette colour).
  uint64_t count[256] = {};
  int32_t bytes = source->bitsPerPixel / 8;
  int32_t last = source->colorCount - 1;
  for (int32_t y = 0; y < source->height; ++y) {
    const uint8_t* s = source->GetScanLine(y, true);
    for (int32_t x = 0; x < source->width; ++x) {
      uint32_t b, g, r;
      if (bytes == 1) {
        // An index past the palette is counted as its last entry, which keeps the read in bounds.
        const RgbaColor& c = source->palette[std::min<int32_t>(s[x], last)];
        b = c.blue, g = c.green, r = c.red;
      } else {
        const uint8_t* p = s + size_t(x) * bytes;
        b = p[0], g = p[1], r = p[2];
      }
      // The weights add up to 32768, so after the shift white gives exactly 255 and the index
      // stays inside the table.
      ++count[(3735 * b + 19235 * g + 9798 * r) >> 15];
    }
  }
  for (int i = 1; i < 256; ++i) count[i] += count[i - 1];  // now c(i): pixels with Y <= i
  if (count[255] == 0) return false;
  double lo = double(count[0]);
  double spread = double(count[255]) - lo;
  // An all-black picture has spread 0; dividing by 1 keeps its table at 0.
  if (spread < 2) spread = 1;
  uint8_t table[256];
  // With 100 pixels, 20 of them at luminance 0, a level with c(i) = 60 maps to 40 * 255 / 80,
  // truncated to 127.
  for (int i = 0; i < 256; ++i) table[i] = uint8_t((double(count[i]) - lo) * 255 / spread);

  // Default options: no progress calls, no cancelling, and a newly created destination.
  Options o;
  if (!PrepareDestination(destination, source, o)) return false;
  return TransformColors(destination, source, callback, o, SameTable{table});
}

bool FilterDesaturate::Apply(CImage* destination, const CImage* source) {
  if (!AcceptsSource(source)) return false;
  Options o;
  if (!PrepareDestination(destination, source, o)) return false;
  return TransformColors(destination, source, callback, o, [](uint8_t& b, uint8_t& g, uint8_t& r) {
    // The sum is computed as int, so it cannot wrap: channels 20, 100 and 200 give 110.
    uint8_t m = uint8_t((std::max({b, g, r}) + std::min({b, g, r})) / 2);
    b = g = r = m;
  });
}
