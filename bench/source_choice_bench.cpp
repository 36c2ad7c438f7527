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

#include "fg_manager.h"

namespace {

double NowMs() {
  LARGE_INTEGER f, c;
  QueryPerformanceFrequency(&f);
  QueryPerformanceCounter(&c);
  return double(c.QuadPart) * 1000.0 / double(f.QuadPart);
}

// Own sources with check bytes and extensions, as a player's table has them.
struct OwnSource {
  const wchar_t* name;
  std::vector<const wchar_t*> checks;
  const wchar_t* extension;
};
const OwnSource kOwnSources[] = {
    {L"avi", {L"0,4,,52494646,8,4,,41564920"}, L".avi"},
    {L"mkv", {L"0,4,,1A45DFA3"}, L".mkv"},
    {L"mp4", {L"4,4,,66747970", L"4,4,,6d6f6f76"}, L".mp4"},
    {L"ts", {L"0,1,,47,188,1,,47,376,1,,47"}, L".ts"},
    {L"ogg", {L"0,4,,4F676753"}, L".ogg"},
    {L"flv", {L"0,4,,464C5601"}, L".flv"},
    {L"mp3", {L"0,3,,494433", L"0,2,FFE0,FFE0"}, L".mp3"},
};

class NamedSource : public CFGFilter {
 public:
  explicit NamedSource(const OwnSource& s) : CFGFilter(GUID_NULL, s.name, FILTER_MERIT_USABLE) {
    for (const wchar_t* c : s.checks) m_checkBytes.AddTail(c);
    m_extensions.AddTail(s.extension);
  }
  HRESULT CreateFilter(IBaseFilter**, CAtlList<CComPtr<IUnknown>>&) override { return E_NOTIMPL; }
};

class Builder : public CFGManager {
 public:
  Builder() : CFGManager(L"bench", nullptr) {
    for (const OwnSource& s : kOwnSources) m_source.push_back(std::make_unique<NamedSource>(s));
  }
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
