// Tone and colour filters: each filter's arithmetic on exact values, the
// shared frame (depths, palettes, alpha, unchanged copies, progress bands,
// cancelling, caller-made destinations) across all seven filters.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>

#include "filter_test_pictures.h"
#include "imaging/filter_tone.h"

using namespace filtertest;

namespace {

// A 256 x 1 24-bit picture holding grey level v at column v.
void GreyRamp(CImage* image) {
  // A failed ASSERT returns without a value, which is why this helper is void and fills an image
  // it is given.
  ASSERT_TRUE(image->Create(256, 1, 24, 0));
  for (int v = 0; v < 256; ++v) std::memset(image->GetPixel24(v, 0, true), v, 3);
}

// The level each grey of the ramp became (checked to stay grey).
std::vector<int> RampLevels(const CImage* image) {
  std::vector<int> out;
  for (int v = 0; v < 256; ++v) {
    const uint8_t* p = image->GetPixel24(v, 0, true);
    // Once the three channels are known to be equal, one of them stands for the level.
    EXPECT_TRUE(p[0] == p[1] && p[1] == p[2]) << v;
    out.push_back(p[0]);
  }
  return out;
}

// Runs the ramp through the filter and returns its level table: entry v is what grey v became.
// This suits filters whose result for a grey depends on its level alone.
std::vector<int> ApplyToRamp(Filter& filter) {
  Img src, dst;
  GreyRamp(src.get());
  EXPECT_TRUE(filter.Apply(dst.get(), src.get()));
  return RampLevels(dst.get());
}

TEST(FilterBrightnessContrast, MapsLevelsByItsCurve) {
  // Brightness alone lifts each level toward white by half the distance.
  FilterBrightnessContrast bright;
  bright.brightness = 100;
  std::vector<int> lifted = ApplyToRamp(bright);
  for (int v = 0; v < 256; ++v) {
    double x = v / 255.0;
    // The filter's scale is 0 to 1, and adding 0.5 before the cast rounds to the nearest level.
    // Level 0 becomes 0.5 * 255 + 0.5 = 128.
    EXPECT_EQ(lifted[v], int((x + 0.5 * (1 - x)) * 255 + 0.5)) << v;
  }
  EXPECT_EQ(lifted[0], 128);
  EXPECT_EQ(lifted[255], 255);

  FilterBrightnessContrast full;
  full.contrast = 100;
  std::vector<int> steep = ApplyToRamp(full);
  // Full contrast is close to a step: 127 and 128 end up 101 levels apart, placed evenly about the
  // middle (77 and 255 - 77 = 178), while 64 and 200 have already reached the ends.
  EXPECT_EQ(steep[64], 0);
  EXPECT_EQ(steep[127], 77);
  EXPECT_EQ(steep[128], 178);
  EXPECT_EQ(steep[200], 255);

  // Darkening and flattening: x * 0.75, then the halves bent by the power 0.5.
  FilterBrightnessContrast soft;
  soft.brightness = -50;
  soft.contrast = -50;
  std::vector<int> flat = ApplyToRamp(soft);
  for (int v = 0; v < 256; ++v) {
    // Above one half the curve is the lower half mirrored. Level 255 gives x = 0.75, so n = 0.5 *
    // sqrt(0.5) = 0.354, and 1 - n comes to level 165.
    double x = v / 255.0 * 0.75, n = 0.5 * std::pow(2 * (x <= 0.5 ? x : 1 - x), 0.5);
    EXPECT_EQ(flat[v], int((x > 0.5 ? 1 - n : n) * 255 + 0.5)) << v;
  }
}

TEST(FilterPosterize, SpreadsTheLevelsEvenly) {
  // Left at the default number of levels, which is 4.
  FilterPosterize four;
  std::vector<int> levels = ApplyToRamp(four);
  std::vector<int> distinct(levels.begin(), levels.end());
  // std::unique drops only neighbouring repeats, so finding exactly four values also proves that
  // the ramp never goes back to an earlier level.
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  EXPECT_EQ(distinct, (std::vector<int>{0, 85, 170, 255}));
  // Four levels make three steps of 85. Level 42 gives 0.494 and rounds to step 0; level 43 gives
  // 0.506 and rounds to step 1, which is 85.
  for (int v = 0; v < 256; ++v) EXPECT_EQ(levels[v], int(std::floor(3.0 * v / 255 + 0.5) / 3 * 255 + 0.5)) << v;

  FilterPosterize two;
  two.levels = 2;
  std::vector<int> halves = ApplyToRamp(two);
  // The same rule with one step: 127 / 255 is just below one half and 128 / 255 just above.
  for (int v = 0; v < 256; ++v) EXPECT_EQ(halves[v], v < 128 ? 0 : 255) << v;
}

TEST(FilterInvert, InvertsAndTwiceIsIdentity) {
  FilterInvert invert;
  std::vector<int> levels = ApplyToRamp(invert);
  for (int v = 0; v < 256; ++v) EXPECT_EQ(levels[v], 255 - v);
  for (int32_t bpp : {8, 24, 32}) {
    Img src, once, twice;
    ASSERT_TRUE(MakeNoise(src.get(), 9, 4, bpp, 21));
    ASSERT_TRUE(invert.Apply(once.get(), src.get()));
    ASSERT_TRUE(invert.Apply(twice.get(), once.get()));
    EXPECT_TRUE(SamePixels(twice.get(), src.get()));
    // The indices do not change, so both runs invert the same palette entries, and entries that no
    // pixel uses keep their colour throughout.
    if (bpp == 8) {
      EXPECT_TRUE(SamePalette(twice.get(), src.get(), 256));
    }
  }
}

TEST(FilterDesaturate, TakesTheMiddleOfMaxAndMin) {
  Img src, dst;
  ASSERT_TRUE(MakeNoise(src.get(), 16, 16, 24, 22));
  ASSERT_TRUE(FilterDesaturate().Apply(dst.get(), src.get()));
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 16; ++x) {
      const uint8_t* s = src->GetPixel24(x, y, true);
      // Integer division rounds the middle down; the channel between the largest and the smallest
      // has no influence.
      int m = (std::max({s[0], s[1], s[2]}) + std::min({s[0], s[1], s[2]})) / 2;
      // Multiplying by 0x010101 puts the level into all three colour bytes.
      EXPECT_EQ(Pixel(dst.get(), x, y), uint32_t(m * 0x010101)) << x << "," << y;
    }
}

