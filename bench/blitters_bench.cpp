// Pixel blitters on 1920x1080 frames: 4:2:0 to RGB32, 4:2:0 to YUY2 and the
// blend deinterlacer on their portable and vector kernels, and the
// accelerated block copy beside memcpy. Prints "NAME best MS median MS cpu
// MS" lines (milliseconds per frame: the best and median of RUNS runs over
// the 50 frames by the clock, and the user CPU time over all runs);
// blitters-bench.sh runs swscale on the same frames beside it.
//   blitters_bench.exe [RUNS] [FRAMES.yuv]   (50 raw 4:2:0 frames; without
//   the file, random pictures)
#include <windows.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "blitters.h"
#include "cpu_features.h"

namespace {

constexpr int kW = 1920, kH = 1080, kFrames = 50;

double Now() {
  LARGE_INTEGER f, t;
  QueryPerformanceFrequency(&f);
  QueryPerformanceCounter(&t);
  return double(t.QuadPart) * 1000.0 / double(f.QuadPart);
}

// This thread's user CPU time in milliseconds (100-ns ticks of the system's
// clock, so only a sum over many frames means anything).
double UserMs() {
  FILETIME created, exited, kernel, user;
  GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user);
  return double(uint64_t(user.dwHighDateTime) << 32 | user.dwLowDateTime) / 1e4;
}

void Measure(const char* name, int runs, uint32_t flags, const std::function<void(int)>& frame) {
  const uint32_t saved = CpuFeatureFlags;
  CpuFeatureFlags = flags;
  std::vector<double> times;
  const double user = UserMs();
  for (int r = 0; r < runs; ++r) {
    double start = Now();
    for (int i = 0; i < kFrames; ++i) frame(i);
    times.push_back((Now() - start) / kFrames);
  }
  const double cpu = (UserMs() - user) / (runs * kFrames);
  CpuFeatureFlags = saved;
  std::sort(times.begin(), times.end());
  printf("%-28s best %.3f median %.3f cpu %.3f\n", name, times.front(), times[times.size() / 2], cpu);
}

uint8_t* Aligned(size_t size) { return static_cast<uint8_t*>(_aligned_malloc(size, 64)); }

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
  const size_t lumaSize = size_t(kW) * kH, frameSize = lumaSize * 3 / 2;
  uint8_t* frames = Aligned(frameSize * kFrames);
  if (argc > 2) {
    FILE* f = fopen(argv[2], "rb");
    if (!f || fread(frames, frameSize, kFrames, f) != size_t(kFrames)) {
      fprintf(stderr, "cannot read %d frames of %dx%d from %s\n", kFrames, kW, kH, argv[2]);
      return 1;
    }
    fclose(f);
  } else {
    srand(1);
    for (size_t i = 0; i < frameSize * kFrames; ++i) frames[i] = uint8_t(16 + rand() % 220);
  }
  auto y = [&](int i) { return frames + frameSize * i; };
  auto u = [&](int i) { return y(i) + lumaSize; };
  auto v = [&](int i) { return y(i) + lumaSize * 5 / 4; };
  uint8_t* rgb = Aligned(kW * kH * 4);
  uint8_t* yuy2 = Aligned(kW * kH * 2);
  uint8_t* out = Aligned(kW * kH * 4);
  memset(rgb, 1, kW * kH * 4);
  const uint32_t all = CpuFeatureFlags;

  auto toRgb = [&](int i) { BlitI420ToRGB(kW, kH, rgb, kW * 4, 32, y(i), u(i), v(i), kW); };
  Measure("i420-rgb32 portable", runs, 0, toRgb);
  Measure("i420-rgb32 mmx", runs, CpuMmx, toRgb);
  Measure("i420-rgb32 sse", runs, all & ~uint32_t(CpuSse2), toRgb);
  Measure("i420-rgb32 sse2", runs, all, toRgb);
  auto toYuy2 = [&](int i) { BlitI420ToYUY2(kW, kH, yuy2, kW * 2, y(i), u(i), v(i), kW, false); };
  Measure("i420-yuy2 portable", runs, 0, toYuy2);
  Measure("i420-yuy2 mmx", runs, CpuMmx, toYuy2);
  Measure("i420-yuy2 sse2", runs, all, toYuy2);
  auto blend = [&](int i) { DeinterlaceByBlending(out, y(i), kW, kH, kW, kW); };
  Measure("blend portable", runs, 0, blend);
  Measure("blend mmx", runs, CpuMmx, blend);
  Measure("blend sse2", runs, all, blend);
  Measure("copy accelerated", runs, all, [&](int) { CopyMemoryAccelerated(out, rgb, kW * kH * 4); });
  Measure("copy memcpy", runs, all, [&](int) { memcpy(out, rgb, size_t(kW) * kH * 4); });
  return 0;
}
