// Full screen and the slide show of the viewer window: each tick of the
// show by its order and loop (stopping at the end, waiting in the
// background), full screen set by the show and left with it, Escape, and
// the cursor and toolbar strip hidden after the mouse rests in full screen.
// The tests send the timer ticks themselves; the timer seam records what
// the viewer started and stopped.
#include <gtest/gtest.h>

#include <windows.h>

#include <vector>

#include "app/application.h"
#include "seams/seams.h"
#include "ui/dialogs/dialog_requests.h"
#include "ui/skin/skin_wnd.h"
#include "ui/viewer/viewer_frame.h"
#include "view_test_support.h"
#include "viewer_test_fixture.h"

namespace {

using namespace viewertest;
using viewtest::Timers;

constexpr UINT_PTR kSlideTimer = 1;
constexpr UINT_PTR kAutoHideTimer = 2;

// The slide-show dialog: answered `answer`; with `choose` set its values
// replace the ones the dialog started from. What it offered is kept.
struct SlideDialog {
  INT_PTR answer = IDOK;
  bool choose = false;
  int order = 0, repeat = 0, fullScreen = 0;
  double interval = 1.0;
  std::vector<bool> offered;
  int asked = 0;
};
SlideDialog g_slideDialog;
bool AnswerSlideDialog(const wchar_t* what, HWND, INT_PTR* result) {
  auto* dialog = dynamic_cast<CSlideShowDialogRequest*>(CDialogRequest::Current());
  if (!dialog || std::wstring(what) != L"CSlideShowDialog") return false;
  SlideDialog& d = g_slideDialog;
  d.asked++;
  d.offered.assign(dialog->offer, dialog->offer + 4);
  if (d.choose) {
    dialog->order = d.order;
    dialog->repeat = d.repeat;
    dialog->fullScreen = d.fullScreen;
    dialog->interval = d.interval;
  }
  *result = d.answer;
  return true;
}

bool ScreenSaverActive() {
  BOOL active = FALSE;
  SystemParametersInfoW(SPI_GETSCREENSAVEACTIVE, 0, &active, 0);
  return active != FALSE;
}

class ViewerShowTest : public ViewerTest {
 protected:
  void SetUp() override {
    ViewerTest::SetUp();
    g_slideDialog = {};
    oldHook = qm::seams::SetModalHook(AnswerSlideDialog);
  }
  void TearDown() override {
    qm::seams::SetModalHook(oldHook);
    ViewerTest::TearDown();
  }
  void Command(CImageFrame* frame, UINT id) {
    SendMessageW(frame->GetHwnd(), WM_COMMAND, id, 0);
    Pump();
  }
  void Tick(CImageFrame* frame, UINT_PTR id) {
    SendMessageW(frame->GetHwnd(), WM_TIMER, id, 0);
    Pump();
  }
  // The image view's height: the whole client when the strip is hidden.
  static int ViewHeight(CImageFrame* frame) {
    RECT view;
    GetClientRect(frame->imageView.GetHwnd(), &view);
    return view.bottom;
  }
  static int ClientHeight(CImageFrame* frame) {
    RECT client;
    GetClientRect(frame->GetHwnd(), &client);
    return client.bottom;
  }
  qm::seams::ModalHook oldHook = nullptr;
};

// The list: a text file, then a.png to e.png (list indices 1 to 5).
TEST_F(ViewerShowTest, EachTickStepsByTheOrderAndStopsAtTheEnd) {
  CImageFrame* frame = OpenListed(L"c.bmp");
  SetForegroundWindow(frame->owner->m_hWnd);
  Pump();
  struct Case {
    int order;
    bool loop;
    UINT start;  // after first and next: the show starts on the picture this command gives
    const wchar_t* shown[3];  // after each tick ("" for no more ticks)
    bool runningAfter;
  } cases[] = {
      {0, false, ViewerCmd::kNext, {L"d.png", L"e.png", L"e.png"}, false},  // the last picture stays up
      {0, true, ViewerCmd::kLast, {L"a.png", L"b.jpg", L""}, true},
      {1, false, ViewerCmd::kNext, {L"b.jpg", L"a.png", L"a.png"}, false},  // the first picture is index 1, not 0
      {1, true, ViewerCmd::kFirst, {L"e.png", L"d.png", L""}, true},  // the show's own loop, not "ViewerRepeat"
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "order " << c.order << (c.loop ? " looping" : ""));
    AppSettings& s = theApp.Settings();
    s.slideShowSequence = c.order;
    s.slideShowRepeat = c.loop;
    s.slideShowDelay = 1500;
    s.slideShowFullscreen = false;
    s.viewerRepeat = false;
    Command(frame, ViewerCmd::kFirst);
    Command(frame, ViewerCmd::kNext);  // b.jpg
    Command(frame, c.start);
    theApp.EnableScreenSaver(true);
    Command(frame, ViewerCmd::kSlideShow);
    ASSERT_TRUE(frame->slideShowRunning);
    EXPECT_EQ(1500u, Timers().Period(frame->GetHwnd(), kSlideTimer));
    EXPECT_FALSE(ScreenSaverActive());
    EXPECT_EQ(kZoomShrinkToFit, frame->imageView.zoomMode);
    for (const wchar_t* name : c.shown) {
      if (!*name) break;
      // The show waits while the viewer is in the background; another
      // program's window may have come forward since the last tick.
      SetForegroundWindow(frame->owner->m_hWnd);
      Pump();
      Tick(frame, kSlideTimer);
      EXPECT_EQ(name, Shown(frame));
    }
    EXPECT_EQ(c.runningAfter, frame->slideShowRunning);
    if (frame->slideShowRunning) Command(frame, ViewerCmd::kSlideShow);
    EXPECT_FALSE(frame->slideShowRunning);
    EXPECT_EQ(0u, Timers().Period(frame->GetHwnd(), kSlideTimer));
    EXPECT_TRUE(ScreenSaverActive());
    EXPECT_FALSE(frame->owner->IsFullScreen());
  }

