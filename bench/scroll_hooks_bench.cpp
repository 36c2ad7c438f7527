// The scroll-bar function hooks on windows they do not skin: 1,000,000
// GetScrollInfo/SetScrollInfo calls on a plain window through the hooked
// import slots, beside the same calls with the hooks not installed. With
// the hooks in, a skinned window also exists, so every call looks the
// window up. Target: at most 1.05 times the unhooked time.
//
// Run under Wine with a display, from the build folder:
//   wine64 bench/scroll_hooks_bench.exe
#include <windows.h>

#include <cstdio>

#include "ui/skin/scroll_bar.h"
#include "ui/skin/scroll_hooks.h"

namespace {

constexpr int kCalls = 1000000;

HWND MakeWindow(int x) {
  return CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_VISIBLE | WS_VSCROLL, x, 0, 200, 200, nullptr, nullptr,
                         GetModuleHandleW(nullptr), nullptr);
}

// Nanoseconds per call: half GetScrollInfo, half SetScrollInfo (no redraw).
double TimeCalls(HWND window) {
  SCROLLINFO set = {sizeof(set), SIF_ALL, 0, 999, 10, 0};
  SetScrollInfo(window, SB_VERT, &set, FALSE);
  LARGE_INTEGER frequency, start, end;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  long long sum = 0;
  for (int i = 0; i < kCalls / 2; i++) {
    SCROLLINFO si = {sizeof(si), SIF_POS};
    si.nPos = i % 990;
    SetScrollInfo(window, SB_VERT, &si, FALSE);
    SCROLLINFO get = {sizeof(get), SIF_ALL};
    GetScrollInfo(window, SB_VERT, &get);
    sum += get.nPos;
  }
  QueryPerformanceCounter(&end);
  if (sum < 0) std::printf("(impossible)\n");
  return double(end.QuadPart - start.QuadPart) * 1e9 / double(frequency.QuadPart) / kCalls;
}

}  // namespace

int wmain() {
  HWND plain = MakeWindow(0);
  TimeCalls(plain);  // warm-up
  double unhooked = TimeCalls(plain);
  if (!InstallScrollBarHooks()) {
    std::fprintf(stderr, "the hooks could not be installed\n");
    return 1;
  }
  HWND skinned = MakeWindow(300);
  AttachSkinScrollBars(skinned);
  double hooked = TimeCalls(plain);
  double again = TimeCalls(plain);
  if (again < hooked) hooked = again;
  RemoveScrollBarHooks();
  double unhookedAfter = TimeCalls(plain);
  if (unhookedAfter < unhooked) unhooked = unhookedAfter;
  DestroyWindow(skinned);
  DestroyWindow(plain);
  std::printf("%d GetScrollInfo/SetScrollInfo calls on a plain window\n", kCalls);
  std::printf("  unhooked: %.1f ns per call\n", unhooked);
  std::printf("  hooked:   %.1f ns per call (%.3fx; target at most 1.05x)\n", hooked, hooked / unhooked);
  return 0;
}
