// PNG (format id 11) over libpng. PngDecoder maps each colour type and bit
// depth onto a CImage depth:
//   grey 1 -> 1-bit; grey 2/4 -> 8-bit, 2^depth grey entries; grey 8 -> 8-bit
//   grey; grey 16 -> 8-bit grey ramp (high byte); RGB -> 24-bit, or 32-bit
//   with alpha when a tRNS chunk names a transparent colour; palette 1 ->
//   1-bit; palette 2/4/8 -> 8-bit of 256 entries, the PLTE first; grey+alpha
//   and RGBA -> 32-bit. 16-bit samples keep their high byte. The transparency
//   of palette and grey pictures, gamma and background are not applied.
// Plain files report each row; interlaced ones report all rows after the
// last pass. PngEncoder writes 1-bit and 8-bit pictures as palette PNGs (an
// 8-bit grey ramp as grey), 24-bit as RGB and 32-bit as RGBA, optionally
// Adam7-interlaced, with no chunks besides those the settings need.
#pragma once

#include "imaging/codec.h"

class PngDecoder : public Decoder {
 public:
  bool Decode(const wchar_t* path, CImage* image) override;
  // A whole PNG held in memory (icons store their large images so).
  bool DecodeMemory(const uint8_t* data, size_t size, CImage* image);

 private:
  struct Job;
  bool Run(Job* job);
};

class PngEncoder : public Encoder {
 public:
  bool Encode(const wchar_t* path, CImage* image) override;

  uint8_t interlace = 0;  // 1: Adam7
};