TEST(FilterEqualize, RemapsChannelsByTheLuminanceHistogram) {
  Img src, dst;
  ASSERT_TRUE(MakeNoise(src.get(), 20, 10, 24, 23));
  uint64_t c[256] = {};
  for (int32_t y = 0; y < 10; ++y)
    for (int32_t x = 0; x < 20; ++x) {
      const uint8_t* p = src->GetPixel24(x, y, true);
      // The weights add up to 32768, which is 1 << 15, so white gives exactly 255 and the index
      // stays inside the table.
      ++c[(3735 * p[0] + 19235 * p[1] + 9798 * p[2]) >> 15];
    }
  // From here on c[v] is the number of pixels with luminance v or less, and c[255] is all 200
  // pixels.
  for (int i = 1; i < 256; ++i) c[i] += c[i - 1];
  // One table serves all three channels, though it is built from luminance. With no pixel at
  // luminance 0 and 50 pixels up to v, the level is 50 * 255 / 200 = 63.75, cut to 63.
  auto t = [&c](uint8_t v) { return uint32_t((double(c[v]) - c[0]) * 255 / (double(c[255]) - c[0])); };
  ASSERT_TRUE(FilterEqualize().Apply(dst.get(), src.get()));
  for (int32_t y = 0; y < 10; ++y)
    for (int32_t x = 0; x < 20; ++x) {
      const uint8_t* p = src->GetPixel24(x, y, true);
      EXPECT_EQ(Pixel(dst.get(), x, y), t(p[0]) | t(p[1]) << 8 | t(p[2]) << 16) << x << "," << y;
    }

  // All pixels of one luminance 0: the spread is taken as 1 and every level maps to 0.
  Img black, out;
  ASSERT_TRUE(black->Create(3, 3, 24, 0));
  ASSERT_TRUE(FilterEqualize().Apply(out.get(), black.get()));
  EXPECT_EQ(Pixel(out.get(), 1, 1), 0u);
}

