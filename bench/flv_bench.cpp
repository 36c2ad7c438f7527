// FLV splitter rate (splitter_bench.h); flv-bench.sh runs it beside ffmpeg
// on the same file.
//   flv_bench.exe RUNS FILE...
#include "flv_splitter.h"
#include "splitter_bench.h"

int wmain(int argc, wchar_t** argv) {
  return splitterbench::SplitterBenchMain(
      "flv splitter",
      [] {
        HRESULT hr = S_OK;
        return static_cast<IBaseFilter*>(new CFLVSourceFilter(nullptr, &hr));
      },
      argc, argv);
}
