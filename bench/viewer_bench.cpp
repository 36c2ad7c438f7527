// The image view on camera-size pictures: the time from "show the next
// picture" to the whole 24-megapixel JPEG on screen (decode and painting,
// at 100 % and fitted), the frame time of a render at fit on screen beside a
// bare StretchBlt of the same bitmap into the same area (and of a repaint
// with nothing changed), and the share of the painting in a progressive
// display (the view's row timer against the decode). viewer-bench.sh runs it
// beside djpeg on the same file.
//
// Then the first view of pictures the process has not decoded yet (COLD
// files, each opened once per zoom mode and given back whole before the
// next): from the open to the first whole picture on screen (any
// resolution: a quick reduced decode or the real one) and to the real
// picture complete on screen, fitted and at 100 %, best and median. What
// reaches the screen is seen by redirecting the executable's BitBlt and
// StretchBlt import slots: a blit into the view's window that covers the
// picture's whole visible area is a whole picture on screen. The screen is
// "filled" once the blits since the open, one band of rows after another
// or whole, have covered that area (at 100 % the rows reach the bottom of
// the window long before the end of the decode).
//   viewer_bench.exe FIRST.jpg SECOND.jpg [COLD.jpg...]
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <vector>

#include "app/application.h"
#include "imaging/bitmap_pool.h"
#include "imaging/image.h"
#include "imaging/jpeg_codec.h"
#include "ui/skin/hook_import_slots.h"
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

// The blit watch: the first blit of picture pixels into the watched
// window, and the first one that covers its picture's whole visible area.
// The view may compose a picture in a client-sized surface first and copy
// that: a surface holds what was blitted into it (rows, or the whole).
// Rows painted one band after another also fill the screen: `covered`
// gathers what the blits into the window put there, and `filled` is when it
// first held the picture's whole visible area.
struct BlitWatch {
  HWND window = nullptr;
  const CImageView* view = nullptr;
  Clock::time_point start;
  double first = -1, whole = -1, filled = -1;
  std::map<HBITMAP, bool> surfaces;  // surface -> holds a whole picture
  HRGN covered = nullptr;
} g_watch;

// The functions as gdi32 exports them (what the import slots hold; the
// names themselves may lead through a thunk that reads the patched slot).
decltype(&BitBlt) g_bitBlt = nullptr;
decltype(&StretchBlt) g_stretchBlt = nullptr;

// Whether (x, y, w, h) covers the picture's part that is on the screen, in
// the layout of the moment (the host window is larger than the display).
bool VisiblePicture(RECT* v) {
  const CImageView& view = *g_watch.view;
  int left = view.offsetX ? view.offsetX : -view.scrollX, top = view.offsetY ? view.offsetY : -view.scrollY;
  RECT picture = {left, top, left + view.displayWidth, top + view.displayHeight};
  RECT screen = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  MapWindowPoints(nullptr, g_watch.window, reinterpret_cast<POINT*>(&screen), 2);
  return IntersectRect(v, &picture, &view.client) && IntersectRect(v, v, &screen);
}

bool CoversPicture(int x, int y, int w, int h) {
  RECT v;
  return VisiblePicture(&v) && x <= v.left && y <= v.top && x + w >= v.right && y + h >= v.bottom;
}

// Adds a blit's rectangle to what the window shows of the picture; true
// once that is all of its visible area.
bool FillsPicture(int x, int y, int w, int h) {
  RECT v;
  if (!VisiblePicture(&v)) return false;
  if (!g_watch.covered) g_watch.covered = CreateRectRgn(0, 0, 0, 0);
  HRGN blit = CreateRectRgn(x, y, x + w, y + h);
  CombineRgn(g_watch.covered, g_watch.covered, blit, RGN_OR);
  SetRectRgn(blit, v.left, v.top, v.right, v.bottom);
  bool all = CombineRgn(blit, blit, g_watch.covered, RGN_DIFF) == NULLREGION;
  DeleteObject(blit);
  return all;
}

