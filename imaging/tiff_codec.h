// TIFF (format id 41) over libtiff. TiffDecoder reads every page: the first
// fills the image passed in, each further page a new CImage appended to its
// frame list (Decoder::lastPage stops early). Depth per page = bits per
// sample (16 counted as 8) x samples per pixel, made with CreateWithDepth:
//   1-bit pages and grey/palette pages of up to 8 bits go through scanlines
//   (2- and 4-bit samples spread one per byte, 16-bit grey keeps the high
//   byte; tiled pages put together from rows of tiles); contiguous 8-bit
//   RGB through scanlines with red and blue swapped; everything else
//   (16-bit RGB, CMYK, YCbCr, planes, alpha...) through the library's RGBA
//   reader into a 24- or 32-bit image.
// A page of which nothing could be read fails the decode (it would show
// blank as if decoded); one partly read keeps what was read.
// Fax pages (1-bit, horizontal resolution twice the vertical one, or 204 x 98
// dpi) are stretched to twice their height.
// TiffEncoder writes the image and each of its frames as one uncompressed
// page: 1-bit (photometric chosen by the palette so colours survive), 8-bit
// palette with a 16-bit colour map, 24-bit RGB, 32-bit RGB with 4 samples.
#pragma once

#include "imaging/codec.h"

class TiffDecoder : public Decoder {
 public:
  bool Decode(const wchar_t* path, CImage* image) override;

 private:
  bool DecodePages(const wchar_t* path, CImage* image);
};

class TiffEncoder : public Encoder {
 public:
  bool Encode(const wchar_t* path, CImage* image) override;
};
