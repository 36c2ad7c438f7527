// ImageFormat: the id of a picture format, taken from a file name's extension
// (never from the content). Ids 1..44 are stored in the catalog, the settings
// and every CImage, so their values never change; 0 is "no format".
#pragma once

#include <cstdint>

using ImageFormat = int32_t;

// Every id by name (the table in image_format.cpp gives names and extensions).
enum : ImageFormat {
  kFormatNone = 0,
  kFormat3fr = 1,
  kFormatArw = 2,
  kFormatBmp = 3,
  kFormatCr2 = 4,
  kFormatCrw = 5,
  kFormatDcr = 6,
  kFormatDng = 7,
  kFormatEmf = 8,
  kFormatErf = 9,
  kFormatGif = 10,
  kFormatPng = 11,
  kFormatIco = 12,
  kFormatJbig = 13,
  kFormatJp2 = 14,
  kFormatJpeg = 15,
  kFormatMef = 16,
  kFormatMng = 17,
  kFormatMos = 18,
  kFormatMrw = 19,
  kFormatNef = 20,
  kFormatKdc = 21,
  kFormatOrf = 22,
  kFormatPcd = 23,
  kFormatPcx = 24,
  kFormatPef = 25,
  kFormatPsd = 26,
  kFormatPsp = 27,
  kFormatPbm = 28,
  kFormatPgm = 29,
  kFormatPpm = 30,
  kFormatPnm = 31,
  kFormatPam = 32,
  kFormatPm = 33,
  kFormatRaf = 34,
  kFormatRas = 35,
  kFormatRaw = 36,
  kFormatRw2 = 37,
  kFormatSrf = 38,
  kFormatSr2 = 39,
  kFormatTga = 40,
  kFormatTiff = 41,
  kFormatWbmp = 42,
  kFormatWmf = 43,
  kFormatX3f = 44,
  kFormatLast = 44,
};

// Which decoder reads a format and which encoder writes it (the table's
// codec columns); imaging/codec_factory.h makes them.
enum class DecoderKind : uint8_t {
  kNone, kRaw, kBmp, kMetafile, kGif, kPng, kIco, kJbig, kJp2, kJpeg, kMng, kPcd, kPcx, kPsd, kPsp, kRas, kTga,
  kTiff, kWbmp,
};
enum class EncoderKind : uint8_t { kNone, kBmp, kGif, kPng, kJp2, kJpeg, kPsd, kRas, kTiff, kWbmp };

// One row of the format table.
struct ImageFormatInfo {
  ImageFormat id;
  const wchar_t* name;            // upper case; empty for some RAW ids
  const wchar_t* extensions[4];   // lower case with the dot; the first is the default; null-padded
  bool raw;                       // a camera RAW format
  bool encodable;                 // can be saved back in place
  DecoderKind decoder;
  EncoderKind encoder;
};

// The whole table, ids 1..44 in order (for tests and for code that lists formats).
const ImageFormatInfo* GetImageFormatTable(int* count);

// The format of the path's last component by its extension (from the last
// dot), compared without regard to case; 0 when none matches.
ImageFormat GetImageFormatFromPath(const wchar_t* path);
// The display name; "" for ids without one and ids outside the table.
const wchar_t* GetImageFormatName(ImageFormat id);
// The default extension with its dot; null for ids outside 1..44.
const wchar_t* GetImageFormatExtension(ImageFormat id);
bool IsRawImageFormat(ImageFormat id);
bool IsEncodableFormat(ImageFormat id);
// The codec columns; kNone for ids outside the table.
DecoderKind GetImageDecoderKind(ImageFormat id);
EncoderKind GetImageEncoderKind(ImageFormat id);
// The output-format setting (1..11) of the convert and output dialogs as a
// format id; 0 for any other value.
ImageFormat ImageFormatFromOutputIndex(int index);
