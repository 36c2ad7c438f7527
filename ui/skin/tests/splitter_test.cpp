// The skinned splitter as a real child window: the position rules, resizes
// by style, collapse and restore on double clicks, dragging (full and with
// the ghost bar), single-pane mode, pane frames and minimum sizes, and the
// bar and grip as they reach the screen through the off-screen buffer.
#include <gtest/gtest.h>

#include "controls_test_support.h"
#include "skin_test_support.h"
#include "ui/skin/splitter.h"

namespace {

int W(const RECT& r) { return r.right - r.left; }
int H(const RECT& r) { return r.bottom - r.top; }

class SplitterTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host.loaded);
    ASSERT_TRUE(owner.Open(60, 60, 800, 420));
  }
  // A splitter of the given client size with two pane windows.
  template <class Splitter>
  void Make(Splitter& s, int cx, int cy, bool withPanes = true) {
    RECT r = {0, 0, cx, cy};
    ASSERT_TRUE(s.Create(owner.m_hWnd, &r, nullptr, 0, 0, 0U));
    if (withPanes) {
      for (HWND& p : panes) {
        p = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | SS_NOTIFY, 0, 0, 10, 10, s.m_hWnd,
                            nullptr, nullptr, nullptr);
      }
      s.SetSplitterPanes(panes[0], panes[1], false);
    }
  }
  static void Click(HWND w, UINT message, int x, int y, WPARAM keys = 0) {
    SendMessageW(w, message, keys, MAKELPARAM(x, y));
  }

  TestSkinHost host;
  ControlHost owner;
  HWND panes[2] = {};
};

// Position rules on a 607-pixel splitter with the default 7-pixel bar
// (usable extent 600).
TEST_F(SplitterTest, SetPositionClampsToMinimaAndStoresTheProportion) {
  struct Case {
    int edge, min0, min1, side, value, position, stored;
  } cases[] = {
      {0, 0, 0, 0, -1, 300, 5000},      // the middle
      {0, 0, 0, 0, 200, 200, 3333},     // 200 / 600 in 1/10000, rounded
      {0, 100, 0, 0, 50, 100, 1667},    // below pane 0's minimum
      {0, 0, 100, 0, 590, 500, 8333},   // pane 1 kept at its minimum
      {0, 0, 0, 1, 200, 400, 6667},     // from the end: pane 1 is 200
      {0, 100, 0, 0, -2, 100, 1667},    // a drag past the start
      {3, 100, 0, 0, 102, 100, 1675},   // within minimum + edge: the minimum
      {3, 100, 0, 0, 103, 103, 1725},
      {3, 0, 0, 0, -1, 298, 4992},      // middle of 597
  };
  for (const Case& c : cases) {
    CSplitterXWindow s;
    Make(s, 607, 300);
    s.barEdge = c.edge;
    s.minimum[0] = c.min0;
    s.minimum[1] = c.min1;
    s.position = 7;  // placed, so that every case changes it
    EXPECT_TRUE(s.SetSplitterPos(c.side, c.value, true)) << c.value;
    EXPECT_EQ(s.GetSplitterPos(), c.position) << c.value;
    EXPECT_EQ(s.storedPosition, c.stored) << c.value;
    EXPECT_FALSE(s.SetSplitterPos(c.side, c.value, true)) << "unchanged " << c.value;
    s.DestroyWindow();
  }
}

