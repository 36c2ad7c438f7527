// Thumbnails: making them from decoded pictures, and the cache of them in the
// catalog's "Thumbnail" table (the cache itself is a set of CApplication
// methods, thumbnail_cache.cpp).
//
// Entry key: UTF-16LE "%s,%d" of the file's folder-index key and a size class,
// with its terminating 0; compared bytewise; at most 255 bytes (longer keys
// are never stored). Size classes: 0 the 300 x 300 standard size and anything
// else, 1 the first configured thumbnail size, 2 the second (and the
// default), 3 the browser's custom-size view.
//
// Record (little-endian):
//   0  8  last-write time of the source (FILETIME)
//   8  4  thumbnail width          12  4  thumbnail height
//  16  4  full width of the source 20  4  full height of the source
//  24  1  bits per pixel (1, 8, 24, 32)
//  25  1  alpha flag (1 when 32-bit pixels carry alpha)
//      1  fill-colour flag, only when bits per pixel != 32
//      4  fill colour (COLORREF), only when that flag is 1
//      4  palette entry count n, only for 1 and 8 bits
//    4 n  palette (blue, green, red, reserved), only for 1 and 8 bits
//   rest  the pixel rows (stride x height, top row first) as one zlib stream
// A lookup that needs only the sizes reads the first 24 bytes.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "imaging/image.h"

// The large standard thumbnail size (class 0).
constexpr int32_t kStandardThumbnailSize = 300;
// Longest stored key in bytes, terminator included.
constexpr uint32_t kMaxThumbnailKeyBytes = 255;

struct CThumbnailRequest {
  CImage* source = nullptr;
  int32_t width = 0;   // the box
  int32_t height = 0;
  COLORREF background = 0xFFFFFF;
  CImage* destination = nullptr;  // optional; not used for metafiles
};

// A thumbnail of the request's source fitted into the box (never enlarged),
// carrying the source's file time, file size, full size and fill colour; null
// when the source has no pixels or resizing fails.
CImage* MakeThumbnailImage(const CThumbnailRequest& request);
// Opens the picture through the image cache at the box size (so a JPEG is
// decoded at a reduced scale), makes the thumbnail and gives the picture back.
CImage* LoadScaledImage(const wchar_t* path, int32_t width, int32_t height, COLORREF background,
                        CImage* destination);
// Plays the source's metafile onto the background at width x height (24 bits).
CImage* RenderMetafileThumbnail(CImage* source, int32_t width, int32_t height, COLORREF background);
// The file's last-write time; false when it cannot be opened.
bool GetFileWriteTime(const wchar_t* path, FILETIME* time);
// The names of up to `count` files directly in `folder` that have a stored
// thumbnail of the box's size class, in the table's key order (from the last
// when `fromEnd`): what a name-sorted listing of the folder most likely shows
// first, known before the folder is listed. False when there are none.
bool ListStoredThumbnails(const wchar_t* folder, int32_t width, int32_t height, size_t count, bool fromEnd,
                          std::vector<std::wstring>* names);
