// d2v_bench RUNS PROJECT: decodes every frame of a D2V project to YUY2 in
// order, RUNS times, and prints the best time. d2v-bench.sh runs it beside
// `ffmpeg -threads 1 -i X -pix_fmt yuyv422 -f null -` on the same files.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "d2v_decoder.h"

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return 2;
  const int runs = _wtoi(argv[1]);
  char path[MAX_PATH] = {};
  WideCharToMultiByte(CP_ACP, 0, argv[2], -1, path, MAX_PATH, nullptr, nullptr);
  double best = 1e30;
  uint32_t frames = 0;
  d2v::DecodeCounters work;
  for (int run = 0; run < runs; ++run) {
    LARGE_INTEGER f, t0, t1;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&t0);
    d2v::CD2VDecoder decoder;
    if (!decoder.Open(path, d2v::kOutputYuy2)) {
      std::fprintf(stderr, "cannot open %s\n", path);
      return 1;
    }
    const int pitch = 2 * decoder.ClipWidth();
    std::vector<uint8_t> frame(size_t(4) * decoder.ClipWidth() * decoder.ClipHeight());
    frames = decoder.FrameCount();
    for (uint32_t n = 0; n < frames; ++n) decoder.Decode(frame.data(), n, pitch);
    QueryPerformanceCounter(&t1);
    work = decoder.counters();
    best = std::min(best, double(t1.QuadPart - t0.QuadPart) / f.QuadPart);
  }
  std::printf("D2V source decoder: %u frames (%llu pictures decoded, %llu seeks), best of %d %.3f s\n", frames,
              static_cast<unsigned long long>(work.pictures), static_cast<unsigned long long>(work.seeks), runs, best);
  return 0;
}
