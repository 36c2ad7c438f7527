// Subtitle rendering rate: every entry of an ASS script rendered at its
// middle into a cleared 1920 x 1080 32-bit surface through the provider's
// RenderSubPicture, best of RUNS, in subpictures per second.
// subtitle-render-bench.sh runs it beside ImageMagick drawing the same lines.
//   subtitle_render_bench.exe RUNS SCRIPT FONTFILE
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "rendered_document.h"

namespace {

double Seconds(LARGE_INTEGER a, LARGE_INTEGER b) {
  LARGE_INTEGER f;
  QueryPerformanceFrequency(&f);
  return double(b.QuadPart - a.QuadPart) / double(f.QuadPart);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: subtitle_render_bench RUNS SCRIPT FONTFILE\n");
    return 2;
  }
  const int runs = std::max(_wtoi(argv[1]), 1);
  if (AddFontResourceExW(argv[3], FR_PRIVATE, nullptr) <= 0) {
    fwprintf(stderr, L"%ls: font not added\n", argv[3]);
    return 1;
  }
  const int width = 1920, height = 1080;
  std::vector<uint32_t> pixels(size_t(width) * height);
  SubPicSurfaceDesc desc;
  desc.width = width;
  desc.height = height;
  desc.bitsPerPixel = 32;
  desc.pitch = width * 4;
  desc.bits = reinterpret_cast<BYTE*>(pixels.data());
  desc.videoRect = RECT{0, 0, width, height};

  double best = -1;
  int drawn = 0, entries = 0;
  for (int r = 0; r < runs; ++r) {
    CCritSec lock;
    auto* doc = new CRenderedTextSubtitle(&lock);
    doc->NonDelegatingAddRef();
    if (!doc->Open(argv[2], DEFAULT_CHARSET)) {
      fwprintf(stderr, L"%ls: not opened\n", argv[2]);
      return 1;
    }
    entries = doc->GetEntryCount();
    drawn = 0;
    LARGE_INTEGER a, b;
    QueryPerformanceCounter(&a);
    std::fill(pixels.begin(), pixels.end(), 0xFF000000u);
    RECT dirty{0, 0, 0, 0};
    for (int i = 0; i < entries; ++i) {
      // As the queue does: clear what was drawn last time, then ask for the
      // moment.
      for (LONG y = dirty.top; y < dirty.bottom; ++y)
        std::fill(pixels.begin() + y * width + dirty.left, pixels.begin() + y * width + dirty.right, 0xFF000000u);
      const int64_t middle = (int64_t(doc->EntryStartMs(i, 25)) + doc->EntryEndMs(i, 25)) / 2;
      RECT bounds{0, 0, 0, 0};
      if (doc->RenderSubPicture(desc, middle * 10000, 25.0, bounds) == S_OK) ++drawn;
      dirty = bounds;
    }
    QueryPerformanceCounter(&b);
    doc->NonDelegatingRelease();
    const double s = Seconds(a, b);
    if (best < 0 || s < best) best = s;
  }
  printf("ours: %d entries, %d subpictures drawn, best of %d %.3f s, %.1f subpictures/s\n", entries, drawn, runs, best,
         entries / best);
  return drawn == entries ? 0 : 1;
}
