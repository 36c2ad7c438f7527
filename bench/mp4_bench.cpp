// MP4 splitter rates. "demux": each file through the system's file source
// and the MP4 splitter into sinks that keep nothing but a count, in a graph
// without a clock, from Run to EC_COMPLETE. "open": the time from
// connecting the splitter to its pins being made (the whole movie header
// and sample tables read). mp4-bench.sh runs it beside ffmpeg and ffprobe
// on the same files.
//   mp4_bench.exe demux|open RUNS FILE...
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <vector>

#include "atl/atl.h"
#include "graph_helpers.h"
#include "graph_util.h"
#include "mp4_splitter.h"
#include "record_sink.h"

namespace {

double Now() {
  LARGE_INTEGER frequency, at;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&at);
  return double(at.QuadPart) / double(frequency.QuadPart);
}

// Seconds of one pass, or < 0 when the graph did not build or complete.
double Pass(const wchar_t* path, bool demux, size_t& packets) {
  dshowtest::AggregatedGraph graph;
  CComPtr<IBaseFilter> reader;
  if (!graph.ok() || FAILED(CoCreateInstance(CLSID_AsyncReader, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                             reinterpret_cast<void**>(&reader))))
    return -1;
  CComQIPtr<IFileSourceFilter, &IID_IFileSourceFilter> source(reader);
  if (FAILED(source->Load(path, nullptr))) return -1;
  HRESULT hr = S_OK;
  CComPtr<IBaseFilter> splitter(new CMP4SplitterFilter(nullptr, &hr));
  graph.builder()->AddFilter(reader, L"File");
  graph.builder()->AddFilter(splitter, L"MP4");
  const double opened = Now();
  if (FAILED(graph.builder()->ConnectDirect(FindFirstPinByDirection(reader, PINDIR_OUTPUT),
                                            FindFirstPinByDirection(splitter, PINDIR_INPUT), nullptr)))
    return -1;
  if (!demux) return Now() - opened;

  std::vector<CComPtr<IBaseFilter>> sinks;
  CComPtr<IEnumPins> pins;
  splitter->EnumPins(&pins);
  std::vector<CComPtr<IPin>> outputs;
  for (CComPtr<IPin> pin; pins->Next(1, &pin, nullptr) == S_OK; pin.Release()) {
    PIN_DIRECTION direction;
    if (SUCCEEDED(pin->QueryDirection(&direction)) && direction == PINDIR_OUTPUT) outputs.push_back(pin);
  }
  std::vector<matroskatest::RecordSink*> records;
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
  if (argc < 4 || (wcscmp(argv[1], L"demux") != 0 && wcscmp(argv[1], L"open") != 0)) {
    fprintf(stderr, "usage: mp4_bench demux|open RUNS FILE...\n");
    return 2;
  }
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  const bool demux = wcscmp(argv[1], L"demux") == 0;
  const int runs = std::max(1, _wtoi(argv[2]));
  int status = 0;
  for (int i = 3; i < argc; ++i) {
    double best = -1;
    size_t packets = 0;
    std::vector<double> times;
    for (int r = 0; r < runs; ++r) {
      size_t n = 0;
      const double s = Pass(argv[i], demux, n);
      if (s < 0) {
        status = 1;
        break;
      }
      times.push_back(s);
      if (best < 0 || s < best) best = s, packets = n;
    }
    if (best < 0) {
      fwprintf(stderr, L"%ls: failed\n", argv[i]);
      continue;
    }
    std::sort(times.begin(), times.end());
    const double median = times[times.size() / 2];
    if (demux)
      printf("mp4 splitter: %zu packets, best of %d %.3f s, median %.3f s, %.0f packets/s\n", packets, runs, best,
             median, packets / best);
    else
      printf("mp4 splitter open: best of %d %.3f s, median %.3f s\n", runs, best, median);
  }
  CoUninitialize();
  return status;
}
