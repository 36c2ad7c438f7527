// The colour filters built on the integer HLS conversion: colour balance and
// hue/saturation.
#include <cmath>

#include "imaging/filter_tone.h"
#include "imaging/filter_tone_frame.h"

using namespace tone_frame;

namespace {

inline int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

bool InRange(double v, double lo, double hi) { return v >= lo && v <= hi; }  // false for NaN

// H rises steeply from the dark end and flattens toward the light one; M is
// a hump centred on the midtones.
double H(int i) { return 1.075 - 1 / (i / 16.0 + 1); }
// The factor is 0 at level 0 and peaks at 0.667 at level 127.
double M(int i) {
  double d = (i - 127) / 127.0;
  return 0.667 * (1 - d * d);
}

}  // namespace

// Each range owns two curves: the even one serves positive amounts, the odd one zero and negative
// amounts. Shadows are thus pulled down hardest at the dark end, and highlights pushed up hardest
// at the light end.
FilterColorBalance::FilterColorBalance() {
  for (int i = 0; i < 256; ++i) {
    transferCurves[kShadows * 2][i] = M(i);
    transferCurves[kShadows * 2 + 1][i] = H(255 - i);
    transferCurves[kMidtones * 2][i] = M(i);
    transferCurves[kMidtones * 2 + 1][i] = M(i);
    transferCurves[kHighlights * 2][i] = H(i);
    transferCurves[kHighlights * 2 + 1][i] = M(i);
  }
}

// The ranges are chained: each one looks up its curve at the level the previous one produced, so
// their order matters. With amounts 0, 100, 0, level 127 gains int(66.7) = 66 in the midtones and
// ends at 193.
void FilterColorBalance::BuildLookup(const double* values, uint8_t* lookup) const {
  for (int i = 0; i < 256; ++i) {
    int32_t r = i;
    for (int range = kShadows; range <= kHighlights; ++range) {
      const double* curve = transferCurves[range * 2 + (values[range] > 0 ? 0 : 1)];
      // The clamp also keeps r a valid index for the next range's curve.
      r = Clamp(r + int32_t(values[range] * curve[r]), 0, 255);
    }
    lookup[i] = uint8_t(r);
  }
}

bool FilterColorBalance::Apply(CImage* destination, const CImage* source) {
  if (!AcceptsSource(source)) return false;
  bool unchanged = true;
  for (const double* values : {cyanRed, magentaGreen, yellowBlue})
    for (int range = 0; range < 3; ++range) {
      // NaN is refused here, before the integer conversion below, for which it would be undefined.
      if (!InRange(values[range], -100, 100)) return false;
      // Amounts are truncated for this test, so 0.9 in every slot still counts as unchanged.
      if (int32_t(values[range]) != 0) unchanged = false;
    }
  Options o{UserArgument(userData), true, true, &cancel, createDestination != 0};
  if (!PrepareDestination(destination, source, o) || Cancelled(o)) return false;
  // A plain copy keeps the pixels exact, where the integer HLS round trip could shift them by
  // rounding.
  if (unchanged) return CopyUnchanged(destination, source, callback, o);

  // The tables are fields that the pixel lambda reads through this, so one filter object must not
  // run two Apply calls at once.
  BuildLookup(cyanRed, redLookup);
  BuildLookup(magentaGreen, greenLookup);
  BuildLookup(yellowBlue, blueLookup);
  if (Cancelled(o)) return false;
  bool keepLightness = preserveLuminosity != 0;
  return TransformColors(destination, source, callback, o, [this, keepLightness](uint8_t& b, uint8_t& g, uint8_t& r) {
    int32_t red = redLookup[r], green = greenLookup[g], blue = blueLookup[b];
    if (keepLightness) {
      int32_t h, l, s;
      RgbToHlsInt(red, green, blue, &h, &l, &s);
      // Hue and saturation come from the shifted colour, lightness from the original pixel. The
      // references r, g and b must therefore still be unmodified here.
      l = LightnessInt(r, g, b);
      HlsToRgbInt(&h, &l, &s);
      // HlsToRgbInt returns red, green and blue in the hue, lightness and saturation variables, in
      // that order.
      red = h, green = l, blue = s;
    }
    r = uint8_t(Clamp(red, 0, 255));
    g = uint8_t(Clamp(green, 0, 255));
    b = uint8_t(Clamp(blue, 0, 255));
  });
}

