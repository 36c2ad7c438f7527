// A source splitter's demultiplexing rate: the file opened by the splitter
// itself, every output pin into a sink that keeps nothing but counts of
// samples and bytes, in a
// graph without a clock, from Run to EC_COMPLETE and the Stop after it. A bench program names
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
#include "count_sink.h"

namespace splitterbench {


inline double Now() {
  LARGE_INTEGER frequency, at;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&at);
  return double(at.QuadPart) / double(frequency.QuadPart);
}

// The graph's completion or abort code, 0 after the time-out. Waits on the
// event queue's handle rather than polling, so the figure carries no polling
// interval.
inline long WaitForEnd(IMediaEvent* events, DWORD timeoutMs) {
  HANDLE ready = nullptr;
  if (FAILED(events->GetEventHandle(reinterpret_cast<OAEVENT*>(&ready)))) return 0;
  const DWORD began = GetTickCount();
  for (;;) {
    long code;
    LONG_PTR p1, p2;
    while (events->GetEvent(&code, &p1, &p2, 0) == S_OK) {
      events->FreeEventParams(code, p1, p2);
      if (code == EC_COMPLETE || code == EC_ERRORABORT || code == EC_USERABORT) return code;
    }
    const DWORD spent = GetTickCount() - began;
    if (spent >= timeoutMs) return 0;
    WaitForSingleObject(ready, timeoutMs - spent);
  }
}

// For an output pin, the decoder to put between it and its sink (made with
// no reference held), or null for none.
using DecoderFor = std::function<IBaseFilter*(IPin* output)>;

// The pin a sink takes: the output itself, or the output of a decoder
// connected to it; null when the decoder does not connect.
inline CComPtr<IPin> SinkSide(dshowtest::AggregatedGraph& graph, IPin* output, const DecoderFor& decoderFor,
                              std::vector<CComPtr<IBaseFilter>>& keep) {
  IBaseFilter* made = decoderFor ? decoderFor(output) : nullptr;
  if (!made) return output;
  CComPtr<IBaseFilter> decoder(made);
  keep.push_back(decoder);
  graph.builder()->AddFilter(decoder, L"Decoder");
  CComPtr<IPin> in, out;  // FindPin hands over a reference
  in.Attach(dshowtest::FindPin(decoder, PINDIR_INPUT));
  out.Attach(dshowtest::FindPin(decoder, PINDIR_OUTPUT));
  if (!in || !out || FAILED(graph.builder()->ConnectDirect(output, in, nullptr))) return nullptr;
  return out;
}

// Seconds of one pass, or < 0 when the graph did not build or complete.
inline double Pass(const std::function<IBaseFilter*()>& make, const DecoderFor& decoderFor, const wchar_t* path,
                   size_t& packets, uint64_t& bytes) {
  dshowtest::AggregatedGraph graph;
  CComPtr<IBaseFilter> splitter(make());
  CComQIPtr<IFileSourceFilter, &IID_IFileSourceFilter> source(splitter);
  if (!graph.ok() || !source || FAILED(source->Load(path, nullptr))) return -1;
  graph.builder()->AddFilter(splitter, L"Splitter");
  std::vector<CComPtr<IBaseFilter>> sinks;
  std::vector<CountSink*> counts;
  CComPtr<IEnumPins> pins;
  splitter->EnumPins(&pins);
  std::vector<CComPtr<IPin>> outputs;
  for (CComPtr<IPin> pin; pins->Next(1, &pin, nullptr) == S_OK; pin.Release()) outputs.push_back(pin);
  for (auto& pin : outputs) {
    CComPtr<IPin> from = SinkSide(graph, pin, decoderFor, sinks);
    if (!from) continue;
    auto* sink = new CountSink;
    sinks.emplace_back(sink);
    graph.builder()->AddFilter(sink, L"Sink");
    if (SUCCEEDED(graph.builder()->ConnectDirect(from, sink->GetPin(0), nullptr))) counts.push_back(sink);
  }
  CComQIPtr<IMediaFilter, &IID_IMediaFilter>(graph.builder())->SetSyncSource(nullptr);
  CComQIPtr<IMediaControl, &IID_IMediaControl> control(graph.builder());
  CComQIPtr<IMediaEvent, &IID_IMediaEvent> events(graph.builder());
  const double start = Now();
  const long code = SUCCEEDED(control->Run()) ? WaitForEnd(events, 600000) : 0;
  control->Stop();
  const double end = Now();
  const double seconds = end - start;
  if (GetEnvironmentVariableW(L"QM_BENCH_PASSES", nullptr, 0) > 0)
    fprintf(stderr, "pass from %.6f to %.6f\n", start, end);
  for (auto* c : counts) packets += c->Samples(), bytes += c->Bytes();
  return code == EC_COMPLETE ? seconds : -1;
}


// With decoderFor, each output goes through its decoder and the count is of
// the decoded samples.
inline int SplitterBenchMain(const char* name, const std::function<IBaseFilter*()>& make, int argc, wchar_t** argv,
                             const DecoderFor& decoderFor = {}) {
  if (argc < 3) {
    fprintf(stderr, "usage: %s RUNS FILE...\n", name);
    return 2;
  }
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  const int runs = std::max(1, _wtoi(argv[1]));
  // QM_BENCH_PASSES=1 prints every pass's time (the modes of a run show).
  const bool verbose = GetEnvironmentVariableW(L"QM_BENCH_PASSES", nullptr, 0) > 0;
  int status = 0;
  for (int i = 2; i < argc; ++i) {
    double best = -1;
    size_t packets = 0;
    uint64_t bytes = 0;
    std::vector<double> times;
    for (int r = 0; r < runs; ++r) {
      size_t n = 0;
      uint64_t b = 0;
      const double s = Pass(make, decoderFor, argv[i], n, b);
      if (s < 0) {
        status = 1;
        break;
      }
      times.push_back(s);
      if (verbose) fprintf(stderr, "pass %d: %.4f s\n", r + 1, s);
      if (best < 0 || s < best) best = s, packets = n, bytes = b;
    }
    if (best < 0) {
      fwprintf(stderr, L"%ls: failed\n", argv[i]);
      continue;
    }
    const char* unit = decoderFor ? "samples" : "packets";
    std::sort(times.begin(), times.end());
    printf("%s: %zu %s of %llu bytes, best of %d %.3f s, median %.3f s, %.0f %s/s\n", name, packets, unit,
           static_cast<unsigned long long>(bytes), runs, best, times[times.size() / 2], packets / best, unit);
  }
  CoUninitialize();
  return status;
}

}  // namespace splitterbench
