// jpeg_bench: our JPEG codec on one large picture: full-size and 1/8-scale
// decodes (first into fresh memory, then repeated with the released bitmap
// reused) and quality-90 encodes (plain, and optimised first into fresh memory and
// repeated), best and median of several runs each,
// timed inside the process. jpeg-bench.sh runs it beside libjpeg-turbo's own
// djpeg and cjpeg on the same file.
//
//   jpeg_bench FILE.jpg [OUT.jpg]
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "imaging/bitmap_pool.h"
#include "imaging/imaging.h"

namespace {

constexpr int kRuns = 5;

// Times `run` kRuns times; `prepare` (untimed) runs before each.
void Time(const char* label, const std::function<bool()>& run, const std::function<void()>& prepare = nullptr) {
  std::vector<double> ms;
  for (int i = 0; i < kRuns; ++i) {
    if (prepare) prepare();
    auto start = std::chrono::steady_clock::now();
    if (!run()) {
      std::printf("%-28s FAILED\n", label);
      return;
    }
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(ms.begin(), ms.end());
  std::printf("%-34s best %8.1f ms   median %8.1f ms\n", label, ms.front(), ms[ms.size() / 2]);
  std::fflush(stdout);
}

bool Decode(const std::wstring& path, double scale, CImage** keep = nullptr) {
  JpegDecoder decoder;
  decoder.scale = scale;
  CImage* image = new CImage();
  bool ok = decoder.Load(path.c_str(), image) && image->complete;
  if (keep && ok) {
    *keep = image;
    return true;
  }
  image->Release();
  return ok;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    std::printf("usage: jpeg_bench FILE.jpg [OUT.jpg]\n");
    return 2;
  }
  std::wstring path = argv[1], out = argc > 2 ? argv[2] : path + L".q90.jpg";
  CImage* picture = nullptr;
  if (!Decode(path, 1.0, &picture)) {
    std::printf("cannot decode the input\n");
    return 1;
  }
  std::printf("picture %d x %d\n", picture->width, picture->height);
  // What the full-size decode pays besides the library: the picture's own
  // memory (a page-file mapping at this size), created and written once.
  Time("create + fill the bitmap, first", [&] {
    CImage* image = new CImage();
    bool ok = image->Create(picture->width, picture->height, 24, 0);
    for (int32_t y = 0; ok && y < image->height; ++y) std::memset(image->GetScanLine(y, true), y & 0xFF, image->stride);
    image->Release();
    return ok;
  }, [] { BitmapPool().Empty(); });
  // First: no released bitmap of this size is kept, the decode touches
  // fresh pages. Repeated: the previous picture's bitmap is handed on.
  auto noneKept = [] { BitmapPool().Empty(); };
  Time("decode full size, first", [&] { return Decode(path, 1.0); }, noneKept);
  Time("decode full size, repeated", [&] { return Decode(path, 1.0); });
  Time("decode at 1/8, first", [&] { return Decode(path, 0.1); }, noneKept);
  Time("decode at 1/8, repeated", [&] { return Decode(path, 0.1); });
  Time("encode quality 90", [&] {
    JpegEncoder encoder;
    encoder.quality = 90;
    encoder.optimize = 0;  // as cjpeg's default
    return encoder.Encode(out.c_str(), picture);
  });
  // Optimised coding keeps every block between its passes: first into fresh
  // memory, then in the memory the previous encode gave back to the pool.
  auto optimised = [&] {
    JpegEncoder encoder;
    encoder.quality = 90;
    return encoder.Encode(out.c_str(), picture);
  };
  Time("encode quality 90 optimised, first", optimised, noneKept);
  Time("encode quality 90 optimised, repeated", optimised);
  picture->Release();
  return 0;
}
