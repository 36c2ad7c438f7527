// The viewer window on camera-size JPEGs, as the user drives it: Next to the
// whole next picture on screen at 100 %, with the picture preloaded and
// without; the lossless quarter turn of the shown unedited JPEG (the file
// rewritten, then the turned picture on screen); and Save after a brightness
// change (the edited picture encoded over its file), with optimised Huffman
// coding and without. frames-bench.sh runs it beside djpeg, jpegtran -rotate 90
// and cjpeg -quality 90 (with -optimize and without) on the same files.
//   frames_bench.exe APP_DIR FIRST.jpg SECOND.jpg [RUNS]
// FIRST and SECOND lie in one folder that holds nothing else.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "app/application.h"
#include "app/items/item_list.h"
#include "app/pictures/skin_image_decoder.h"
#include "app/skin/skin_loader.h"
#include "atl/atl.h"
#include "bench_clock.h"
#include "imaging/image.h"
#include "seams/seams.h"
#include "ui/browser/frame_change_windows.h"
#include "ui/dialogs/dialog_requests.h"
#include "ui/items/items.h"
#include "ui/skin/skin_wnd.h"
#include "ui/viewer/viewer_frame.h"

namespace {

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

double Best(const std::vector<double>& v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }

WTL::CMessageLoop g_loop;

void Pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (!g_loop.PreTranslateMessage(&msg)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
}

// Pumps until `done` or 120 s; false on time-out.
bool PumpUntil(const std::function<bool()>& done) {
  double start = NowMs();
  while (!done()) {
    if (NowMs() - start > 120000) return false;
    Pump();
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_ALLINPUT);
  }
  return true;
}

// What the frame shows, for a step that never completed.
int Stuck(CImageFrame* frame, const char* step) {
  CImage* image = frame->GetImage();
  std::fprintf(stderr, "%s: the picture never came; shown: %ls %d x %d of %d x %d, complete %d, loading %d\n", step,
               image ? image->path : L"nothing", image ? image->width : 0, image ? image->height : 0,
               image ? image->fullWidth : 0, image ? image->fullHeight : 0, image ? int(image->complete) : 0,
               image ? int(image->loading) : 0);
  CItems* items = frame->GetFirstItems();
  std::fprintf(stderr, "item %d of %d\n", frame->CurrentIndex(), items ? items->GetCount() : -1);
  return 1;
}

bool ShowsWhole(CImageFrame* frame, const std::wstring& path) {
  CImage* image = frame->GetImage();
  return image && lstrcmpiW(image->path, path.c_str()) == 0 && image->complete && !image->loading;
}

// The brightness dialog answered OK with +20 brightness, +10 contrast.
bool AnswerBrightness(const wchar_t*, HWND, INT_PTR* result) {
  if (auto* dialog = dynamic_cast<CBrightnessContrastDialogRequest*>(CDialogRequest::Current())) {
    dialog->brightness = 20;
    dialog->contrast = 10;
  }
  *result = IDOK;
  return true;
}