  // Random order moves to some picture; a tick waits while the context menu
  // is open or another window is active.
  theApp.Settings().slideShowSequence = 2;
  Command(frame, ViewerCmd::kSlideShow);
  Tick(frame, kSlideTimer);
  EXPECT_NE(-1, frame->CurrentPosition());
  EXPECT_TRUE(frame->slideShowRunning);
  theApp.Settings().slideShowSequence = 0;
  Command(frame, ViewerCmd::kSlideShow);
  Command(frame, ViewerCmd::kFirst);
  Command(frame, ViewerCmd::kSlideShow);
  frame->contextMenuOpen = true;
  Tick(frame, kSlideTimer);
  EXPECT_EQ(L"a.png", Shown(frame));
  frame->contextMenuOpen = false;
  CImageFrame* other = Open(L"b.jpg", true);
  SetForegroundWindow(other->owner->m_hWnd);
  Pump();
  Tick(frame, kSlideTimer);
  EXPECT_EQ(L"a.png", Shown(frame));
  SetForegroundWindow(frame->owner->m_hWnd);
  Pump();
  Tick(frame, kSlideTimer);
  EXPECT_EQ(L"b.jpg", Shown(frame));
  // Closing the viewer ends the show and gives the screen saver back.
  SendMessageW(frame->GetHwnd(), WM_COMMAND, ViewerCmd::kExit, 0);
  Pump();
  EXPECT_TRUE(ScreenSaverActive());
}

