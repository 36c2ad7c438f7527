// ImageFormat: the id of a picture format, taken from a file name's extension
// (never from the content). Ids 1..44 are stored in the catalog, the settings
// and every CImage, so their values never change; 0 is "no format".
#pragma once

#include <cstdint>

using ImageFormat = int32_t;

// Ids that code refers to by name; the full list is the table in image_format.cpp.
enum : ImageFormat {
  kFormatNone = 0,
  kFormatBmp = 3,
  kFormatEmf = 8,
  kFormatGif = 10,
  kFormatPng = 11,
  kFormatIco = 12,
  kFormatJbig = 13,
  kFormatJp2 = 14,
  kFormatJpeg = 15,
  kFormatMng = 17,
  kFormatPcd = 23,
  kFormatPcx = 24,
  kFormatPsd = 26,
  kFormatPsp = 27,
  kFormatRas = 35,
  kFormatTga = 40,
  kFormatTiff = 41,
  kFormatWbmp = 42,
  kFormatWmf = 43,
  kFormatLast = 44,
};

// One row of the format table.
struct ImageFormatInfo {
  ImageFormat id;
  const wchar_t* name;            // upper case; empty for some RAW ids
  const wchar_t* extensions[4];   // lower case with the dot; the first is the default; null-padded
  bool raw;                       // a camera RAW format
  bool encodable;                 // can be saved back in place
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
// The output-format setting (1..11) of the convert and output dialogs as a
// format id; 0 for any other value.
ImageFormat ImageFormatFromOutputIndex(int index);
