// MPEG splitter rate (splitter_bench.h); mpeg-bench.sh runs it beside ffmpeg
// on the same transport and program streams.
//   mpeg_bench.exe RUNS FILE...
#include "mpeg_splitter.h"
#include "splitter_bench.h"

int wmain(int argc, wchar_t** argv) {
  return splitterbench::SplitterBenchMain(
      "mpeg splitter",
      [] {
        HRESULT hr = S_OK;
        return static_cast<IBaseFilter*>(new CMpegSourceFilter(nullptr, &hr));
      },
      argc, argv);
}
