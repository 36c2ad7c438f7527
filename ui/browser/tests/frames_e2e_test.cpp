// End to end through the program's windows: the browser on a folder of
// camera JPEGs, a real double click on a thumbnail opening a viewer, then in
// the viewer next, previous, zoom, full screen and back, the quarter turn,
// a brightness change, Save, and Escape over a full-screen browser. The saved file is read back by jpeginfo -c,
// identify (its sides turned) and exiftool (the camera's Exif still there).
// A screenshot of every step is kept in the test build folder.
#include <windows.h>

#include <cstdlib>
#include <string>

#include "browser_test_support.h"
#include "dialog_test_support.h"
#include "imaging/image.h"
#include "seams/seams.h"
#include "support/fixture_checks.h"
#include "ui/dialogs/dialog_requests.h"
#include "ui/skin/skin_wnd.h"
#include "ui/viewer/viewer_frame.h"

namespace browsertest {
namespace {

// The brightness dialog answered OK with brightness +40.
bool AnswerBrightness(const wchar_t*, HWND, INT_PTR* result) {
  auto* dialog = dynamic_cast<CBrightnessContrastDialogRequest*>(CDialogRequest::Current());
  if (!dialog) return false;
  dialog->brightness = 40;
  *result = IDOK;
  return true;
}

class FramesEndToEndTest : public BrowserTest {
 protected:
  void Shot(HWND window, const wchar_t* name) {
    EXPECT_TRUE(qmtest::CaptureWindowToPng(window, qmtest::Widen(QM_TEST_ARTEFACTS) + L"\\" + name)) << name;
  }
  static std::wstring Shown(CImageFrame* viewer) {
    CImage* image = viewer->GetImage();
    return image ? std::wstring(wcsrchr(image->path, L'\\') + 1) : L"";
  }
  bool Whole(CImageFrame* viewer) {
    return PumpUntil([&] { return viewer->GetImage() && viewer->GetImage()->complete; });
  }
};

TEST_F(FramesEndToEndTest, ViewStepZoomTurnBrightenAndSaveAJpeg) {
  ASSERT_FIXTURE("ui/viewer", "camera.jpg");
  const std::wstring camera = qmtest::FixturePath("ui/viewer", "camera.jpg");
  for (const wchar_t* name : {L"p1.jpg", L"p2.jpg", L"p3.jpg"}) {
    ASSERT_TRUE(CopyFileW(camera.c_str(), dir.File(name).c_str(), FALSE));
  }
  theApp.Settings().viewerSaveConfirmation = true;
  theApp.Settings().viewerFullscreen = false;
  ASSERT_NE(nullptr, Open(dir.path().c_str()));
  ASSERT_TRUE(PumpUntil([&] { return Items() == 8; })) << Items();
  ASSERT_TRUE(PumpUntil([&] { return browser->itemsView.AllThumbnailsDone(); }));
  Pump();
  Shot(browser->owner->m_hWnd, L"frames_e2e_1_browser.png");

  DoubleClickItem(IndexOf(L"p2.jpg"));
  ASSERT_TRUE(PumpUntil([&] { return theApp.GetViewerCount() == 1; }));
  auto* viewer = dynamic_cast<CImageFrame*>(theApp.GetViewerAt(0));
  ASSERT_NE(nullptr, viewer);
  ASSERT_TRUE(Whole(viewer));
  EXPECT_EQ(L"p2.jpg", Shown(viewer));
  Shot(viewer->owner->m_hWnd, L"frames_e2e_2_viewer.png");
  HWND hwnd = viewer->GetHwnd();
  auto command = [&](UINT id) {
    SendMessageW(hwnd, WM_COMMAND, id, 0);
    Pump();
  };

  command(ViewerCmd::kNext);
  ASSERT_TRUE(Whole(viewer));
  EXPECT_EQ(L"p3.jpg", Shown(viewer));
  Shot(viewer->owner->m_hWnd, L"frames_e2e_3_next.png");
  command(ViewerCmd::kPrevious);
  ASSERT_TRUE(Whole(viewer));
  EXPECT_EQ(L"p2.jpg", Shown(viewer));
  Shot(viewer->owner->m_hWnd, L"frames_e2e_4_previous.png");
  command(ViewerCmd::kZoomActual);
  command(ViewerCmd::kZoomIn);
  EXPECT_GT(viewer->imageView.zoom, 1.0);
  Shot(viewer->owner->m_hWnd, L"frames_e2e_5_zoom.png");
  command(ViewerCmd::kFullScreen);
  EXPECT_TRUE(viewer->owner->IsFullScreen());
  Shot(viewer->owner->m_hWnd, L"frames_e2e_6_full_screen.png");
  command(ViewerCmd::kEscape);
  EXPECT_FALSE(viewer->owner->IsFullScreen());
  EXPECT_EQ(1, theApp.GetViewerCount()) << "Escape in full screen only leaves it";

  // The quarter turn of the unedited JPEG is written at once, losslessly.
  command(476);
  ASSERT_TRUE(PumpUntil([&] { return viewer->GetImage() && viewer->GetImage()->complete &&
                                     viewer->GetImage()->width == 480; }));
  EXPECT_FALSE(viewer->GetImage()->modified);
  Shot(viewer->owner->m_hWnd, L"frames_e2e_7_turned.png");
  // Brightness: an edit waiting for Save.
  qm::seams::ModalHook old = qm::seams::SetModalHook(AnswerBrightness);
  command(164);
  qm::seams::SetModalHook(old);
  ASSERT_NE(nullptr, viewer->GetImage());
  EXPECT_TRUE(viewer->GetImage()->modified);
  EXPECT_EQ(ConfirmLayout::kSaveOrDiscard, viewer->GetConfirmLayout());
  Shot(viewer->owner->m_hWnd, L"frames_e2e_8_brightness.png");
  command(ViewerCmd::kSave);
  EXPECT_FALSE(viewer->GetImage()->modified);
  EXPECT_EQ(ConfirmLayout::kNone, viewer->GetConfirmLayout());
  Shot(viewer->owner->m_hWnd, L"frames_e2e_9_saved.png");

  // Over a full-screen browser, Escape closes a full-screen viewer.
  SendMessageW(browser->GetHwnd(), WM_COMMAND, BrowserCmd::kFullScreen, 0);
  command(ViewerCmd::kFullScreen);
  ASSERT_TRUE(viewer->owner->IsFullScreen());
  command(ViewerCmd::kEscape);
  EXPECT_TRUE(PumpUntil([&] { return theApp.GetViewerCount() == 0; }));
  SendMessageW(browser->GetHwnd(), WM_COMMAND, BrowserCmd::kFullScreen, 0);
  Pump();

  const std::string saved = HostQuoted(dir.File(L"p2.jpg"));
  HostRun check = RunHost("jpeginfo -c " + saved);
  EXPECT_EQ(0, check.status) << check.output;
  EXPECT_NE(std::string::npos, check.output.find(" OK")) << check.output;
  HostRun size = RunHost("identify -format '%w %h' " + saved);
  EXPECT_EQ("480 640", size.output);
  HostRun exif = RunHost("exiftool -s -s -s -Make -Model " + saved);
  EXPECT_EQ("Quillcam\nFrames E2E\n", exif.output);
  // The brightness change reached the file: brighter than the camera's.
  auto mean = [&](const std::string& file) {
    return std::atof(RunHost("convert " + file + " -format '%[fx:mean]' info:").output.c_str());
  };
  EXPECT_GT(mean(saved), mean(HostQuoted(camera)) + 0.05);
}

}  // namespace
}  // namespace browsertest