TEST_F(SplitterTest, ResizeFollowsTheStyle) {
  struct Case {
    DWORD style;
    int min0;
    int start;  // the position set before the resize; -1: none
    int newExtent;
    int position;
  } cases[] = {
      {SPLIT_PROPORTIONAL, 0, 200, 307, 100},     // 600 -> 300 usable, bar at 200 -> 100
      {SPLIT_PROPORTIONAL, 0, 200, 907, 300},
      {SPLIT_PROPORTIONAL, 100, -1, 307, 100},    // nothing stored yet: pane 0's minimum
      {SPLIT_RIGHTALIGNED, 0, 200, 807, 400},     // pane 1 keeps 400
      {SPLIT_RIGHTALIGNED, 0, 200, 307, 0},
      {SPLIT_FIXEDPANE, 0, 200, 707, 300},        // pane 1 keeps 400
      {SPLIT_FIXEDPANE, 0, 200, 457, 50},
      {SPLIT_PROPORTIONAL | SPLIT_RIGHTALIGNED, 0, 200, 307, 100},  // proportional wins
      {SPLIT_RIGHTALIGNED | SPLIT_FIXEDPANE, 0, 200, 807, 400},
      {0, 0, 200, 307, 200},                      // no style: the bar stays
  };
  for (const Case& c : cases) {
    CSplitterXWindow s;
    s.SetSplitterExtendedStyle(c.style);
    s.minimum[0] = c.min0;
    Make(s, 607, 300);
    if (c.start >= 0) s.SetSplitterPos(0, c.start, true);
    s.MoveWindow(0, 0, c.newExtent, 300);
    EXPECT_EQ(s.GetSplitterPos(), c.position) << c.style << " to " << c.newExtent;
    s.DestroyWindow();
  }
}

// Double clicks on the bar with minimum sizes of 100 on a 607-pixel splitter.
TEST_F(SplitterTest, DoubleClickCollapsesAndRestores) {
  struct Case {
    DWORD style;
    int first, second;  // positions after the first and the second double click
  } cases[] = {
      {SPLIT_COLLAPSEPANE0, 100, 250},
      {SPLIT_COLLAPSEPANE1, 500, 250},
      {SPLIT_COLLAPSEPANE0 | SPLIT_COLLAPSEPANE1, 100, 250},  // pane 0 wins
      {0, 300, 300},                                          // no collapse style: the middle
      {SPLIT_COLLAPSEPANE0 | SPLIT_NONINTERACTIVE, 250, 250},
      {SPLIT_COLLAPSEPANE0 | SPLIT_NOBARHIT, 250, 250},
  };
  for (const Case& c : cases) {
    CSplitterXWindow s;
    s.SetSplitterExtendedStyle(c.style);
    s.minimum[0] = s.minimum[1] = 100;
    Make(s, 607, 300);
    s.SetSplitterPos(0, 250, true);
    Click(s.m_hWnd, WM_LBUTTONDBLCLK, 253, 10);
    EXPECT_EQ(s.GetSplitterPos(), c.first) << c.style;
    Click(s.m_hWnd, WM_LBUTTONDBLCLK, 253, 10);
    EXPECT_EQ(s.GetSplitterPos(), c.second) << c.style;
    s.DestroyWindow();
  }
}

TEST_F(SplitterTest, RestorePositionSurvivesAPlainResizeButNotADrag) {
  CSplitterXWindow s;
  s.SetSplitterExtendedStyle(SPLIT_COLLAPSEPANE0);
  s.minimum[0] = s.minimum[1] = 100;
  Make(s, 607, 300);
  s.SetSplitterPos(0, 250, true);
  Click(s.m_hWnd, WM_LBUTTONDBLCLK, 253, 10);
  ASSERT_EQ(s.GetSplitterPos(), 100);
  s.MoveWindow(0, 0, 700, 300);
  EXPECT_EQ(s.restorePosition, 250);
  Click(s.m_hWnd, WM_LBUTTONDBLCLK, 103, 10);
  EXPECT_EQ(s.GetSplitterPos(), 250);

  // Collapsed, then dragged: the next double click collapses again.
  Click(s.m_hWnd, WM_LBUTTONDBLCLK, 253, 10);
  ASSERT_EQ(s.GetSplitterPos(), 100);
  Click(s.m_hWnd, WM_LBUTTONDOWN, 102, 10, MK_LBUTTON);
  Click(s.m_hWnd, WM_MOUSEMOVE, 182, 10, MK_LBUTTON);
  Click(s.m_hWnd, WM_LBUTTONUP, 182, 10);
  EXPECT_EQ(s.GetSplitterPos(), 180);
  EXPECT_EQ(s.restorePosition, -1);
  Click(s.m_hWnd, WM_LBUTTONDBLCLK, 183, 10);
  EXPECT_EQ(s.GetSplitterPos(), 100);
}

