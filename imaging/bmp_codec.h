// BMP (format id 3): BmpDecoder reads Windows bitmap files and packed DIBs
// held in memory (clipboard, scanners, video frame grabs, icon images);
// BmpEncoder writes uncompressed bitmaps.
//
// File header (14 bytes, files only): u16 magic "BM"; u32 file size; u16, u16
// reserved; u32 offset of the pixel data. Info header: u32 size selects the
// layout: 12 -> u16 width @4, u16 height @6, u16 bpp @10 (bottom-up, no
// compression, 3-byte colour entries); anything else -> i32 width @4, i32
// height @8 (negative: top-down rows), u16 bpp @14, u32 compression @16
// (0 none, 1 RLE8, 2 RLE4, 3 bit fields), u32 colours used @32; bit-field
// masks red, green, blue at header offsets 40, 44, 48. Rows are padded to 4 bytes.
#pragma once

#include "imaging/codec.h"

class ByteReader;

class BmpDecoder : public Decoder {
 public:
  bool Decode(const wchar_t* path, CImage* image) override;
  // Decodes the whole bitmap held by the stream from its first byte: the file
  // header when withFileHeader, else the info header. The image must be empty.
  virtual bool DecodeStream(nDB::Stream* stream, CImage* image, bool withFileHeader);

 private:
  bool DecodeStreamBody(nDB::Stream* stream, CImage* image, bool withFileHeader);
  // RLE8 / RLE4 from `at`; each pixel is one byte of the 8-bit image.
  void DecodeRle(const ByteReader& in, size_t at, CImage* image, bool rle4);
};

class BmpEncoder : public Encoder {
 public:
  bool Encode(const wchar_t* path, CImage* image) override;
};
