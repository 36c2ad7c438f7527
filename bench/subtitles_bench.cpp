// Subtitle opening rate: each file given is opened into a subtitle document
// (every reader of the table tried in order until one reads it, segments
// rebuilt), best of RUNS. subtitles-bench.sh runs it beside
// `ffprobe -show_packets` on the same files.
//   subtitles_bench.exe RUNS FILE...
#include <windows.h>

#include <cstdio>
#include <cwchar>

#include "subtitle_document.h"

namespace {

double Seconds(LARGE_INTEGER a, LARGE_INTEGER b) {
  LARGE_INTEGER f;
  QueryPerformanceFrequency(&f);
  return double(b.QuadPart - a.QuadPart) / double(f.QuadPart);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: subtitles_bench RUNS FILE...\n");
    return 2;
  }
  int runs = _wtoi(argv[1]);
  if (runs < 1) runs = 1;
  for (int f = 2; f < argc; f++) {
    double best = -1;
    int entries = 0, segments = 0;
    for (int r = 0; r < runs; r++) {
      LARGE_INTEGER a, b;
      QueryPerformanceCounter(&a);
      CSimpleTextSubtitle doc;
      bool ok = doc.Open(argv[f], DEFAULT_CHARSET);
      QueryPerformanceCounter(&b);
      if (!ok) {
        fwprintf(stderr, L"%ls: not opened\n", argv[f]);
        return 1;
      }
      entries = doc.GetEntryCount();
      segments = doc.GetSegmentCount();
      double s = Seconds(a, b);
      if (best < 0 || s < best) best = s;
    }
    printf("ours: %d entries, %d segments, best of %d %.3f s, %.0f entries/s\n", entries, segments, runs, best,
           entries / best);
  }
  return 0;
}
