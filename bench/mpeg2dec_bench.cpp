// MPEG-2 decoding speed: an elementary stream through the decoding core
// (every picture decoded, none copied out), best and median of RUNS, with
// the routine set the processor offers and with the portable set. mpeg2dec-bench.sh
// runs it beside `ffmpeg -threads 1 -i X -f null -` on the same streams.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "cpu_features.h"
#include "mpeg2_dec.h"

namespace {

// Seconds to decode the stream once; pictures counts the pictures shown.
double DecodeOnce(const std::vector<uint8_t>& data, int& pictures) {
  const auto begin = std::chrono::steady_clock::now();
  mpeg2::CMpeg2Dec dec;
  pictures = 0;
  size_t pos = 0;
  for (;;) {
    const mpeg2::State st = dec.Parse();
    if (st == mpeg2::kBuffer) {
      if (pos >= data.size()) break;
      const size_t n = std::min<size_t>(65536, data.size() - pos);
      dec.SetBuffer(data.data() + pos, data.data() + pos + n);
      pos += n;
    } else if ((st == mpeg2::kSlice || st == mpeg2::kEnd) && dec.Info().displayFbuf) {
      ++pictures;
    }
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "mpeg2dec_bench RUNS FILE.m2v\n");
    return 2;
  }
  const int runs = std::max(1, _wtoi(argv[1]));
  std::ifstream in(argv[2], std::ios::binary);
  std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), {});
  if (data.empty()) return 1;
  data.insert(data.end(), {0, 0, 1, 0xB7});
  const uint32_t all = CpuFeatureFlags;
  for (const uint32_t flags : {all, 0u}) {
    CpuFeatureFlags = flags;
    std::vector<double> times;
    int pictures = 0;
    for (int r = 0; r < runs; ++r) times.push_back(DecodeOnce(data, pictures));
    std::sort(times.begin(), times.end());
    const double best = times.front(), median = times[times.size() / 2];
    std::printf("ours (%s): %d pictures, best of %d %.3f s, median %.3f s, %.1f pictures/s\n",
                flags & CpuSse2 ? "sse2" : "portable", pictures, runs, best, median, pictures / best);
  }
  CpuFeatureFlags = all;
  return 0;
}