void Command(CImageFrame* frame, UINT id) { SendMessageW(frame->GetHwnd(), WM_COMMAND, id, 0); }

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 4) {
    std::fwprintf(stderr, L"usage: frames_bench APP_DIR FIRST.jpg SECOND.jpg [RUNS]\n");
    return 2;
  }
  const std::wstring appDir = argv[1];
  const std::wstring first = argv[2], second = argv[3];
  const int runs = argc > 4 ? std::max(1, _wtoi(argv[4])) : 5;

  OleInitialize(nullptr);
  WTL::AtlAppModule()->AddMessageLoop(&g_loop);
  if (!LoadSkinFile(appDir + L"\\skin_default.dat", theApp.GetSkin(), ProgramSkinImageSource()) ||
      !theApp.ParseLanguageFile((appDir + L"\\language.xml").c_str())) {
    std::fwprintf(stderr, L"cannot load the skin or the language file of %ls\n", appDir.c_str());
    return 1;
  }
  RegisterItemsFactory(CreateItems);
  // The program's change notices reach the open viewer: a file rewritten by
  // the quarter turn is decoded again and shown.
  CFrameChangeWindows changeWindows;
  theApp.SetItemsChangeWindows(&changeWindows);
  theApp.SetFrameFactory([](FrameKind kind) -> CFrameBase* {
    return kind == FrameKind::kViewer ? NewViewerFrame() : nullptr;
  });
  theApp.SetTrayMode(false);
  AppSettings& s = theApp.Settings();
  s.style = kShowPictures | kShowFolders | 1;
  s.viewerZoomType = kZoomActualSize;
  s.viewerResizeFitImage = false;
  s.viewerCacheBehind = false;  // the picture left is not kept: each Next decodes
  s.viewerSaveConfirmation = true;
  s.viewerShowNetvigator = false;
  s.jpegQuality = 90;
  // FIRST before SECOND in the folder: Next goes from one to the other.
  s.sortBy = kSortByName;
  s.sortOrder = kSortAscending;

  auto* frame = static_cast<CImageFrame*>(theApp.OpenFileInViewer(first.c_str(), false, RGB(0, 0, 0), false));
  if (!frame || !PumpUntil([&] { return frame->GetFirstItems() && ShowsWhole(frame, first); })) {
    std::fprintf(stderr, "the viewer did not show the first picture\n");
    return 1;
  }

  // Next, the picture not preloaded: decoded after the command.
  std::vector<double> cold, warm, warmCommand, warmPaint;
  s.viewerPreload = false;
  for (int run = 0; run < runs; run++) {
    frame->DropPreloadedImage();
    theApp.ReleaseImage(nullptr);  // nothing of the second picture left in the cache
    double start = NowMs();
    Command(frame, ViewerCmd::kNext);
    if (!PumpUntil([&] { return ShowsWhole(frame, second); })) return Stuck(frame, "next, not preloaded");
    UpdateWindow(frame->imageView.GetHwnd());
    cold.push_back(NowMs() - start);
    Command(frame, ViewerCmd::kPrevious);
    if (!PumpUntil([&] { return ShowsWhole(frame, first); })) return Stuck(frame, "previous");
  }
  // Next, the picture preloaded while the first was looked at.
  s.viewerPreload = true;
  for (int run = 0; run < runs; run++) {
    frame->DropPreloadedImage();
    theApp.ReleaseImage(nullptr);
    frame->PreloadNextImage();
    CImage* waiting = frame->imageView.PreloadImage();
    if (!waiting || !PumpUntil([&] { return waiting->complete && !waiting->loading; })) {
      std::fprintf(stderr, "nothing was preloaded\n");
      return 1;
    }
    double start = NowMs();
    Command(frame, ViewerCmd::kNext);
    double returned = NowMs();
    if (!PumpUntil([&] { return ShowsWhole(frame, second); })) return Stuck(frame, "next, preloaded");
    double shown = NowMs();
    UpdateWindow(frame->imageView.GetHwnd());
    warm.push_back(NowMs() - start);
    warmCommand.push_back(returned - start);
    warmPaint.push_back(NowMs() - shown);
    s.viewerPreload = false;
    Command(frame, ViewerCmd::kPrevious);
    if (!PumpUntil([&] { return ShowsWhole(frame, first); })) return Stuck(frame, "previous");
    s.viewerPreload = true;
  }
  s.viewerPreload = false;

  // The quarter turn of the unedited JPEG: the file rewritten by the
  // lossless transform when the command returns, then decoded and shown.
  std::vector<double> turnFile, turnShown;
  for (int run = 0; run < runs; run++) {
    int width = frame->GetImage()->width;
    double start = NowMs();
    Command(frame, 476);
    turnFile.push_back(NowMs() - start);
    if (!PumpUntil([&] { return ShowsWhole(frame, first) && frame->GetImage()->height == width; }))
      return Stuck(frame, "quarter turn");
    turnShown.push_back(NowMs() - start);
  }

  // Save after a brightness change: the edited picture encoded over its file
  // (its Exif and XMP carried), with optimised Huffman coding (the program's
  // default) and without it.
  std::vector<double> save[2];
  qm::seams::SetModalHook(AnswerBrightness);
  for (int optimized = 1; optimized >= 0; optimized--) {
    s.jpegOptimizeCoding = optimized != 0;
    for (int run = 0; run < runs; run++) {
      Command(frame, 164);
      if (!frame->GetImage() || !frame->GetImage()->modified) {
        std::fprintf(stderr, "the brightness change did not take\n");
        return 1;
      }
      double start = NowMs();
      Command(frame, ViewerCmd::kSave);
      save[optimized].push_back(NowMs() - start);
      if (frame->GetImage()->modified) {
        std::fprintf(stderr, "the picture was not saved\n");
        return 1;
      }
    }
  }
  s.jpegOptimizeCoding = true;
  qm::seams::SetModalHook(nullptr);

  CImage* shown = frame->GetImage();
  std::printf("pictures %d x %d, %d rounds, median / best\n", shown->width, shown->height, runs);
  std::printf("next, not preloaded, to the whole picture on screen: %.1f / %.1f ms\n", Median(cold), Best(cold));
  std::printf("next, preloaded: %.1f / %.1f ms (the command %.1f / %.1f ms, the paint after it %.1f / %.1f ms)\n",
              Median(warm), Best(warm), Median(warmCommand), Best(warmCommand), Median(warmPaint), Best(warmPaint));
  std::printf("quarter turn, file rewritten: %.0f / %.0f ms; turned picture on screen: %.0f / %.0f ms\n",
              Median(turnFile), Best(turnFile), Median(turnShown), Best(turnShown));
  std::printf("save after brightness, optimised coding: %.0f / %.0f ms (first %.0f); optimised coding off: %.0f / %.0f ms\n",
              Median(save[1]), Best(save[1]), save[1].front(), Median(save[0]), Best(save[0]));
  DestroyWindow(frame->owner->m_hWnd);
  Pump();
  WTL::AtlAppModule()->RemoveMessageLoop();
  theApp.SetItemsChangeWindows(nullptr);
  return 0;
}