TEST_F(SplitterTest, DraggingMovesTheBarAndThePanes) {
  struct Case {
    bool fullDrag;
    DWORD style;
    int pressX, moveX;
    int position;    // after the move
    int pane1Left;   // pane 1's left after the move, before the release
    int released;    // pane 1's left after the release
  } cases[] = {
      {true, SPLIT_PROPORTIONAL, 203, 303, 300, 307, 307},
      {true, SPLIT_PROPORTIONAL, 203, 2, 100, 107, 107},       // -1 becomes -2: pane 0's minimum
      {false, SPLIT_PROPORTIONAL, 203, 353, 350, 207, 357},    // ghost bar: panes move on release
      {true, SPLIT_PROPORTIONAL, 150, 250, 200, 207, 207},     // pressed off the bar: no drag
      {true, SPLIT_NOBARHIT, 203, 303, 200, 207, 207},
      {true, SPLIT_NONINTERACTIVE, 203, 303, 200, 207, 207},
  };
  for (const Case& c : cases) {
    CSplitterXWindow s;
    s.SetSplitterExtendedStyle(c.style);
    s.fullDrag = c.fullDrag;
    s.minimum[0] = 100;
    Make(s, 607, 300);
    s.SetSplitterPos(0, 200, true);
    Click(s.m_hWnd, WM_LBUTTONDOWN, c.pressX, 10, MK_LBUTTON);
    Click(s.m_hWnd, WM_MOUSEMOVE, c.moveX, 10, MK_LBUTTON);
    EXPECT_EQ(s.GetSplitterPos(), c.position) << c.pressX << "->" << c.moveX;
    EXPECT_EQ(RectInParent(panes[1]).left, c.pane1Left) << c.pressX << "->" << c.moveX;
    Click(s.m_hWnd, WM_LBUTTONUP, c.moveX, 10);
    EXPECT_EQ(RectInParent(panes[1]).left, c.released) << c.pressX << "->" << c.moveX;
    EXPECT_EQ(GetCapture(), nullptr);
    s.DestroyWindow();
  }
}

TEST_F(SplitterTest, PaneAndBarRectangles) {
  CHorSplitterXWindow s;  // stacked: lengths along y
  s.barEdge = 2;
  Make(s, 300, 409);
  s.SetSplitterPos(0, 150, true);
  RECT bar, top, bottom;
  ASSERT_TRUE(s.GetSplitterBarRect(&bar));
  EXPECT_EQ(bar.top, 150);
  EXPECT_EQ(bar.bottom, 159);
  EXPECT_EQ(W(bar), 300);
  ASSERT_TRUE(s.GetSplitterPaneRect(0, &top));
  ASSERT_TRUE(s.GetSplitterPaneRect(1, &bottom));
  EXPECT_EQ(top.bottom, 150);
  EXPECT_EQ(bottom.top, 159);
  EXPECT_EQ(bottom.bottom, 409);
  EXPECT_FALSE(s.GetSplitterPaneRect(2, &top));
  EXPECT_EQ(RectInParent(panes[1]).top, 159);
  EXPECT_EQ(H(RectInParent(panes[1])), 250);
  // The bar is hit along y, its edge included.
  EXPECT_TRUE(s.IsOverSplitterBar(10, 158));
  EXPECT_FALSE(s.IsOverSplitterBar(10, 159));
  EXPECT_FALSE(s.IsOverSplitterBar(301, 152));
  EXPECT_TRUE(s.IsOverSplitterBar(-1, 152));
  EXPECT_FALSE(s.SetSplitterPane(2, nullptr));
}

