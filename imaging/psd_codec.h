// PSD (format id 26). PsdDecoder reads the merged picture of a layered
// "8BPS" document (image resources and layers are skipped), and the
// little-endian variant signed ".PSD". PsdEncoder writes one merged picture,
// big-endian, with no resources, no layers and no compression.
//
// Layout (integers in the signature's byte order):
//   header (26): signature; u16 version 1; 6 reserved; u16 channels;
//     u32 height; u32 width; u16 depth (bits per channel); u16 colour mode
//     (0 bitmap, 1 grey, 2 indexed, 3 RGB, 4 CMYK, 8 duotone, 9 Lab)
//   colour mode data: u32 length + bytes (indexed: 256 reds, greens, blues)
//   image resources:  u32 length + bytes
//   layer and mask:   u32 length + bytes
//   image data: u16 compression (0 raw, else PackBits: a u16 byte count per
//     channel row, then the packed rows); every channel's rows one after
//     another. Bitmap rows hold 8 pixels a byte, a set bit black. CMYK
//     samples are stored inverted (255 is no ink).
//
// Image made: bitmap mode at depth 1 -> 1 bit (white, black); grey, or one
// channel of indexed, duotone or Lab -> 8 bits (first channel only); three
// channels, RGB or CMYK -> 24 bits; anything else -> 32 bits, no pixels.
// 16-bit samples use their high byte.
#pragma once

#include "imaging/codec.h"

class PsdDecoder : public Decoder {
 public:
  bool Decode(const wchar_t* path, CImage* image) override;

 private:
  bool DecodeBody(const wchar_t* path, CImage* image);
};

class PsdEncoder : public Encoder {
 public:
  bool Encode(const wchar_t* path, CImage* image) override;
};
