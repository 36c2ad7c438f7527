// ICO (format id 12): every image of an icon file becomes one frame of the
// CImage (the first is the picture itself). Each image is a packed DIB read by
// the BMP decoder's in-memory entry; for 4- and 8-bit images the transparency
// mask paints transparent pixels light grey.
//
// Layout (little-endian): u16 reserved 0; u16 type 1 (cursors, type 2, are
// refused); u16 count n; n directory entries of 16 bytes, of which u32 size @8
// and u32 offset @12 are read. Image data: 40-byte BITMAPINFOHEADER (height
// doubled), colour table, colour bitmap (bottom-up), 1-bit mask (bottom-up,
// set bit = transparent), rows padded to 4 bytes. An image that starts with
// the PNG signature is a whole PNG file (large icons) and keeps its alpha.
#pragma once

#include <cstdint>
#include <vector>

#include "imaging/bmp_codec.h"

class IcoDecoder : public BmpDecoder {
 public:
  bool Decode(const wchar_t* path, CImage* image) override;

 private:
  bool DecodeBody(const wchar_t* path, CImage* image);
  // One entry's data into `target` (the height field may be changed in place).
  bool DecodeEntry(std::vector<uint8_t>& data, CImage* target);
};
