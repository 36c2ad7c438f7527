// skin_bar_frame_bench SKIN [ROUNDS]: a vertical scroll bar on a 1024 x 768
// child window without a frame of its own (as the items view has), shown
// and hidden through SetScrollInfo with the window repainted after each,
// and the frame alone repainted; the skinned bar (hooks installed, the
// program's default skin) beside the system's own bar on a window of the
// same class in the same process. Prints median and best of ROUNDS
// (default 300) for each.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "bench_clock.h"
#include "bench_skin_host.h"
#include "ui/skin/scroll_bar.h"
#include "ui/skin/scroll_hooks.h"

namespace {

void Pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

LRESULT CALLBACK ViewProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_PAINT) {
    PAINTSTRUCT ps;
    BeginPaint(w, &ps);
    EndPaint(w, &ps);
    return 0;
  }
  if (m == WM_ERASEBKGND) return 1;
  return DefWindowProcW(w, m, wp, lp);
}

struct Times {
  std::vector<double> show, hide, frame;
};

void Print(const char* name, std::vector<double> v) {
  std::sort(v.begin(), v.end());
  std::printf("  %-28s median %.3f ms, best %.3f ms\n", name, v[v.size() / 2], v.front());
}

Times Measure(HWND view, int rounds) {
  Times t;
  SCROLLINFO on = {sizeof(on), SIF_RANGE | SIF_PAGE | SIF_POS, 0, 9999, 700, 0, 0};
  SCROLLINFO off = {sizeof(off), SIF_RANGE | SIF_PAGE | SIF_POS, 0, 100, 700, 0, 0};
  for (int i = 0; i < rounds; i++) {
    double start = NowMs();
    SetScrollInfo(view, SB_VERT, &on, TRUE);
    InvalidateRect(view, nullptr, FALSE);
    UpdateWindow(view);
    double shown = NowMs();
    SetScrollInfo(view, SB_VERT, &off, TRUE);
    InvalidateRect(view, nullptr, FALSE);
    UpdateWindow(view);
    double hidden = NowMs();
    t.show.push_back(shown - start);
    t.hide.push_back(hidden - shown);
    Pump();
  }
  SetScrollInfo(view, SB_VERT, &on, TRUE);
  UpdateWindow(view);
  Pump();
  for (int i = 0; i < rounds; i++) {
    double start = NowMs();
    RedrawWindow(view, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_UPDATENOW | RDW_NOCHILDREN);
    t.frame.push_back(NowMs() - start);
  }
  return t;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: skin_bar_frame_bench SKIN [ROUNDS]\n");
    return 2;
  }
  int rounds = argc > 2 ? std::max(1, _wtoi(argv[2])) : 300;
  BenchSkinHost host;
  if (!host.Load(argv[1])) return 1;
  if (!InstallScrollBarHooks()) {
    std::fprintf(stderr, "cannot install the scroll-bar hooks\n");
    return 1;
  }
  WNDCLASSEXW wc = {sizeof(wc)};
  wc.lpfnWndProc = ViewProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"qmBarFrameBench";
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  RegisterClassExW(&wc);
  HWND frame = CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 1024, 768, nullptr,
                               nullptr, GetModuleHandleW(nullptr), nullptr);
  auto makeView = [&]() {
    return CreateWindowExW(0, L"qmBarFrameBench", nullptr, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
                           0, 0, 1024, 768, frame, nullptr, GetModuleHandleW(nullptr), nullptr);
  };
  HWND skinned = makeView();
  AttachSkinScrollBars(skinned);
  SetSkinScrollBarStyle(skinned, SB_BOTH, 2);
  SetSkinScrollBarMinThumbSize(skinned, SB_BOTH, 2);
  SetSkinScrollBarSize(skinned, SB_BOTH, 15, 15);
  HWND system = makeView();
  ShowWindow(skinned, SW_HIDE);
  ShowWindow(system, SW_HIDE);
  Pump();
  // One warm-up round each: the first paints of a process load what they use.
  ShowWindow(skinned, SW_SHOW);
  Measure(skinned, 1);
  Times ours = Measure(skinned, rounds);
  ShowWindow(skinned, SW_HIDE);
  ShowWindow(system, SW_SHOW);
  Measure(system, 1);
  Times peer = Measure(system, rounds);
  std::printf("scroll bar on a 1024 x 768 child, %d rounds: skinned, then the system's own\n", rounds);
  Print("skinned: shown and painted", ours.show);
  Print("system:  shown and painted", peer.show);
  Print("skinned: hidden and painted", ours.hide);
  Print("system:  hidden and painted", peer.hide);
  Print("skinned: frame repainted", ours.frame);
  Print("system:  frame repainted", peer.frame);
  DestroyWindow(frame);
  return 0;
}
