// Reader of the portable-anymap formats P1 to P6 (bitmap, greymap, pixmap;
// plain and raw) into one plane of int32 samples per component. Bitmaps give
// one component of maximum 1 with white 1 and black 0 (so they show as they
// look). Refuses bad headers, maxima outside 1..65535, pictures past the
// pixel limit and raw data shorter than the header promises.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct PnmPicture {
  uint32_t width = 0, height = 0;
  uint32_t maxValue = 0;
  std::vector<std::vector<int32_t>> planes;  // 1 or 3, width x height each, top row first
};

// True when the bytes start like an anymap this reader knows (P1..P6).
bool LooksLikePnm(const uint8_t* data, size_t size);
bool ReadPnm(const uint8_t* data, size_t size, PnmPicture* picture);