TEST(IntegerHls, PrimariesGreysAndRoundTrips) {
  // Hue runs round a circle of 255, so green is at 85 and blue at 170, a third and two thirds of
  // the way. A grey has no hue of its own; it reports 170 with saturation 0.
  struct {
    int r, g, b, h, l, s;
  } cases[] = {{255, 0, 0, 0, 128, 255}, {0, 255, 0, 85, 128, 255}, {0, 0, 255, 170, 128, 255},
               {128, 128, 128, 170, 128, 0}, {0, 0, 0, 170, 0, 0}, {255, 255, 0, 42, 128, 255}};
  for (const auto& c : cases) {
    int32_t h, l, s;
    RgbToHlsInt(c.r, c.g, c.b, &h, &l, &s);
    EXPECT_EQ(h, c.h) << c.r << " " << c.g << " " << c.b;
    EXPECT_EQ(l, c.l);
    EXPECT_EQ(s, c.s);
  }
  int32_t h = 170, l = 77, s = 0;
  // Converts in place: afterwards the three variables hold red, green and blue. With saturation 0
  // the hue of 170 is ignored and each channel takes the lightness.
  HlsToRgbInt(&h, &l, &s);
  EXPECT_EQ(h, 77);
  EXPECT_EQ(l, 77);
  EXPECT_EQ(s, 77);
  // (10 + 200) / 2 = 105; the middle value 51 does not count.
  EXPECT_EQ(LightnessInt(10, 200, 51), 105);
  // The expected value is cut to an integer in the same way as the result, so no rounding
  // difference can come between them.
  EXPECT_EQ(HlsValueInt(0.2, 0.8, 85), int(0.8 * 255));
  // 300 - 255 = 45, so both calls mean the same hue.
  EXPECT_EQ(HlsValueInt(0.2, 0.8, 300), HlsValueInt(0.2, 0.8, 45));  // wraps past 255

  // Every colour comes back within one level per channel.
  for (int r = 0; r < 256; r += 15)
    for (int g = 0; g < 256; g += 15)
      for (int b = 0; b < 256; b += 15) {
        // The variables hold hue, lightness and saturation after the first call and red, green and
        // blue after the second.
        int32_t x, y, z;
        RgbToHlsInt(r, g, b, &x, &y, &z);
        HlsToRgbInt(&x, &y, &z);
        // The limit applies to the sum of the three channel differences. Steps of 15 reach both 0
        // and 255, which makes 18 levels per channel.
        ASSERT_LE(std::abs(x - r) + std::abs(y - g) + std::abs(z - b), 6) << r << " " << g << " " << b;
      }
}

