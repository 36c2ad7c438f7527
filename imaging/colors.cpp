/*
 * Converts one colour between RGB bytes and float HSL (hue in degrees, the others 0 to 1) only
 * when the stale form is asked for. Storing one form clears the other's valid flag, and at least
 * one flag stays set, so there is a form to convert from.
 */
#include "imaging/colors.h"

#include <algorithm>

namespace {

// Callers pass a hue shifted by up to 120 degrees, so one wrap is enough. Pure red (m1 0, m2 1)
// asks for 120, 0 and 240 and gets 255, 0 and 0.
uint8_t HueToChannel(float m1, float m2, float hue) {
  if (hue > 360.0f) hue -= 360.0f;
  if (hue < 0.0f) hue += 360.0f;
  float v;
  if (hue < 60.0f) v = m1 + (m2 - m1) * hue / 60.0f;
  else if (hue < 180.0f) v = m2;
  else if (hue < 240.0f) v = m1 + (m2 - m1) * (240.0f - hue) / 60.0f;
  else v = m1;
  return static_cast<uint8_t>(v * 255.0f);
}

}  // namespace

void HslColor::SetRgb(COLORREF rgb) {
  red_ = GetRValue(rgb);
  green_ = GetGValue(rgb);
  blue_ = GetBValue(rgb);
  rgbValid_ = 1;
  hslValid_ = 0;
}

COLORREF HslColor::GetRgb() {
  UpdateRgb();
  return RGB(red_, green_, blue_);
}

float HslColor::GetHue() { UpdateHsl(); return hue_; }
float HslColor::GetSaturation() { UpdateHsl(); return saturation_; }
float HslColor::GetLightness() { UpdateHsl(); return lightness_; }

// HSL is refreshed before the store; otherwise a later refresh would overwrite the new value and
// the other two components would be stale.
void HslColor::SetHue(float hue) { UpdateHsl(); hue_ = hue; rgbValid_ = 0; }
void HslColor::SetSaturation(float saturation) { UpdateHsl(); saturation_ = saturation; rgbValid_ = 0; }
void HslColor::SetLightness(float lightness) { UpdateHsl(); lightness_ = lightness; rgbValid_ = 0; }

void HslColor::UpdateHsl() {
  if (hslValid_) return;
  float mx = std::max({red_, green_, blue_});
  float mn = std::min({red_, green_, blue_});
  lightness_ = (mx + mn) / 510.0f;
  if (mx == mn) {
    saturation_ = 0.0f;
    hue_ = 0.0f;
  } else {
    float d = mx - mn;
    saturation_ = lightness_ <= 0.5f ? d / (mx + mn) : d / (510.0f - mx - mn);
    float rc = (mx - red_) / d, gc = (mx - green_) / d, bc = (mx - blue_) / d;
    // Each matching case overwrites the one before (grey ties never get here).
    if (red_ == mx) hue_ = (bc - gc + 6.0f) * 60.0f;
    if (green_ == mx) hue_ = (rc - bc + 2.0f) * 60.0f;
    if (blue_ == mx) hue_ = (gc - rc + 4.0f) * 60.0f;
    // The red case yields 300 to 420, so 420 becomes 60. Pure red gives exactly 360 and keeps it.
    if (hue_ > 360.0f) hue_ -= 360.0f;
  }
  hslValid_ = 1;
}

void HslColor::UpdateRgb() {
  if (rgbValid_) return;
  if (saturation_ == 0.0f) {
    red_ = green_ = blue_ = static_cast<uint8_t>(lightness_ * 255.0f);
  } else {
    float m2 = lightness_ <= 0.5f ? lightness_ * (1.0f + saturation_)
                                  : lightness_ + saturation_ - lightness_ * saturation_;
    float m1 = 2.0f * lightness_ - m2;
    red_ = HueToChannel(m1, m2, hue_ + 120.0f);
    green_ = HueToChannel(m1, m2, hue_);
    blue_ = HueToChannel(m1, m2, hue_ - 120.0f);
  }
  rgbValid_ = 1;
}
