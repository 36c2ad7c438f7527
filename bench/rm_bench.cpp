// RealMedia splitter rate: each file through the system's file source and the RealMedia
// splitter into sinks that keep nothing but a count, in a graph without a
// clock, from Run to EC_COMPLETE. rm-bench.sh runs it beside ffmpeg on the
// same file.
//   rm_bench.exe RUNS FILE...
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "atl/atl.h"
#include "rm_splitter.h"
#include "graph_helpers.h"
#include "graph_util.h"
#include "record_sink.h"

namespace {

double Now() {
  LARGE_INTEGER frequency, at;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&at);
  return double(at.QuadPart) / double(frequency.QuadPart);
}

// Seconds of one pass, or < 0 when the graph did not build or complete.
double Pass(const wchar_t* path, size_t& packets) {
  dshowtest::AggregatedGraph graph;
  HRESULT hr = S_OK;
  CComPtr<IBaseFilter> splitter(new CRealMediaSourceFilter(nullptr, &hr));
  CComQIPtr<IFileSourceFilter, &IID_IFileSourceFilter> source(splitter);
  if (!graph.ok() || !source || FAILED(source->Load(path, nullptr))) return -1;
  graph.builder()->AddFilter(splitter, L"RealMedia");
  std::vector<CComPtr<IBaseFilter>> sinks;
  std::vector<matroskatest::RecordSink*> records;
  CComPtr<IEnumPins> pins;
  splitter->EnumPins(&pins);
  std::vector<CComPtr<IPin>> outputs;
  for (CComPtr<IPin> pin; pins->Next(1, &pin, nullptr) == S_OK; pin.Release()) outputs.push_back(pin);
  for (auto& pin : outputs) {
    auto* sink = new matroskatest::RecordSink;
    sinks.emplace_back(sink);
    graph.builder()->AddFilter(sink, L"Sink");
    if (SUCCEEDED(graph.builder()->ConnectDirect(pin, sink->GetPin(0), nullptr))) records.push_back(sink);
  }
  CComQIPtr<IMediaFilter, &IID_IMediaFilter>(graph.builder())->SetSyncSource(nullptr);
  const double start = Now();
  HRESULT wait = S_OK;
  const long code = graph.RunToCompletion(600000, &wait);
  const double seconds = Now() - start;
  for (auto* r : records) packets += r->Samples().size();
  CComQIPtr<IMediaControl, &IID_IMediaControl>(graph.builder())->Stop();
  return code == EC_COMPLETE ? seconds : -1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: rm_bench RUNS FILE...\n");
    return 2;
  }
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  const int runs = std::max(1, _wtoi(argv[1]));
  int status = 0;
  for (int i = 2; i < argc; ++i) {
    double best = -1;
    size_t packets = 0;
    for (int r = 0; r < runs; ++r) {
      size_t n = 0;
      const double s = Pass(argv[i], n);
      if (s < 0) {
        status = 1;
        break;
      }
      if (best < 0 || s < best) best = s, packets = n;
    }
    if (best < 0) {
      fwprintf(stderr, L"%ls: failed\n", argv[i]);
      continue;
    }
    printf("RealMedia splitter: %zu packets, best of %d %.3f s, %.0f packets/s\n", packets, runs, best, packets / best);
  }
  CoUninitialize();
  return status;
}
