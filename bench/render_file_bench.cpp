// RenderFile through the player's graph builder beside Wine's own filter
// graph on the same files, in the same program: each file rendered RUNS
// times by each (a new graph every time), medians printed.
//   render_file_bench.exe RUNS FILE...
#include <strmif.h>
#include <uuids.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "bench_clock.h"
#include "fg_manager_player.h"

namespace {

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// One render by a new graph; the time and the result, and the part of the
// time spent making the graph.
HRESULT RenderOnce(bool ours, const wchar_t* file, double& ms, double* made = nullptr) {
  double start = NowMs();
  IGraphBuilder* graph = nullptr;
  if (ours) {
    auto* player = new CFGManagerPlayer(L"CFGManagerPlayer", nullptr, 0xFFFFFFFF, 0xFFFFFFFE, nullptr);
    player->NonDelegatingQueryInterface(IID_IGraphBuilder, reinterpret_cast<void**>(&graph));
    if (made) *made = NowMs() - start;
  } else {
    CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                     reinterpret_cast<void**>(&graph));
  }
  HRESULT hr = graph ? graph->RenderFile(file, nullptr) : E_FAIL;
  if (graph) graph->Release();
  ms = NowMs() - start;
  return hr;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) {
    std::fwprintf(stderr, L"usage: render_file_bench RUNS FILE...\n");
    return 2;
  }
  const int runs = std::max(1, _wtoi(argv[1]));
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  // What making a builder costs, layer by layer.
  {
    std::vector<double> base, custom;
    for (int r = 0; r < runs; r++) {
      double start = NowMs();
      auto* b = new CFGManager(L"CFGManager", nullptr);
      b->NonDelegatingAddRef();
      b->NonDelegatingRelease();
      double mid = NowMs();
      auto* c = new CFGManagerCustom(L"CFGManagerCustom", nullptr, 0xFFFFFFFF, 0xFFFFFFFE);
      c->NonDelegatingAddRef();
      c->NonDelegatingRelease();
      base.push_back(mid - start);
      custom.push_back(NowMs() - mid);
    }
    std::wprintf(L"making and releasing a builder: CFGManager %.1f ms, CFGManagerCustom %.1f ms, median of %d\n",
                 Median(base), Median(custom), runs);
  }
  for (int i = 2; i < argc; i++) {
    const wchar_t* file = argv[i];
    // One of each first, so that neither pays for loading the libraries.
    double ignored;
    HRESULT ourResult = RenderOnce(true, file, ignored), wineResult = RenderOnce(false, file, ignored);
    std::vector<double> ours, wine, made;
    for (int r = 0; r < runs; r++) {
      double ms, making = 0;
      RenderOnce(true, file, ms, &making);
      ours.push_back(ms);
      made.push_back(making);
      RenderOnce(false, file, ms);
      wine.push_back(ms);
    }
    double a = Median(ours), b = Median(wine);
    std::wprintf(
        L"%ls: ours %.1f ms (0x%08lx; making the builder %.1f ms), Wine's FilterGraph %.1f ms (0x%08lx), %.2fx, "
        L"median of %d\n",
        file, a, static_cast<unsigned long>(ourResult), Median(made), b, static_cast<unsigned long>(wineResult),
        b > 0 ? a / b : 0.0, runs);
  }
  CoUninitialize();
  return 0;
}
