// The viewer's commands on the shown file and its pages: the mouse wheel by
// its setting and keys, page steps and the go-to-page dialog, delete, a new
// viewer beside this one, and the commands that need a picture doing
// nothing without one.
#include <gtest/gtest.h>

#include <windows.h>
#include <shlwapi.h>

#include <string>

#include "app/application.h"
#include "imaging/image.h"
#include "support/fixture_checks.h"
#include "support/qmtest.h"
#include "ui/skin/skin_wnd.h"
#include "ui/viewer/viewer_frame.h"
#include "viewer_test_fixture.h"

namespace {

using namespace viewertest;

// Drives the viewer by sending it window messages and then reading back the frame, the files in
// the test folder and the recorded dialog calls. The page dialog is replaced by a function that
// notes in g_page what it was called with and returns the answer a test put there beforehand, so
// no test waits for a user. SetUp clears that shared record and installs the function; TearDown
// puts back the former one. Where a command's effect may arrive later, the tests pump messages
// before they check.
struct PageAnswer {
  int asked = 0;
  bool askedBusy = false;
  int shownPage = 0, pageCount = 0;
  int answer = 0;  // 0: cancelled
};
PageAnswer g_page;
// The page pointer works both ways: it comes in holding the current page, counted from 1, and
// leaves holding the chosen one. On a cancel it returns false and leaves the number untouched. The
// busy flag is read from viewer 0, so it only says something about a frame that was opened first.
bool AnswerPage(HWND, int* page, int pageCount) {
  g_page.asked++;
  g_page.askedBusy = theApp.GetViewerAt(0) && theApp.GetViewerAt(0)->busy;
  g_page.shownPage = *page;
  g_page.pageCount = pageCount;
  if (!g_page.answer) return false;
  *page = g_page.answer;
  return true;
}

class ViewerFileCommandsTest : public ViewerTest {
 protected:
  void SetUp() override {
    ViewerTest::SetUp();
    // The runner is a static member shared by every frame, so the former one is kept and must be
    // put back in TearDown.
    old_ = CImageFrame::goToPageRunner;
    CImageFrame::goToPageRunner = AnswerPage;
    g_page = {};
  }
  void TearDown() override {
    CImageFrame::goToPageRunner = old_;
    // The settings belong to theApp and outlive the test, so those changed here are set back to
    // fixed values.
    theApp.Settings().viewerMouseWheel = 0;
    theApp.Settings().viewerConfirmDeletion = true;
    ViewerTest::TearDown();
  }
  static void Wheel(CImageFrame* frame, int delta, WORD keys) {
    // The delta goes in the high word and the keys in the low one. The casts keep the sign bits:
    // -120 travels as 0xFF88 and reads as -120 again when taken as a short.
    SendMessageW(frame->GetHwnd(), WM_MOUSEWHEEL, MAKEWPARAM(keys, WORD(short(delta))), 0);
  }
  bool (*old_)(HWND, int*, int) = nullptr;
};

TEST_F(ViewerFileCommandsTest, WheelStepsZoomsOrScrollsByItsSetting) {
  CImageFrame* frame = OpenListed(L"c.bmp");
  SendMessageW(frame->GetHwnd(), WM_COMMAND, ViewerCmd::kZoom100, 0);
  struct Case {
    int setting;
    int delta;
    WORD keys;
    const wchar_t* shown;  // the item afterwards
    int zoomed;            // +1 in, -1 out, 0 unchanged
  } cases[] = {
      {0, -120, 0, L"d.png", 0},           {0, 120, 0, L"c.bmp", 0},           {0, -120, MK_CONTROL, L"c.bmp", 1},
      {0, 120, MK_CONTROL, L"c.bmp", -1},  {1, -120, 0, L"c.bmp", 1},          {1, 120, 0, L"c.bmp", -1},
      {0, -120, MK_SHIFT, L"c.bmp", 0},    {2, -120, 0, L"c.bmp", 0},
  };
  // The cases share one frame and build on each other: the first moves on to d.png and the second
  // must step back to c.bmp, which the later ones expect to find.
  for (const Case& c : cases) {
    theApp.Settings().viewerMouseWheel = c.setting;
    double zoom = frame->imageView.zoom;
    Wheel(frame, c.delta, c.keys);
    Pump();
    std::string what = std::to_string(c.setting) + " " + std::to_string(c.delta) + " " + std::to_string(c.keys);
    EXPECT_EQ(c.shown, Shown(frame)) << what;
    // Only the direction of the zoom is compared, against the value read just before the wheel
    // message, so the size of a step is left open.
    const double now = frame->imageView.zoom;
    EXPECT_EQ(c.zoomed, now > zoom ? 1 : now < zoom ? -1 : 0) << what;
  }
  // Scrolling: the tall strip at its own size, 50 pixels a notch.
  SendMessageW(frame->GetHwnd(), WM_COMMAND, ViewerCmd::kLast, 0);
  ASSERT_TRUE(PumpUntil([&] { return Shown(frame) == L"e.png"; }));
  // Decoded whole first: under a loaded machine the strip's size at 100 %
  // was not laid out yet, and the wheel had nothing to scroll.
  ASSERT_TRUE(PumpUntil([&] {
    CImage* image = frame->GetImage();
    // No decode thread counts as finished. The zero timeout only polls, so messages keep being
    // handled between tries.
    return image && (!image->decodeThread || WaitForSingleObject(image->decodeThread, 0) == WAIT_OBJECT_0);
  }));
  SendMessageW(frame->GetHwnd(), WM_COMMAND, ViewerCmd::kZoom100, 0);
  Pump();
  theApp.Settings().viewerMouseWheel = 2;
  int top = frame->imageView.scrollY;
  Wheel(frame, -120, 0);
  EXPECT_EQ(top + 50, frame->imageView.scrollY);
  Wheel(frame, 120, 0);
  EXPECT_EQ(top, frame->imageView.scrollY);
  EXPECT_EQ(L"e.png", Shown(frame));
}

TEST_F(ViewerFileCommandsTest, PagesStepAndGoToPageAsksWhileBusy) {
  ASSERT_FIXTURE("ui/viewer", "pages3.tif");
  // The copy has to be in the folder before the viewer opens and lists it.
  ASSERT_TRUE(CopyFileW(viewtest::Fixture("pages3.tif").c_str(), dir.File(L"f.tif").c_str(), FALSE));
  CImageFrame* frame = OpenListed(L"f.tif");
  ASSERT_TRUE(PumpUntil([&] { return frame->GetImage() && frame->GetImage()->complete; }));
  ASSERT_EQ(3, frame->GetImage()->GetFrameCount());
  HWND window = frame->GetHwnd();
  SendMessageW(window, WM_COMMAND, ViewerCmd::kNextPage, 0);
  EXPECT_EQ(1, frame->imageView.m_frameIndex);
  EXPECT_NE(std::wstring::npos, Title(frame).find(L"[Page 2 of 3]")) << qmtest::Narrow(Title(frame));
  SendMessageW(window, WM_COMMAND, ViewerCmd::kPreviousPage, 0);
  SendMessageW(window, WM_COMMAND, ViewerCmd::kPreviousPage, 0);
  EXPECT_EQ(0, frame->imageView.m_frameIndex) << "no wrap";

  struct Case {
    int answer;
    int page;  // shown afterwards, from 0
  } cases[] = {{3, 2}, {0, 2}, {1, 0}};
  int asked = 0;
  // Answers count from 1, frame indices from 0. Starting at index 0, answer 3 leads to index 2,
  // the cancel stays there, and answer 1 returns to index 0; the dialog is therefore offered pages
  // 1, 3 and 3.
  for (const Case& c : cases) {
    int shownBefore = frame->imageView.m_frameIndex;
    g_page.answer = c.answer;
    SendMessageW(window, WM_COMMAND, 181, 0);
    EXPECT_EQ(++asked, g_page.asked);
    EXPECT_TRUE(g_page.askedBusy);
    EXPECT_EQ(shownBefore + 1, g_page.shownPage);
    EXPECT_EQ(3, g_page.pageCount);
    EXPECT_EQ(c.page, frame->imageView.m_frameIndex) << c.answer;
    EXPECT_FALSE(frame->busy);
  }
  EXPECT_NE(std::wstring::npos, Title(frame).find(L"[Page 1 of 3]")) << qmtest::Narrow(Title(frame));
  // A picture of one page is not asked about.
  SendMessageW(window, WM_COMMAND, ViewerCmd::kFirst, 0);
  ASSERT_TRUE(PumpUntil([&] { return Shown(frame) == L"a.png"; }));
  SendMessageW(window, WM_COMMAND, 181, 0);
  EXPECT_EQ(asked, g_page.asked);
}

TEST_F(ViewerFileCommandsTest, DeleteSendsTheShownFileAwayAndANewViewerShowsItToo) {
  theApp.Settings().viewerConfirmDeletion = false;
  CImageFrame* frame = OpenListed(L"c.bmp");
  ASSERT_TRUE(PumpUntil([&] { return frame->GetImage() != nullptr; }));
  // A new viewer: the same item beside this one.
  SendMessageW(frame->GetHwnd(), WM_COMMAND, 168, 0);
  Pump();
  ASSERT_EQ(2, theApp.GetViewerCount());
  auto* second = static_cast<CImageFrame*>(theApp.GetViewerAt(1));
  EXPECT_EQ(L"c.bmp", Shown(second));
  EXPECT_EQ(frame->CurrentIndex(), second->CurrentIndex());
  RECT a, b;
  GetWindowRect(frame->owner->m_hWnd, &a);
  GetWindowRect(second->owner->m_hWnd, &b);
  RECT both;
  // IntersectRect returns FALSE when the windows share no area; edges that merely touch pass as
  // well.
  EXPECT_FALSE(IntersectRect(&both, &a, &b)) << "arranged side by side";
  DestroyWindow(second->owner->m_hWnd);
  Pump();

  // The Delete key's command removes the shown file.
  SendMessageW(frame->GetHwnd(), WM_COMMAND, 196, 0);
  Pump();
  EXPECT_FALSE(PathFileExistsW(dir.File(L"c.bmp").c_str()));
  EXPECT_TRUE(PathFileExistsW(dir.File(L"b.jpg").c_str()));
}

TEST_F(ViewerFileCommandsTest, PictureCommandsDoNothingWithoutAPicture) {
  CImageFrame* frame = OpenListed(L"c.bmp");
  ASSERT_TRUE(PumpUntil([&] { return frame->GetImage() != nullptr; }));
  frame->imageView.SetImage(nullptr, false, false);
  // Cleared after the opening, so the modal loops counted below come from these commands alone.
  qmtest::Ui() = {};
  // As the tests above show, 168 would raise the viewer count to 2 and 181 would raise the asked
  // count.
  for (UINT id : {168u, 205u, 193u, 181u}) SendMessageW(frame->GetHwnd(), WM_COMMAND, id, 0);
  Pump();
  EXPECT_EQ(1, theApp.GetViewerCount());
  EXPECT_EQ(0, qmtest::Ui().modalLoops);
  EXPECT_EQ(0, g_page.asked);
  EXPECT_FALSE(frame->imageView.StudioFlag());
  // The counterpart: this command takes effect with no picture, which also shows that commands
  // still reach the frame.
  SendMessageW(frame->GetHwnd(), WM_COMMAND, 262, 0);
  EXPECT_TRUE(frame->imageView.StudioFlag());
}

}  // namespace
