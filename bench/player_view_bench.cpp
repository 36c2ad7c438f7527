// From PlayFile to the first picture the renderer has drawn, for each file
// given: a player view in a window of its own, the time taken by PlayFile
// (building the graph) and then until the renderer holds the first
// picture, best and median of the runs.
//   player_view_bench.exe RUNS FILE...
#include <windows.h>
#include <strmif.h>
#include <control.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "player/view/media_formats.h"
#include "player/view/player_shared.h"
#include "player/view/player_view.h"
#include "player/view/uuid_decls.h"

namespace {

double Now() {
  LARGE_INTEGER f, c;
  QueryPerformanceFrequency(&f);
  QueryPerformanceCounter(&c);
  return double(c.QuadPart) / double(f.QuadPart);
}

void Pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

bool AnyByte(const unsigned char* p, size_t n) {
  for (size_t i = 0; i < n; i++) {
    if (p[i]) return true;
  }
  return false;
}

// Whether the view shows a picture: the copy of its current frame succeeds
// and is not all zero. A view drawing through its own presenter is asked
// there (the renderer filter in front of the presenter keeps no frame to
// copy); otherwise the graph's renderer is (Wine's renderers count no drawn
// frames through IQualProp, and a frame's copy fails before the first one).
bool PictureShown(CVideoView& view) {
  if (view.presenter) {
    DWORD size = 0;
    if (FAILED(view.presenter->GetCurrentImage(nullptr, &size)) || size <= sizeof(BITMAPINFOHEADER)) return false;
    std::vector<unsigned char> dib(size);
    return SUCCEEDED(view.presenter->GetCurrentImage(dib.data(), &size)) &&
           AnyByte(dib.data() + sizeof(BITMAPINFOHEADER), size - sizeof(BITMAPINFOHEADER));
  }
  CComQIPtr<IBasicVideo> video(view.GetGraph());
  long width = 0, height = 0;
  if (!video || FAILED(video->GetVideoSize(&width, &height)) || width <= 0 || height <= 0) return false;
  long size = long(sizeof(BITMAPINFOHEADER)) + width * height * 4 + 1024;
  std::vector<long> buffer(size_t(size) / sizeof(long) + 1);
  if (FAILED(video->GetCurrentImage(&size, buffer.data()))) return false;
  return AnyByte(reinterpret_cast<const unsigned char*>(buffer.data()) + sizeof(BITMAPINFOHEADER),
                 size_t(size) - sizeof(BITMAPINFOHEADER));
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) {
    fwprintf(stderr, L"usage: player_view_bench RUNS FILE...\n");
    return 2;
  }
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  CMediaFormats formats;
  formats.ResetToDefaults();
  SetPlayerMediaFormats(&formats);
  WNDCLASSW wc = {};
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"PlayerViewBench";
  RegisterClassW(&wc);
  HWND frame = CreateWindowExW(0, wc.lpszClassName, L"bench", WS_POPUP | WS_VISIBLE, 0, 0, 960, 540, nullptr, nullptr,
                               wc.hInstance, nullptr);
  const int runs = _wtoi(argv[1]);
  for (int i = 2; i < argc; i++) {
    std::vector<double> load, first;
    for (int r = 0; r < runs; r++) {
      CVideoView view;
      view.autoPlay = true;
      view.Create(frame, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 110);
      view.SetBounds(RECT{0, 0, 960, 540});
      double start = Now();
      view.PlayFile(argv[i]);
      double loaded = Now();
      if (view.GetLoadState() != CVideoView::Loaded) {
        wprintf(L"%ls: not loaded (%ls)\n", argv[i], view.LastErrorText.c_str());
        break;
      }
      if (r == 0) wprintf(L"  %ls: %ls\n", argv[i], view.presenter ? L"through the view's presenter" : L"a graph renderer");
      double shown = -1;
      while (Now() - start < 20) {
        Pump();
        if (PictureShown(view)) {
          shown = Now();
          break;
        }
        Sleep(1);
      }
      view.CloseCurrentMedia();
      DestroyWindow(view.GetHwnd());
      load.push_back(loaded - start);
      first.push_back(shown < 0 ? -1 : shown - start);
    }
    if (load.empty()) continue;
    std::sort(load.begin(), load.end());
    std::sort(first.begin(), first.end());
    wprintf(L"%ls: PlayFile best %.3f s median %.3f s; first frame best %.3f s median %.3f s (%d runs)\n", argv[i],
            load.front(), load[load.size() / 2], first.front(), first[first.size() / 2], int(load.size()));
  }
  DestroyWindow(frame);
  CoUninitialize();
  return 0;
}