TEST_F(ViewerShowTest, FullScreenSetByTheShowEndsWithIt) {
  CImageFrame* frame = OpenListed(L"a.png");
  SetForegroundWindow(frame->owner->m_hWnd);
  Pump();
  theApp.Settings().slideShowFullscreen = true;
  // From a normal window: full screen for the show, normal again after it.
  Command(frame, ViewerCmd::kSlideShow);
  EXPECT_TRUE(frame->slideShowRunning);
  EXPECT_TRUE(frame->owner->IsFullScreen());
  Command(frame, ViewerCmd::kSlideShow);
  EXPECT_FALSE(frame->slideShowRunning);
  EXPECT_FALSE(frame->owner->IsFullScreen());
  // Leaving full screen during the show stops the show.
  Command(frame, ViewerCmd::kSlideShow);
  Command(frame, ViewerCmd::kFullScreen);
  EXPECT_FALSE(frame->slideShowRunning);
  EXPECT_FALSE(frame->owner->IsFullScreen());
  EXPECT_EQ(0u, Timers().Period(frame->GetHwnd(), kSlideTimer));
  // From full screen: full screen stays after the show.
  Command(frame, ViewerCmd::kFullScreen);
  Command(frame, ViewerCmd::kSlideShow);
  Command(frame, ViewerCmd::kSlideShow);
  EXPECT_FALSE(frame->slideShowRunning);
  EXPECT_TRUE(frame->owner->IsFullScreen());
  // Escape leaves full screen first, then closes the viewer.
  Command(frame, ViewerCmd::kEscape);
  EXPECT_FALSE(frame->owner->IsFullScreen());
  EXPECT_EQ(1, theApp.GetViewerCount());
  Command(frame, ViewerCmd::kEscape);
  EXPECT_EQ(0, theApp.GetViewerCount());
}

TEST_F(ViewerShowTest, TheShowStartsWithWhatTheDialogAnswered) {
  CImageFrame* frame = OpenListed(L"b.jpg");
  SetForegroundWindow(frame->owner->m_hWnd);
  Pump();
  AppSettings& s = theApp.Settings();
  s.slideShowSequence = 0;
  s.slideShowRepeat = false;
  s.slideShowFullscreen = false;
  s.slideShowDelay = 3000;
  // Cancel: nothing starts, nothing changes.
  g_slideDialog.answer = IDCANCEL;
  Command(frame, ViewerCmd::kSlideShow);
  EXPECT_EQ(1, g_slideDialog.asked);
  EXPECT_EQ(std::vector<bool>({false, true, false, true}), g_slideDialog.offered);
  EXPECT_FALSE(frame->slideShowRunning);
  EXPECT_EQ(0u, Timers().Period(frame->GetHwnd(), kSlideTimer));
  EXPECT_FALSE(frame->owner->IsFullScreen());
  // OK: backward, looping, 2.5 seconds, full screen; kept as the settings.
  g_slideDialog.answer = IDOK;
  g_slideDialog.choose = true;
  g_slideDialog.order = 1;
  g_slideDialog.repeat = 1;
  g_slideDialog.fullScreen = 1;
  g_slideDialog.interval = 2.5;
  Command(frame, ViewerCmd::kSlideShow);
  ASSERT_TRUE(frame->slideShowRunning);
  EXPECT_EQ(2500u, Timers().Period(frame->GetHwnd(), kSlideTimer));
  EXPECT_TRUE(frame->owner->IsFullScreen());
  EXPECT_EQ(1, s.slideShowSequence);
  EXPECT_TRUE(s.slideShowRepeat);
  EXPECT_EQ(2500, s.slideShowDelay);
  SetForegroundWindow(frame->owner->m_hWnd);
  Pump();
  Tick(frame, kSlideTimer);
  EXPECT_EQ(L"a.png", Shown(frame));
  Tick(frame, kSlideTimer);
  EXPECT_EQ(L"e.png", Shown(frame)) << "backward and looping";
  // Stopping it returns to the window it started from.
  Command(frame, ViewerCmd::kSlideShow);
  EXPECT_FALSE(frame->slideShowRunning);
  EXPECT_FALSE(frame->owner->IsFullScreen());
  EXPECT_EQ(2, g_slideDialog.asked) << "the stop asks nothing";
}

TEST_F(ViewerShowTest, APlayingItemHoldsTheShowUntilItEnds) {
  ASSERT_TRUE(qmtest::WriteFileBytes(dir.File(L"f.avi"), std::string("RIFF")));
  CImageFrame* frame = OpenListed(L"e.png");
  SetForegroundWindow(frame->owner->m_hWnd);
  Pump();
  AppSettings& s = theApp.Settings();
  s.slideShowSequence = 0;
  s.slideShowRepeat = false;
  s.slideShowFullscreen = false;
  bool playing = false;
  frame->playerPlaying = [&] { return playing; };
  Command(frame, ViewerCmd::kSlideShow);  // forward, no repeat
  ASSERT_TRUE(frame->slideShowRunning);
  Tick(frame, kSlideTimer);
  ASSERT_EQ(frame->playerView.GetHwnd(), frame->clientPane) << "f.avi goes to the player";
  playing = true;
  for (int tick = 0; tick < 3; tick++) Tick(frame, kSlideTimer);
  EXPECT_TRUE(frame->slideShowRunning) << "held while it plays";
  EXPECT_EQ(frame->playerView.GetHwnd(), frame->clientPane);
  playing = false;
  Tick(frame, kSlideTimer);
  EXPECT_FALSE(frame->slideShowRunning) << "the last item has ended";
  EXPECT_TRUE(ScreenSaverActive());
  frame->playerPlaying = nullptr;
}

