// Matroska demultiplexing rate: each file given runs through the system's
// file source and the Matroska splitter into sinks that keep nothing but a
// count of samples and bytes (no record per sample, no look at the payload),
// in a graph without a clock (no pacing), from Run to EC_COMPLETE.
// matroska-bench.sh runs it beside `ffmpeg -c copy -f null` on the same
// files.
//   matroska_bench.exe RUNS FILE...
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <vector>

#include "atl/atl.h"
#include "graph_helpers.h"
#include "matroska_splitter.h"
#include "count_sink.h"

namespace {

using splitterbench::CountSink;

struct Result {
  double seconds = 0;
  size_t packets = 0;
  long long bytes = 0;
};

// One pass over the file; seconds < 0 when the graph could not be built or
// did not complete.
Result Demux(const wchar_t* path) {
  Result result;
  result.seconds = -1;
  CComPtr<IGraphBuilder> graph;
  CComPtr<IBaseFilter> reader;
  if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                              reinterpret_cast<void**>(&graph))) ||
      FAILED(CoCreateInstance(CLSID_AsyncReader, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                              reinterpret_cast<void**>(&reader))))
    return result;
  CComQIPtr<IFileSourceFilter, &IID_IFileSourceFilter> file(reader);
  if (FAILED(file->Load(path, nullptr))) {
    fprintf(stderr, "the file source cannot open the file\n");
    return result;
  }
  HRESULT hr = S_OK;
  CComPtr<IBaseFilter> splitter(new CMatroskaSplitterFilter(nullptr, &hr));
  graph->AddFilter(reader, L"File");
  graph->AddFilter(splitter, L"Matroska");
  if (FAILED(graph->ConnectDirect(FindFirstPinByDirection(reader, PINDIR_OUTPUT),
                                  FindFirstPinByDirection(splitter, PINDIR_INPUT), nullptr))) {
    fprintf(stderr, "the splitter does not take the file\n");
    return result;
  }
  std::vector<CComPtr<IPin>> outputs;
  {
    CComPtr<IEnumPins> pins;
    splitter->EnumPins(&pins);
    for (CComPtr<IPin> pin; pins->Next(1, &pin, nullptr) == S_OK; pin.Release()) {
      PIN_DIRECTION direction;
      if (SUCCEEDED(pin->QueryDirection(&direction)) && direction == PINDIR_OUTPUT) outputs.push_back(pin);
    }
  }
  std::vector<CountSink*> sinks;
  std::vector<CComPtr<IBaseFilter>> held;
  for (auto& pin : outputs) {
    auto* sink = new CountSink;
    held.emplace_back(sink);
    graph->AddFilter(sink, L"Sink");
    if (SUCCEEDED(graph->ConnectDirect(pin, sink->GetPin(0), nullptr))) sinks.push_back(sink);
  }
  CComQIPtr<IMediaFilter, &IID_IMediaFilter> timing(graph);
  timing->SetSyncSource(nullptr);
  CComQIPtr<IMediaControl, &IID_IMediaControl> control(graph);
  CComQIPtr<IMediaEvent, &IID_IMediaEvent> events(graph);
  LARGE_INTEGER frequency, start, end;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  control->Run();
  // Woken by the queue's event handle; the events are then taken without
  // waiting (Wine's GetEvent does not always wait out its time-out).
  OAEVENT handle = 0;
  events->GetEventHandle(&handle);
  long code = 0;
  while (code != EC_COMPLETE && code != EC_ERRORABORT && code != EC_USERABORT) {
    LONG_PTR p1, p2;
    if (events->GetEvent(&code, &p1, &p2, 0) == S_OK) {
      events->FreeEventParams(code, p1, p2);
      continue;
    }
    code = 0;
    if (WaitForSingleObject(reinterpret_cast<HANDLE>(handle), 600000) != WAIT_OBJECT_0) break;
  }
  QueryPerformanceCounter(&end);
  for (CountSink* sink : sinks) {
    result.bytes += (long long)sink->Bytes();
    result.packets += sink->Samples();
  }
  control->Stop();
  if (code != EC_COMPLETE) fprintf(stderr, "graph event %ld\n", code);
  if (code == EC_COMPLETE) result.seconds = double(end.QuadPart - start.QuadPart) / double(frequency.QuadPart);
  CComPtr<IEnumFilters> all;
  std::vector<CComPtr<IBaseFilter>> filters;
  graph->EnumFilters(&all);
  for (CComPtr<IBaseFilter> f; all->Next(1, &f, nullptr) == S_OK; f.Release()) filters.push_back(f);
  for (auto& f : filters) graph->RemoveFilter(f);
  return result;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: matroska_bench RUNS FILE...\n");
    return 2;
  }
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  const int runs = std::max(1, _wtoi(argv[1]));
  int status = 0;
  for (int i = 2; i < argc; ++i) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    const double megabytes = GetFileAttributesExW(argv[i], GetFileExInfoStandard, &data)
                                 ? double(ULONGLONG(data.nFileSizeHigh) << 32 | data.nFileSizeLow) / 1048576.0
                                 : 0;
    Result best;
    best.seconds = -1;
    std::vector<double> times;
    for (int r = 0; r < runs; ++r) {
      Result one = Demux(argv[i]);
      if (one.seconds < 0) {
        fwprintf(stderr, L"%ls: the graph did not complete\n", argv[i]);
        status = 1;
        break;
      }
      times.push_back(one.seconds);
      // QM_BENCH_PASSES=1 prints every pass's time (the modes of a run show).
      if (GetEnvironmentVariableW(L"QM_BENCH_PASSES", nullptr, 0) > 0) fprintf(stderr, "pass %d: %.4f s\n", r + 1, one.seconds);
      if (best.seconds < 0 || one.seconds < best.seconds) best = one;
    }
    if (best.seconds <= 0) continue;
    std::sort(times.begin(), times.end());
    printf("%ls: %.1f MiB, %zu packets (%.1f MiB of payload): best of %d %.3f s, median %.3f s, %.1f MiB/s, "
           "%.0f packets/s\n",
           argv[i], megabytes, best.packets, double(best.bytes) / 1048576.0, runs, best.seconds,
           times[times.size() / 2], megabytes / best.seconds, double(best.packets) / best.seconds);
  }
  CoUninitialize();
  return status;
}
