// The skinned bars' mouse interaction, driven by messages and the bars' own
// timer ids with a cursor the test sets (no waiting): arrows with
// auto-repeat, paging, thumb drags that snap back outside their tracking
// rectangle, swallowed right and middle clicks, inserted buttons, hover;
// frame paints over the system's border and edges; and the attach and
// setter rules, down to the window procedure being back before the window's
// own WM_NCDESTROY.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "scroll_test_support.h"
#include "skin_test_support.h"
#include "ui/skin/scroll_bar.h"
#include "ui/skin/scroll_bar_registry.h"
#include "ui/skin/scroll_hooks.h"

namespace {

constexpr int kWidth = 300, kHeight = 200;
constexpr int kBarX = kWidth - 8;  // inside the vertical bar (285 .. 300)

struct Scroll {
  UINT message;
  int request;
  int position;
  bool operator==(const Scroll& o) const {
    return message == o.message && request == o.request && position == o.position;
  }
};

std::vector<Scroll> Scrolls(const ScrollTestWindow& w) {
  std::vector<Scroll> out;
  for (const auto& m : w.Scrolls()) {
    out.push_back({m.message, int(LOWORD(m.wParam)), int(short(HIWORD(m.wParam)))});
  }
  return out;
}

void PrintTo(const Scroll& s, std::ostream* os) {
  *os << "{" << s.message << "," << s.request << "," << s.position << "}";
}

class ScrollBarTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host.loaded);
    ASSERT_TRUE(hooks.ok);
    window = std::make_unique<ScrollTestWindow>(100, 100, kWidth, kHeight);
    ASSERT_TRUE(window->AttachSkinned());
    // A window made with the scroll styles starts with ranges of 0 to 100:
    // no horizontal bar here.
    ShowScrollBar(window->hwnd, SB_HORZ, FALSE);
    // Vertical bar 0 .. 200: arrows 0-15 and 185-200, a 170-pixel track,
    // a 17-pixel thumb at 15 for position 0.
    SetValues(0, 99, 10, 0);
    window->Clear();
  }
  void SetValues(int nMin, int nMax, UINT page, int pos, UINT extraMask = 0) {
    SCROLLINFO si = {sizeof(si), SIF_ALL | extraMask, nMin, nMax, page, pos};
    SetScrollInfo(window->hwnd, SB_VERT, &si, TRUE);
  }
  void Timer(UINT_PTR id) { SendMessageW(window->hwnd, WM_TIMER, id, 0); }

  TestSkinHost host;
  HooksInstalled hooks;
  TestCursor cursor;
  std::unique_ptr<ScrollTestWindow> window;
};

TEST_F(ScrollBarTest, HeldArrowRepeatsOnItsTimersWhileTheCursorIsOnIt) {
  PressAt(window->hwnd, kBarX, 190);  // the down arrow
  const SkinScrollTracking& t = GetSkinScrollTracking();
  EXPECT_EQ(t.pressedPart, kPartSecondArrow);
  EXPECT_EQ(t.pressedPartUnderCursor, kPartSecondArrow);
  EXPECT_NE(t.repeatTimer, 0u);
  EXPECT_EQ(GetCapture(), window->hwnd);
  std::vector<Scroll> expected = {{WM_VSCROLL, SB_LINEDOWN, 0}};
  EXPECT_EQ(Scrolls(*window), expected) << "the request goes at once";

  Timer(kScrollRepeatFirstTimer);  // 300 ms: switches to the 55 ms timer
  EXPECT_EQ(Scrolls(*window).size(), 1u);
  Timer(kScrollRepeatTimer);
  Timer(kScrollRepeatTimer);
  EXPECT_EQ(Scrolls(*window).size(), 3u);

  MoveTo(window->hwnd, kBarX, 100);  // off the arrow: shown released, no requests
  EXPECT_EQ(t.pressedPartUnderCursor, kPartNone);
  Timer(kScrollRepeatTimer);
  EXPECT_EQ(Scrolls(*window).size(), 3u);
  MoveTo(window->hwnd, kBarX, 192);  // back: resumes
  EXPECT_EQ(t.pressedPartUnderCursor, kPartSecondArrow);
  Timer(kScrollRepeatTimer);
  EXPECT_EQ(Scrolls(*window).size(), 4u);

  ReleaseAt(window->hwnd, kBarX, 192);
  ASSERT_FALSE(Scrolls(*window).empty());
  EXPECT_EQ(Scrolls(*window).back(), (Scroll{WM_VSCROLL, SB_ENDSCROLL, 0}));
  EXPECT_EQ(t.pressedPart, kPartNone);
  EXPECT_EQ(t.repeatTimer, 0u);
  EXPECT_EQ(GetCapture(), nullptr);
  // A stray tick after the release does nothing.
  Timer(kScrollRepeatTimer);
  EXPECT_EQ(Scrolls(*window).size(), 5u);
}

