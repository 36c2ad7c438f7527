// Integer HLS conversion on a 0..255 scale: hue 0 red, 85 green, 170 blue.
#include "imaging/filter_tone.h"

#include <algorithm>

// Channels must lie in 0..255. A grey has no hue and gets 170 with saturation 0.
void RgbToHlsInt(int32_t red, int32_t green, int32_t blue, int32_t* hue, int32_t* lightness, int32_t* saturation) {
  int32_t max = std::max({red, green, blue}), min = std::min({red, green, blue});
  // Halves round up: a sum of 255 gives 128, where LightnessInt gives 127.
  int32_t l = ((max + min) * 255 + 255) / 510;
  *lightness = l;
  if (max == min) {
    *saturation = 0;
    *hue = 170;
    return;
  }
  int32_t d = max - min;
  if (l < 128)
    *saturation = (d * 255 + (max + min) / 2) / (max + min);
  else
    *saturation = (d * 255 + (510 - max - min) / 2) / (510 - max - min);
  // Each distance from the maximum is scaled to 0..42 and rounded; the difference of two places
  // the hue around 0, 85 or 170.
  int32_t rc = ((max - red) * 42 + d / 2) / d;
  int32_t gc = ((max - green) * 42 + d / 2) / d;
  int32_t bc = ((max - blue) * 42 + d / 2) / d;
  int32_t h;
  if (red == max)
    h = bc - gc;
  else if (green == max)
    h = rc - bc + 85;
  else
    h = gc - rc + 170;
  // For (255, 0, 64), bc - gc is 31 - 42 = -11, which wraps to 244.
  if (h < 0) h += 255;
  if (h >= 256) h -= 255;
  *hue = h;
}

int32_t LightnessInt(int32_t red, int32_t green, int32_t blue) {
  return (std::max({red, green, blue}) + std::min({red, green, blue})) / 2;
}

int32_t HlsValueInt(double m1, double m2, int32_t hue) {
  // One wrap suffices, as hues arrive shifted by at most 85.
  if (hue > 255) hue -= 255;
  if (hue < 0) hue += 255;
  double value;
  if (hue < 42.5)
    value = m1 + (m2 - m1) * hue / 42.5;
  else if (hue < 127.5)
    value = m2;
  else if (hue < 170)
    value = m1 + (m2 - m1) * (170 - hue) / 42.5;
  else
    value = m1;
  return int32_t(value * 255);
}

void HlsToRgbInt(int32_t* hue, int32_t* lightness, int32_t* saturation) {
  // The inputs are copied first because the same three variables receive red, green and blue.
  int32_t h = *hue, l = *lightness, s = *saturation;
  // Grey returns its lightness exactly, without floating-point truncation.
  if (s == 0) {
    *hue = *lightness = *saturation = l;
    return;
  }
  double m2 = l < 128 ? l * (255.0 + s) / 65025 : (l + s - l * s / 255.0) / 255;
  double m1 = l / 127.5 - m2;
  *hue = HlsValueInt(m1, m2, h + 85);
  *lightness = HlsValueInt(m1, m2, h);
  *saturation = HlsValueInt(m1, m2, h - 85);
}