TEST(FilterColorBalance, CurvesAndPreservedLightness) {
  FilterColorBalance balance;
  // Read before any Apply, so the constructor must already have filled the curves. This entry is
  // 1.075 - 1 / 9, about 0.964.
  EXPECT_NEAR(balance.transferCurves[4][128], 1.075 - 1 / (128 / 16.0 + 1), 1e-12);  // highlights, positive: H
  EXPECT_NEAR(balance.transferCurves[1][0], 1.075 - 1 / (255 / 16.0 + 1), 1e-12);    // shadows, negative: H(255 - i)
  EXPECT_NEAR(balance.transferCurves[2][127], 0.667, 1e-12);                         // midtones: M

  balance.cyanRed[FilterColorBalance::kHighlights] = 100;
  // Without the lightness correction the pixels show the lookup tables directly.
  balance.preserveLuminosity = 0;
  Img src, dst;
  ASSERT_TRUE(src->Create(1, 1, 24, 0));
  const uint8_t px[] = {40, 90, 128};  // blue, green, red
  std::memcpy(src->bits, px, 3);
  ASSERT_TRUE(balance.Apply(dst.get(), src.get()));
  // Red 128 gains int(100 * 0.964) = 96 and becomes 224; blue and green have no shift set and
  // stay.
  EXPECT_EQ(Pixel(dst.get(), 0, 0), 40u | 90u << 8 | 224u << 16);
  // Apply leaves its lookup tables in the filter, and the checks below rely on reading them
  // afterwards.
  EXPECT_EQ(balance.redLookup[128], 224);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(balance.greenLookup[i], i);

  // Shadows and midtones pushed the other way, then preserving lightness.
  balance.cyanRed[FilterColorBalance::kShadows] = -60;
  balance.yellowBlue[FilterColorBalance::kMidtones] = 45.9;
  balance.preserveLuminosity = 1;
  Img noise, kept;
  ASSERT_TRUE(MakeNoise(noise.get(), 16, 16, 24, 24));
  ASSERT_TRUE(balance.Apply(kept.get(), noise.get()));
  // Rebuilds the red table one range after the other: the highlights shift is looked up at the
  // level the shadows shift has already moved. Level 128 first loses 57 and becomes 71, then gains
  // 89 and ends at 160. Taking both shifts from the original level would give a different table.
  for (int i = 0; i < 256; ++i) {
    int r = i;
    r = std::clamp(r + int(-60 * (1.075 - 1 / ((255 - r) / 16.0 + 1))), 0, 255);
    r = std::clamp(r + int(100 * (1.075 - 1 / (r / 16.0 + 1))), 0, 255);
    ASSERT_EQ(balance.redLookup[i], r) << i;
  }
  int off = 0;
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 16; ++x) {
      const uint8_t* s = noise->GetPixel24(x, y, true);
      const uint8_t* d = kept->GetPixel24(x, y, true);
      int32_t h, l, sat;
      // The expected pixel takes hue and saturation from the colour moved by the tables and
      // lightness from the source pixel. After HlsToRgbInt the variables h, l and sat hold red,
      // green and blue, so sat goes into the low byte.
      RgbToHlsInt(balance.redLookup[s[2]], balance.greenLookup[s[1]], balance.blueLookup[s[0]], &h, &l, &sat);
      l = LightnessInt(s[2], s[1], s[0]);
      HlsToRgbInt(&h, &l, &sat);
      ASSERT_EQ(Pixel(kept.get(), x, y), uint32_t(sat | l << 8 | h << 16)) << x << "," << y;
      // Counts the pixels whose lightness moved by more than one level.
      off += std::abs(LightnessInt(d[2], d[1], d[0]) - LightnessInt(s[2], s[1], s[0])) > 1;
    }
  EXPECT_EQ(off, 0);  // the lightness stays within the conversion's rounding
}

