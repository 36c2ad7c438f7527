// GIF (format id 10). GifDecoder reads versions 87a and 89a, animations
// included: the first frame composed onto the logical screen becomes the image
// itself, every later frame a full-screen 8-bit image of its own in
// CImage::frames, composed by the disposal rules, with its display time in
// CImage::frameDelay. GifEncoder writes one picture as a single-frame,
// non-interlaced GIF89a with a 256-entry global colour table.
//
// Layout (little-endian): "GIF87a"/"GIF89a"; screen u16 width, u16 height,
// packed (bit 7 global table, bits 0-2 n: 2^(n+1) entries), background index,
// aspect; global table (RGB triples); blocks: 0x21 extension (0xF9 graphic
// control: size 4, packed (bit 0 transparent, bits 2-4 disposal), u16 delay in
// 1/100 s, transparent index, terminator 0; 0xFF application: size 11, id,
// sub-blocks), 0x2C image (u16 left, top, width, height, packed (bit 7 local
// table, bit 6 interlaced, bits 0-2 n), local table, LZW minimum code size,
// data sub-blocks), 0x3B trailer. A sub-block is a length byte L (1..255)
// and L bytes; length 0 ends a sequence.
#pragma once

#include "imaging/codec.h"

class GifDecoder : public Decoder {
 public:
  bool Decode(const wchar_t* path, CImage* image) override;
};

class GifEncoder : public Encoder {
 public:
  bool Encode(const wchar_t* path, CImage* image) override;
};
