// The control bar and the video layout: the skin elements of each layout
// mode, the picture's place, decoration alignment, the bar drawn from the
// dark and the light skin (screenshots kept beside the tests), and real
// mouse input: clicks, double clicks, tooltips and the volume drag.
#include <gtest/gtest.h>
#include <commctrl.h>

#include <algorithm>
#include <functional>
#include <map>
#include <vector>

#include "app/skin/skin_elements.h"
#include "player/view/player_shared.h"
#include "skin_test_support.h"
#include "support/fixture_checks.h"
#include "support/qmtest.h"
#include "player/view/tests/presenter_double.h"
#include "view_test_support.h"

namespace {

using viewtest::Fixture;

bool operator==(const RECT& a, const RECT& b) { return EqualRect(&a, &b) != FALSE; }
std::string Text(const RECT& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom);
}

int SkinIndex(const char* const* table, int count, const char* name) {
  for (int i = 0; i < count; i++) {
    if (table[i] && strcmp(table[i], name) == 0) return i;
  }
  return -1;
}

TEST(ControlBarTables, ElementsOfEachLayoutMode) {
  // Mode 0 (viewers) takes the full-size set, 1 (compact browser) the
  // plain one, 2 (full browser) the compact one, as the skin names them.
  struct Case {
    int mode;
    const char* play;
    const char* step;
    const char* background;
    const char* timer;
    const char* seek;
    const char* volume;
  };
  const Case cases[] = {
      {0, "MPF_PLAY_BTN", "MPF_CAPTURE_BTN", "MPF_BACKGROUND", "MPF_TIMER_BACKGROUND", "MPF_PROGRESS_SLIDER",
       "MPF_VOLUME_SLIDER"},
      {1, "MP_PLAY_BTN", "MP_CAPTURE_BTN", "MP_BACKGROUND", "MP_TIMER_BACKGROUND", "MP_PROGRESS_SLIDER",
       "MP_VOLUME_SLIDER"},
      {2, "MPC_PLAY_BTN", "MPC_CAPTURE_BTN", "MPC_BACKGROUND", "MPC_TIMER_BACKGROUND", "MPC_PROGRESS_SLIDER",
       "MPC_VOLUME_SLIDER"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    EXPECT_EQ(BarButtonInfoIndex(35, c.mode), SkinIndex(kSkinButtonElements, kSkinButtonCount, c.play));
    EXPECT_EQ(BarButtonInfoIndex(47, c.mode), SkinIndex(kSkinButtonElements, kSkinButtonCount, c.step));
    EXPECT_EQ(BarElementIndex(42, c.mode), SkinIndex(kSkinImageElements, kSkinImageCount, c.background));
    EXPECT_EQ(BarElementIndex(48, c.mode), SkinIndex(kSkinImageElements, kSkinImageCount, c.timer));
    EXPECT_EQ(BarSliderInfoIndex(4, c.mode), SkinIndex(kSkinSliderElements, kSkinSliderCount, c.seek));
    EXPECT_EQ(BarSliderInfoIndex(5, c.mode), SkinIndex(kSkinSliderElements, kSkinSliderCount, c.volume));
  }
}

TEST(ControlBarTables, PictureFittedAndCentred) {
  struct Case {
    const char* what;
    SIZE video, area;
    RECT expected;
  };
  const Case cases[] = {
      {"720x576 in 400x400: bands above and below", {720, 576}, {400, 400}, {0, 40, 400, 360}},
      {"640x480 in 1000x300: bands left and right", {640, 480}, {1000, 300}, {300, 0, 700, 300}},
      {"same aspect fills the area", {64, 48}, {320, 240}, {0, 0, 320, 240}},
      {"a top-down picture reported with negative height", {64, -48}, {320, 240}, {0, 0, 320, 240}},
      {"audio only: no picture", {0, 0}, {320, 240}, {0, 0, 0, 0}},
      {"width 0 from a size change", {0, 480}, {320, 240}, {0, 0, 0, 0}},
      {"no area left above the bar", {640, 480}, {320, 0}, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RECT r = FitVideoRect(c.video, c.area);
    EXPECT_TRUE(r == c.expected) << Text(r);
  }
}

TEST(ControlBarTables, DecorationAlignment) {
  const RECT bar = {0, 300, 500, 340};  // 40 high
  struct Case {
    const char* what;
    int x, y, align, valign;
    POINT expected;
  };
  // A 20 x 10 element.
  const Case cases[] = {
      {"left and top by the offsets", 7, 3, 0, 0, {7, 303}},
      {"right: ends dx before the right edge", 10, 3, 2, 0, {470, 303}},
      {"centred across, offsets ignored", 10, 3, 1, 0, {240, 303}},
      {"bottom: ends dy above the bottom", 7, 4, 0, 5, {7, 326}},
      {"centred down", 7, 4, 0, 4, {7, 315}},
      {"right and bottom", 0, 0, 2, 5, {480, 330}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CSkinImageInfo element;
    element.rect = {100, 100, 120, 110};
    element.x = c.x;
    element.y = c.y;
    element.align = c.align;
    element.valign = c.valign;
    POINT at = PlaceBarElement(element, bar);
    EXPECT_EQ(at.x, c.expected.x);
    EXPECT_EQ(at.y, c.expected.y);
  }
}

TEST(ControlBarTables, Tooltips) {
  const wchar_t* idle[kBarButtonCount] = {L"Play",   L"Stop", L"Previous",  L"Next",   L"Fast Forward", L"Rewind",
                                          L"Step",   L"Mute", L"Auto Play", L"Repeat", L"Capture"};
  for (int i = 0; i < kBarButtonCount; i++) EXPECT_STREQ(BarButtonTooltip(i, false, false), idle[i]) << i;
  EXPECT_STREQ(BarButtonTooltip(0, true, false), L"Pause");
  EXPECT_STREQ(BarButtonTooltip(7, false, true), L"Sound");
  EXPECT_STREQ(BarButtonTooltip(11, false, false), L"");
}

// A view in a test window whose parent records the commands and
// notifications the view sends it; a skin loaded and the thread's loop
// registered before the view is made, so its message filter sees input.
class BarTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    formats.ResetToDefaults();
    SetPlayerMediaFormats(&formats);
    TheSharedPlayerAudio().mute = false;
    TheSharedPlayerAudio().volume = 100;
  }
  void TearDown() override {
    SetPlayerMediaFormats(nullptr);
    CoUninitialize();
  }

  struct Recorder {
    std::vector<UINT> commands;
    std::vector<int> notifications;
  };
  static LRESULT CALLBACK ParentProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COMMAND) recorder.commands.push_back(LOWORD(wParam));
    if (message == WM_NOTIFY) recorder.notifications.push_back(int(reinterpret_cast<NMHDR*>(lParam)->code));
    return CallWindowProcW(previousProc, window, message, wParam, lParam);
  }
  void Record(HWND frame) {
    recorder = Recorder();
    previousProc = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(frame, GWLP_WNDPROC, LONG_PTR(&ParentProc)));
  }
  // Client point of the view on the screen.
  static POINT Screen(HWND view, POINT p) {
    ClientToScreen(view, &p);
    return p;
  }
  // The test window wholly on the screen (input and captures need it).
  static void OnScreen(HWND frame) { SetWindowPos(frame, nullptr, 200, 200, 0, 0, SWP_NOSIZE | SWP_NOZORDER); }
  static POINT Centre(const RECT& r) { return {(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }
  static std::wstring TooltipText(const CVideoView& view) {
    if (!view.tooltip) return L"";
    wchar_t text[80] = {};
    HWND tooltip = view.tooltip;
    TTTOOLINFOW tool = {TTTOOLINFOW_V2_SIZE, 0, const_cast<CVideoView&>(view).GetHwnd(), 0};
    tool.lpszText = text;
    SendMessageW(tooltip, TTM_GETTEXTW, 80, reinterpret_cast<LPARAM>(&tool));
    return text;
  }

  CMediaFormats formats;
  static Recorder recorder;
  static WNDPROC previousProc;
};
BarTest::Recorder BarTest::recorder;
WNDPROC BarTest::previousProc = nullptr;

TEST_F(BarTest, LayoutOfBarAndVideoInBothSkinsAndModes) {
  // A file without sound: stopping a paused graph whose sound renderer
  // waits for room can hang in Wine's renderer (a flush it never sees).
  ASSERT_FIXTURE("player/view", "clip.mp4");
  MouseMoveTo(0, 0);  // no button hovered
  for (const wchar_t* skinFile : {L"skin_default.dat", L"skin_light.dat"}) {
    TestSkinHost host(skinFile);
    ASSERT_TRUE(host.loaded);
    const SkinRecords& records = host.skin.records;
    for (int mode : {0, 1, 2}) {
      SCOPED_TRACE(qmtest::Narrow(skinFile) + " mode " + std::to_string(mode));
      TestLoop loop;
      viewtest::ViewWindow w(false, 520, 300);
      OnScreen(w.frame);
      w.view.SetLayoutMode(mode);
      w.view.autoPlay = false;
      w.view.PlayFile(Fixture("clip.mp4"));
      ASSERT_EQ(w.view.GetLoadState(), CVideoView::Loaded);
      loop.PumpUntil([&] { return w.view.QueryGraphState() == State_Paused; });
      w.view.SetStatusText(L"00:01 / 00:02");
      const int barHeight = records.images[BarElementIndex(42, mode)].rect.bottom -
                            records.images[BarElementIndex(42, mode)].rect.top;
      ASSERT_GT(barHeight, 0);
      const RECT bar = w.view.GetControlBarRect();
      EXPECT_TRUE(bar == (RECT{0, 300 - barHeight, 520, 300})) << Text(bar);
      // The picture (64 x 48) fills the area above the bar, centred.
      EXPECT_TRUE(w.view.videoWindowRect == (RECT{0, 0, 520, 300 - barHeight}));
      EXPECT_TRUE(w.view.videoRect == FitVideoRect(SIZE{64, 48}, SIZE{520, 300 - barHeight}))
          << Text(w.view.videoRect);
      // The view's presenter draws the picture there; a system renderer is placed there.
      if (!w.view.presenter) {
        long left = -1, top = -1, width = 0, height = 0;
        w.view.basicVideo->GetDestinationPosition(&left, &top, &width, &height);
        EXPECT_TRUE((RECT{left, top, left + width, top + height}) == w.view.videoRect);
      }
      // Every control inside the bar, none overlapping another; anchored
      // buttons measured from the right edge.
      std::vector<RECT> placed;
      for (int i = 0; i < kBarButtonCount; i++) {
        const CSkinButton& b = w.view.buttons[i];
        const CSkinButtonInfo& info = records.buttons[BarButtonInfoIndex(w.view.buttonImage[i], mode)];
        EXPECT_EQ(b.rect.left, info.align == 3 ? 520 - info.x : info.x) << i;
        EXPECT_EQ(b.rect.top, bar.top + info.y) << i;
        placed.push_back(b.rect);
      }
      placed.push_back(w.view.seekSlider.rect);
      placed.push_back(w.view.volumeSlider.rect);
      for (size_t i = 0; i < placed.size(); i++) {
        RECT inside;
        EXPECT_FALSE(IsRectEmpty(&placed[i])) << i;
        EXPECT_TRUE(IntersectRect(&inside, &placed[i], &bar) && inside == placed[i]) << i << " " << Text(placed[i]);
        for (size_t j = i + 1; j < placed.size(); j++) {
          RECT overlap;
          EXPECT_FALSE(IntersectRect(&overlap, &placed[i], &placed[j])) << i << " and " << j;
        }
      }
      // Drawn: the stop button's opaque pixels are the skin's.
      loop.Pump();
      RedrawWindow(w.view.GetHwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
      std::wstring name = std::wstring(L"player_bar_") + (skinFile[5] == L'd' ? L"dark" : L"light") + L"_mode" +
                          std::to_wstring(mode) + L".png";
      EXPECT_TRUE(CaptureWholeWindow(w.view.GetHwnd(), ArtefactPath(name)));
      const RECT stop = records.buttons[BarButtonInfoIndex(36, mode)].stateRects[0];
      int checked = 0, wrong = 0;
      for (int y = stop.top; y < stop.bottom; y++) {
        for (int x = stop.left; x < stop.right; x++) {
          const uint32_t sheet = SheetPixel(host.skin, x, y);
          if ((sheet >> 24) != 0xFF) continue;
          checked++;
          const POINT at = {w.view.buttons[1].rect.left + x - stop.left, w.view.buttons[1].rect.top + y - stop.top};
          if (Rgb(WindowPixel(w.view.GetHwnd(), at.x, at.y)) != Rgb(sheet)) wrong++;
        }
      }
      EXPECT_GT(checked, 20);
      EXPECT_EQ(wrong, 0);
      // The bar hidden: the video reaches the bottom, the controls vanish.
      w.view.SetControlBarVisible(false);
      EXPECT_TRUE(w.view.videoWindowRect == (RECT{0, 0, 520, 300}));
      EXPECT_TRUE(w.view.GetControlBarRect() == (RECT{0, 300, 520, 300}));
      for (const CSkinButton& b : w.view.buttons) EXPECT_TRUE(IsRectEmpty(&b.rect));
      EXPECT_TRUE(IsRectEmpty(&w.view.volumeSlider.rect));
      // Stopped: no picture rectangle for a DirectShow graph.
      w.view.SetControlBarVisible(true);
      SendMessageW(w.view.GetHwnd(), WM_COMMAND, kCmdStop, 0);
      EXPECT_TRUE(IsRectEmpty(&w.view.videoRect));
      EXPECT_EQ(w.view.buttonImage[0], 35);
    }
  }
}

TEST_F(BarTest, AudioOnlyLeavesNoPicture) {
  ASSERT_FIXTURE("player/view", "clip.wav");
  TestSkinHost host;
  TestLoop loop;
  viewtest::ViewWindow w(false, 320, 200);
  w.view.PlayFile(Fixture("clip.wav"));
  ASSERT_EQ(w.view.GetLoadState(), CVideoView::Loaded);
  loop.PumpUntil([&] { return w.view.QueryGraphState() == State_Paused; });
  w.view.UpdateVideoLayout();
  EXPECT_TRUE(IsRectEmpty(&w.view.videoRect));
  EXPECT_FALSE(IsRectEmpty(&w.view.videoWindowRect));
}

// The seek slider's thumb moves (or is repainted in place) every 40 ms and
// the position text every 500 ms, while playing and while paused: those
// paints of the bar leave the picture alone, a paint of the picture's place
// repaints it.
TEST_F(BarTest, PresenterRepaintedOnlyWhereThePictureIs) {
  TestSkinHost host;
  ASSERT_TRUE(host.loaded);
  TestLoop loop;
  PresenterDouble counting;
  counting.videoSize = {64, 48};
  {
    viewtest::ViewWindow w(false, 520, 300);
    w.view.SetLayoutMode(0);
    w.view.presenter = &counting;
    w.view.UpdateVideoLayout();
    loop.Pump();
    HWND view = w.view.GetHwnd();
    ASSERT_FALSE(IsRectEmpty(&w.view.videoWindowRect));
    ASSERT_FALSE(IsRectEmpty(&w.view.seekSlider.rect));

    counting.paints = 0;
    for (int i = 0; i < 5; i++) {
      w.view.seekSlider.SetPos(0);
      UpdateWindow(view);
      w.view.SetStatusText(L"00:02 / 00:02");
    }
    loop.Pump();
    EXPECT_EQ(counting.paints, 0) << "the bar's paints presented the picture";

    RECT corner = w.view.videoWindowRect;
    corner.right = corner.left + 10;
    corner.bottom = corner.top + 10;
    InvalidateRect(view, &corner, FALSE);
    UpdateWindow(view);
    EXPECT_EQ(counting.paints, 1) << "a paint of the picture's place";
    w.view.presenter.Release();
  }
}

// The seek slider as the screen shows it after the knob jumps, against the
// same slider painted afresh: the knob and the bar's fill move together.
// (The slider repaints only its knob's old and new places; a fill left
// where it was showed after Stop with the knob at the start.)
TEST_F(BarTest, TheSeekSlidersFillFollowsAJumpingKnob) {
  ASSERT_FIXTURE("player/view", "clip.mp4");  // no sound: see the layout test
  TestSkinHost host;
  ASSERT_TRUE(host.loaded);
  TestLoop loop;
  MouseMoveTo(0, 0);
  // The timers are the test's: only the ticks it sends move the knob.
  VideoViewTimerHook previous = SetVideoViewTimerHook([](HWND, UINT_PTR, UINT) {});
  viewtest::ViewWindow w(false, 520, 300);
  OnScreen(w.frame);
  w.view.SetLayoutMode(0);
  w.view.PlayFile(Fixture("clip.mp4"));
  ASSERT_EQ(w.view.GetLoadState(), CVideoView::Loaded);
  ASSERT_TRUE(loop.PumpUntil([&] { return w.view.QueryGraphState() == State_Paused; }));
  HWND view = w.view.GetHwnd();
  CSkinSlider& slider = w.view.seekSlider;
  // The slider with its knob's reach above and below, from the window's DC.
  const auto shown = [&] {
    RECT r = slider.rect;
    const RECT thumb = slider.GetThumbRect(0);
    r.top = std::min(r.top, thumb.top);
    r.bottom = std::max(r.bottom, thumb.bottom);
    Surface surface(r.right - r.left, r.bottom - r.top);
    HDC dc = GetDC(view);
    BitBlt(surface.dc(), 0, 0, surface.width(), surface.height(), dc, r.left, r.top, SRCCOPY);
    ReleaseDC(view, dc);
    std::vector<uint32_t> pixels = surface.Copy();
    for (uint32_t& p : pixels) p = Rgb(p);
    return pixels;
  };
  const auto afresh = [&] {
    RedrawWindow(view, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    return shown();
  };
  ASSERT_FALSE(IsRectEmpty(&slider.rect));
  const std::vector<uint32_t> atStart = afresh();
  struct Case {
    const char* what;
    std::function<void()> jump;
    uint64_t knob;  // where it ends, in 100 ns
  };
  const Case cases[] = {
      {"a seek to the middle, read by the slider's tick",
       [&] {
         w.view.SeekTo(10000000);
         SendMessageW(view, WM_TIMER, kTimerSlider, 0);
       },
       10000000},
      {"Stop from the middle", [&] { SendMessageW(view, WM_COMMAND, kCmdStop, 0); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.jump();
    UpdateWindow(view);
    EXPECT_EQ(slider.position, c.knob);
    const std::vector<uint32_t> now = shown();
    EXPECT_TRUE(now == afresh()) << "the screen's slider differs from the slider painted afresh";
    EXPECT_EQ(now == atStart, c.knob == 0);
  }
  SetVideoViewTimerHook(previous);
}

TEST_F(BarTest, ClicksSendTheButtonsCommands) {
  TestSkinHost host;
  ASSERT_TRUE(host.loaded);
  TestLoop loop;
  viewtest::ViewWindow w(false, 520, 300);
  OnScreen(w.frame);
  w.view.SetLayoutMode(0);
  Record(w.frame);
  SetForegroundWindow(w.frame);
  HWND view = w.view.GetHwnd();
  // Presses closer in time and place than a double click's are one.
  const int apart = int(GetDoubleClickTime()) + 40;
  auto click = [&](POINT client) {
    loop.PumpUntil([] { return false; }, apart);
    POINT p = Screen(view, client);
    MouseMoveTo(p.x, p.y);
    loop.PumpUntil([] { return false; }, 60);
    MouseDown();
    loop.PumpUntil([] { return false; }, 60);
    MouseUp();
    loop.PumpUntil([] { return false; }, 100);
  };
  auto doubleClick = [&](POINT client) {
    loop.PumpUntil([] { return false; }, apart);
    POINT p = Screen(view, client);
    MouseMoveTo(p.x, p.y);
    loop.PumpUntil([] { return false; }, 60);
    for (int i = 0; i < 2; i++) {
      MouseDown();
      MouseUp();
    }
    loop.PumpUntil([] { return false; }, 150);
  };
  // Previous and next go to the parent; auto play, repeat and mute change
  // the view; nothing is loaded, so play/pause, stop and the rest only
  // leave the view closed.
  click(Centre(w.view.buttons[2].rect));
  click(Centre(w.view.buttons[3].rect));
  EXPECT_EQ(recorder.commands, (std::vector<UINT>{kCmdPrevious, kCmdNext}));
  EXPECT_TRUE(recorder.notifications.empty()) << "a button's release is not the view's";
  click(Centre(w.view.buttons[8].rect));
  EXPECT_TRUE(w.view.autoPlay);
  EXPECT_EQ(w.view.buttons[8].state, CSkinButton::kChecked);
  click(Centre(w.view.buttons[9].rect));
  EXPECT_TRUE(w.view.repeat);
  click(Centre(w.view.buttons[7].rect));
  EXPECT_TRUE(TheSharedPlayerAudio().mute);
  EXPECT_EQ(w.view.buttonImage[7], 44);
  click(Centre(w.view.buttons[7].rect));
  EXPECT_FALSE(TheSharedPlayerAudio().mute);
  for (int i : {0, 1, 4, 5, 6, 10}) click(Centre(w.view.buttons[i].rect));
  EXPECT_EQ(w.view.GetLoadState(), CVideoView::Closed);

  // A click in the video area tells the parent -98; a double click there
  // also NM_DBLCLK; one in the bar's band (off the buttons) only -98.
  recorder = Recorder();
  const POINT video = {260, 60};
  click(video);
  EXPECT_EQ(recorder.notifications, (std::vector<int>{-98}));
  recorder = Recorder();
  doubleClick(video);
  EXPECT_EQ(recorder.notifications, (std::vector<int>{-98, int(NM_DBLCLK), -98}));
  EXPECT_EQ(w.view.mouseState, -1);
  recorder = Recorder();
  const RECT bar = w.view.GetControlBarRect();
  POINT band = {-1, bar.bottom - 1};  // a point of the bar off every control
  for (int x = 0; x < bar.right && band.x < 0; x++) {
    bool free = true;
    for (const CSkinButton& b : w.view.buttons) free = free && !PtInRect(&b.rect, POINT{x, band.y});
    for (const CSkinSlider* s : {&w.view.seekSlider, &w.view.volumeSlider}) {
      RECT reach = s->rect;
      InflateRect(&reach, 0, 10);
      free = free && !PtInRect(&reach, POINT{x, band.y});
    }
    if (free) band.x = x + 2;
  }
  ASSERT_GE(band.x, 0);
  doubleClick(band);
  EXPECT_EQ(recorder.notifications, (std::vector<int>{-98, -98})) << "no NM_DBLCLK in the bar's band";

  // With the bar hidden the buttons cannot be hit, and a double click
  // near the bottom edge still does not tell the parent.
  w.view.SetControlBarVisible(false);
  recorder = Recorder();
  doubleClick(POINT{band.x, bar.bottom - 2});
  EXPECT_EQ(recorder.notifications, (std::vector<int>{-98, -98}));
  recorder = Recorder();
  click(Centre(RECT{0, bar.top, 60, bar.bottom}));
  EXPECT_TRUE(recorder.commands.empty());
}

TEST_F(BarTest, TooltipsOverButtonsAndWhileTheVolumeIsDragged) {
  TestSkinHost host;
  ASSERT_TRUE(host.loaded);
  TestLoop loop;
  viewtest::ViewWindow w(false, 520, 300);
  OnScreen(w.frame);
  w.view.SetLayoutMode(0);
  SetForegroundWindow(w.frame);
  HWND view = w.view.GetHwnd();
  auto moveTo = [&](POINT client) {
    POINT p = Screen(view, client);
    MouseMoveTo(p.x, p.y);
    loop.PumpUntil([] { return false; }, 80);
  };
  moveTo(Centre(w.view.buttons[1].rect));
  ASSERT_NE(w.view.tooltip, nullptr);
  EXPECT_EQ(TooltipText(w.view), L"Stop");
  moveTo(Centre(w.view.buttons[4].rect));
  EXPECT_EQ(TooltipText(w.view), L"Fast Forward");
  moveTo(POINT{260, 60});
  EXPECT_EQ(w.view.tooltip, nullptr) << "leaving the buttons hides it";

  // Pressing the volume slider's track and dragging shows the value.
  const RECT track = w.view.volumeSlider.rect;
  moveTo(POINT{track.left + 2, (track.top + track.bottom) / 2});
  MouseDown();
  loop.PumpUntil([] { return false; }, 60);
  moveTo(Centre(track));
  ASSERT_TRUE(w.view.volumeSlider.dragging);
  ASSERT_NE(w.view.tooltip, nullptr);
  EXPECT_EQ(TooltipText(w.view), std::to_wstring(w.view.volumeSlider.position));
  EXPECT_GT(w.view.volumeSlider.position, 20u);
  EXPECT_LT(w.view.volumeSlider.position, 80u);
  MouseUp();
  loop.PumpUntil([] { return false; }, 60);
  EXPECT_EQ(TheSharedPlayerAudio().volume, int(w.view.volumeSlider.position));
  moveTo(POINT{260, 60});
  EXPECT_EQ(w.view.tooltip, nullptr);
}

}  // namespace
