// Source choice on a folder of media files: the graph builder's candidate
// list for every file (own sources by check bytes and extension, the
// registry's "Media Type" check bytes and extension keys, the file reader),
// as RenderFile makes it first. Prints the median of several runs.
//   source_choice_bench.exe FOLDER [RUNS]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench_clock.h"
#include "fg_manager.h"
#include "player/graph/tests/own_sources.h"

namespace {

class Builder : public OwnSourcesBuilder {
 public:
  Builder() : OwnSourcesBuilder(L"bench") {}
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    std::fwprintf(stderr, L"usage: source_choice_bench FOLDER [RUNS]\n");
    return 2;
  }
  const int runs = argc > 2 ? std::max(1, _wtoi(argv[2])) : 5;
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  std::vector<std::wstring> files;
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((std::wstring(argv[1]) + L"\\*").c_str(), &data);
  if (find != INVALID_HANDLE_VALUE) {
    do
      if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) files.push_back(std::wstring(argv[1]) + L"\\" + data.cFileName);
    while (FindNextFileW(find, &data));
    FindClose(find);
  }
  auto* builder = new Builder;
  builder->NonDelegatingAddRef();
  std::vector<double> times;
  size_t ownFirst = 0;
  for (int run = 0; run < runs; run++) {
    ownFirst = 0;
    double start = NowMs();
    for (const std::wstring& f : files) {
      CFGFilterList list;
      if (builder->CollectSourceCandidates(f.c_str(), list) == S_OK && !list.Sorted().empty() &&
          list.Sorted().front()->GetClassId() == GUID_NULL)
        ownFirst++;
    }
    times.push_back(NowMs() - start);
  }
  builder->NonDelegatingRelease();
  std::sort(times.begin(), times.end());
  double median = times[times.size() / 2];
  std::wprintf(L"source candidates: %zu files (%zu with an own source first), median %.0f ms of %d runs, %.0f files/s\n",
               files.size(), ownFirst, median, runs, files.size() * 1000.0 / median);
  CoUninitialize();
  return files.empty() ? 1 : 0;
}
