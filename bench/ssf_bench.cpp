// ssf parsing speed: each file given is parsed into a subtitle file (the
// tree, the predefined definitions, every subtitle's time and the segment
// list), best of RUNS, from the file and from memory. ssf-bench.sh runs it
// beside jq reading the same tree written as JSON.
//   ssf_bench.exe RUNS FILE...
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "ssf.h"

namespace {

double Seconds(LARGE_INTEGER a, LARGE_INTEGER b) {
  LARGE_INTEGER f;
  QueryPerformanceFrequency(&f);
  return double(b.QuadPart - a.QuadPart) / double(f.QuadPart);
}

template <class MakeStream>
double Best(int runs, size_t& segments, MakeStream make) {
  double best = -1;
  for (int r = 0; r < runs; r++) {
    LARGE_INTEGER a, b;
    QueryPerformanceCounter(&a);
    {
      ssf::SubtitleFile file;
      auto s = make();
      file.Parse(*s);
      segments = file.m_segments.Index();
    }
    QueryPerformanceCounter(&b);
    const double t = Seconds(a, b);
    if (best < 0 || t < best) best = t;
  }
  return best;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: ssf_bench RUNS FILE...\n");
    return 2;
  }
  int runs = _wtoi(argv[1]);
  if (runs < 1) runs = 1;
  for (int i = 2; i < argc; i++) {
    try {
      size_t segments = 0;
      const double fromFile =
          Best(runs, segments, [&] { return std::make_unique<ssf::FileInputStream>(argv[i]); });
      std::ifstream in(argv[i], std::ios::binary);
      const std::vector<uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
      const double fromMemory = Best(runs, segments, [&] {
        return std::make_unique<ssf::MemoryInputStream>(bytes.data(), int64_t(bytes.size()), false, false);
      });
      printf("ours: %zu bytes, %zu segments, best of %d: from the file %.3f s, from memory %.3f s\n", bytes.size(),
             segments, runs, fromFile, fromMemory);
    } catch (const ssf::Exception& e) {
      fprintf(stderr, "%ls\n", e.Message().c_str());
      return 1;
    }
  }
  return 0;
}