TEST_F(SplitterTest, SinglePaneMode) {
  CSplitterXWindow s;
  Make(s, 607, 300);
  s.SetSplitterPos(0, 200, true);
  EXPECT_FALSE(s.SetSinglePaneMode(2));
  EXPECT_FALSE(s.SetSinglePaneMode(-2));
  ASSERT_TRUE(s.SetSinglePaneMode(1));
  EXPECT_FALSE(IsWindowVisible(panes[0]));
  EXPECT_TRUE(IsWindowVisible(panes[1]));
  EXPECT_EQ(s.defaultActivePane, 1);
  RECT r = RectInParent(panes[1]);
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.right, 607);
  RECT bar;
  EXPECT_FALSE(s.GetSplitterBarRect(&bar));
  EXPECT_FALSE(s.IsOverSplitterBar(203, 10));
  EXPECT_FALSE(s.GetSplitterPaneRect(0, &r));

  ASSERT_TRUE(s.SetSinglePaneMode(-1));
  EXPECT_TRUE(IsWindowVisible(panes[0]));
  EXPECT_EQ(RectInParent(panes[1]).left, 207);
  EXPECT_EQ(RectInParent(panes[0]).right, 200);
}

TEST_F(SplitterTest, FramedPanesAreInsetAndAPaneWithoutWindowIsInvalidated) {
  CSplitterXWindow s;
  Make(s, 607, 300);
  // Only the pieces' sizes place the pane.
  CSkinBkgndPos frame;
  frame.topLeft = {0, 0, 3, 4};
  frame.leftEdge = {0, 0, 3, 1};
  frame.topEdge = {0, 0, 1, 4};
  frame.rightEdge = {0, 0, 5, 1};
  frame.bottomEdge = {0, 0, 1, 6};
  s.paneFrames[0].SetPos(frame);
  s.SetSplitterPos(0, 200, true);
  RECT r = RectInParent(panes[0]);
  EXPECT_EQ(r.left, W(frame.leftEdge));
  EXPECT_EQ(r.top, H(frame.topEdge));
  EXPECT_EQ(r.right, 200 - W(frame.rightEdge));
  EXPECT_EQ(r.bottom, 300 - H(frame.bottomEdge));
  EXPECT_EQ(RectInParent(panes[1]).left, 207);  // no frame: the whole pane

  s.SetSplitterPane(1, nullptr, false);
  s.ValidateRect(nullptr);
  s.UpdateSplitterLayout();
  RECT dirty;
  ASSERT_TRUE(GetUpdateRect(s.m_hWnd, &dirty, FALSE));
  EXPECT_LE(dirty.left, 207);
  EXPECT_EQ(dirty.right, 607);
}

TEST_F(SplitterTest, FocusGoesToTheDefaultPane) {
  CSplitterXWindow s;
  Make(s, 607, 300);
  s.SetSplitterPos(0, 200, true);
  SetForegroundWindow(owner.m_hWnd);
  s.defaultActivePane = 1;
  owner.SetFocus();
  s.SetFocus();
  EXPECT_EQ(GetFocus(), panes[1]);
  s.SetSinglePaneMode(0);
  owner.SetFocus();
  s.SetFocus();
  EXPECT_EQ(GetFocus(), panes[0]);
}