void SeeBlit(HDC dc, int x, int y, int w, int h, HDC src) {
  if (!g_watch.window) return;
  auto source = static_cast<HBITMAP>(GetCurrentObject(src, OBJ_BITMAP));
  BITMAP shape{};
  if (!source || !GetObjectW(source, sizeof(shape), &shape)) return;
  RECT client{};
  GetClientRect(g_watch.window, &client);
  bool surface = shape.bmWidth == client.right && shape.bmHeight == client.bottom;
  auto known = g_watch.surfaces.find(source);
  if (surface && known == g_watch.surfaces.end()) return;  // nothing of the picture in it yet
  bool whole = surface ? known->second : CoversPicture(x, y, w, h);
  if (WindowFromDC(dc) != g_watch.window) {
    // Into a surface of the view's size: remember what it now holds.
    auto target = static_cast<HBITMAP>(GetCurrentObject(dc, OBJ_BITMAP));
    BITMAP t{};
    if (target && GetObjectW(target, sizeof(t), &t) && t.bmWidth == client.right && t.bmHeight == client.bottom)
      g_watch.surfaces[target] = g_watch.surfaces[target] || whole;
    return;
  }
  double at = Ms(g_watch.start, Clock::now());
  if (g_watch.first < 0) g_watch.first = at;
  if (whole && (surface || CoversPicture(x, y, w, h)) && g_watch.whole < 0) g_watch.whole = at;
  bool filled = (whole && surface) || (!surface && FillsPicture(x, y, w, h));
  if (filled && g_watch.filled < 0) g_watch.filled = at;
}

BOOL WINAPI WatchedBitBlt(HDC dc, int x, int y, int w, int h, HDC src, int sx, int sy, DWORD rop) {
  BOOL ok = g_bitBlt(dc, x, y, w, h, src, sx, sy, rop);
  SeeBlit(dc, x, y, w, h, src);
  return ok;
}

BOOL WINAPI WatchedStretchBlt(HDC dc, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh, DWORD rop) {
  BOOL ok = g_stretchBlt(dc, x, y, w, h, src, sx, sy, sw, sh, rop);
  SeeBlit(dc, x, y, w, h, src);
  return ok;
}

// What the view asks of the decoder for a picture shown in `zoomMode`.
struct Request {
  int width, height;
  double factor;
};
Request AskFor(CImageView& view, int zoomMode) {
  g_complete = false;
  view.zoomMode = zoomMode;
  Request r;
  view.GetZoom(&r.width, &r.height, &r.factor);
  return r;
}

double ShowAndWait(CImageView& view, const wchar_t* path, int zoomMode, double* painting) {
  const Request r = AskFor(view, zoomMode);
  auto start = Clock::now();
  CImage* image = theApp.OpenImage(path, r.width, r.height, r.factor, false, false, false);
  view.SetImage(image, false, false);
  RunUntilComplete(view.GetHwnd(), painting);
  auto end = Clock::now();
  return Ms(start, end);
}
struct ColdFigures {
  std::vector<double> first, whole, filled, full;
};

// One cold open: the open command, then messages until the picture is
// complete on screen; the view and the image cache let go of it after.
void ColdOpen(CImageView& view, const wchar_t* path, int zoomMode, ColdFigures* figures) {
  const Request r = AskFor(view, zoomMode);
  g_watch.window = view.GetHwnd();
  g_watch.view = &view;
  g_watch.surfaces.clear();
  g_watch.first = g_watch.whole = g_watch.filled = -1;
  if (g_watch.covered) SetRectRgn(g_watch.covered, 0, 0, 0, 0);
  g_watch.start = Clock::now();
  CImage* image = theApp.OpenImage(path, r.width, r.height, r.factor, false, false, true);
  view.SetImage(image, false, false);
  MSG msg;
  while (!g_complete && GetMessageW(&msg, nullptr, 0, 0)) DispatchMessageW(&msg);
  double full = Ms(g_watch.start, Clock::now());
  g_watch.window = nullptr;
  figures->first.push_back(g_watch.first >= 0 ? std::min(g_watch.first, full) : full);
  figures->whole.push_back(g_watch.whole >= 0 ? std::min(g_watch.whole, full) : full);
  figures->filled.push_back(g_watch.filled >= 0 ? std::min(g_watch.filled, full) : full);
  figures->full.push_back(full);
  view.SetImage(nullptr, false, false);
  theApp.ReleaseImage(nullptr);
}

