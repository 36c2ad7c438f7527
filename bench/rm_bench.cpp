// RealMedia splitter rate (splitter_bench.h); rm-bench.sh runs it beside
// ffmpeg on the same file.
//   rm_bench.exe RUNS FILE...
#include "rm_splitter.h"
#include "splitter_bench.h"

int wmain(int argc, wchar_t** argv) {
  return splitterbench::SplitterBenchMain(
      "RealMedia splitter",
      [] {
        HRESULT hr = S_OK;
        return static_cast<IBaseFilter*>(new CRealMediaSourceFilter(nullptr, &hr));
      },
      argc, argv);
}
