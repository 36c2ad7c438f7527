// Ogg splitter rate (splitter_bench.h); ogg-bench.sh runs it beside ffmpeg
// on the same file.
//   ogg_bench.exe RUNS FILE...
#include "ogg_splitter.h"
#include "splitter_bench.h"

int wmain(int argc, wchar_t** argv) {
  return splitterbench::SplitterBenchMain(
      "ogg splitter",
      [] {
        HRESULT hr = S_OK;
        return static_cast<IBaseFilter*>(new COggSourceFilter(nullptr, &hr));
      },
      argc, argv);
}