// The cursor and the pane activated by a click are taken from the current
// message's position: a message queued with the cursor at each point.
TEST_F(SplitterTest, CursorAndActivationFollowTheMessagePosition) {
  struct Case {
    DWORD style;
    int x;
    bool sizingCursor;
    int activePane;
  } cases[] = {
      {SPLIT_PROPORTIONAL, 203, true, -1},  // over the bar: no pane
      {SPLIT_PROPORTIONAL, 50, false, 0},
      {SPLIT_PROPORTIONAL, 400, false, 1},
      {SPLIT_NOBARHIT, 203, false, -1},
      {SPLIT_NONINTERACTIVE, 203, false, -1},
  };
  for (const Case& c : cases) {
    CSplitterXWindow s;
    s.SetSplitterExtendedStyle(c.style);
    Make(s, 607, 300);
    s.SetSplitterPos(0, 200, true);
    POINT screen = {c.x, 100};
    s.ClientToScreen(&screen);
    SetCursorPos(screen.x, screen.y);
    PumpMessages();
    s.PostMessage(WM_NULL);
    MSG msg;
    ASSERT_TRUE(PeekMessageW(&msg, s.m_hWnd, WM_NULL, WM_NULL, PM_REMOVE));
    ASSERT_EQ(msg.pt.x, screen.x);
    LRESULT cursor = s.SendMessage(WM_SETCURSOR, WPARAM(s.m_hWnd), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    EXPECT_EQ(cursor == TRUE, c.sizingCursor) << c.style << " at " << c.x;
    s.defaultActivePane = -1;
    LRESULT answer = s.SendMessage(WM_MOUSEACTIVATE, WPARAM(owner.m_hWnd), MAKELPARAM(HTCLIENT, WM_LBUTTONDOWN));
    EXPECT_TRUE(answer == MA_ACTIVATE || answer == MA_ACTIVATEANDEAT) << answer;
    EXPECT_EQ(s.defaultActivePane, c.activePane) << c.style << " at " << c.x;
    s.DestroyWindow();
  }
}

TEST_F(SplitterTest, PaneNotificationsReachTheOwner) {
  CSplitterXWindow s;
  Make(s, 607, 300);
  SendMessageW(s.m_hWnd, WM_COMMAND, MAKEWPARAM(42, STN_CLICKED), LPARAM(panes[0]));
  ASSERT_EQ(owner.Of(WM_COMMAND).size(), 1u);
  EXPECT_EQ(owner.Of(WM_COMMAND)[0].id, 42u);
  EXPECT_EQ(owner.Of(WM_COMMAND)[0].from, panes[0]);
}

// The bar in the skin's colour with the grip centred, as the window shows
// it: the first paint also places the bar in the middle.
TEST_F(SplitterTest, PaintsTheBarAndGripFromTheSkin) {
  struct Case {
    bool vertical;
    int barWidth;
    int imageIndex;
  } cases[] = {
      {true, 7, 67},    // taller than wide: "SPLITTER_VERT_HANDLE"
      {false, 7, 66},   // "SPLITTER_HORZ_HANDLE"
      {true, 2, 67},    // narrower than the grip: it overhangs
  };
  const SkinRecords& skin = host.skin.records;
  for (const Case& c : cases) {
    CSplitterXWindow vs;
    CHorSplitterXWindow hs;
    HWND w;
    RECT bar;
    // No resize style: nothing places the bar before the first paint.
    if (c.vertical) {
      vs.SetSplitterExtendedStyle(0);
      vs.barWidth = c.barWidth;
      Make(vs, 400, 300, false);
      w = vs.m_hWnd;
      vs.UpdateWindow();
      EXPECT_EQ(vs.GetSplitterPos(), (400 - c.barWidth) / 2);
      ASSERT_TRUE(vs.GetSplitterBarRect(&bar));
    } else {
      hs.SetSplitterExtendedStyle(0);
      hs.barWidth = c.barWidth;
      Make(hs, 400, 300, false);
      w = hs.m_hWnd;
      hs.UpdateWindow();
      ASSERT_TRUE(hs.GetSplitterBarRect(&bar));
    }
    const RECT& grip = skin.images[c.imageIndex].rect;
    ASSERT_FALSE(IsRectEmpty(&grip));
    int gx = bar.left + W(bar) / 2 - (W(grip) / 2 > 0 ? W(grip) / 2 : 1);
    int gy = bar.top + H(bar) / 2 - (H(grip) / 2 > 0 ? H(grip) / 2 : 1);
    uint32_t fill = ColorRefToPixel(skin.values.splitterBarColor);
    WindowPicture picture(w);
    int wrong = 0;
    for (int y = bar.top; y < bar.bottom; y++) {
      for (int x = bar.left; x < bar.right; x++) {
        bool inGrip = x >= gx && x < gx + W(grip) && y >= gy && y < gy + H(grip);
        uint32_t want = inGrip ? Rgb(BlendOver(fill, SheetPixel(host.skin, grip.left + x - gx, grip.top + y - gy))) : fill;
        if (picture.at(x, y) != want) wrong++;
      }
    }
    EXPECT_EQ(wrong, 0) << c.vertical << " " << c.barWidth;
    if (c.vertical && c.barWidth < W(grip)) {
      // The overhang lies outside the bar.
      EXPECT_LT(gx, bar.left);
    }
    DestroyWindow(w);
  }
}

}  // namespace
