// The image view's input: scroll messages and keys, the marquee's rectangle
// rules (square, fixed ratio), hit codes, drags that draw, move, resize and
// scroll beyond the window, snapping, the shade and the marching ants.
#include <gtest/gtest.h>

#include <cmath>

#include "imaging/image.h"
#include "view_test_support.h"

using viewtest::Capture;
using viewtest::Shot;
using viewtest::Timers;
using viewtest::ViewHost;

namespace {

// A 300 x 200 picture in a 400 x 300 view at 100 %: centred at (50, 50).
class MarqueeTest : public ::testing::Test {
 protected:
  MarqueeTest() : host(400, 300) {
    host.view.background = RGB(0, 0, 0);
    host.Show("pic.png", kZoomActualSize);
    host.view.EnableMarquee(true);
  }

  POINT Screen(int imageX, int imageY) {
    POINT p = {imageX, imageY};
    host.view.ImageToClient(p);
    ClientToScreen(host.view.GetHwnd(), &p);
    return p;
  }
  // Presses at one image point, moves through the others and releases at the last.
  void Drag(std::initializer_list<POINT> imagePoints) {
    HWND view = host.view.GetHwnd();
    bool first = true;
    for (POINT ip : imagePoints) {
      POINT s = Screen(ip.x, ip.y);
      SetCursorPos(s.x, s.y);
      POINT c = s;
      ScreenToClient(view, &c);
      PostMessageW(view, first ? WM_LBUTTONDOWN : WM_MOUSEMOVE, first ? MK_LBUTTON : MK_LBUTTON,
                   MAKELPARAM(c.x, c.y));
      first = false;
    }
    PostMessageW(view, WM_LBUTTONUP, 0, 0);
    host.Pump();
  }
  RECT Marquee() const { return host.view.marquee; }

