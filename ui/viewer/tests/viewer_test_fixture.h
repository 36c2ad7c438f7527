// The viewer tests' fixture: a folder of five pictures after a text file,
// the built skin, viewers made by the program's frame factory, and a message
// loop the tests pump (with the viewers' message filters).
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <string>

#include "app/application.h"
#include "app/pictures/skin_image_decoder.h"
#include "app/skin/skin_loader.h"
#include "imaging/image.h"
#include "listing_util.h"
#include "support/qmtest.h"
#include "ui/skin/skin_wnd.h"
#include "ui/viewer/viewer_frame.h"
#include "view_test_support.h"

namespace viewertest {

inline const wchar_t* const kPictures[] = {L"a.png", L"b.jpg", L"c.bmp", L"d.png", L"e.png"};
inline const char* const kSources[] = {"pic.png", "pic.jpg", "pic.bmp", "alpha.png", "strip.png"};

inline bool WorkArea(RECT* area) {
  *area = {0, 0, 1000, 700};
  return true;
}

class ViewerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static bool skin = LoadSkinFile(std::wstring(QM_APP_DIR) + L"\\skin_default.dat", theApp.GetSkin(),
                                    ProgramSkinImageSource());
    ASSERT_TRUE(skin) << "the built skin";
    theApp.SetFrameFactory([](FrameKind kind) -> CFrameBase* {
      return kind == FrameKind::kViewer ? NewViewerFrame() : nullptr;
    });
    theApp.SetWorkAreaSource(WorkArea);
    theApp.SetTrayMode(false);
    AppSettings& s = theApp.Settings();
    s.viewerShowToolbar = true;
    s.viewerZoomType = kZoomShrinkToFit;
    s.viewerRepeat = false;
    s.viewerCacheBehind = true;
    s.viewerResizeFitImage = false;
    s.viewerBackgroundClr = RGB(0x50, 0x50, 0x50);
    viewtest::Timers() = viewtest::TimerLog{};
    WTL::AtlAppModule()->AddMessageLoop(&loop);
    qmtest::WriteFileBytes(dir.File(L"0 notes.txt"), std::string("not a picture"));
    for (int i = 0; i < 5; i++) {
      ASSERT_TRUE(CopyFileW(viewtest::Fixture(kSources[i]).c_str(), dir.File(kPictures[i]).c_str(), FALSE));
    }
  }
  void TearDown() override {
    while (theApp.GetViewerCount() > 0) DestroyWindow(theApp.GetViewerAt(0)->owner->m_hWnd);
    Pump();
    TakeQuit();
    WTL::AtlAppModule()->RemoveMessageLoop();
    theApp.SetWorkAreaSource(nullptr);
    theApp.ReleaseItems(nullptr);
    theApp.ReleaseImage(nullptr);
  }

  // Runs what is queued, and what that queues in turn, until the queue is
  // empty; it waits for nothing. What another thread, a timer or another
  // process does is awaited with PumpUntil. A window that paints without
  // validating, or a timer due again before its handler returns, would keep
  // the queue full: the pump stops after 2 s.
  void Pump() {
    ULONGLONG start = GetTickCount64();
    MSG msg;
    while (GetTickCount64() - start < 2000 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        quits++;
        continue;
      }
      if (!loop.PreTranslateMessage(&msg)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
      }
    }
  }
  // Pumps until done() holds. False once kWaitBoundMs passed without it: a
  // bound for a slow, busy machine, which the caller's assertion turns into
  // a failure.
  bool PumpUntil(const std::function<bool()>& done) {
    ULONGLONG start = GetTickCount64();
    for (;;) {
      Pump();
      if (done()) return true;
      if (GetTickCount64() - start > kWaitBoundMs) return false;
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
  }
  static constexpr ULONGLONG kWaitBoundMs = 60000;
  bool TakeQuit() {
    Pump();
    bool any = quits > 0;
    quits = 0;
    return any;
  }
  CImageFrame* Open(const wchar_t* name, bool newWindow = false) {
    auto* frame = static_cast<CImageFrame*>(
        theApp.OpenFileInViewer(dir.File(name).c_str(), false, RGB(0x50, 0x50, 0x50), newWindow));
    return frame;
  }
  // Opened, listed, and the shown picture's decoding ended (a metafile has
  // none): sizes, zoom and scrolling follow the decoded picture.
  CImageFrame* OpenListed(const wchar_t* name) {
    CImageFrame* frame = Open(name);
    EXPECT_TRUE(PumpUntil([&] { return frame->GetFirstItems() != nullptr; })) << "the folder was not listed";
    EXPECT_TRUE(PumpUntil([&] { return !frame->GetImage() || !frame->GetImage()->loading; }))
        << "the picture was not decoded";
    Pump();
    return frame;
  }
  static std::wstring Shown(CImageFrame* frame) {
    CImage* image = frame->GetImage();
    if (!image) return L"";
    const wchar_t* name = wcsrchr(image->path, L'\\');
    return name ? name + 1 : image->path;
  }
  static std::wstring Title(CImageFrame* frame) {
    wchar_t text[256] = {};
    GetWindowTextW(frame->owner->m_hWnd, text, 256);
    return text;
  }

  ListingSetup listing;
  WTL::CMessageLoop loop;
  qmtest::TempDir dir;
  int quits = 0;
};

}  // namespace viewertest
