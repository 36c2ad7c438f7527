// PCX (format id 24). PcxDecoder reads run-length encoded pictures: 1-bit,
// 4- and 16-colour (packed pixels or bit planes), 256-colour, and three or
// four planes of 8 bits (red, green, blue and alpha: ImageMagick writes the
// fourth for any picture with an alpha channel, opaque or not).
//
// Header (128 bytes, little-endian): u8 manufacturer 10; u8 version; u8
// encoding 1; u8 bits per pixel per plane; u16 x min, y min, x max, y max;
// 16-colour map (48 bytes of R G B) @16; u8 planes @65; u16 bytes per line
// (of one plane) @66. Width = x max - x min + 1 (the same for the height).
// A 256-colour picture ends with the byte 12 and 768 bytes of R G B.
// Run-length data from byte 128: b >= 0xC0 repeats the next byte (b & 0x3F)
// times, any other byte stands for itself; runs may cross lines. Each
// picture row is planes x bytes per line bytes, plane after plane.
#pragma once

#include "imaging/codec.h"

class PcxDecoder : public Decoder {
 public:
  bool Decode(const wchar_t* path, CImage* image) override;

 private:
  bool DecodeBody(const wchar_t* path, CImage* image);
};