// The options dialog: full screen on and a 4-second interval.
bool AnswerOptions(const wchar_t* what, HWND, INT_PTR* result) {
  if (std::wstring(what) != L"COptionsDialog") return false;
  theApp.Settings().viewerFullscreen = true;
  theApp.Settings().slideShowDelay = 4000;
  *result = IDOK;
  return true;
}

TEST_F(ViewerShowTest, OptionsApplyFullScreenAndTheNewIntervalAtOnce) {
  CImageFrame* frame = OpenListed(L"a.png");
  SetForegroundWindow(frame->owner->m_hWnd);
  Pump();
  AppSettings& s = theApp.Settings();
  s.viewerFullscreen = false;
  s.slideShowFullscreen = false;
  s.slideShowDelay = 1500;
  Command(frame, ViewerCmd::kSlideShow);
  ASSERT_EQ(1500u, Timers().Period(frame->GetHwnd(), kSlideTimer));
  qm::seams::SetModalHook(AnswerOptions);
  Command(frame, ViewerCmd::kOptions);
  qm::seams::SetModalHook(AnswerSlideDialog);
  EXPECT_TRUE(frame->owner->IsFullScreen());
  EXPECT_TRUE(frame->slideShowRunning);
  EXPECT_EQ(4000u, Timers().Period(frame->GetHwnd(), kSlideTimer));
  EXPECT_FALSE(frame->busy);
  s.viewerFullscreen = false;
  Command(frame, ViewerCmd::kSlideShow);
}