void PrintBestMedian(const wchar_t* what, std::vector<double> values) {
  if (values.empty()) return;
  std::sort(values.begin(), values.end());
  wprintf(L"%-44ls best %7.1f ms, median %7.1f ms (%zu runs)\n", what, values.front(), values[values.size() / 2],
          values.size());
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
  theApp.ReleaseImage(nullptr);

  if (argc > 3) {
    HMODULE gdi = GetModuleHandleW(L"gdi32.dll");
    g_bitBlt = reinterpret_cast<decltype(&BitBlt)>(GetProcAddress(gdi, "BitBlt"));
    g_stretchBlt = reinterpret_cast<decltype(&StretchBlt)>(GetProcAddress(gdi, "StretchBlt"));
    ImportSlotPatcher patcher;
    const ImportRedirect redirects[] = {{reinterpret_cast<void*>(g_bitBlt), reinterpret_cast<void*>(WatchedBitBlt)},
                                        {reinterpret_cast<void*>(g_stretchBlt),
                                         reinterpret_cast<void*>(WatchedStretchBlt)}};
    std::vector<bool> failed;
    if (!g_bitBlt || !g_stretchBlt || !patcher.PatchLoadedModules(redirects, 2, gdi, &failed) ||
        patcher.PatchedSlotCount() == 0) {
      fwprintf(stderr, L"viewer_bench: the blit import slots could not be redirected\n");
      return 1;
    }
    ColdFigures fit, actual, preview;
    for (int i = 3; i < argc; i++) {
      ColdOpen(view, argv[i], kZoomFitOnScreen, &fit);
      ColdOpen(view, argv[i], kZoomActualSize, &actual);
    }
    // The browser's preview pane: a smaller view, the picture shrunk to fit
    // (in its own window, the viewer's hidden meanwhile).
    ShowWindow(host, SW_HIDE);
    HWND paneHost = CreateWindowExW(0, wc.lpszClassName, L"preview pane", WS_POPUP | WS_VISIBLE, 0, 0, 800, 600,
                                    nullptr, nullptr, wc.hInstance, nullptr);
    CImageView pane;
    pane.Create(paneHost, RECT{0, 0, 800, 600}, WS_CHILD | WS_VISIBLE, 126);
    pane.notifyWindow = paneHost;
    theApp.RegisterImageView(&pane);
    for (int i = 3; i < argc; i++) ColdOpen(pane, argv[i], kZoomShrinkToFit, &preview);
    theApp.UnregisterImageView(&pane);
    DestroyWindow(paneHost);
    ShowWindow(host, SW_SHOWNOACTIVATE);
    wprintf(L"first view of a picture not decoded before, the bitmap pool warm:\n");
    PrintBestMedian(L"  fitted: open -> first picture rows on screen", fit.first);
    PrintBestMedian(L"  fitted: open -> whole picture on screen", fit.whole);
    PrintBestMedian(L"  fitted: open -> screen filled, any blits", fit.filled);
    PrintBestMedian(L"  fitted: open -> real decode complete", fit.full);
    PrintBestMedian(L"  100 %: open -> first picture rows on screen", actual.first);
    PrintBestMedian(L"  100 %: open -> whole picture on screen", actual.whole);
    PrintBestMedian(L"  100 %: open -> screen filled, any blits", actual.filled);
    PrintBestMedian(L"  100 %: open -> full resolution complete", actual.full);
    PrintBestMedian(L"  preview pane 800x600: -> first rows", preview.first);
    PrintBestMedian(L"  preview pane 800x600: -> whole picture", preview.whole);
    PrintBestMedian(L"  preview pane 800x600: -> screen filled, any blits", preview.filled);
    PrintBestMedian(L"  preview pane 800x600: -> real decode complete", preview.full);
    // The first picture of a process: no kept bitmap, every page fresh.
    ColdFigures fresh;
    BitmapPool().Empty();
    ColdOpen(view, argv[3], kZoomFitOnScreen, &fresh);
    BitmapPool().Empty();
    ColdOpen(view, argv[3], kZoomActualSize, &fresh);
    wprintf(L"the same with the bitmap pool empty (one run each):\n");
    wprintf(L"  fitted: whole %.1f ms, complete %.1f ms; 100 %%: whole %.1f ms, complete %.1f ms\n", fresh.whole[0],
            fresh.full[0], fresh.whole[1], fresh.full[1]);
    patcher.Restore();
    if (g_watch.covered) DeleteObject(g_watch.covered);
    g_watch.covered = nullptr;
    // Where the time goes: the decoder alone on this thread at the three
    // scales the first view uses, the bitmap pool warm.
    wprintf(L"the JPEG decoder alone, bitmap pool warm:\n");
    const struct {
      const wchar_t* what;
      double scale;
    } scales[] = {{L"  eighth size (entropy pass only)", 0.1},
                  {L"  half size", 0.49},
                  {L"  full size", 1.0}};
    for (const auto& s : scales) {
      std::vector<double> runs;
      for (int i = 0; i < 6; i++) {
        CImage* image = new CImage(argv[3]);
        JpegDecoder decoder;
        decoder.scale = s.scale;
        auto start = Clock::now();
        decoder.Load(argv[3], image);
        if (i > 0) runs.push_back(Ms(start, Clock::now()));  // the first fills the pool
        image->Release();
      }
      PrintBestMedian(s.what, runs);
    }
  }
  theApp.UnregisterImageView(&view);
  DestroyWindow(host);
  theApp.ReleaseImage(nullptr);
  return 0;
}
