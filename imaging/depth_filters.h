// Filters that change a picture's depth: grey (8-bit grey ramp), true colour
// (24-bit), black and white (1-bit from grey) and quantization (8-bit palette
// from 24/32-bit by median cut with Floyd-Steinberg dithering).
#pragma once

#include <cstdint>

#include "imaging/codec.h"

class FilterGrayscale : public Filter {
 public:
  bool Apply(CImage* destination, const CImage* source) override;
};

// False for a 24-bit source: there is nothing to convert (callers use the source).
class FilterRGBColor : public Filter {
 public:
  bool Apply(CImage* destination, const CImage* source) override;
};

// Accepts only an 8-bit grey-ramp source; each bit is the top bit of the grey.
class FilterBitmap : public Filter {
 public:
  bool Apply(CImage* destination, const CImage* source) override;
};

class FilterQuantize : public Filter {
 public:
  FilterQuantize();
  ~FilterQuantize() override;
  bool Apply(CImage* destination, const CImage* source) override;

  int32_t maxColors = 256;  // 2..256
  int32_t dither = 1;       // 1: Floyd-Steinberg

 private:
  uint8_t* rangeLimit;  // 1408 bytes, addressed from byte 256 (indices -256..1151)
};
