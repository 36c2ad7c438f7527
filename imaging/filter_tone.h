// Tone and colour filters: each writes a picture of the source's size, depth
// and palette (8-, 24- or 32-bit sources; 1-bit is refused). 8-bit pictures
// keep their indices and have the palette entries they use transformed;
// 32-bit pictures keep their alpha byte for byte.
//
// Brightness/contrast, colour balance, hue/saturation and posterize serve the
// editing dialogs' previews: `userData` is the first argument of their
// progress calls (bands of 300 rows, or one call after an 8-bit palette
// scan); `createDestination` 0 refills a destination the caller made with the
// source's size, depth and palette; `cancel`, set by another thread, stops a
// run between rows (Apply returns false, the destination incomplete).
#pragma once

#include <cstdint>

#include "imaging/codec.h"

// Integer HLS on a 0..255 scale (hue 0 red, 85 green, 170 blue; grey is hue
// 170, saturation 0), shared by colour balance and hue/saturation.
void RgbToHlsInt(int32_t red, int32_t green, int32_t blue, int32_t* hue, int32_t* lightness, int32_t* saturation);
// (max + min) / 2 of the three channels.
int32_t LightnessInt(int32_t red, int32_t green, int32_t blue);
// Replaces hue, lightness, saturation by red, green, blue.
void HlsToRgbInt(int32_t* hue, int32_t* lightness, int32_t* saturation);
// One channel from the two HLS magnitudes and a hue (wrapped into 0..255).
int32_t HlsValueInt(double m1, double m2, int32_t hue);

class FilterBrightnessContrast : public Filter {
 public:
  bool Apply(CImage* destination, const CImage* source) override;

  int32_t brightness = 0;  // -100..100
  int32_t contrast = 0;    // -100..100
  intptr_t userData = 0;  // the progress calls' first argument (a pointer fits)
  uint8_t createDestination = 1;
  volatile uint8_t cancel = 0;
};

class FilterColorBalance : public Filter {
 public:
  FilterColorBalance();
  bool Apply(CImage* destination, const CImage* source) override;

  enum Range { kShadows = 0, kMidtones = 1, kHighlights = 2 };

  uint8_t preserveLuminosity = 1;
  double cyanRed[3] = {};       // -100..100 per range
  double magentaGreen[3] = {};
  double yellowBlue[3] = {};
  uint8_t redLookup[256] = {};  // built by Apply
  uint8_t greenLookup[256] = {};
  uint8_t blueLookup[256] = {};
  // Per range, the curve for a positive value then the one for any other.
  double transferCurves[6][256];
  intptr_t userData = 0;  // the progress calls' first argument (a pointer fits)
  uint8_t createDestination = 1;
  volatile uint8_t cancel = 0;

 private:
  void BuildLookup(const double* values, uint8_t* lookup) const;
};

class FilterHueSaturation : public Filter {
 public:
  bool Apply(CImage* destination, const CImage* source) override;

  // Entry 0 applies to all colours, entries 1..6 to red, yellow, green, cyan,
  // blue, magenta.
  int32_t hue[7] = {};         // -180..180 degrees
  int32_t saturation[7] = {};  // -100..100
  int32_t lightness[7] = {};   // -100..100
  intptr_t userData = 0;  // the progress calls' first argument (a pointer fits)
  uint8_t createDestination = 1;
  volatile uint8_t cancel = 0;
};

class FilterPosterize : public Filter {
 public:
  bool Apply(CImage* destination, const CImage* source) override;

  int32_t levels = 4;  // 2..255
  intptr_t userData = 0;  // the progress calls' first argument (a pointer fits)
  uint8_t createDestination = 1;
  volatile uint8_t cancel = 0;
};

// Progress calls name the destination image as their first argument.
class FilterInvert : public Filter {
 public:
  bool Apply(CImage* destination, const CImage* source) override;
};

// Spreads the luminance histogram over the full range, remapping each channel.
class FilterEqualize : public Filter {
 public:
  bool Apply(CImage* destination, const CImage* source) override;
};

// Every colour becomes the grey (max + min) / 2.
class FilterDesaturate : public Filter {
 public:
  bool Apply(CImage* destination, const CImage* source) override;
};
