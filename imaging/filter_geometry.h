// Geometric editing filters: crop, rotate and flip. Each builds a new picture
// of the source's depth (1, 8, 24 or 32 bits) and leaves the source alone;
// none of them reports progress.
#pragma once

#include <cstdint>

#include "imaging/codec.h"

// Keeps a rectangle of the source; a rectangle that is empty or reaches
// outside the source is refused with the destination untouched.
class FilterCrop : public Filter {
 public:
  bool Apply(CImage* destination, const CImage* source) override;

  int32_t left = 0;
  int32_t top = 0;
  int32_t width = 0;
  int32_t height = 0;
};

// Turns the picture clockwise (as seen on screen) by `angle` degrees. Exactly
// 90, 180 and 270 are exact quarter and half turns; any other angle samples
// the nearest source pixel onto a canvas that holds the whole turned picture,
// uncovered pixels taking the background of the depth.
class FilterRotate : public Filter {
 public:
  bool Apply(CImage* destination, const CImage* source) override;

  double angle = 0.0;
  uint8_t backgroundBit = 1;      // 1-bit pictures: 1 sets the bit
  uint8_t backgroundIndex = 0;    // 8-bit pictures: palette index
  RgbColor backgroundColor;       // 24-bit pictures
  RgbaColor backgroundRgba;       // 32-bit pictures

 private:
  bool HalfTurn(CImage* destination, const CImage* source) const;
  bool QuarterTurn(CImage* destination, const CImage* source, bool clockwise) const;
  bool FreeTurn(CImage* destination, const CImage* source) const;
};

// direction 1 turns the picture upside down; any other value mirrors it
// left-right. Not set by the constructor: every caller sets it.
class FilterFlip : public Filter {
 public:
  bool Apply(CImage* destination, const CImage* source) override;

  int32_t direction;
};