// A video in full screen: resting hides the cursor and the player's control
// bar; the mouse at the bottom brings the bar back, and it stays while the
// mouse is on it; leaving full screen brings it back too.
TEST_F(ViewerShowTest, ThePlayersControlBarHidesAndComesBackInFullScreen) {
  ASSERT_TRUE(qmtest::WriteFileBytes(dir.File(L"f.avi"), std::string("RIFF")));
  CImageFrame* frame = OpenListed(L"f.avi");
  SetForegroundWindow(frame->owner->m_hWnd);
  Pump();
  ASSERT_EQ(frame->playerView.GetHwnd(), frame->clientPane);
  Command(frame, ViewerCmd::kFullScreen);
  ASSERT_TRUE(frame->owner->IsFullScreen());
  HWND window = frame->GetHwnd();
  RECT rect;
  GetWindowRect(window, &rect);
  POINT middle = {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
  POINT bottom = {middle.x, rect.bottom - 3};
  SetCursorPos(middle.x, middle.y);
  Pump();
  frame->playerView.SetControlBarVisible(true);
  Tick(frame, kAutoHideTimer);
  EXPECT_FALSE(frame->cursorShown);
  EXPECT_FALSE(frame->playerView.controlBarVisible) << "resting hides the bar";

  SetCursorPos(bottom.x, bottom.y);
  Pump();
  MSG msg = {frame->playerView.GetHwnd(), WM_MOUSEMOVE, 0, MAKELPARAM(50, 50)};
  loop.PreTranslateMessage(&msg);
  EXPECT_TRUE(frame->playerView.controlBarVisible) << "the bottom brings it back";
  EXPECT_TRUE(frame->cursorShown);
  EXPECT_EQ(0u, Timers().Period(window, kAutoHideTimer)) << "no hiding while the mouse is on it";
  Tick(frame, kAutoHideTimer);
  EXPECT_TRUE(frame->playerView.controlBarVisible);

  // Hidden again, it comes back with the window when full screen ends.
  SetCursorPos(middle.x, middle.y);
  Pump();
  Tick(frame, kAutoHideTimer);
  ASSERT_FALSE(frame->playerView.controlBarVisible);
  Command(frame, ViewerCmd::kFullScreen);
  ASSERT_FALSE(frame->owner->IsFullScreen());
  EXPECT_TRUE(frame->playerView.controlBarVisible) << "the window shows the player's bar again";
}

TEST_F(ViewerShowTest, TheCursorAndStripHideWhileTheMouseRestsInFullScreen) {
  CImageFrame* frame = OpenListed(L"a.png");
  SetForegroundWindow(frame->owner->m_hWnd);
  Pump();
  Command(frame, ViewerCmd::kFullScreen);
  ASSERT_TRUE(frame->owner->IsFullScreen());
  HWND window = frame->GetHwnd();
  EXPECT_EQ(2000u, Timers().Period(window, kAutoHideTimer));
  EXPECT_TRUE(frame->IsToolbarVisible());
  EXPECT_LT(ViewHeight(frame), ClientHeight(frame));
  RECT rect;
  GetWindowRect(window, &rect);
  POINT middle = {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
  POINT band = {middle.x, rect.bottom - 3};  // over the strip
  // The mouse goes there and its move arrives before the rest begins.
  auto place = [&](POINT at) {
    SetCursorPos(at.x, at.y);
    Pump();
  };
  place(middle);

  Tick(frame, kAutoHideTimer);
  EXPECT_FALSE(frame->cursorShown);
  EXPECT_FALSE(frame->IsToolbarVisible());
  EXPECT_EQ(ClientHeight(frame), ViewHeight(frame));

  LPARAM at = MAKELPARAM(40, 40);
  auto move = [&](LPARAM position) {
    MSG msg = {frame->imageView.GetHwnd(), WM_MOUSEMOVE, 0, position};
    EXPECT_FALSE(loop.PreTranslateMessage(&msg));
  };
  int starts = Timers().Starts(window, kAutoHideTimer);
  move(at);  // shows the cursor and starts the hiding again, not the strip
  EXPECT_TRUE(frame->cursorShown);
  EXPECT_EQ(starts + 1, Timers().Starts(window, kAutoHideTimer));
  EXPECT_FALSE(frame->IsToolbarVisible());
  move(at);  // the same place again: nothing restarts
  EXPECT_EQ(starts + 1, Timers().Starts(window, kAutoHideTimer));

  place(band);
  move(MAKELPARAM(40, 41));  // down to the bottom band: the strip pops up
  EXPECT_TRUE(frame->IsToolbarVisible());
  EXPECT_LT(ViewHeight(frame), ClientHeight(frame));

  // What holds the hiding back: the mouse over the strip, a hand drag, the
  // marquee, the context menu.
  struct Hold {
    const char* what;
    POINT cursor;
    bool* flag;
  } holds[] = {{"over the strip", band, nullptr},
               {"hand drag", middle, &frame->imageView.handDragging},
               {"marquee", middle, &frame->imageView.marqueeOn},
               {"context menu", middle, &frame->contextMenuOpen}};
  for (const Hold& h : holds) {
    place(h.cursor);
    if (h.flag) *h.flag = true;
    Tick(frame, kAutoHideTimer);
    EXPECT_TRUE(frame->cursorShown) << h.what;
    EXPECT_TRUE(frame->IsToolbarVisible()) << h.what;
    if (h.flag) *h.flag = false;
  }
  place(middle);
  Tick(frame, kAutoHideTimer);
  EXPECT_FALSE(frame->cursorShown);

  // Leaving full screen shows the cursor and stops the timer.
  Command(frame, ViewerCmd::kFullScreen);
  EXPECT_FALSE(frame->owner->IsFullScreen());
  EXPECT_TRUE(frame->cursorShown);
  EXPECT_EQ(0u, Timers().Period(window, kAutoHideTimer));
  EXPECT_TRUE(frame->IsToolbarVisible());
  // Outside full screen a mouse move changes nothing.
  starts = Timers().Starts(window, kAutoHideTimer);
  move(MAKELPARAM(50, 50));
  EXPECT_EQ(starts, Timers().Starts(window, kAutoHideTimer));
}

}  // namespace
