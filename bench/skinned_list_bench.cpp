// Scrolling a system list view of 10,000 rows with skinned scroll bars (the
// hooks in, the bars attached as the program's views attach them) beside
// the same list view with the system's own bars: each frame scrolls one row
// and repaints the list at once, bars included. Target: the skinned list at
// most 1.3 times the system's time per frame.
//
// Run under Wine with a display, from the build folder:
//   wine64 bench/skinned_list_bench.exe Z:<build>/app/skin_default.dat
#include <windows.h>

#include <commctrl.h>

#include <cstdio>
#include <string>

#include "app/skin/skin_loader.h"
#include "imaging/png_codec.h"
#include "ui/skin/scroll_bar.h"
#include "ui/skin/scroll_hooks.h"
#include "bench_skin_host.h"

namespace {

constexpr int kRows = 10000;
constexpr int kFrames = 600;

void Pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

// A list of kRows rows in a top-level popup of its own.
HWND MakeList(HWND* frame) {
  *frame = CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 640, 600, nullptr,
                           nullptr, GetModuleHandleW(nullptr), nullptr);
  HWND list = CreateWindowExW(0, WC_LISTVIEWW, L"", WS_CHILD | WS_VISIBLE | LVS_REPORT, 0, 0, 640, 600, *frame,
                              nullptr, GetModuleHandleW(nullptr), nullptr);
  return list;
}

void Fill(HWND list) {
  SendMessageW(list, WM_SETREDRAW, FALSE, 0);
  LVCOLUMNW column = {};
  column.mask = LVCF_TEXT | LVCF_WIDTH;
  column.cx = 300;
  column.pszText = const_cast<wchar_t*>(L"Name");
  SendMessageW(list, LVM_INSERTCOLUMNW, 0, LPARAM(&column));
  for (int i = 0; i < kRows; i++) {
    std::wstring text = L"Row " + std::to_wstring(i);
    LVITEMW item = {};
    item.mask = LVIF_TEXT;
    item.iItem = i;
    item.pszText = text.data();
    SendMessageW(list, LVM_INSERTITEMW, 0, LPARAM(&item));
  }
  SendMessageW(list, WM_SETREDRAW, TRUE, 0);
  RedrawWindow(list, nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME | RDW_UPDATENOW);
}

// Milliseconds per frame: one row down through the list's own scrolling,
// painted at once.
double TimeFrames(HWND list) {
  SendMessageW(list, WM_VSCROLL, SB_TOP, 0);
  Pump();
  LARGE_INTEGER frequency, start, end;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  for (int i = 0; i < kFrames; i++) {
    SendMessageW(list, WM_VSCROLL, SB_LINEDOWN, 0);
    UpdateWindow(list);
    GdiFlush();
  }
  QueryPerformanceCounter(&end);
  Pump();
  return double(end.QuadPart - start.QuadPart) * 1000.0 / double(frequency.QuadPart) / kFrames;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: skinned_list_bench <skin file>\n");
    return 2;
  }
  BenchSkinHost host;
  if (!host.Load(argv[1])) return 1;
  INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_LISTVIEW_CLASSES};
  InitCommonControlsEx(&icc);

  HWND systemFrame, skinnedFrame;
  HWND system = MakeList(&systemFrame);
  Fill(system);
  TimeFrames(system);  // warm-up
  double systemMs = TimeFrames(system);
  DestroyWindow(systemFrame);

  if (!InstallScrollBarHooks()) {
    std::fprintf(stderr, "the hooks could not be installed\n");
    return 1;
  }
  HWND skinned = MakeList(&skinnedFrame);
  AttachSkinScrollBars(skinned);
  SetSkinScrollBarStyle(skinned, SB_BOTH, kBarStyleHover);
  SetSkinScrollBarSize(skinned, SB_BOTH, 15, 15);
  Fill(skinned);
  TimeFrames(skinned);
  double skinnedMs = TimeFrames(skinned);
  DestroyWindow(skinnedFrame);
  RemoveScrollBarHooks();

  // The system's list once more, so a drifting machine shows.
  system = MakeList(&systemFrame);
  Fill(system);
  double systemAgainMs = TimeFrames(system);
  DestroyWindow(systemFrame);
  if (systemAgainMs < systemMs) systemMs = systemAgainMs;

  std::printf("scrolling a %d-row list view, %d frames of one row each\n", kRows, kFrames);
  std::printf("  system bars:  %.3f ms per frame\n", systemMs);
  std::printf("  skinned bars: %.3f ms per frame (%.2fx; target at most 1.3x)\n", skinnedMs, skinnedMs / systemMs);
  return 0;
}