TEST_F(ScrollBarTest, PagingDisabledArrowsAndBarsWithNothingToScroll) {
  struct Case {
    const char* what;
    int pos;
    DWORD disabled;
    int y;
    std::vector<Scroll> scrolls;
  };
  const Case cases[] = {
      {"track after the thumb", 0, 0, 100, {{WM_VSCROLL, SB_PAGEDOWN, 0}, {WM_VSCROLL, SB_ENDSCROLL, 0}}},
      {"track before the thumb", 90, 0, 50, {{WM_VSCROLL, SB_PAGEUP, 0}, {WM_VSCROLL, SB_ENDSCROLL, 0}}},
      {"up arrow", 50, 0, 5, {{WM_VSCROLL, SB_LINEUP, 0}, {WM_VSCROLL, SB_ENDSCROLL, 0}}},
      {"disabled down arrow: nothing at all", 0, ESB_DISABLE_DOWN, 190, {}},
      {"enabled up arrow beside it", 50, ESB_DISABLE_DOWN, 5, {{WM_VSCROLL, SB_LINEUP, 0}, {WM_VSCROLL, SB_ENDSCROLL, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetScrollPos(window->hwnd, SB_VERT, c.pos, TRUE);
    EnableScrollBar(window->hwnd, SB_VERT, c.disabled);
    window->Clear();
    PressAt(window->hwnd, kBarX, c.y);
    ReleaseAt(window->hwnd, kBarX, c.y);
    EXPECT_EQ(Scrolls(*window), c.scrolls);
    EXPECT_EQ(GetSkinScrollTracking().pressedPart, kPartNone);
  }
  EnableScrollBar(window->hwnd, SB_VERT, ESB_ENABLE_BOTH);
  // Nothing to scroll (nMax 0) yet shown: a press on the track sends
  // nothing until the release, which ends the scroll.
  SetValues(-50, 0, 10, -50, SIF_DISABLENOSCROLL);
  window->Clear();
  PressAt(window->hwnd, kBarX, 150);
  EXPECT_TRUE(Scrolls(*window).empty());
  EXPECT_EQ(GetCapture(), window->hwnd);
  Timer(kScrollRepeatTimer);
  EXPECT_TRUE(Scrolls(*window).empty());
  ReleaseAt(window->hwnd, kBarX, 150);
  std::vector<Scroll> end = {{WM_VSCROLL, SB_ENDSCROLL, 0}};
  EXPECT_EQ(Scrolls(*window), end);
}

TEST_F(ScrollBarTest, ThumbDragSnapsBackBeyondItsTrackingRectangle) {
  // Thumb 15 .. 32, grabbed 5 pixels into it. The tracking rectangle is the
  // bar (x 285 .. 300, y 0 .. 200) widened by 150 across and 300 along.
  PressAt(window->hwnd, kBarX, 20);
  ASSERT_EQ(GetSkinScrollTracking().pressedPart, kPartThumb);
  SkinScrollBarInfo bar;
  struct Step {
    const char* what;
    int x, y;
    int position;  // -1: nothing sent
  } const steps[] = {
      {"down the bar", kBarX, 70, 29},  // start 65: 50 * 90 / 153
      {"149 pixels aside", 285 - 149, 70, -1},
      {"151 pixels aside: back at the start", 285 - 151, 70, 0},
      {"back on the bar", kBarX, 70, 29},
      {"past the end, inside 300 pixels", kBarX, 490, 90},
      {"more than 300 pixels past the end", kBarX, 505, 0},
      {"more than 300 pixels before the start", kBarX, -305, -1},
      {"back again", kBarX, 70, 29},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    window->Clear();
    MoveTo(window->hwnd, s.x, s.y);
    std::vector<Scroll> expected;
    if (s.position >= 0) expected.push_back({WM_VSCROLL, SB_THUMBTRACK, s.position});
    EXPECT_EQ(Scrolls(*window), expected);
    ASSERT_TRUE(SnapshotSkinScrollBar(window->hwnd, SB_VERT, &bar));
    if (s.position >= 0) {
      EXPECT_EQ(bar.values.nTrackPos, s.position);
    }
  }
  window->Clear();
  ReleaseAt(window->hwnd, kBarX, 70);
  std::vector<Scroll> end = {{WM_VSCROLL, SB_THUMBPOSITION, 29}, {WM_VSCROLL, SB_ENDSCROLL, 0}};
  EXPECT_EQ(Scrolls(*window), end);

  // Pressed and released in place, the thumb reports where it stands.
  SetScrollPos(window->hwnd, SB_VERT, 40, TRUE);
  ASSERT_TRUE(SnapshotSkinScrollBar(window->hwnd, SB_VERT, &bar));
  int y = 15 + 40 * (170 - 17) / 90 + 3;
  window->Clear();
  PressAt(window->hwnd, kBarX, y);
  ASSERT_EQ(GetSkinScrollTracking().pressedPart, kPartThumb);
  ReleaseAt(window->hwnd, kBarX, y);
  std::vector<Scroll> inPlace = {{WM_VSCROLL, SB_THUMBPOSITION, 40}, {WM_VSCROLL, SB_ENDSCROLL, 0}};
  EXPECT_EQ(Scrolls(*window), inPlace);
}

TEST_F(ScrollBarTest, RightAndMiddleClicksOnABarAreSwallowedDoubleClicksPress) {
  for (UINT message : {WM_NCRBUTTONDOWN, WM_NCRBUTTONUP, WM_NCMBUTTONDOWN, WM_NCMBUTTONUP}) {
    PressAt(window->hwnd, kBarX, 100, message);
  }
  EXPECT_EQ(window->Count(WM_NCRBUTTONDOWN) + window->Count(WM_NCRBUTTONUP) + window->Count(WM_NCMBUTTONDOWN) +
                window->Count(WM_NCMBUTTONUP) + window->Count(WM_CONTEXTMENU),
            0);
  // Elsewhere they reach the window.
  POINT p = WindowToScreen(window->hwnd, 20, 20);
  SendMessageW(window->hwnd, WM_NCRBUTTONUP, HTCAPTION, MAKELPARAM(p.x, p.y));
  EXPECT_EQ(window->Count(WM_NCRBUTTONUP), 1);

  PressAt(window->hwnd, kBarX, 190, WM_NCLBUTTONDBLCLK);
  ReleaseAt(window->hwnd, kBarX, 190);
  std::vector<Scroll> expected = {{WM_VSCROLL, SB_LINEDOWN, 0}, {WM_VSCROLL, SB_ENDSCROLL, 0}};
  EXPECT_EQ(Scrolls(*window), expected);
}

TEST_F(ScrollBarTest, HoverFollowsTheCursorOnItsTimer) {
  POINT p = WindowToScreen(window->hwnd, kBarX, 20);  // over the thumb
  TestCursor::Set(p.x, p.y);
  SendMessageW(window->hwnd, WM_NCMOUSEMOVE, HTVSCROLL, MAKELPARAM(p.x, p.y));
  const SkinScrollTracking& t = GetSkinScrollTracking();
  EXPECT_EQ(t.hoverBar, SB_VERT);
  EXPECT_NE(t.hoverTimer, 0u);
  Timer(kScrollHoverTimer);
  EXPECT_EQ(t.hotPart, kPartThumb);
  MoveTo(window->hwnd, kBarX, 190);
  Timer(kScrollHoverTimer);
  EXPECT_EQ(t.hotPart, kPartSecondArrow);
  p = WindowToScreen(window->hwnd, 100, 100);  // off the bar: hover ends
  TestCursor::Set(p.x, p.y);
  Timer(kScrollHoverTimer);
  EXPECT_EQ(t.hoverBar, -1);
  EXPECT_EQ(t.hoverTimer, 0u);
  EXPECT_EQ(t.hotPart, kPartNone);
}

TEST_F(ScrollBarTest, InsertedButtonNotifiesTogglesAndShowsOnlyWhenItFits) {
  ScrollTestWindow child(window->hwnd, 10, 10, 150, 150);
  ASSERT_TRUE(child.AttachSkinned());
  ShowScrollBar(child.hwnd, SB_HORZ, FALSE);
  SCROLLINFO si = {sizeof(si), SIF_ALL, 0, 99, 10, 0};
  SetScrollInfo(child.hwnd, SB_VERT, &si, TRUE);
  SkinScrollBarButtonDesc desc;
  desc.mask = kDescStyle | kDescCommand | kDescPlacement | kDescSize;
  desc.style = kButtonToggle;
  desc.commandId = 555;
  desc.placement = kButtonAtStart;
  desc.size = 40;
  ASSERT_TRUE(InsertSkinScrollBarButton(child.hwnd, SB_VERT, -1, &desc));
  EXPECT_FALSE(InsertSkinScrollBarButton(child.hwnd, SB_VERT, -1, &desc)) << "one record per bar";
  SendMessageW(child.hwnd, WM_NCPAINT, 1, 0);
  window->Clear();

  int x = 150 - 8;
  PressAt(child.hwnd, x, 10);
  ASSERT_EQ(window->Count(WM_NOTIFY), 1);
  const RecordedMessage& n = window->messages.front();
  EXPECT_EQ(n.notifyCode, UINT(NM_CLICK));
  EXPECT_EQ(n.commandId, 555u);
  EXPECT_EQ(n.wParam, 77u);
  ReleaseAt(child.hwnd, x, 10);
  ASSERT_EQ(child.Count(WM_COMMAND), 1);
  EXPECT_EQ(child.messages.back().wParam, MAKEWPARAM(555, 1));
  SkinScrollBarButton record;
  EXPECT_EQ(GetSkinScrollBarButton(child.hwnd, SB_VERT, 555, 1, &record), 0);
  EXPECT_EQ(record.state & 1, 1u);
  // Released off the button: no command, no toggle.
  PressAt(child.hwnd, x, 10);
  ReleaseAt(child.hwnd, x, 100);
  EXPECT_EQ(child.Count(WM_COMMAND), 1);
  GetSkinScrollBarButton(child.hwnd, SB_VERT, 0, 0, &record);
  EXPECT_EQ(record.state & 1, 1u);
  EXPECT_TRUE(Scrolls(child).empty()) << "a button press is no scroll request";

  // A bar of 64 pixels is not longer than 40 + 24: the button is gone and
  // the arrow has its place.
  SetWindowPos(child.hwnd, nullptr, 0, 0, 150, 64, SWP_NOMOVE | SWP_NOZORDER);
  child.Clear();
  PressAt(child.hwnd, x, 5);
  ReleaseAt(child.hwnd, x, 5);
  std::vector<Scroll> arrow = {{WM_VSCROLL, SB_LINEUP, 0}, {WM_VSCROLL, SB_ENDSCROLL, 0}};
  EXPECT_EQ(Scrolls(child), arrow);

  EXPECT_TRUE(RemoveSkinScrollBarButton(child.hwnd, SB_VERT, 555, 1));
  EXPECT_FALSE(RemoveSkinScrollBarButton(child.hwnd, SB_VERT, 0, 0));
}

TEST(ScrollBarAttach, RulesOfAttachingTheSettersAndTheRecords) {
  TestSkinHost host;
  ScrollTestWindow window(100, 100, kWidth, kHeight);
  ScrollTestWindow plain(420, 100, 100, 100);
  SkinScrollBarButtonDesc desc;
  desc.mask = kDescSize;
  desc.size = 20;
  // Nothing works on a window that is not attached.
  EXPECT_FALSE(SetSkinScrollBarSize(window.hwnd, SB_BOTH, 15, 15));
  EXPECT_FALSE(SetSkinScrollBarStyle(window.hwnd, SB_BOTH, 2));
  EXPECT_FALSE(SetSkinScrollBarMinThumbSize(window.hwnd, SB_VERT, 10));
  EXPECT_FALSE(SetSkinScrollBarAlwaysShow(window.hwnd, SB_VERT, TRUE));
  EXPECT_FALSE(InsertSkinScrollBarButton(window.hwnd, SB_VERT, -1, &desc));
  EXPECT_EQ(DetachSkinScrollBars(window.hwnd), E_FAIL);

  ASSERT_TRUE(AttachSkinScrollBars(window.hwnd));
  EXPECT_FALSE(AttachSkinScrollBars(window.hwnd)) << "never twice";
  EXPECT_EQ(GetPropW(window.hwnd, kScrollBarProperty) != nullptr, true);
  SkinScrollBarInfo bar;
  ASSERT_TRUE(SnapshotSkinScrollBar(window.hwnd, SB_VERT, &bar));
  EXPECT_EQ(bar.arrowLength, -1);
  EXPECT_EQ(bar.thickness, -1);
  EXPECT_EQ(bar.style, 0);
  EXPECT_EQ(bar.minThumbLength, GetDefaultMinThumbSize());
  EXPECT_EQ(GetDefaultMinThumbSize(), 6);

  struct Size {
    int arrow, thickness;
    BOOL ok;
  } const sizes[] = {{15, 15, TRUE}, {0, 15, FALSE}, {15, 0, FALSE}, {-9, 15, FALSE}, {-8, 15, TRUE},
                     {257, 15, FALSE}, {256, 256, TRUE}, {-1, -1, TRUE}};
  for (const Size& s : sizes) {
    SCOPED_TRACE(s.arrow * 1000 + s.thickness);
    EXPECT_EQ(SetSkinScrollBarSize(window.hwnd, SB_BOTH, s.arrow, s.thickness), s.ok);
  }
  EXPECT_TRUE(SetSkinScrollBarMinThumbSize(window.hwnd, SB_VERT, 12));
  ASSERT_TRUE(SnapshotSkinScrollBar(window.hwnd, SB_VERT, &bar));
  EXPECT_EQ(bar.minThumbLength, 12);
  EXPECT_TRUE(SetSkinScrollBarMinThumbSize(window.hwnd, SB_VERT, -1));
  ASSERT_TRUE(SnapshotSkinScrollBar(window.hwnd, SB_VERT, &bar));
  EXPECT_EQ(bar.minThumbLength, 6);

  // Records: bad arguments, defaults for unmasked fields, modify by id.
  EXPECT_FALSE(InsertSkinScrollBarButton(window.hwnd, SB_VERT, -1, nullptr));
  EXPECT_FALSE(InsertSkinScrollBarButton(window.hwnd, 2, -1, &desc));
  EXPECT_FALSE(InsertSkinScrollBarButton(window.hwnd, SB_VERT, 1, &desc));
  EXPECT_FALSE(InsertSkinScrollBarButton(window.hwnd, SB_VERT, -2, &desc));
  desc.mask = kDescSize | kDescPlacement | kDescStyle | kDescCommand;
  desc.placement = kButtonAtEnd;
  desc.style = 1 | kButtonResizable;
  desc.commandId = 9;
  ASSERT_TRUE(InsertSkinScrollBarButton(window.hwnd, SB_HORZ, 0, &desc));
  SkinScrollBarButton record;
  GetSkinScrollBarButton(window.hwnd, SB_HORZ, 0, 0, &record);
  EXPECT_EQ(record.style, 1u) << "no resizing at the end";
  EXPECT_EQ(record.savedSize, 20);
  EXPECT_EQ(record.maxSize, -1);
  SkinScrollBarButtonDesc change;
  change.mask = kDescState;
  change.state = 1;
  change.size = 99;  // not masked: untouched
  EXPECT_TRUE(ModifySkinScrollBarButton(window.hwnd, SB_HORZ, 9, 1, &change));
  EXPECT_FALSE(ModifySkinScrollBarButton(window.hwnd, SB_HORZ, 9, 2, &change));
  EXPECT_FALSE(ModifySkinScrollBarButton(window.hwnd, SB_HORZ, 8, 1, &change));
  EXPECT_FALSE(ModifySkinScrollBarButton(window.hwnd, SB_HORZ, 9, 1, nullptr));
  GetSkinScrollBarButton(window.hwnd, SB_HORZ, 9, 1, &record);
  EXPECT_EQ(record.state, 1u);
  EXPECT_EQ(record.size, 20);

  // Destroying the window: our procedure is gone and the property removed
  // before the window's own procedure sees WM_NCDESTROY.
  WNDPROC own = reinterpret_cast<WNDPROC>(GetClassLongPtrW(window.hwnd, GCLP_WNDPROC));
  EXPECT_EQ(reinterpret_cast<WNDPROC>(GetWindowLongPtrW(window.hwnd, GWLP_WNDPROC)), &SkinScrollBarWndProc);
  ScrollTestWindow::ncDestroySeen = false;
  DestroyWindow(window.hwnd);
  EXPECT_TRUE(ScrollTestWindow::ncDestroySeen);
  EXPECT_EQ(ScrollTestWindow::procAtNcDestroy, own);
  EXPECT_EQ(ScrollTestWindow::propertyAtNcDestroy, nullptr);
  EXPECT_FALSE(SnapshotSkinScrollBar(window.hwnd, SB_VERT, &bar));
}

// Every message of a skinned window passes its procedure, thousands while a
// list or tree is filled: only mouse messages may read the cursor (a round
// trip to the display under Wine), and the state is found from the list of
// attached windows, the same as the property says.
int g_cursorReads = 0;
bool CountCursorRead(POINT* screen) {
  g_cursorReads++;
  *screen = {-1000, -1000};
  return true;
}

TEST(ScrollBarAttach, OnlyMouseMessagesReadTheCursor) {
  TestSkinHost host;
  ScrollTestWindow window(100, 100, kWidth, kHeight);
  ASSERT_TRUE(window.AttachSkinned());
  SetScrollBarCursorSource(CountCursorRead);
  g_cursorReads = 0;
  for (int i = 0; i < 200; i++) {
    SendMessageW(window.hwnd, WM_USER + 1, 0, 0);
    SendMessageW(window.hwnd, WM_GETTEXTLENGTH, 0, 0);
  }
  EXPECT_EQ(g_cursorReads, 0);
  SendMessageW(window.hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
  EXPECT_GT(g_cursorReads, 0) << "the count sees the reads that happen";
  SetScrollBarCursorSource(nullptr);

  EXPECT_EQ(ScrollStateOf(window.hwnd), GetPropW(window.hwnd, kScrollBarProperty));
  EXPECT_NE(ScrollStateOf(window.hwnd), nullptr);
  EXPECT_EQ(DetachSkinScrollBars(window.hwnd), S_OK);
  EXPECT_EQ(ScrollStateOf(window.hwnd), nullptr);
  EXPECT_EQ(ScrollStateOf(nullptr), nullptr);
}

// A frame paint draws the bars over whatever was there, and the system
// still draws a window's own border or edge around them; painted again, the
// bars come out the same (nothing of the last paint shows through).
TEST(ScrollBarFramePaint, BarsOverTheSystemFrameAndTheSameEachTime) {
  TestSkinHost host;
  ASSERT_TRUE(host.loaded);
  HooksInstalled hooks;
  ASSERT_TRUE(hooks.ok);
  const COLORREF kMark = RGB(255, 0, 255);
  struct Case {
    const char* name;
    DWORD style, exStyle;
    bool border;
  };
  const Case cases[] = {{"no frame", 0, 0, false},
                        {"border", WS_BORDER, 0, true},
                        {"client edge", 0, WS_EX_CLIENTEDGE, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScrollTestWindow window(100, 100, kWidth, kHeight, c.style, c.exStyle);
    ASSERT_TRUE(window.AttachSkinned());
    ShowScrollBar(window.hwnd, SB_HORZ, FALSE);
    SCROLLINFO si = {sizeof(si), SIF_ALL, 0, 99, 10, 0};
    SetScrollInfo(window.hwnd, SB_VERT, &si, TRUE);
    RECT outer, client;
    GetWindowRect(window.hwnd, &outer);
    GetClientRect(window.hwnd, &client);
    MapWindowPoints(window.hwnd, nullptr, reinterpret_cast<POINT*>(&client), 2);
    OffsetRect(&client, -outer.left, -outer.top);
    OffsetRect(&outer, -outer.left, -outer.top);
    ASSERT_EQ(outer.right - client.right >= 15, true) << "the bar stands right of the client";
    // The bar from its top arrow down past the thumb.
    auto column = [&](HDC dc) {
      std::vector<COLORREF> pixels;
      for (int y = client.top; y < client.top + 60; y++) {
        for (int x = client.right; x < client.right + 15; x++) pixels.push_back(GetPixel(dc, x, y));
      }
      return pixels;
    };
    std::vector<COLORREF> painted[2];
    for (auto& pixels : painted) {
      HDC dc = GetWindowDC(window.hwnd);
      HBRUSH mark = CreateSolidBrush(kMark);
      FillRect(dc, &outer, mark);
      DeleteObject(mark);
      GdiFlush();
      RedrawWindow(window.hwnd, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_UPDATENOW | RDW_NOCHILDREN);
      GdiFlush();
      pixels = column(dc);
      if (c.border) {
        EXPECT_NE(GetPixel(dc, 0, kHeight / 2), kMark) << "the system's left border";
        EXPECT_NE(GetPixel(dc, kWidth / 2, kHeight - 1), kMark) << "the system's bottom border";
      }
      ReleaseDC(window.hwnd, dc);
    }
    EXPECT_EQ(std::count(painted[0].begin(), painted[0].end(), kMark), 0) << "every bar pixel painted";
    EXPECT_EQ(painted[0], painted[1]);
  }
}

}  // namespace
