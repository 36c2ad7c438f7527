// TGA (format id 40; .tga, .vda, .icb, .vst). TgaDecoder reads colour-mapped
// and grey pictures of up to 8 bits a pixel (8-bit image), 16- and 24-bit
// true colour (24-bit image) and 32-bit pictures with their alpha,
// uncompressed or run-length encoded.
//
// Header (18 bytes, little-endian): u8 id length; u8 colour-map type (0
// none); u8 image type (9, 10, 11 run-length, anything else uncompressed);
// u16 first map index; u16 map length; u8 map entry bits; u16 x, y origin;
// u16 width; u16 height; u8 bits per pixel; u8 descriptor (bit 5: first
// stored row is the top row). Then the id, the colour map (16-bit entries
// 0RRRRRGGGGGBBBBB, 24-bit B G R, 32-bit B G R A) and the pixels.
// Run-length packets: header h; bit 7 set: one pixel repeated (h & 0x7F) + 1
// times; else (h + 1) literal pixels. Packets may cross rows.
#pragma once

#include "imaging/codec.h"

class TgaDecoder : public Decoder {
 public:
  bool Decode(const wchar_t* path, CImage* image) override;

 private:
  bool DecodeBody(const wchar_t* path, CImage* image);
};
