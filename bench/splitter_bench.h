// A source splitter's demultiplexing rate: the file opened by the splitter
// itself, every output pin into a sink that keeps nothing but a count, in a
// graph without a clock, from Run to EC_COMPLETE. A bench program names
// its splitter (made with no reference held: the graph code takes the
// first) and calls SplitterBenchMain.
//   PROGRAM RUNS FILE...
#pragma once

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "atl/atl.h"
#include "graph_helpers.h"
#include "graph_util.h"
#include "record_sink.h"

namespace splitterbench {


inline double Now() {
  LARGE_INTEGER frequency, at;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&at);
  return double(at.QuadPart) / double(frequency.QuadPart);
}

// Seconds of one pass, or < 0 when the graph did not build or complete.
inline double Pass(const std::function<IBaseFilter*()>& make, const wchar_t* path, size_t& packets) {
  dshowtest::AggregatedGraph graph;
  CComPtr<IBaseFilter> splitter(make());
  CComQIPtr<IFileSourceFilter, &IID_IFileSourceFilter> source(splitter);
  if (!graph.ok() || !source || FAILED(source->Load(path, nullptr))) return -1;
  graph.builder()->AddFilter(splitter, L"Splitter");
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


inline int SplitterBenchMain(const char* name, const std::function<IBaseFilter*()>& make, int argc, wchar_t** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: %s RUNS FILE...\n", name);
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
      const double s = Pass(make, argv[i], n);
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
    printf("%s: %zu packets, best of %d %.3f s, %.0f packets/s\n", name, packets, runs, best, packets / best);
  }
  CoUninitialize();
  return status;
}

}  // namespace splitterbench
