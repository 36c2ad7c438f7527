// Reader of the portable-anymap formats P1 to P6 (bitmap, greymap, pixmap;
// plain and raw) and P7 (arbitrary map: a WIDTH/HEIGHT/DEPTH/MAXVAL/TUPLTYPE
// header ended by ENDHDR, then raw tuples of DEPTH samples) into one plane of
// int32 samples per component. Bitmaps give one component of maximum 1 with
// white 1 and black 0 (so they show as they look; P7's BLACKANDWHITE already
// stores 1 for white). Refuses bad headers, maxima outside 1..65535, P7 depths
// outside 1..4, pictures past the pixel limit and raw data shorter than the
// header promises.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct PnmPicture {
  uint32_t width = 0, height = 0;
  uint32_t maxValue = 0;
  std::vector<std::vector<int32_t>> planes;  // 1 to 4, width x height each, top row first
};

// True when the bytes start like an anymap this reader knows (P1..P7).
bool LooksLikePnm(const uint8_t* data, size_t size);
bool ReadPnm(const uint8_t* data, size_t size, PnmPicture* picture);
