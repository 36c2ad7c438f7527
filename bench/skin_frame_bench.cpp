// Resizing a skinned window: 200 resizes of a 1280 x 1024 skinned window
// with a menu bar, each repainted at once (frame and client), beside the
// same window painted by Wine's own frame code. Target: the skinned window
// at most 1.5 times Wine's time per resize.
//
// Run under Wine with a display, from the build folder:
//   wine64 bench/skin_frame_bench.exe Z:<build>/app/skin_default.dat
#include <windows.h>

#include <cstdio>
#include <string>

#include "app/skin/skin_loader.h"
#include "imaging/png_codec.h"
#include "bench_skin_host.h"
#include "ui/skin/skin_wnd.h"
#include "ui/skin/wide_string_list.h"

namespace {

constexpr int kResizes = 200;
constexpr DWORD kFrameStyle = WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
const wchar_t* const kTitles[] = {L"&File", L"&Edit", L"&View", L"&Image", L"&Tools", L"&Help"};

HMENU MakeMenu(bool ownerDrawn) {
  HMENU bar = CreateMenu();
  for (const wchar_t* title : kTitles) {
    HMENU popup = CreatePopupMenu();
    AppendMenuW(popup, MF_STRING, 100, L"Item");
    AppendMenuW(bar, (ownerDrawn ? MF_OWNERDRAW : MF_STRING) | MF_POPUP, UINT_PTR(popup), title);
  }
  return bar;
}

// A pane without a window of its own: the menu bar and its titles.
class MenuPane : public CSkinCtrl {
 public:
  void SetBounds(const RECT&) override {}
  void GetBounds(RECT*) override {}
  void Focus(bool) override {}
  void FillMenus() override {}
  bool CreateInSkinWindow(HWND) override { return false; }
  HMENU CreateMenuBar() override { return MakeMenu(true); }
  void ReservedHook(WPARAM, LPARAM, void*) override {}
  bool GetMenuTitles(CWideStringList* titles) override {
    for (const wchar_t* title : kTitles) titles->Add(title);
    return true;
  }
  bool ApplySkinColors(COLORREF) override { return true; }
  void ReloadTexts() override {}
  HWND GetHwnd() override { return nullptr; }
  bool ProcessWindowMessage(HWND, UINT, WPARAM, LPARAM, LRESULT&, DWORD) override { return false; }
};

void Pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

// Milliseconds per resize: alternating sizes, each repainted at once.
double TimeResizes(HWND window) {
  LARGE_INTEGER frequency, start, end;
  QueryPerformanceFrequency(&frequency);
  Pump();
  QueryPerformanceCounter(&start);
  for (int i = 0; i < kResizes; i++) {
    int shrink = (i & 1) ? 16 : 0;
    SetWindowPos(window, nullptr, 0, 0, 1280 - shrink, 1024 - shrink, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_UPDATENOW | RDW_ALLCHILDREN);
    SendMessageW(window, WM_NCPAINT, 1, 0);
    GdiFlush();
  }
  QueryPerformanceCounter(&end);
  Pump();
  return double(end.QuadPart - start.QuadPart) * 1000.0 / double(frequency.QuadPart) / kResizes;
}

LRESULT CALLBACK PlainProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_PAINT) {
    PAINTSTRUCT ps;
    BeginPaint(window, &ps);
    EndPaint(window, &ps);
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: skin_frame_bench <skin file>\n");
    return 2;
  }
  BenchSkinHost host;
  if (!host.Load(argv[1])) return 1;

  auto* skinned = new CSkinWnd;
  skinned->m_panes.push_back(new MenuPane);
  RECT r = {0, 0, 1280, 1024};
  skinned->Create(nullptr, &r, L"", kFrameStyle, 0);
  skinned->SetTitle(L"Skinned window", true);
  TimeResizes(skinned->m_hWnd);  // warm-up: the menu bar's widths are measured once
  double skinnedMs = TimeResizes(skinned->m_hWnd);
  DestroyWindow(skinned->m_hWnd);

  WNDCLASSW wc = {};
  wc.lpfnWndProc = PlainProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"qmPlainBench";
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  RegisterClassW(&wc);
  HWND plain = CreateWindowExW(0, L"qmPlainBench", L"Wine's frame", kFrameStyle, 0, 0, 1280, 1024, nullptr,
                               MakeMenu(false), nullptr, nullptr);
  TimeResizes(plain);
  double plainMs = TimeResizes(plain);
  DestroyWindow(plain);

  std::printf("%d resizes of a 1280x1024 window with a menu bar, repainted\n", kResizes);
  std::printf("| window | ms per resize |\n|---|---|\n");
  std::printf("| skinned (ours) | %.3f |\n| Wine's own frame | %.3f |\n", skinnedMs, plainMs);
  std::printf("ratio %.2f (target at most 1.50)\n", skinnedMs / plainMs);
  SetSkinHost(nullptr);
  return 0;
}
