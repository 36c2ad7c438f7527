// PSP (format id 27): block-structured picture files. PspDecoder reads an
// 8-bit paletted channel (raw, run-length or deflate) or the three channels of a 24-bit
// picture, or a JPEG-compressed composite image through the JPEG decoder's
// stream entry; layers are not read.
//
// Layout (little-endian): "Paint Shop Pro Image File\n\x1a" and five zero
// bytes (32); u16 major, u16 minor version; then blocks: "~BK\0", u16 id,
// u32 length of what follows. Blocks read:
//   0 image attributes: u32 chunk; i32 width; i32 height; 8 + 1 skipped;
//     u16 compression (0 none, 1 run-length, 2 deflate); u16 bit depth; 5 more bytes
//   2 palette: u32 chunk; u32 count; count x (B, G, R, reserved)
//   5 channel: u32 chunk; u32 compressed length; u32 uncompressed length;
//     u16 bitmap type; u16 channel type (1 red, 2 green, 3 blue); the data
//   9: u32 chunk; two u16; the blocks inside follow
//   16 composite image bank: u32 chunk; u32 count; the rest of the chunk;
//     the blocks inside follow
//   17 composite image attributes: u32 chunk; i32 width; i32 height; u16
//     bit depth; u16 compression; ...
//   18 JPEG: u32 chunk; u32 sizes x 2; u16 image type (8 composite); JPEG data
// Any other block is skipped by its length.
#pragma once

#include "imaging/codec.h"

class PspDecoder : public Decoder {
 public:
  bool Decode(const wchar_t* path, CImage* image) override;

 private:
  bool DecodeBody(const wchar_t* path, CImage* image);
};
