// filters_bench: speed of the editing filters on one large 24-bit picture,
// timed in the process (the file decode is not counted). Prints one row per
// operation: best and median of several runs, in milliseconds. Also times two
// fills of a fresh picture's pixel memory (first touch, then again), which
// shows what the page-file mapping behind large pictures costs.
//
//   filters_bench PICTURE.BMP [runs]   (a missing file is made from a fixed
//                                       6000 x 4000 pattern and written there)
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "imaging/bitmap_pool.h"
#include "imaging/imaging.h"
#include "imaging/filter_geometry.h"
#include "imaging/filter_resize.h"
#include "imaging/filter_tone.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

CImage* MakePattern(int32_t w, int32_t h) {
  CImage* img = new CImage();
  if (!img->Create(w, h, 24, 0)) return img;
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* row = img->GetScanLine(y, true);
    for (int32_t x = 0; x < w; ++x) {
      row[3 * x] = uint8_t(x * 255 / (w - 1));
      row[3 * x + 1] = uint8_t(y * 255 / (h - 1));
      row[3 * x + 2] = uint8_t(((x / 7) ^ (y / 5)) & 0xFF);
    }
  }
  return img;
}

// Runs `make` (which builds a destination from the source) `runs` times and
// prints best and median, and the first run's time apart: it alone writes a
// destination of fresh memory, later ones get the released bitmap of the run
// before from the bitmap pool (the pool is emptied first).
void Row(const char* name, int runs, const std::function<bool(CImage*)>& make) {
  std::vector<double> times;
  BitmapPool().Empty();
  for (int i = 0; i < runs; ++i) {
    CImage* out = new CImage();
    auto s = Clock::now();
    bool ok = make(out);
    auto e = Clock::now();
    out->Release();
    if (!ok) {
      std::printf("%-22s FAILED\n", name);
      return;
    }
    times.push_back(Ms(s, e));
  }
  double first = times.front();
  std::sort(times.begin(), times.end());
  std::printf("%-22s best %8.1f ms   median %8.1f ms   first %8.1f ms\n", name, times.front(),
              times[times.size() / 2], first);
  std::fflush(stdout);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: filters_bench PICTURE.BMP [runs]\n");
    return 2;
  }
  const wchar_t* path = argv[1];
  int runs = argc > 2 ? _wtoi(argv[2]) : 5;
  if (runs < 1) runs = 1;

  CImage* source = new CImage();
  if (GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES) {
    source->Release();
    source = MakePattern(6000, 4000);
    if (source->IsEmpty() || !BmpEncoder().Encode(path, source)) {
      std::fprintf(stderr, "cannot make %ls\n", path);
      return 1;
    }
  } else if (!BmpDecoder().Decode(path, source) || source->bitsPerPixel != 24) {
    std::fprintf(stderr, "cannot decode %ls as a 24-bit BMP\n", path);
    return 1;
  }
  std::printf("picture %d x %d, %d-bit, %d runs\n", source->width, source->height, source->bitsPerPixel, runs);

  // Pixel memory: a fresh picture filled twice.
  {
    CImage* blank = new CImage();
    auto a = Clock::now();
    bool ok = blank->Create(source->width, source->height, 24, 0);
    auto b = Clock::now();
    if (ok) std::memset(blank->bits, 0x55, blank->GetImageSize());
    auto c = Clock::now();
    if (ok) std::memset(blank->bits, 0xAA, blank->GetImageSize());
    auto d = Clock::now();
    std::printf("pixel memory %u bytes: create %.1f ms, first fill %.1f ms, second fill %.1f ms\n",
                blank->GetImageSize(), Ms(a, b), Ms(b, c), Ms(c, d));
    blank->Release();
  }

  Row("resize 1920x1280", runs, [&](CImage* out) {
    FilterResize f;
    f.mode = FilterResize::kExactSize;
    f.width = 1920;
    f.height = 1280;
    return f.Apply(out, source);
  });
  Row("resize 160x120", runs, [&](CImage* out) {
    FilterResize f;
    f.mode = FilterResize::kExactSize;
    f.width = 160;
    f.height = 120;
    return f.Apply(out, source);
  });
  Row("rotate 90", runs, [&](CImage* out) {
    FilterRotate f;
    f.angle = 90.0;
    return f.Apply(out, source);
  });
  Row("rotate 7", runs, [&](CImage* out) {
    FilterRotate f;
    f.angle = 7.0;
    return f.Apply(out, source);
  });
  Row("brightness/contrast", runs, [&](CImage* out) {
    FilterBrightnessContrast f;
    f.brightness = 20;
    f.contrast = 20;
    return f.Apply(out, source);
  });
  Row("hue/saturation", runs, [&](CImage* out) {
    FilterHueSaturation f;
    f.hue[0] = 30;
    f.saturation[0] = 20;
    return f.Apply(out, source);
  });
  source->Release();
  return 0;
}