TEST(FilterHueSaturation, TurnsHuesAndKeepsGreys) {
  FilterHueSaturation turn;
  // Entry 0 applies to colours of every hue; the later entries each cover one range.
  turn.hue[0] = 180;
  Img src, dst;
  ASSERT_TRUE(MakeNoise(src.get(), 16, 16, 24, 25));
  // Greys have saturation 0, so a turn of the hue must leave them at exactly 90, which is 0x5A.
  std::memset(src->GetScanLine(0, true), 90, 16 * 3);  // a grey row
  ASSERT_TRUE(turn.Apply(dst.get(), src.get()));
  for (int32_t x = 0; x < 16; ++x) EXPECT_EQ(Pixel(dst.get(), x, 0), 0x5A5A5Au);
  int turnedOff = 0;
  for (int32_t y = 1; y < 16; ++y)
    for (int32_t x = 0; x < 16; ++x) {
      const uint8_t* s = src->GetPixel24(x, y, true);
      const uint8_t* d = dst->GetPixel24(x, y, true);
      int32_t h0, l0, s0, h1, l1, s1;
      RgbToHlsInt(s[2], s[1], s[0], &h0, &l0, &s0);
      RgbToHlsInt(d[2], d[1], d[0], &h1, &l1, &s1);
      if (s0 < 40) continue;  // weak colours have coarse hues
      // Brings the difference into 0 to 254, because % keeps the sign of a negative value. From
      // hue 200 to 72 the difference is -128, which becomes 127, half of the circle of 255.
      int shift = ((h1 - h0) % 255 + 255) % 255;
      turnedOff += std::abs(shift - 127) > 3;
    }
  EXPECT_EQ(turnedOff, 0);

  // Per-range tables: only greens (hue up to 127 above 84) lose all saturation.
  FilterHueSaturation greens;
  greens.saturation[3] = -100;
  Img colours, out;
  ASSERT_TRUE(colours->Create(3, 1, 24, 0));
  const uint8_t px[] = {0, 0, 255, 0, 255, 0, 255, 0, 0};  // red, green, blue
  std::memcpy(colours->bits, px, sizeof(px));
  ASSERT_TRUE(greens.Apply(out.get(), colours.get()));
  // Red and blue pass unchanged tables: only the conversion's round trip shows.
  for (int32_t x : {0, 2}) {
    const uint8_t* p = colours->GetPixel24(x, 0, true);
    int32_t h, l, s;
    // The filter converts every pixel to hue, lightness and saturation and back, so the expected
    // value makes the same trip.
    RgbToHlsInt(p[2], p[1], p[0], &h, &l, &s);
    HlsToRgbInt(&h, &l, &s);
    EXPECT_EQ(Pixel(out.get(), x, 0), uint32_t(s | l << 8 | h << 16)) << x;
  }
  EXPECT_EQ(Pixel(out.get(), 1, 0), 128u * 0x010101);  // grey at its lightness 128

  // Lightness +100 on all colours: i + (255 - i) * 127 / 255.
  FilterHueSaturation light;
  light.lightness[0] = 100;
  std::vector<int> levels = ApplyToRamp(light);
  // Integer division cuts the gain: level 100 gets 155 * 127 / 255 = 77 and becomes 177, level 0
  // becomes 127 and 255 stays.
  for (int v = 0; v < 256; ++v) EXPECT_EQ(levels[v], v + (255 - v) * 127 / 255) << v;
}

// ---- the frame, across all seven filters ----

struct ToneCase {
  std::string name;
  // Makes a new filter on each call, so that a cancel flag, callback or table left by one run
  // cannot reach the next.
  std::function<std::unique_ptr<Filter>()> make;
  bool bands;           // progress bands on 24/32-bit
  bool userData;        // progress argument is userData (else the destination)
  bool paletteCall;     // one progress call after an 8-bit palette scan
  // Finds the cancel flag inside a filter from make; null for filters tested without one.
  uint8_t* (*cancel)(Filter*);
};

// The static_cast is valid only when f really is an F, so each entry of AllFilters has to name the
// same type here as in its make. The const_cast gives Record a plain pointer to write through.
template <class F>
uint8_t* CancelOf(Filter* f) {
  return const_cast<uint8_t*>(&static_cast<F*>(f)->cancel);
}

std::vector<ToneCase> AllFilters() {
  // The parameters are deliberately not neutral, because neutral ones take the path that copies
  // the source and reports progress differently. The userData of 77 is the value UserArg() expects
  // back.
  return {
      {"BrightnessContrast",
       [] {
         auto f = std::make_unique<FilterBrightnessContrast>();
         f->brightness = 30, f->contrast = -20, f->userData = 77;
         return f;
       },
       true, true, true, CancelOf<FilterBrightnessContrast>},
      {"ColorBalance",
       [] {
         auto f = std::make_unique<FilterColorBalance>();
         f->cyanRed[0] = 40, f->magentaGreen[1] = -30, f->yellowBlue[2] = 70, f->userData = 77;
         return f;
       },
       true, true, true, CancelOf<FilterColorBalance>},
      {"HueSaturation",
       [] {
         auto f = std::make_unique<FilterHueSaturation>();
         f->hue[0] = 40, f->saturation[2] = 50, f->lightness[5] = -30, f->userData = 77;
         return f;
       },
       true, true, true, CancelOf<FilterHueSaturation>},
      {"Posterize",
       [] {
         auto f = std::make_unique<FilterPosterize>();
         f->levels = 5, f->userData = 77;
         return f;
       },
       true, true, true, CancelOf<FilterPosterize>},
      {"Invert", [] { return std::make_unique<FilterInvert>(); }, true, false, false, nullptr},
      {"Equalize", [] { return std::make_unique<FilterEqualize>(); }, false, false, false, nullptr},
      {"Desaturate", [] { return std::make_unique<FilterDesaturate>(); }, false, false, false, nullptr},
  };
}

