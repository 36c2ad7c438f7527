/*
 * Decodes a PNG with libpng's simplified API, reading the header first so that the size can be
 * checked before the pixel buffer is allocated.
 */
#include "app/skin_image_decoder.h"

#include <png.h>

#include <cstdint>
#include <cstdio>

namespace {
// The largest sheet accepted: far above any skin, far below memory limits.
constexpr uint64_t kMaxSheetBytes = 64ull << 20;
}  // namespace

bool DecodeSkinSheet(const std::wstring& path, SkinPixels* pixels) {
  FILE* file = _wfopen(path.c_str(), L"rb");
  if (!file) return false;
  png_image image = {};
  image.version = PNG_IMAGE_VERSION;
  bool ok = false;
  if (png_image_begin_read_from_stdio(&image, file)) {
    image.format = PNG_FORMAT_BGRA;
    // Widened to 64 bits before multiplying, so large dimensions cannot wrap past the limit; 4096
    // x 4096 x 4 is exactly 64 MiB and still passes.
    uint64_t bytes = uint64_t(image.width) * image.height * 4;
    if (image.width > 0 && image.height > 0 && bytes <= kMaxSheetBytes) {
      pixels->width = int(image.width);
      pixels->height = int(image.height);
      pixels->bgra.resize(size_t(bytes));
      // A row stride of 0 means tightly packed rows, top row first.
      ok = png_image_finish_read(&image, nullptr, pixels->bgra.data(), 0, nullptr) != 0;
    }
  }
  png_image_free(&image);
  std::fclose(file);
  return ok;
}
