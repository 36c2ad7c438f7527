// Sun raster (format id 35). RasDecoder reads plain and run-length encoded
// rasters of 1, 8, 24 and 32 bits a pixel; RasEncoder writes 1-, 8-, 24- and
// 32-bit images uncompressed (8-bit ones with their map, 1-bit ones without).
//
// Header (32 bytes, eight big-endian u32): magic 0x59A66A95; width; height;
// depth; data length; type (0, 1 plain; 2 run-length; 3 plain with R G B
// byte order; above 3 refused); colour-map type (1: map length / 3 reds,
// then greens, then blues; 2: map skipped); map length in bytes. Then the
// map, then the rows, top row first.
//
// Rows: ceil(width / 8) bytes at depth 1, width bytes at 8, 3 x width at 24
// (B G R, or R G B for type 3), 4 x width at 32 (an unused byte, then the
// same three). Rows are padded to 16 bits: one zero byte follows a row of
// odd length. At depth 1 without a map a set bit is black.
// Run-length bytes: 0x80 0x00 is one 0x80; 0x80 n v (n >= 1) is n + 1 bytes
// v; any other byte is itself. A run may carry over into the next row.
#pragma once

#include "imaging/codec.h"

class RasDecoder : public Decoder {
 public:
  bool Decode(const wchar_t* path, CImage* image) override;

 private:
  bool DecodeBody(const wchar_t* path, CImage* image);
};

class RasEncoder : public Encoder {
 public:
  bool Encode(const wchar_t* path, CImage* image) override;
};
