// Photo CD (format id 23). PcdDecoder reads the Base picture (768 x 512) of
// an image pack, stored uncompressed at a fixed place; the higher
// resolutions (Huffman-coded residuals) are not read.
//
// Layout: byte 72, orientation: low six bits 8 -> rows from the top, else
// from the bottom. From 0x30000: 256 groups of three 768-byte lines: Y of an
// even row, Y of the next row, then 384 C1 and 384 C2 samples, one pair for
// every two pixels of both rows.
#pragma once

#include <cstdint>

#include "imaging/codec.h"

class PcdDecoder : public Decoder {
 public:
  bool Decode(const wchar_t* path, CImage* image) override;

 private:
  bool DecodeBody(const wchar_t* path, CImage* image);
};

struct PcdRgb {
  uint8_t red, green, blue;
};
// PhotoYCC to RGB as this program shows it.
PcdRgb PcdYccToRgb(uint8_t y, uint8_t c1, uint8_t c2);
