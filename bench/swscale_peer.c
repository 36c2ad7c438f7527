/* The swscale peer of blitters_bench, built for the host by blitters-bench.sh:
 * libswscale converting 1920x1080 4:2:0 frames, one thread, same size, to
 * BGRA and to YUYV, timed in the process (no decoder, muxer or frame
 * allocation around it). Prints "NAME best MS median MS" per conversion,
 * milliseconds per frame over RUNS runs of FRAMES frames.
 * Only the runtime library is installed, not its headers: the few entry
 * points used are declared here, and pixel formats are looked up by name.
 *   swscale_peer FRAMES.yuv [RUNS] */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

struct SwsContext;
struct SwsContext* sws_getContext(int, int, int, int, int, int, int, void*, void*, const double*);
int sws_scale(struct SwsContext*, const uint8_t* const[], const int[], int, int, uint8_t* const[], const int[]);
void sws_freeContext(struct SwsContext*);
int av_get_pix_fmt(const char*);

enum { kW = 1920, kH = 1080, kFrames = 50, kBilinear = 2 };

static double NowMs(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static int Compare(const void* a, const void* b) {
  double x = *(const double*)a, y = *(const double*)b;
  return x < y ? -1 : x > y;
}

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: swscale_peer FRAMES.yuv [RUNS]\n");
    return 2;
  }
  const int runs = argc > 2 ? atoi(argv[2]) : 5;
  const size_t frameSize = (size_t)kW * kH * 3 / 2;
  uint8_t* frames = malloc(frameSize * kFrames);
  FILE* f = fopen(argv[1], "rb");
  if (!f || fread(frames, frameSize, kFrames, f) != kFrames) {
    fprintf(stderr, "swscale_peer: cannot read %d frames from %s\n", kFrames, argv[1]);
    return 1;
  }
  fclose(f);
  uint8_t* out = aligned_alloc(64, (size_t)kW * kH * 4);
  const char* names[] = {"bgra", "yuyv422"};
  for (int n = 0; n < 2; ++n) {
    const int bytes = n == 0 ? 4 : 2;
    struct SwsContext* sws = sws_getContext(kW, kH, av_get_pix_fmt("yuv420p"), kW, kH, av_get_pix_fmt(names[n]),
                                            kBilinear, NULL, NULL, NULL);
    if (!sws) {
      fprintf(stderr, "swscale_peer: no context for %s\n", names[n]);
      return 1;
    }
    double* times = malloc(sizeof(double) * runs);
    for (int r = 0; r < runs; ++r) {
      const double start = NowMs();
      for (int i = 0; i < kFrames; ++i) {
        const uint8_t* y = frames + frameSize * i;
        const uint8_t* src[3] = {y, y + kW * kH, y + kW * kH * 5 / 4};
        const int srcStride[3] = {kW, kW / 2, kW / 2};
        uint8_t* dst[1] = {out};
        const int dstStride[1] = {kW * bytes};
        sws_scale(sws, src, srcStride, 0, kH, dst, dstStride);
      }
      times[r] = (NowMs() - start) / kFrames;
    }
    qsort(times, runs, sizeof(double), Compare);
    printf("swscale yuv420p-%-12s best %.3f median %.3f\n", names[n], times[0], times[runs / 2]);
    free(times);
    sws_freeContext(sws);
  }
  return 0;
}