// One progress report as the callback received it, compared field by field so that whole sequences
// can be checked at once.
struct Call {
  const void* argument;
  // The zero field is expected to be 0 in each report; first is the first row of the band and rows
  // its height.
  int32_t zero, first, width, rows;
  bool operator==(const Call& o) const {
    return argument == o.argument && zero == o.zero && first == o.first && width == o.width && rows == o.rows;
  }
};
// The callback is a plain function with no state of its own, so it records into this global; a
// test has to clear it before the run it wants to look at.
std::vector<Call> g_calls;
// When set, the next report raises this flag. It points into a filter, so it must go back to null
// before that filter is destroyed.
uint8_t* g_cancelOnCall = nullptr;
void Record(const void* argument, int32_t zero, int32_t first, int32_t width, int32_t rows) {
  g_calls.push_back({argument, zero, first, width, rows});
  if (g_cancelOnCall) *g_cancelOnCall = 1;
}
// The number 77 in the form of a pointer, as the callback receives userData.
const void* UserArg() { return reinterpret_cast<const void*>(intptr_t(77)); }

TEST(ToneFilters, RefuseOneBitAndKeepAlpha) {
  for (const ToneCase& c : AllFilters()) {
    SCOPED_TRACE(c.name);
    Img mono, none;
    ASSERT_TRUE(mono->Create(8, 8, 1, 2));
    EXPECT_FALSE(c.make()->Apply(none.get(), mono.get()));
    // Refused before a destination is made.
    EXPECT_TRUE(none->IsEmpty());

    Img rgba, out;
    ASSERT_TRUE(MakeNoise(rgba.get(), 7, 5, 32, 30));
    ASSERT_TRUE(c.make()->Apply(out.get(), rgba.get()));
    EXPECT_TRUE(Finished(out.get()));
    // The top byte of a 32-bit pixel is its alpha, which no filter may change.
    for (int32_t y = 0; y < 5; ++y)
      for (int32_t x = 0; x < 7; ++x) ASSERT_EQ(Pixel(out.get(), x, y) >> 24, Pixel(rgba.get(), x, y) >> 24);
  }
}

// An 8-bit picture gets its used entries transformed as 24-bit pixels of the
// same colours are; the indices and the unused entries stay.
TEST(ToneFilters, PaletteEntriesInUseChangeLikePixels) {
  for (const ToneCase& c : AllFilters()) {
    SCOPED_TRACE(c.name);
    Img pal;
    ASSERT_TRUE(MakeNoise(pal.get(), 10, 4, 8, 31, 16));
    // The first three pixels of row 0 use entries 3, 7 and 11 in turn, so they can serve below as
    // samples of the three colours.
    for (int32_t y = 0; y < 4; ++y)
      for (int32_t x = 0; x < 10; ++x) pal->GetScanLine(y, true)[x] = uint8_t(3 + (x + y) % 3 * 4);  // 3, 7, 11
    Img rgb;
    ASSERT_TRUE(ConvertPaletteToRgb(rgb.get(), pal.get()));
    Img out8, out24;
    ASSERT_TRUE(c.make()->Apply(out8.get(), pal.get()));
    ASSERT_TRUE(c.make()->Apply(out24.get(), rgb.get()));
    EXPECT_EQ(out8->colorCount, 16);
    // Compares whole rows, padding included: only the palette may differ from the source.
    EXPECT_EQ(std::memcmp(out8->bits, pal->bits, pal->GetImageSize()), 0);
    for (int32_t i = 0; i < 16; ++i) {
      RgbaColor e = out8->palette[i];
      if (i == 3 || i == 7 || i == 11) {
        // The column in row 0 where this entry is used.
        int32_t x = i == 3 ? 0 : i == 7 ? 1 : 2;
        EXPECT_EQ(uint32_t(e.blue | e.green << 8 | e.red << 16), Pixel(out24.get(), x, 0)) << i;
        EXPECT_EQ(e.alpha, pal->palette[i].alpha);
      } else {
        EXPECT_TRUE(e == pal->palette[i]) << i;
      }
    }
  }
}