  ViewHost host;
};

void ExpectRect(const RECT& expected, const RECT& actual, const char* what) {
  EXPECT_EQ(expected.left, actual.left) << what;
  EXPECT_EQ(expected.top, actual.top) << what;
  EXPECT_EQ(expected.right, actual.right) << what;
  EXPECT_EQ(expected.bottom, actual.bottom) << what;
}

TEST_F(MarqueeTest, RectanglesFollowTheConstraint) {
  struct Case {
    const char* what;
    bool ratioOn;
    int ax, ay;
    RECT given;
    bool constrain;
    RECT expected;
  } cases[] = {
      {"free", false, 0, 0, {10, 10, 110, 60}, false, {10, 10, 110, 60}},
      {"corners swapped", false, 0, 0, {110, 60, 10, 10}, false, {10, 10, 110, 60}},
      {"shift gives a square", false, 0, 0, {10, 10, 110, 60}, true, {10, 10, 60, 60}},
      {"square toward the first corner", false, 0, 0, {110, 60, 10, 30}, true, {80, 30, 110, 60}},
      {"four to three", true, 4000, 3000, {20, 20, 220, 70}, true, {20, 20, 86, 70}},
      {"four to three, tall", true, 4000, 3000, {20, 20, 60, 190}, true, {20, 20, 60, 50}},
  };
  for (const Case& c : cases) {
    host.view.SetMarqueeAspect(c.ratioOn, c.ax, c.ay);
    host.view.ClearMarquee();
    host.view.SetMarqueeRect(c.given.left, c.given.top, c.given.right, c.given.bottom, c.constrain);
    ExpectRect(c.expected, Marquee(), c.what);
  }
}

TEST_F(MarqueeTest, HitCodesAroundTheRectangle) {
  host.view.SetMarqueeRect(100, 60, 200, 140, false);
  struct Case {
    POINT p;
    int hit;
  } cases[] = {{{150, 100}, 0}, {{90, 50}, 5}, {{205, 50}, 6}, {{90, 145}, 7}, {{205, 145}, 8},
               {{90, 100}, 1},  {{205, 100}, 3}, {{150, 50}, 2}, {{150, 145}, 4}, {{20, 20}, 9}};
  for (const Case& c : cases) EXPECT_EQ(c.hit, host.view.HitTestMarquee(c.p)) << c.p.x << "," << c.p.y;
}

TEST_F(MarqueeTest, DrawingMovingAndResizingByDrags) {
  Drag({{20, 30}, {60, 50}, {120, 90}});
  ExpectRect({20, 30, 120, 90}, Marquee(), "drawn");
  EXPECT_TRUE(Timers().Running(kTimerAnts));

  // Moved to within 10 pixels of the left edge: it jumps onto it.
  Drag({{70, 60}, {56, 61}});
  ExpectRect({0, 31, 100, 91}, Marquee(), "moved and snapped");

  // The right edge dragged past the left edge becomes the left edge.
  Drag({{101, 60}, {150, 60}, {-30, 60}, {50, 60}});
  EXPECT_EQ(0, Marquee().left);  // snapped at 0 on the way
  EXPECT_EQ(50, Marquee().right);

  // With view flag 4 a move does not snap.
  host.view.SetViewFlags(kViewMarqueeNoSnap, kViewMarqueeNoSnap);
  host.view.SetMarqueeRect(40, 40, 140, 100, false);
  Drag({{60, 60}, {25, 60}});
  EXPECT_EQ(5, Marquee().left);

  // A click without a move clears the selection.
  Drag({{250, 180}});
  ExpectRect({0, 0, 0, 0}, Marquee(), "cleared");
  EXPECT_FALSE(host.view.HasMarquee());
}

TEST(ImageViewInput, DrawingBeyondTheWindowScrollsToTheLimit) {
  ViewHost host(200, 150);
  host.Show("pic.png", kZoomCustom);
  host.view.SetZoom(kZoomCustom, 2.0, nullptr);
  host.view.ScrollTo(0, 0, false);
  host.view.EnableMarquee(true);
  host.notifications.clear();
  HWND view = host.view.GetHwnd();
  POINT start = {100, 75}, beyond = {260, 75};
  ClientToScreen(view, &start);
  ClientToScreen(view, &beyond);
  SetCursorPos(start.x, start.y);
  PostMessageW(view, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(100, 75));
  SetCursorPos(beyond.x, beyond.y);
  PostMessageW(view, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(260, 75));
  PostMessageW(view, WM_LBUTTONUP, 0, 0);
  host.Pump();
  EXPECT_EQ(host.view.maxScrollX, host.view.scrollX);
  EXPECT_EQ(0, host.view.scrollY);
  // Steps of 10 pixels, four to a call: 400 pixels in 40 steps.
  EXPECT_EQ(40, host.Count(kViewScrolled));
  RECT m = host.view.marquee;
  EXPECT_EQ(50, m.left);                       // (100 + 0) / 2
  EXPECT_EQ((260 + 400) / 2, int(m.right));    // where the cursor is over the scrolled picture
}

TEST_F(MarqueeTest, ShadeOutsideAndMarchingAnts) {
  Shot plain = Capture(host.view.GetHwnd());
  host.view.SetMarqueeRect(100, 60, 200, 140, false);
  Shot shaded = Capture(host.view.GetHwnd());
  viewtest::Keep(host.view.GetHwnd(), "marquee");
  // Outside darkened by the 130/255 black, inside untouched.
  COLORREF before = plain.At(50 + 20, 50 + 150), after = shaded.At(50 + 20, 50 + 150);
  EXPECT_NEAR(GetRValue(before) * 125 / 255, GetRValue(after), 2);
  EXPECT_NEAR(GetBValue(before) * 125 / 255, GetBValue(after), 2);
  EXPECT_EQ(plain.At(50 + 150, 50 + 100), shaded.At(50 + 150, 50 + 100));
  // The outline changes from one phase to the next and the handles sit on it.
  auto outline = [&](const Shot& s) {
    std::vector<COLORREF> row;
    for (int x = 50 + 110; x < 50 + 190; x++) row.push_back(s.At(x, 50 + 60));
    return row;
  };
  SendMessageW(host.view.GetHwnd(), WM_TIMER, kTimerAnts, 0);
  SendMessageW(host.view.GetHwnd(), WM_TIMER, kTimerAnts, 0);
  Shot later = Capture(host.view.GetHwnd());
  EXPECT_NE(outline(shaded), outline(later));
  // Erased, the cache holds the shaded picture without ants again.
  host.view.EraseMarquee(true);
  Shot erased = Capture(host.view.GetHwnd());
  EXPECT_EQ(shaded.At(50 + 20, 50 + 150), erased.At(50 + 20, 50 + 150));
  std::vector<COLORREF> line = outline(erased);
  int differing = 0;
  for (size_t i = 0; i < line.size(); i++) differing += line[i] != plain.At(50 + 110 + int(i), 50 + 60);
  EXPECT_EQ(0, differing);
  // Marquee mode off: the plain picture.
  host.view.EnableMarquee(false);
  EXPECT_FALSE(Timers().Running(kTimerAnts));
  EXPECT_EQ(plain.At(50 + 20, 50 + 150), Capture(host.view.GetHwnd()).At(50 + 20, 50 + 150));
}

TEST(ImageViewInput, ScrollMessagesAndKeys) {
  ViewHost host(200, 100);
  host.Show("pic.png", kZoomActualSize);  // 300 x 200: 100 x 100 of scrolling
  HWND view = host.view.GetHwnd();
  struct Case {
    UINT message;
    int code;
    int x, y;
  } cases[] = {
      {WM_HSCROLL, SB_LINEDOWN, 10, 0}, {WM_HSCROLL, SB_LINEDOWN, 20, 0}, {WM_HSCROLL, SB_PAGEDOWN, 100, 0},
      {WM_HSCROLL, SB_LINEUP, 90, 0},   {WM_HSCROLL, SB_TOP, 0, 0},      {WM_VSCROLL, SB_BOTTOM, 0, 100},
      {WM_VSCROLL, SB_PAGEUP, 0, 0},    {WM_VSCROLL, SB_LINEDOWN, 0, 10}, {WM_VSCROLL, SB_ENDSCROLL, 0, 10},
  };
  for (const Case& c : cases) {
    SendMessageW(view, c.message, c.code, 0);
    EXPECT_EQ(c.x, host.view.scrollX) << c.message << " " << c.code;
    EXPECT_EQ(c.y, host.view.scrollY) << c.message << " " << c.code;
  }
  // An arrow key scrolls 40 pixels a press (four steps), released at once here.
  PostMessageW(view, WM_KEYUP, VK_RIGHT, 0);
  SendMessageW(view, WM_KEYDOWN, VK_RIGHT, 0);
  EXPECT_EQ(40, host.view.scrollX);
  SendMessageW(view, WM_KEYDOWN, VK_PRIOR, 0);
  EXPECT_EQ(0, host.view.scrollY);
  // Other keys go to the owner; Page Down too until marquee mode was once on.
  SendMessageW(view, WM_KEYDOWN, VK_NEXT, 0);
  SendMessageW(view, WM_KEYDOWN, 'A', 0);
  ASSERT_EQ(2u, host.keys.size());
  EXPECT_EQ(WPARAM(VK_NEXT), host.keys[0]);
}

TEST(ImageViewInput, NotificationsOfTheButtons) {
  ViewHost host(400, 300);
  host.Show("pic.png", kZoomActualSize);  // fits: no hand drag
  HWND view = host.view.GetHwnd();
  SendMessageW(view, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(100, 100));
  SendMessageW(view, WM_LBUTTONUP, 0, MAKELPARAM(100, 100));
  SendMessageW(view, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(100, 100));
  EXPECT_EQ(1, host.Count(kViewButtonDown));
  EXPECT_EQ(1, host.Count(kViewButtonUp));
  EXPECT_EQ(1, host.Count(kViewDoubleClick));
  // Inside the marquee a double click asks for the crop.
  host.view.EnableMarquee(true);
  host.view.SetMarqueeRect(0, 0, 300, 200, false);
  POINT inside = {200, 150};
  ClientToScreen(view, &inside);
  SetCursorPos(inside.x, inside.y);
  SendMessageW(view, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(200, 150));
  ASSERT_EQ(1u, host.commands.size());
  EXPECT_EQ(UINT(kCmdImageCrop), host.commands[0]);
}

}  // namespace
