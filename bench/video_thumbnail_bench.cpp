// Video thumbnails per second: the hidden window's kind of view (headless)
// takes a thumbnail of each file given, as the thumbnail jobs do, and
// prints for each file the positions it tried (fifths of the duration) so
// that the script can time ffmpeg on the same positions.
//   video_thumbnail_bench.exe FILE...
// Output: one line "tried N taken W H SECONDS FILE" per file, then a total.
#include <windows.h>

#include <cstdio>

#include "imaging/image.h"
#include "player/view/frame_capture.h"
#include "player/view/media_formats.h"
#include "player/view/player_shared.h"
#include "player/view/player_view.h"

namespace {

double Now() {
  LARGE_INTEGER f, c;
  QueryPerformanceFrequency(&f);
  QueryPerformanceCounter(&c);
  return double(c.QuadPart) / double(f.QuadPart);
}

int g_tries = 0;

bool CountingWait(IMediaControl* control, DWORD bound) {
  g_tries++;
  OAFilterState state;
  return control && control->GetState(bound, &state) == S_OK;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    fwprintf(stderr, L"usage: video_thumbnail_bench FILE...\n");
    return 2;
  }
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  CMediaFormats formats;
  formats.ResetToDefaults();
  SetPlayerMediaFormats(&formats);
  SetFrameWait(&CountingWait);
  WNDCLASSW wc = {};
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"VideoThumbnailBench";
  RegisterClassW(&wc);
  HWND hidden = CreateWindowExW(0, wc.lpszClassName, L"bench", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                wc.hInstance, nullptr);
  CVideoView view;
  view.Headless = true;
  view.Create(hidden, WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 130);
  double total = 0;
  int taken = 0;
  for (int i = 1; i < argc; i++) {
    g_tries = 0;
    double start = Now();
    CImage* thumbnail = GrabThumbnailFrame(view, argv[i]);
    double took = Now() - start;
    total += took;
    wprintf(L"tried %d taken %d %d %.3f %ls\n", g_tries, thumbnail ? thumbnail->width : 0,
            thumbnail ? thumbnail->height : 0, took, argv[i]);
    if (thumbnail) {
      taken++;
      thumbnail->Release();
    }
  }
  wprintf(L"total %d files %d thumbnails %.3f s %.2f per second\n", argc - 1, taken, total, (argc - 1) / total);
  DestroyWindow(hidden);
  CoUninitialize();
  return 0;
}
