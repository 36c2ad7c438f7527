// AVI splitter rate (splitter_bench.h); avi-bench.sh runs it beside ffmpeg
// on the same file.
//   avi_bench.exe RUNS FILE...
#include "avi_splitter.h"
#include "splitter_bench.h"

int wmain(int argc, wchar_t** argv) {
  return splitterbench::SplitterBenchMain(
      "avi splitter",
      [] {
        HRESULT hr = S_OK;
        return static_cast<IBaseFilter*>(new CAviSourceFilter(nullptr, &hr));
      },
      argc, argv);
}
