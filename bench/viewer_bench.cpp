// The image view on camera-size pictures: the time from "show the next
// picture" to the whole 24-megapixel JPEG on screen (decode and painting,
// at 100 % and fitted), the frame time of a render at fit on screen beside a
// bare StretchBlt of the same bitmap into the same area (and of a repaint
// with nothing changed), and the share of the painting in a progressive
// display (the view's row timer against the decode). viewer-bench.sh runs it
// beside djpeg on the same file.
//   viewer_bench.exe FIRST.jpg SECOND.jpg
#include <windows.h>

#include <chrono>
#include <cstdio>

#include "app/application.h"
#include "imaging/image.h"
#include "ui/viewer/image_view.h"

namespace {
using Clock = std::chrono::steady_clock;
double Ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

bool g_complete = false;
LRESULT CALLBACK HostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NOTIFY && int(reinterpret_cast<NMHDR*>(lParam)->code) == kViewFrameComplete) g_complete = true;
  return DefWindowProcW(window, message, wParam, lParam);
}

// Runs the thread's messages until the view says the picture is on screen;
// the time spent in the view's row timer is added to `painting`.
void RunUntilComplete(HWND view, double* painting) {
  MSG msg;
  while (!g_complete && GetMessageW(&msg, nullptr, 0, 0)) {
    bool rows = msg.hwnd == view && msg.message == WM_TIMER && msg.wParam == kTimerRows;
    auto start = Clock::now();
    DispatchMessageW(&msg);
    if (rows && painting) *painting += Ms(start, Clock::now());
  }
}

double ShowAndWait(CImageView& view, const wchar_t* path, int zoomMode, double* painting) {
  g_complete = false;
  view.zoomMode = zoomMode;
  int w, h;
  double factor;
  view.GetZoom(&w, &h, &factor);
  auto start = Clock::now();
  CImage* image = theApp.OpenImage(path, w, h, factor, false, false, false);
  view.SetImage(image, false, false);
  RunUntilComplete(view.GetHwnd(), painting);
  auto end = Clock::now();
  return Ms(start, end);
}
}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) {
    fwprintf(stderr, L"usage: viewer_bench FIRST.jpg SECOND.jpg\n");
    return 2;
  }
  theApp.Settings().halftone = true;
  WNDCLASSW wc = {};
  wc.lpfnWndProc = HostProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"ViewerBenchHost";
  RegisterClassW(&wc);
  const int W = 1600, H = 1000;
  HWND host = CreateWindowExW(0, wc.lpszClassName, L"viewer bench", WS_POPUP | WS_VISIBLE, 0, 0, W, H, nullptr, nullptr,
                              wc.hInstance, nullptr);
  CImageView view;
  view.Create(host, RECT{0, 0, W, H}, WS_CHILD | WS_VISIBLE, 126);
  view.notifyWindow = host;
  theApp.RegisterImageView(&view);

  ShowAndWait(view, argv[1], kZoomActualSize, nullptr);  // warm-up
  // The decode alone, at full size, on the decoder thread.
  double decode = 0;
  {
    auto start = Clock::now();
    CImage* alone = theApp.OpenImage(argv[2], -1, -1, 0.0, false, false, false);
    if (alone && alone->decodeThread) WaitForSingleObject(alone->decodeThread, INFINITE);
    decode = Ms(start, Clock::now());
    theApp.ReleaseImage(alone);
    theApp.ReleaseImage(nullptr);
  }
  double painting = 0;
  double actual = ShowAndWait(view, argv[2], kZoomActualSize, &painting);
  wprintf(L"decode alone, full size:                  %8.1f ms\n", decode);
  wprintf(L"next -> whole picture on screen, 100 %%:   %8.1f ms\n", actual);
  wprintf(L"painting during the progressive display:  %8.1f ms = %.1f %% of the decode\n", painting,
          decode > 0 ? 100.0 * painting / decode : 0.0);
  double fitted = ShowAndWait(view, argv[1], kZoomFitOnScreen, nullptr);
  wprintf(L"next -> whole picture on screen, fitted:  %8.1f ms (reduced decode)\n", fitted);

  // Frame time at fit on screen: the whole 24-megapixel bitmap into the view.
  view.SetImage(nullptr, false, false);
  CImage* full = theApp.OpenImage(argv[2], -1, -1, 0.0, false, true, false);
  if (full && full->decodeThread) WaitForSingleObject(full->decodeThread, INFINITE);
  view.zoomMode = kZoomFitOnScreen;
  full->AddRef();
  view.SetImage(full, false, false);
  const int frames = 10;
  auto start = Clock::now();
  for (int i = 0; i < frames; i++) view.UpdateDisplay(true);
  GdiFlush();
  double viewFrame = Ms(start, Clock::now()) / frames;
  // A repaint of the whole client with nothing changed (the window
  // uncovered): the kept render is copied, the picture not stretched again.
  start = Clock::now();
  for (int i = 0; i < frames; i++) {
    InvalidateRect(view.GetHwnd(), nullptr, FALSE);
    UpdateWindow(view.GetHwnd());
  }
  GdiFlush();
  double repaint = Ms(start, Clock::now()) / frames;
  // The same area by hand: one HALFTONE StretchBlt into a client-sized
  // bitmap, copied to the window.
  HDC dc = GetDC(view.GetHwnd());
  CImage target;
  target.Create(W, H, 24, 0);
  HDC memory = CreateCompatibleDC(dc);
  HDC canvas = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(memory, full->bitmap);
  HGDIOBJ oldCanvas = SelectObject(canvas, target.bitmap);
  SetStretchBltMode(canvas, HALFTONE);
  start = Clock::now();
  for (int i = 0; i < frames; i++) {
    StretchBlt(canvas, view.offsetX, view.offsetY, view.displayWidth, view.displayHeight, memory, 0, 0, full->width,
               full->height, SRCCOPY);
    BitBlt(dc, 0, 0, W, H, canvas, 0, 0, SRCCOPY);
  }
  GdiFlush();
  double bare = Ms(start, Clock::now()) / frames;
  SelectObject(memory, old);
  SelectObject(canvas, oldCanvas);
  DeleteDC(canvas);
  DeleteDC(memory);
  ReleaseDC(view.GetHwnd(), dc);
  wprintf(L"frame at fit on screen (%dx%d):       %8.1f ms, bare StretchBlt %.1f ms (%.2fx)\n", view.displayWidth,
          view.displayHeight, viewFrame, bare, bare > 0 ? viewFrame / bare : 0.0);
  wprintf(L"repaint at fit on screen, nothing changed: %8.1f ms\n", repaint);
  view.SetImage(nullptr, false, false);
  theApp.ReleaseImage(full);
  theApp.UnregisterImageView(&view);
  DestroyWindow(host);
  theApp.ReleaseImage(nullptr);
  return 0;
}
