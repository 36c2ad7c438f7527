// Resizing by area averaging: every destination pixel is the average of the
// source area it covers, each source pixel weighted by how much of it falls
// inside. One routine shrinks and enlarges; 1-bit pictures come out as 8-bit
// grey, palette pictures (other than the grey ramp) as 24-bit, 24- and 32-bit
// pictures keep their depth (alpha averaged like the colours).
#pragma once

#include <cstdint>

#include "imaging/codec.h"

class FilterResize : public Filter {
 public:
  // The target size from `mode`.
  enum Mode : int32_t {
    kExactSize = 0,      // (width, height)
    kPercent = 1,        // the current size scaled by `percent`
    kFitBox = 2,         // fitted into the width x height box, aspect kept (any other value too)
    kFitBoxShrink = 3,   // as kFitBox, only when that shrinks
    kFitBoxEnlarge = 4,  // as kFitBox, only when that enlarges
  };

  bool Apply(CImage* destination, const CImage* source) override;

  // The resampling routines for 8-bit grey, 24-bit and 32-bit sources.
  bool ResampleGray(CImage* destination, const CImage* source, int32_t targetWidth, int32_t targetHeight);
  bool ResampleRgb(CImage* destination, const CImage* source, int32_t targetWidth, int32_t targetHeight);
  bool ResampleRgba(CImage* destination, const CImage* source, int32_t targetWidth, int32_t targetHeight);

  int32_t mode = 0;
  int32_t percent = 0;
  int32_t width = 0;
  int32_t height = 0;

 private:
  // False when the mode finds nothing to do (or the size is out of range).
  bool TargetSize(const CImage* source, int32_t* targetWidth, int32_t* targetHeight) const;
};
