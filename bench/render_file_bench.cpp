// RenderFile through the player's graph builder beside Wine's own filter
// graph on the same files, in the same program. Each file is rendered RUNS
// times by each (a new graph every time, the two taking turns to go first);
// the time runs from making the graph to RenderFile's return, when the graph
// is ready to run, and leaves out releasing it; then again to the graph
// paused (a splitter that makes a first pass over the file when streaming
// starts has made it), stopping it unmeasured. Printed per file: best and
// median of each and their ratio, what each graph rendered (every chain from
// the source to a renderer, and every output pin left unconnected), and a
// timeline of one of our renders: each filter added, connected or removed,
// with the time spent in each connection and the gaps between them (making
// filters, enumerating registered ones, a source's first pass).
//   render_file_bench.exe RUNS FILE...
#include <control.h>
#include <strmif.h>
#include <uuids.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_clock.h"
#include "bounded_call.h"
#include "fg_manager_player.h"
#include "graph_helpers.h"
#include "media_helpers.h"

namespace {

struct Stats {
  double best, median;
};

Stats BestAndMedian(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  if (v.empty()) return {0, 0};
  return {v.front(), v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2};
}

std::wstring Load() {
  char text[64] = {};
  if (FILE* f = _wfopen(L"Z:\\proc\\loadavg", L"rb")) {
    size_t n = fread(text, 1, sizeof(text) - 1, f);
    fclose(f);
    text[n] = 0;
  }
  std::string s(text);
  // The first three fields: the 1, 5 and 15 minute averages.
  size_t cut = 0;
  for (int i = 0; i < 3 && cut != std::string::npos; i++) cut = s.find(' ', cut + 1);
  s = s.substr(0, cut);
  return std::wstring(s.begin(), s.end());
}

std::wstring FilterName(IBaseFilter* filter) {
  FILTER_INFO info = {};
  if (!filter || FAILED(filter->QueryFilterInfo(&info))) return L"?";
  if (info.pGraph) info.pGraph->Release();
  std::wstring name = info.achName;
  // Sources are named by their file: keep the file's name only.
  size_t slash = name.find_last_of(L"\\/");
  return slash == std::wstring::npos ? name : name.substr(slash + 1);
}

std::wstring PinName(IPin* pin) {
  PIN_INFO info = {};
  if (!pin || FAILED(pin->QueryPinInfo(&info))) return L"?";
  if (info.pFilter) info.pFilter->Release();
  return info.achName;
}

// A media type as "Video/MJPG": known majors by name, FOURCC subtypes by their code.
std::wstring TypeName(const AM_MEDIA_TYPE& mt) {
  std::wstring major = mt.majortype == MEDIATYPE_Video    ? L"Video"
                       : mt.majortype == MEDIATYPE_Audio  ? L"Audio"
                       : mt.majortype == MEDIATYPE_Stream ? L"Stream"
                       : mt.majortype == MEDIATYPE_Text   ? L"Text"
                                                          : std::wstring(GuidToString(mt.majortype).GetString());
  const GUID& s = mt.subtype;
  const GUID fourccBase = {0, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
  std::wstring sub;
  if (s.Data2 == fourccBase.Data2 && s.Data3 == fourccBase.Data3 && !memcmp(s.Data4, fourccBase.Data4, 8)) {
    if (s.Data1 < 0x10000) {
      wchar_t tag[16];
      swprintf(tag, 16, L"tag 0x%04lX", static_cast<unsigned long>(s.Data1));
      sub = tag;
    } else {
      for (int i = 0; i < 4; i++) {
        wchar_t c = wchar_t((s.Data1 >> (8 * i)) & 0xFF);
        sub += (c >= 32 && c < 127) ? c : L'.';
      }
    }
  } else {
    sub = GuidToString(s).GetString();
  }
  return major + L"/" + sub;
}

std::vector<CComPtr<IPin>> Pins(IBaseFilter* filter, PIN_DIRECTION dir) {
  std::vector<CComPtr<IPin>> out;
  CComPtr<IEnumPins> pins;
  if (FAILED(filter->EnumPins(&pins)) || !pins) return out;
  for (CComPtr<IPin> pin; pins->Next(1, &pin, nullptr) == S_OK; pin.Release()) {
    PIN_DIRECTION d;
    if (SUCCEEDED(pin->QueryDirection(&d)) && d == dir) out.push_back(pin);
  }
  return out;
}

std::wstring FirstTypeOf(IPin* pin) {
  AM_MEDIA_TYPE mt = {};
  if (SUCCEEDED(pin->ConnectionMediaType(&mt))) {
    std::wstring name = TypeName(mt);
    FreeMediaType(mt);
    return name;
  }
  CComPtr<IEnumMediaTypes> types;
  AM_MEDIA_TYPE* first = nullptr;
  if (FAILED(pin->EnumMediaTypes(&types)) || !types || types->Next(1, &first, nullptr) != S_OK || !first)
    return L"no type";
  std::wstring name = TypeName(*first);
  DeleteMediaType(first);
  return name;
}

// What a graph rendered: for each filter with no output pins but a
// connected input (a renderer), its chain up to the source, "A > B > C",
// with the type on the renderer's input; then every output pin nobody took
// ("LEFT"; hidden pins apart).
std::vector<std::wstring> DescribeGraph(IGraphBuilder* graph) {
  std::vector<std::wstring> lines;
  CComPtr<IEnumFilters> all;
  if (FAILED(graph->EnumFilters(&all)) || !all) return lines;
  std::vector<CComPtr<IBaseFilter>> filters;
  for (CComPtr<IBaseFilter> f; all->Next(1, &f, nullptr) == S_OK; f.Release()) filters.push_back(f);
  for (IBaseFilter* f : filters) {
    std::vector<CComPtr<IPin>> outs = Pins(f, PINDIR_OUTPUT);
    if (!outs.empty()) continue;
    for (IPin* in : Pins(f, PINDIR_INPUT)) {
      CComPtr<IPin> from;
      if (FAILED(in->ConnectedTo(&from)) || !from) continue;
      std::wstring chain = FilterName(f) + L" (" + FirstTypeOf(in) + L")";
      for (CComPtr<IPin> up = from; up;) {
        IBaseFilter* owner = GetPinOwnerFilter(up);
        chain = FilterName(owner) + L" > " + chain;
        CComPtr<IPin> next;
        for (IPin* upIn : Pins(owner, PINDIR_INPUT))
          if (SUCCEEDED(upIn->ConnectedTo(&next)) && next) break;
        up = next;
      }
      lines.push_back(L"renders " + chain);
    }
  }
  for (IBaseFilter* f : filters)
    for (IPin* out : Pins(f, PINDIR_OUTPUT)) {
      CComPtr<IPin> to;
      if (SUCCEEDED(out->ConnectedTo(&to)) && to) continue;
      // A pin named with a leading "~" is not meant to be rendered.
      const std::wstring pin = PinName(out);
      lines.push_back((pin.rfind(L"~", 0) == 0 ? L"hidden, not rendered: " : L"LEFT ") + FilterName(f) + L"::" + pin +
                      L" (" + FirstTypeOf(out) + L")");
    }
  std::sort(lines.begin(), lines.end());
  return lines;
}

// The player's builder with a log of its graph operations: each override
// notes when it started and ended, on the bench's clock.
class TracedBuilder : public CFGManagerPlayer {
 public:
  struct Event {
    double start, end;
    std::wstring what;
    HRESULT hr;
  };
  TracedBuilder() : CFGManagerPlayer(L"CFGManagerPlayer", nullptr, 0xFFFFFFFF, 0xFFFFFFFE, nullptr) {}
  std::vector<Event> events;
  bool tracing = false;

  STDMETHODIMP AddFilter(IBaseFilter* filter, LPCWSTR name) override {
    double t = NowMs();
    HRESULT hr = CFGManagerPlayer::AddFilter(filter, name);
    Note(t, L"add " + FilterName(filter) + L" " + std::wstring(GuidToString(GetFilterClsid(filter)).GetString()), hr);
    return hr;
  }
  // Marks where the search for one output pin begins; its time includes everything below.
  STDMETHODIMP Connect(IPin* output, IPin* input) override {
    Note(NowMs(), L"render " + FilterName(GetPinOwnerFilter(output)) + L"::" + PinName(output), S_OK);
    return CFGManagerPlayer::Connect(output, input);
  }
  STDMETHODIMP RemoveFilter(IBaseFilter* filter) override {
    std::wstring name = FilterName(filter);
    double t = NowMs();
    HRESULT hr = CFGManagerPlayer::RemoveFilter(filter);
    Note(t, L"remove " + name, hr);
    return hr;
  }
  STDMETHODIMP ConnectDirect(IPin* output, IPin* input, const AM_MEDIA_TYPE* mt) override {
    double t = NowMs();
    HRESULT hr = CFGManagerPlayer::ConnectDirect(output, input, mt);
    Note(t,
         L"connect " + FilterName(GetPinOwnerFilter(output)) + L"::" + PinName(output) + L" (" + FirstTypeOf(output) +
             L") to " + FilterName(GetPinOwnerFilter(input)),
         hr);
    return hr;
  }

 private:
  void Note(double start, std::wstring what, HRESULT hr) {
    if (tracing) events.push_back({start, NowMs(), std::move(what), hr});
  }
};

// Pauses a rendered graph and waits until it is paused (every splitter has
// begun to deliver, so a first pass made when streaming starts is done);
// false when it did not pause within 10 s. The graph is stopped again
// within a bound: a parser of the machine's has been seen never to stop.
bool PauseAndStop(IGraphBuilder* graph) {
  CComQIPtr<IMediaControl> control(graph);
  if (!control || FAILED(control->Pause())) return false;
  OAFilterState state = State_Stopped;
  bool paused = false;
  for (double until = NowMs() + 10000; !paused && NowMs() < until;)
    paused = control->GetState(50, &state) == S_OK && state == State_Paused;
  CComPtr<IMediaControl> held = control;
  if (!RunWithin([held] { held->Stop(); }, 5000)) std::wprintf(L"  (a graph did not stop within 5 s)\n");
  return paused;
}

// One render by a new graph; the time to RenderFile's return and its
// result, and with `pausedMs` the time until the graph has paused too.
HRESULT RenderOnce(bool ours, const wchar_t* file, double& ms, std::vector<std::wstring>* graphText = nullptr,
                   double* pausedMs = nullptr) {
  double start = NowMs();
  IGraphBuilder* graph = nullptr;
  if (ours) {
    auto* player = new CFGManagerPlayer(L"CFGManagerPlayer", nullptr, 0xFFFFFFFF, 0xFFFFFFFE, nullptr);
    player->NonDelegatingQueryInterface(IID_IGraphBuilder, reinterpret_cast<void**>(&graph));
  } else {
    CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                     reinterpret_cast<void**>(&graph));
  }
  HRESULT hr = graph ? graph->RenderFile(file, nullptr) : E_FAIL;
  ms = NowMs() - start;
  if (pausedMs) *pausedMs = SUCCEEDED(hr) && PauseAndStop(graph) ? NowMs() - start : -1;
  if (graph && graphText) *graphText = DescribeGraph(graph);
  if (graph) graph->Release();
  return hr;
}

// One traced render by our builder: the timeline, with the gap before each
// operation (what the builder did between operations: making the filter,
// asking the mapper, a source's Load).
void PrintTimeline(const wchar_t* file) {
  double start = NowMs();
  auto* builder = new TracedBuilder();
  IGraphBuilder* graph = nullptr;
  builder->NonDelegatingQueryInterface(IID_IGraphBuilder, reinterpret_cast<void**>(&graph));
  double made = NowMs();
  builder->tracing = true;
  HRESULT hr = graph->RenderFile(file, nullptr);
  double end = NowMs();
  builder->tracing = false;
  std::wprintf(L"  timeline of one of ours (ms from the start; +gap before the step; the step's own time):\n");
  std::wprintf(L"    %7.1f  builder made (%.1f ms)\n", made - start, made - start);
  double last = made, inConnect = 0, failedConnect = 0;
  int connects = 0, failed = 0, adds = 0, removes = 0;
  for (const TracedBuilder::Event& e : builder->events) {
    std::wprintf(L"    %7.1f  +%6.1f  %6.1f  %ls -> 0x%08lX\n", e.start - start, e.start - last, e.end - e.start,
                 e.what.c_str(), static_cast<unsigned long>(e.hr));
    if (e.what.rfind(L"connect", 0) == 0) {
      connects++;
      inConnect += e.end - e.start;
      if (FAILED(e.hr)) {
        failed++;
        failedConnect += e.end - e.start;
      }
    }
    adds += e.what.rfind(L"add", 0) == 0;
    removes += e.what.rfind(L"remove", 0) == 0;
    last = std::max(last, e.end);
  }
  std::wprintf(L"    %7.1f  +%6.1f  RenderFile returned 0x%08lX\n", end - start, end - last,
               static_cast<unsigned long>(hr));
  std::wprintf(L"  in all: %.1f ms; %d filters added, %d removed; %d direct connections, %.1f ms, of which %d failed, "
               L"%.1f ms (nested connections counted in each)\n",
               end - start, adds, removes, connects, inConnect, failed, failedConnect);
  graph->Release();
}

// What the builder's candidate list for one output pin costs (its own
// descriptions merged with the mapper's), beside the bare mapper call below.
void TimeCandidates(int runs) {
  const GUID xvid = {0x44495658, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
  const std::pair<const wchar_t*, std::pair<GUID, GUID>> pins[] = {
      {L"Audio/PCM", {MEDIATYPE_Audio, MEDIASUBTYPE_PCM}}, {L"Video/XVID", {MEDIATYPE_Video, xvid}}};
  auto* builder = new CFGManagerPlayer(L"CFGManagerPlayer", nullptr, 0xFFFFFFFF, 0xFFFFFFFE, nullptr);
  builder->NonDelegatingAddRef();
  for (const auto& [name, pair] : pins) {
    std::vector<double> times;
    size_t count = 0;
    for (int r = 0; r < runs; r++) {
      double start = NowMs();
      CAtlArray<GUID> wanted;
      wanted.Add(pair.first);
      wanted.Add(pair.second);
      CFGFilterList candidates;
      builder->CollectTransformCandidates(wanted, false, candidates);
      count = candidates.Sorted().size();
      times.push_back(NowMs() - start);
    }
    Stats s = BestAndMedian(times);
    std::wprintf(L"the builder's candidates for %ls (%d): best %.2f ms, median %.2f ms of %d\n", name, int(count), s.best,
                 s.median, runs);
  }
  builder->NonDelegatingRelease();
}

// What choosing the sources for a file costs a new builder (reading the
// registry's source registrations) and the same builder again.
void TimeSourceCandidates(const wchar_t* file, int runs) {
  std::vector<double> first, again;
  for (int r = 0; r < runs; r++) {
    auto* builder = new CFGManagerPlayer(L"CFGManagerPlayer", nullptr, 0xFFFFFFFF, 0xFFFFFFFE, nullptr);
    builder->NonDelegatingAddRef();
    for (std::vector<double>* times : {&first, &again}) {
      double start = NowMs();
      CFGFilterList candidates;
      builder->CollectSourceCandidates(file, candidates);
      times->push_back(NowMs() - start);
    }
    builder->NonDelegatingRelease();
  }
  Stats a = BestAndMedian(first), b = BestAndMedian(again);
  std::wprintf(L"  choosing its sources: a new builder best %.2f ms, median %.2f ms; again best %.2f ms, median %.2f ms\n",
               a.best, a.median, b.best, b.median);
}

// What asking the filter mapper for the filters taking one stream type costs.
void TimeMapper(int runs) {
  CComPtr<IFilterMapper2> mapper;
  if (FAILED(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                              reinterpret_cast<void**>(&mapper))))
    return;
  std::vector<double> times, described;
  int found = 0;
  for (int r = 0; r < runs; r++) {
    double start = NowMs();
    GUID pcm[2] = {MEDIATYPE_Audio, MEDIASUBTYPE_PCM};
    CComPtr<IEnumMoniker> monikers;
    std::vector<CComPtr<IMoniker>> all;
    if (SUCCEEDED(mapper->EnumMatchingFilters(&monikers, 0, FALSE, MERIT_DO_NOT_USE + 1, TRUE, 1, pcm, nullptr,
                                              nullptr, FALSE, FALSE, 0, nullptr, nullptr, nullptr)) &&
        monikers)
      for (CComPtr<IMoniker> m; monikers->Next(1, &m, nullptr) == S_OK; m.Release()) all.push_back(m);
    times.push_back(NowMs() - start);
    found = int(all.size());
    // The builder's description of each (its name, class and registered types).
    start = NowMs();
    for (IMoniker* m : all) CFGFilterRegistry description(m, FILTER_MERIT_USABLE);
    described.push_back(NowMs() - start);
  }
  Stats s = BestAndMedian(times), d = BestAndMedian(described);
  std::wprintf(L"the mapper's filters for Audio/PCM (%d found): best %.2f ms, median %.2f ms of %d; describing them: "
               L"best %.2f ms, median %.2f ms\n",
               found, s.best, s.median, runs, d.best, d.median);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) {
    std::fwprintf(stderr, L"usage: render_file_bench RUNS FILE...\n");
    return 2;
  }
  const int runs = std::max(1, _wtoi(argv[1]));
  // A window before anything else loads the display driver early (as the program does).
  HWND window = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  std::wprintf(L"load %ls\n", Load().c_str());
  {
    // Making the builder, layer by layer: the bare builder (the inner graph
    // and the mapper), the player's table, the player's renderer merit.
    std::vector<double> base, custom, player, graph;
    for (int r = 0; r < runs; r++) {
      double start = NowMs();
      auto* b = new CFGManager(L"CFGManager", nullptr);
      b->NonDelegatingAddRef();
      base.push_back(NowMs() - start);
      b->NonDelegatingRelease();
      start = NowMs();
      auto* c = new CFGManagerCustom(L"CFGManagerCustom", nullptr, 0xFFFFFFFF, 0xFFFFFFFE);
      c->NonDelegatingAddRef();
      custom.push_back(NowMs() - start);
      c->NonDelegatingRelease();
      start = NowMs();
      auto* p = new CFGManagerPlayer(L"CFGManagerPlayer", nullptr, 0xFFFFFFFF, 0xFFFFFFFE, nullptr);
      p->NonDelegatingAddRef();
      player.push_back(NowMs() - start);
      p->NonDelegatingRelease();
      start = NowMs();
      CComPtr<IGraphBuilder> wine;
      wine.CoCreateInstance(CLSID_FilterGraph);
      graph.push_back(NowMs() - start);
    }
    const std::pair<const wchar_t*, std::vector<double>*> rows[] = {
        {L"CFGManager", &base}, {L"CFGManagerCustom", &custom}, {L"CFGManagerPlayer", &player},
        {L"Wine's FilterGraph", &graph}};
    for (const auto& [name, times] : rows) {
      Stats s = BestAndMedian(*times);
      std::wprintf(L"making %ls: best %.2f ms, median %.2f ms of %d\n", name, s.best, s.median, runs);
    }
  }
  TimeMapper(runs);
  TimeCandidates(runs);
  for (int i = 2; i < argc; i++) {
    const wchar_t* file = argv[i];
    // One of each first, so that neither pays for loading the libraries;
    // these also give what each graph rendered.
    double ignored;
    std::vector<std::wstring> ourGraph, wineGraph;
    HRESULT ourResult = RenderOnce(true, file, ignored, &ourGraph);
    HRESULT wineResult = RenderOnce(false, file, ignored, &wineGraph);
    std::vector<double> ours, wine, oursPaused, winePaused;
    int unpaused = 0;
    for (int r = 0; r < runs; r++) {
      double ms, paused;
      const bool oursFirst = r % 2 == 0;
      RenderOnce(oursFirst, file, ms);
      (oursFirst ? ours : wine).push_back(ms);
      RenderOnce(!oursFirst, file, ms);
      (oursFirst ? wine : ours).push_back(ms);
      for (bool which : {oursFirst, !oursFirst}) {
        RenderOnce(which, file, ms, nullptr, &paused);
        if (paused < 0) unpaused++;
        else (which ? oursPaused : winePaused).push_back(paused);
      }
    }
    Stats a = BestAndMedian(ours), b = BestAndMedian(wine);
    Stats ap = BestAndMedian(oursPaused), bp = BestAndMedian(winePaused);
    std::wstring shortName = file;
    shortName = shortName.substr(shortName.find_last_of(L"\\/") + 1);
    std::wprintf(L"== %ls (load %ls)\n", shortName.c_str(), Load().c_str());
    std::wprintf(L"  ours:   best %7.1f ms, median %7.1f ms (0x%08lX)\n", a.best, a.median,
                 static_cast<unsigned long>(ourResult));
    std::wprintf(L"  Wine's: best %7.1f ms, median %7.1f ms (0x%08lX)\n", b.best, b.median,
                 static_cast<unsigned long>(wineResult));
    std::wprintf(L"  ours / Wine's: best %.2fx, median %.2fx, of %d runs each\n", b.best > 0 ? a.best / b.best : 0.0,
                 b.median > 0 ? a.median / b.median : 0.0, runs);
    std::wprintf(L"  to paused: ours best %.1f ms, median %.1f ms; Wine's best %.1f ms, median %.1f ms; %.2fx, %.2fx "
                 L"(%d of %d pauses each, %d failed)\n",
                 ap.best, ap.median, bp.best, bp.median, bp.best > 0 ? ap.best / bp.best : 0.0,
                 bp.median > 0 ? ap.median / bp.median : 0.0, int(oursPaused.size()), int(winePaused.size()),
                 unpaused);
    std::wprintf(L"  our graph:\n");
    for (const std::wstring& line : ourGraph) std::wprintf(L"    %ls\n", line.c_str());
    std::wprintf(L"  Wine's graph:\n");
    for (const std::wstring& line : wineGraph) std::wprintf(L"    %ls\n", line.c_str());
    TimeSourceCandidates(file, runs);
    PrintTimeline(file);
    std::fflush(stdout);
  }
  CoUninitialize();
  DestroyWindow(window);
  return 0;
}
