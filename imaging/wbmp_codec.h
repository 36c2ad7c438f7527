// WBMP (format id 42): wireless bitmaps of type 0. WBmpDecoder reads them
// into a 1-bit image (0 black, 1 white); WBmpEncoder writes any image,
// reduced to black and white through the grey and bitmap filters.
//
// Layout: type (multi-byte integer, 0); fixed header (bytes up to and
// including the first with bit 7 clear; 0 when written); width and height
// (multi-byte integers); height rows of ceil(width / 8) bytes, top row
// first, leftmost pixel in the top bit, 1 white.
// Multi-byte integer: 7 value bits a byte, most significant group first,
// bit 7 set on every byte but the last.
#pragma once

#include <cstdint>
#include <vector>

#include "imaging/codec.h"

class WBmpDecoder : public Decoder {
 public:
  bool Decode(const wchar_t* path, CImage* image) override;

 private:
  // 1 decoded, 0 failed.
  int DecodeBody(const wchar_t* path, CImage* image);
};

class WBmpEncoder : public Encoder {
 public:
  bool Encode(const wchar_t* path, CImage* image) override;
};

// Appends v as a multi-byte integer.
void WriteWBmpInteger(std::vector<uint8_t>& out, uint32_t v);
