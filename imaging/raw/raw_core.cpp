// The stages of one conversion that the decode entry strings together, and
// the working image's life.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "imaging/raw/raw_core.h"

// Turns loaded sensor data into a finished working image: allocate_pixels() comes before loading,
// then process(), then finish_geometry(). The stages share the pixels array and the size members,
// which later stages read and change. Cancellation is polled at the end of process() and after the
// rotation, and false tells the caller to stop.
RawCore::RawCore() = default;

RawCore::~RawCore() { free_pixels(); }

void RawCore::allocate_pixels() {
  free_pixels();
  uint64_t count = uint64_t(workHeight) * workWidth;
  // Caps the image at 2^28 pixels, 2 GiB at eight bytes each; the 64-bit product cannot wrap.
  if (count == 0 || count > (uint64_t(1) << 28)) fail_decode();
  pixels = static_cast<Pixel*>(calloc(size_t(count), sizeof(Pixel)));
  check_allocation(pixels, "allocate_pixels()");
  if (makerBlockLength) {
    if (int64_t(makerBlockLength) > fileLength) fail_decode();
    makerBlock.assign(makerBlockLength, 0);
  }
}

void RawCore::free_pixels() {
  free(pixels);
  pixels = nullptr;
  std::vector<uint8_t>().swap(makerBlock);
}

void RawCore::full_size(int32_t* width, int32_t* height) const {
  int32_t w = pictureWidth, h = pictureHeight;
  if (diagonalWidth) {
    // With diagonalWidth 1001 and pictureHeight 2000, d is 1000 and both sides come out as 1414.
    int d = diagonalWidth - 1;
    w = int32_t(d / sqrt(0.5));
    h = int32_t((pictureHeight - d) / sqrt(0.5));
  } else if (pixelRatio < 1) {
    h = int32_t(h / pixelRatio + 0.5);
  } else if (pixelRatio > 1) {
    w = int32_t(w * pixelRatio + 0.5);
  }
  if (orientation & 4) std::swap(w, h);
  *width = w;
  *height = h;
}

bool RawCore::process() {
  if (zeroIsDead) fill_zero_pixels();
  quality = diagonalWidth ? 2 : 3;
  unsigned m = channelBlack[3];
  // Moves the shared part of the four blacks into blackLevel: 130, 128, 129, 128 become 2, 0, 1, 0
  // and blackLevel gains 128.
  for (int c = 0; c < 3; ++c) m = std::min(m, channelBlack[c]);
  for (int c = 0; c < 4; ++c) channelBlack[c] -= m;
  blackLevel += m;
  if (layeredSensor)
    foveon_interpolate();
  else
    scale_colors();
  pre_interpolate();
  if (cfaPattern) {
    if (channelCount > 3)
      vng_interpolate();
    else if (quality == 2)
      ppg_demosaic();
    else
      ahd_interpolate();
  }
  return !cancelled();
}

bool RawCore::finish_geometry() {
  if (mergeGreens) {
    channelCount = 3;
    size_t count = size_t(pictureHeight) * pictureWidth;
    for (size_t i = 0; i < count; ++i) pixels[i][1] = uint16_t((pixels[i][1] + pixels[i][3]) >> 1);
  }
  fuji_rotate();
  if (cancelled()) return false;
  convert_to_rgb();
  stretch();
  build_output_curve();
  // Copied before the swap, so the work size keeps the unrotated layout.
  workHeight = pictureHeight;
  workWidth = pictureWidth;
  if (orientation & 4) std::swap(pictureHeight, pictureWidth);
  return true;
}