namespace {

// The three tables of one hue range (red, yellow, green, cyan, blue, magenta).
struct RangeTables {
  int32_t hue[256], lightness[256], saturation[256];
};

// Inputs are sums of a master and a range amount, so they can reach twice the single limit.
// Saturation 200 scales to 510 and is held at 255; at -200 it is held at -255, so the factor stops
// at 0 instead of turning negative. Lightness 100 gives lv = 127, which lifts level 0 to 127 and
// leaves 255 alone.
void BuildRangeTables(int32_t hue, int32_t lightness, int32_t saturation, RangeTables* t) {
  int32_t hv = hue * 255 / 360;
  int32_t lv = Clamp(lightness * 127 / 100, -255, 255);
  int32_t sv = Clamp(saturation * 255 / 100, -255, 255);
  for (int32_t i = 0; i < 256; ++i) {
    int32_t h = i + hv;
    // Hue runs in a circle of 255 steps, and since the shift is at most 255 either way, one wrap
    // brings it back into 0..255.
    t->hue[i] = h < 0 ? h + 255 : h > 255 ? h - 255 : h;
    t->lightness[i] = lv < 0 ? (255 + lv) * i / 255 : i + (255 - i) * lv / 255;
    int32_t s = (255 + sv) * i / 255;
    t->saturation[i] = s < 255 ? s : 255;
  }
}

// The hue range of an HLS hue: boundaries halfway between the primaries.
inline int RangeOfHue(int32_t h) {
  return h <= 42 ? 0 : h <= 84 ? 1 : h <= 127 ? 2 : h <= 170 ? 3 : h <= 212 ? 4 : 5;
}

}  // namespace

bool FilterHueSaturation::Apply(CImage* destination, const CImage* source) {
  if (cancel) return false;
  if (!AcceptsSource(source)) return false;
  bool unchanged = true;
  // Slot 0 is the master amount, added below to each of the six ranges in slots 1 to 6.
  for (int i = 0; i < 7; ++i) {
    if (hue[i] < -180 || hue[i] > 180 || saturation[i] < -100 || saturation[i] > 100 || lightness[i] < -100 ||
        lightness[i] > 100)
      return false;
    if (hue[i] || saturation[i] || lightness[i]) unchanged = false;
  }
  Options o{UserArgument(userData), true, true, &cancel, createDestination != 0};
  if (!PrepareDestination(destination, source, o) || Cancelled(o)) return false;
  if (unchanged) return CopyUnchanged(destination, source, callback, o);

  RangeTables tables[6];
  for (int r = 0; r < 6; ++r)
    BuildRangeTables(hue[0] + hue[r + 1], lightness[0] + lightness[r + 1], saturation[0] + saturation[r + 1],
                     &tables[r]);
  if (Cancelled(o)) return false;
  // The lambda refers to tables on this stack frame, so it must not be kept after this call
  // returns.
  return TransformColors(destination, source, callback, o, [&tables](uint8_t& b, uint8_t& g, uint8_t& r) {
    int32_t h, l, s;
    // The conversion yields values within 0..255, which the table lookups below rely on.
    RgbToHlsInt(r, g, b, &h, &l, &s);
    const RangeTables& t = tables[RangeOfHue(h)];
    h = t.hue[h];
    l = t.lightness[l];
    // Entry 0 is 0 in every saturation table, so a grey pixel stays grey whatever the hue shift.
    s = t.saturation[s];
    HlsToRgbInt(&h, &l, &s);
    r = uint8_t(Clamp(h, 0, 255));
    g = uint8_t(Clamp(l, 0, 255));
    b = uint8_t(Clamp(s, 0, 255));
  });
}
