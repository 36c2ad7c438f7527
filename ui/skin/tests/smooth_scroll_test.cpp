// The smooth-scroll control in the top 80 pixels of a skinned vertical bar:
// its slider reports 0 at the top of its travel to 100 at the bottom and
// rests at 50 after the release, its buttons send NM_CLICK 1000 and 1001
// and never reach the bar's own press handling, and a bar of 104 pixels or
// less has no room for it.
#include <gtest/gtest.h>

#include <memory>

#include "scroll_test_support.h"
#include "skin_test_support.h"
#include "ui/skin/scroll_bar.h"
#include "ui/skin/scroll_hooks.h"
#include "ui/skin/smooth_scroll.h"

namespace {

constexpr int kBarX = 300 - 8;

class SmoothScrollTest : public testing::Test {
 protected:
  void Open(int height) {
    window = std::make_unique<ScrollTestWindow>(100, 100, 300, height);
    ASSERT_TRUE(window->AttachSkinned());
    ShowScrollBar(window->hwnd, SB_HORZ, FALSE);
    SCROLLINFO si = {sizeof(si), SIF_ALL, 0, 999, 50, 0};
    SetScrollInfo(window->hwnd, SB_VERT, &si, TRUE);
    // As the browser inserts it into its items view.
    SkinScrollBarButtonDesc desc;
    desc.mask = kDescStyle | kDescPlacement | kDescSize;  // 0xD
    desc.style = kButtonSmoothScroll;
    desc.placement = kButtonAtStart;
    desc.size = 80;
    ASSERT_TRUE(InsertSkinScrollBarButton(window->hwnd, SB_VERT, -1, &desc));
    ASSERT_EQ(TheSmoothScrollControl().BoundWindow(), window->hwnd);
    SendMessageW(window->hwnd, WM_NCPAINT, 1, 0);
    window->Clear();
  }
  // (request, position) of the slider's WM_VSCROLL (lParam 1002).
  std::vector<std::pair<int, int>> SliderScrolls() {
    std::vector<std::pair<int, int>> out;
    for (const auto& m : window->Scrolls()) {
      if (m.lParam == LPARAM(kSmoothScrollNotify)) out.push_back({LOWORD(m.wParam), HIWORD(m.wParam)});
    }
    return out;
  }
  std::vector<UINT> Clicks() {
    std::vector<UINT> out;
    for (const auto& m : window->messages) {
      if (m.message == WM_NOTIFY && m.notifyCode == UINT(NM_CLICK)) out.push_back(UINT(m.wParam));
    }
    return out;
  }

  TestSkinHost host;
  HooksInstalled hooks;
  TestCursor cursor;
  std::unique_ptr<ScrollTestWindow> window;
};

TEST_F(SmoothScrollTest, SliderReportsZeroToHundredAndSpringsBack) {
  Open(300);
  SmoothScrollControl& control = TheSmoothScrollControl();
  // Upper button, slider and lower button stack in the 80 pixels.
  EXPECT_EQ(control.upper.rect.top, 0);
  EXPECT_EQ(control.lower.rect.bottom, 80);
  EXPECT_EQ(control.slider.rect.top, control.upper.rect.bottom);
  EXPECT_EQ(control.slider.rect.bottom, control.lower.rect.top);
  EXPECT_EQ(control.slider.rect.left, 285);
  int top = control.slider.rect.top, bottom = control.slider.rect.bottom;

  PressAt(window->hwnd, kBarX, top);  // the top of the travel
  EXPECT_EQ(GetSkinScrollTracking().pressedPart, kPartNone) << "the bar never saw the press";
  MoveTo(window->hwnd, kBarX, (top + bottom) / 2);
  MoveTo(window->hwnd, kBarX, bottom - 1);  // the bottom of the travel
  ReleaseAt(window->hwnd, kBarX, bottom - 1);
  auto scrolls = SliderScrolls();
  ASSERT_EQ(scrolls.size(), 4u);
  EXPECT_EQ(scrolls[0], std::make_pair(int(SB_THUMBTRACK), 0));
  EXPECT_EQ(scrolls[1].first, SB_THUMBTRACK);
  EXPECT_GT(scrolls[1].second, 30);
  EXPECT_LT(scrolls[1].second, 70);
  EXPECT_EQ(scrolls[2], std::make_pair(int(SB_THUMBTRACK), 100));
  EXPECT_EQ(scrolls[3], std::make_pair(int(SB_ENDSCROLL), 0));
  EXPECT_EQ(control.slider.position, kSmoothScrollRest);
  EXPECT_FALSE(control.slider.dragging);
  EXPECT_EQ(window->Count(WM_VSCROLL), 4) << "nothing from the bar itself";
}

TEST_F(SmoothScrollTest, ButtonsSendTheirClicksInsteadOfScrolling) {
  Open(300);
  SmoothScrollControl& control = TheSmoothScrollControl();
  int upper = (control.upper.rect.top + control.upper.rect.bottom) / 2;
  int lower = (control.lower.rect.top + control.lower.rect.bottom) / 2;
  PressAt(window->hwnd, kBarX, upper);
  ReleaseAt(window->hwnd, kBarX, upper);
  PressAt(window->hwnd, kBarX, lower);
  ReleaseAt(window->hwnd, kBarX, lower);
  std::vector<UINT> expected = {kSmoothScrollUpperId, kSmoothScrollLowerId};
  EXPECT_EQ(Clicks(), expected);
  EXPECT_TRUE(window->Scrolls().empty());
  EXPECT_EQ(GetSkinScrollTracking().pressedPart, kPartNone);
  // Below the control the bar is the bar: its up arrow starts at 80.
  PressAt(window->hwnd, kBarX, 85);
  ReleaseAt(window->hwnd, kBarX, 85);
  ASSERT_EQ(window->Scrolls().size(), 2u);
  EXPECT_EQ(LOWORD(window->Scrolls()[0].wParam), SB_LINEUP);
}

TEST_F(SmoothScrollTest, AbsentFromABarOf104PixelsOrLess) {
  for (int height : {104, 105}) {
    SCOPED_TRACE(height);
    Open(height);
    SkinScrollBarInfo bar;
    ASSERT_TRUE(SnapshotSkinScrollBar(window->hwnd, SB_VERT, &bar));
    EXPECT_EQ(bar.startButtonsShown != FALSE, height > 104);
    PressAt(window->hwnd, kBarX, 5);
    ReleaseAt(window->hwnd, kBarX, 5);
    if (height > 104) {
      EXPECT_EQ(Clicks().size(), 1u);
      EXPECT_TRUE(window->Scrolls().empty());
    } else {
      EXPECT_TRUE(Clicks().empty());
      ASSERT_FALSE(window->Scrolls().empty());
      EXPECT_EQ(LOWORD(window->Scrolls()[0].wParam), SB_LINEUP) << "the arrow has the whole bar";
    }
    window.reset();
  }
}

}  // namespace
