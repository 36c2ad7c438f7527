// Pixel blitters on 1920x1080 frames: 4:2:0 to RGB32, 4:2:0 to YUY2 and the
// blend deinterlacer on their portable and vector kernels, and the
// accelerated block copy beside memcpy. Prints "NAME best MS cpu MS" lines
// (milliseconds per frame: the best of N runs of FRAMES frames by the clock,
// and the user CPU time over all runs); blitters-bench.sh runs ffmpeg's
// swscale on the same frames beside it.
#include <windows.h>

#include <cstdio>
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

void Measure(const char* name, int runs, uint32_t flags, const std::function<void()>& frame) {
  const uint32_t saved = CpuFeatureFlags;
  CpuFeatureFlags = flags;
  double best = 1e30;
  const double user = UserMs();
  for (int r = 0; r < runs; ++r) {
    double start = Now();
    for (int i = 0; i < kFrames; ++i) frame();
    double ms = (Now() - start) / kFrames;
    if (ms < best) best = ms;
  }
  const double cpu = (UserMs() - user) / (runs * kFrames);
  CpuFeatureFlags = saved;
  printf("%-28s best %.3f cpu %.3f\n", name, best, cpu);
}

uint8_t* Aligned(size_t size) { return static_cast<uint8_t*>(_aligned_malloc(size, 64)); }

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? atoi(argv[1]) : 5;
  uint8_t* y = Aligned(kW * kH);
  uint8_t* u = Aligned(kW * kH / 4);
  uint8_t* v = Aligned(kW * kH / 4);
  uint8_t* rgb = Aligned(kW * kH * 4);
  uint8_t* yuy2 = Aligned(kW * kH * 2);
  uint8_t* out = Aligned(kW * kH * 4);
  srand(1);
  for (int i = 0; i < kW * kH; ++i) y[i] = uint8_t(16 + rand() % 220);
  for (int i = 0; i < kW * kH / 4; ++i) u[i] = uint8_t(16 + rand() % 225), v[i] = uint8_t(16 + rand() % 225);
  memset(rgb, 1, kW * kH * 4);
  const uint32_t all = CpuFeatureFlags;

  auto toRgb = [&] { BlitI420ToRGB(kW, kH, rgb, kW * 4, 32, y, u, v, kW); };
  Measure("i420-rgb32 portable", runs, 0, toRgb);
  Measure("i420-rgb32 mmx", runs, CpuMmx, toRgb);
  Measure("i420-rgb32 sse", runs, all & ~uint32_t(CpuSse2), toRgb);
  Measure("i420-rgb32 sse2", runs, all, toRgb);
  auto toYuy2 = [&] { BlitI420ToYUY2(kW, kH, yuy2, kW * 2, y, u, v, kW, false); };
  Measure("i420-yuy2 portable", runs, 0, toYuy2);
  Measure("i420-yuy2 mmx", runs, CpuMmx, toYuy2);
  Measure("i420-yuy2 sse2", runs, all, toYuy2);
  auto blend = [&] { DeinterlaceByBlending(out, y, kW, kH, kW, kW); };
  Measure("blend portable", runs, 0, blend);
  Measure("blend mmx", runs, CpuMmx, blend);
  Measure("blend sse2", runs, all, blend);
  Measure("copy accelerated", runs, all, [&] { CopyMemoryAccelerated(out, rgb, kW * kH * 4); });
  Measure("copy memcpy", runs, all, [&] { memcpy(out, rgb, size_t(kW) * kH * 4); });
  return 0;
}