TEST(ToneFilters, ProgressBandsAndArguments) {
  for (const ToneCase& c : AllFilters()) {
    SCOPED_TRACE(c.name);
    Img big, out;
    // 650 rows make two full bands of 300 and a rest of 50.
    ASSERT_TRUE(MakeNoise(big.get(), 5, 650, 24, 32));
    auto f = c.make();
    f->callback = Record;
    g_calls.clear();
    ASSERT_TRUE(f->Apply(out.get(), big.get()));
    // Filters without userData pass the destination image to the callback instead.
    const void* arg = c.userData ? UserArg() : out.get();
    std::vector<Call> bands = {{arg, 0, 0, 5, 300}, {arg, 0, 300, 5, 300}, {arg, 0, 600, 5, 50}};
    // A filter without bands must not call back at all, so its list stays empty.
    EXPECT_EQ(g_calls, c.bands ? bands : std::vector<Call>{});

    Img pal, out8;
    ASSERT_TRUE(MakeNoise(pal.get(), 5, 650, 8, 33));
    g_calls.clear();
    ASSERT_TRUE(f->Apply(out8.get(), pal.get()));
    // One report covers the whole picture, however many rows it has.
    std::vector<Call> scan = {{arg, 0, 0, 5, 650}};
    EXPECT_EQ(g_calls, c.paletteCall ? scan : std::vector<Call>{});
  }
}

TEST(ToneFilters, NeutralParametersCopyTheSourceIntoAnyDestination) {
  std::function<std::unique_ptr<Filter>()> neutral[] = {
      [] { return std::make_unique<FilterBrightnessContrast>(); },
      [] {
        auto f = std::make_unique<FilterColorBalance>();
        f->cyanRed[1] = 0.9, f->yellowBlue[2] = -0.5;  // truncate to 0
        return f;
      },
      [] { return std::make_unique<FilterHueSaturation>(); },
  };
  for (auto& make : neutral) {
    for (int32_t bpp : {8, 24, 32}) {
      SCOPED_TRACE(bpp);
      Img src, made;
      ASSERT_TRUE(MakeNoise(src.get(), 6, 4, bpp, 34));
      auto f = make();
      f->callback = Record;
      g_calls.clear();
      ASSERT_TRUE(f->Apply(made.get(), src.get()));
      EXPECT_TRUE(SamePixels(made.get(), src.get()));
      // An unchanged copy reports once at each depth.
      EXPECT_EQ(g_calls.size(), 1u);
      EXPECT_TRUE(Finished(made.get()));

      // A preview buffer that an earlier run darkened comes back to the source.
      Img preview;
      ASSERT_TRUE(preview->CreateLike(src.get()));
      FilterBrightnessContrast dark;
      dark.brightness = -80;
      dark.createDestination = 0;
      // With createDestination 0 the filter writes into the image it is given. The preview now
      // holds darkened colours, so the neutral run below passes only if it really writes the
      // source back and does not skip the work.
      ASSERT_TRUE(dark.Apply(preview.get(), src.get()));
      if (bpp == 8) {
        EXPECT_FALSE(SamePalette(preview.get(), src.get(), 256));
      }
      auto g = make();
      // The setting is reached through the concrete type; exactly one of the three casts succeeds
      // for each filter.
      if (auto* bc = dynamic_cast<FilterBrightnessContrast*>(g.get())) bc->createDestination = 0;
      if (auto* cb = dynamic_cast<FilterColorBalance*>(g.get())) cb->createDestination = 0;
      if (auto* hs = dynamic_cast<FilterHueSaturation*>(g.get())) hs->createDestination = 0;
      ASSERT_TRUE(g->Apply(preview.get(), src.get()));
      EXPECT_TRUE(SamePixels(preview.get(), src.get()));
      // At 8 bits the colours are in the palette, so equal indices alone would not prove that the
      // copy is complete.
      if (bpp == 8) {
        EXPECT_TRUE(SamePalette(preview.get(), src.get(), 256));
      }
    }
  }
}

