// Colour records shared by the image object, the codecs and the filters.
// RgbColor and RgbaColor have the byte order of CImage pixels and palette
// entries (blue, green, red[, alpha/reserved]); HslColor keeps one colour as
// RGB and as HSL, each form recomputed from the other on demand.
#pragma once

#include <windows.h>

#include <cstdint>

struct RgbColor {
  uint8_t blue = 0, green = 0, red = 0;

  void Clear() { blue = green = red = 0; }
  void Set(uint8_t r, uint8_t g, uint8_t b) { red = r; green = g; blue = b; }
  bool operator==(const RgbColor& o) const { return blue == o.blue && green == o.green && red == o.red; }
  bool operator!=(const RgbColor& o) const { return !(*this == o); }
};
static_assert(sizeof(RgbColor) == 3);

struct RgbaColor {
  uint8_t blue = 0, green = 0, red = 0, alpha = 0;

  void Clear() { blue = green = red = alpha = 0; }
  bool operator==(const RgbaColor& o) const {
    return blue == o.blue && green == o.green && red == o.red && alpha == o.alpha;
  }
  COLORREF ToColorRef() const { return RGB(red, green, blue); }
};
static_assert(sizeof(RgbaColor) == 4);

// Field order is part of the contract: the first four bytes read as a
// COLORREF (red in the low byte, a zero fourth byte).
class HslColor {
 public:
  HslColor() = default;
  explicit HslColor(COLORREF rgb) { SetRgb(rgb); }

  void SetRgb(COLORREF rgb);
  COLORREF GetRgb();
  float GetHue();
  float GetSaturation();
  float GetLightness();
  void SetHue(float hue);
  void SetSaturation(float saturation);
  void SetLightness(float lightness);

 private:
  void UpdateHsl();
  void UpdateRgb();

  uint8_t red_ = 0, green_ = 0, blue_ = 0, zero_ = 0;
  float hue_ = 0, saturation_ = 0, lightness_ = 0;
  uint8_t rgbValid_ = 1, hslValid_ = 0;
};