TEST(ToneFilters, CallerMadeDestinationMustMatchTheSource) {
  Img src, wrong;
  ASSERT_TRUE(MakeNoise(src.get(), 6, 4, 24, 35));
  // One column narrower than the source, with the same height and depth.
  ASSERT_TRUE(wrong->Create(5, 4, 24, 0));
  FilterPosterize posterize;
  posterize.createDestination = 0;
  EXPECT_FALSE(posterize.Apply(wrong.get(), src.get()));
  // An image without pixels does not match either, because with createDestination 0 the filter may
  // not create it.
  Img empty;
  EXPECT_FALSE(posterize.Apply(empty.get(), src.get()));
}

TEST(ToneFilters, CancelStopsAfterTheCurrentRow) {
  for (const ToneCase& c : AllFilters()) {
    if (!c.cancel) continue;
    SCOPED_TRACE(c.name);
    Img big, out;
    ASSERT_TRUE(MakeNoise(big.get(), 5, 650, 24, 36));
    auto f = c.make();
    f->callback = Record;
    g_cancelOnCall = c.cancel(f.get());  // set by the first band's report
    g_calls.clear();
    EXPECT_FALSE(f->Apply(out.get(), big.get()));
    g_cancelOnCall = nullptr;
    // The report for the band starting at row 300 never comes.
    EXPECT_EQ(g_calls.size(), 1u);
    EXPECT_FALSE(out->complete);
    // The first row of the second band. Its 15 bytes are five pixels of three bytes, still zero as
    // created.
    const uint8_t* notReached = out->GetScanLine(300, true);
    EXPECT_TRUE(std::all_of(notReached, notReached + 15, [](uint8_t v) { return v == 0; }));

    // Already set: nothing is done (hue/saturation not even creating the destination).
    Img none;
    *c.cancel(f.get()) = 1;
    EXPECT_FALSE(f->Apply(none.get(), big.get()));
    if (c.name == "HueSaturation") {
      EXPECT_TRUE(none->IsEmpty());
    }
  }
}

TEST(ToneFilters, ParametersOutOfRangeAreRefused) {
  // Most values lie just past a limit. The 100.5 must be refused before fractions are cut, since
  // 100 would be allowed. NaN compares false with every number, so a check that only asks whether
  // a value is too small or too large would let it through. One posterize level would leave zero
  // steps to divide by.
  std::function<std::unique_ptr<Filter>()> bad[] = {
      [] { auto f = std::make_unique<FilterBrightnessContrast>(); f->brightness = 101; return f; },
      [] { auto f = std::make_unique<FilterBrightnessContrast>(); f->contrast = -101; return f; },
      [] { auto f = std::make_unique<FilterColorBalance>(); f->magentaGreen[2] = 100.5; return f; },
      [] { auto f = std::make_unique<FilterColorBalance>(); f->cyanRed[0] = std::nan(""); return f; },
      [] { auto f = std::make_unique<FilterHueSaturation>(); f->hue[6] = 181; return f; },
      [] { auto f = std::make_unique<FilterHueSaturation>(); f->saturation[0] = -101; return f; },
      [] { auto f = std::make_unique<FilterHueSaturation>(); f->lightness[3] = 101; return f; },
      [] { auto f = std::make_unique<FilterPosterize>(); f->levels = 1; return f; },
      [] { auto f = std::make_unique<FilterPosterize>(); f->levels = 256; return f; },
  };
  Img src;
  ASSERT_TRUE(MakeNoise(src.get(), 4, 4, 24, 37));
  int i = 0;
  for (auto& make : bad) {
    Img dst;
    EXPECT_FALSE(make()->Apply(dst.get(), src.get())) << i;
    // The parameters are checked before the destination is created.
    EXPECT_TRUE(dst->IsEmpty()) << i++;
  }
}

}  // namespace
