// The subclass procedure of a window with skinned scroll bars: frame layout,
// hit testing and painting of the non-client bars, and the mouse
// interaction (arrows with auto-repeat, paging, thumb drag, inserted
// buttons, hover).
#include <windows.h>

#include <commctrl.h>
#include <windowsx.h>

#include <algorithm>

#include "ui/skin/scroll_bar.h"
#include "ui/skin/scroll_bar_geometry.h"
#include "ui/skin/scroll_bar_paint.h"
#include "ui/skin/scroll_bar_registry.h"
#include "ui/skin/scroll_hooks.h"
#include "ui/skin/smooth_scroll.h"

namespace {

// One record serves all windows, since one cursor presses or hovers at a time. `window` names the
// owner, and handlers compare it with their own window before trusting the rest.
SkinScrollTracking g_t;
ScrollCursorSource g_cursorSource = nullptr;
// Whether the drag under way has reported a position yet.
bool g_dragReported = false;

// Tracking rectangle of a drag: the bar widened along and across.
constexpr int kDragSlackAlong = 300;
constexpr int kDragSlackAcross = 150;
// What a resizable inserted button leaves of its bar at least.
constexpr int kMinBarLeft = 50;

// Where the cursor is now, in screen coordinates. An installed source comes first; if it returns
// false the system is asked.
POINT CursorPos() {
  POINT p = {};
  if (g_cursorSource && g_cursorSource(&p)) return p;
  GetCursorPos(&p);
  return p;
}

// Where the cursor was when the message being handled was posted, so a late handler still judges
// the right point. The macros keep the sign, which coordinates left of or above the primary
// monitor need.
POINT MessagePos() {
  POINT p = {};
  if (g_cursorSource && g_cursorSource(&p)) return p;
  DWORD pos = GetMessagePos();
  return {GET_X_LPARAM(pos), GET_Y_LPARAM(pos)};
}

// The messages the smooth-scroll parts can take. Only for these is the
// cursor read: under Wine reading it is a round trip to the display (about
// a millisecond), and every message the window gets passes here, thousands
// of them while a list or tree is filled.
bool IsMouseMessage(UINT m) {
  return (m >= WM_MOUSEFIRST && m <= WM_MOUSELAST) || (m >= WM_NCMOUSEMOVE && m <= WM_NCMBUTTONDBLCLK) ||
         m == WM_MOUSELEAVE || m == WM_NCMOUSELEAVE;
}

LRESULT CallPrevious(SkinScrollBarState* s, HWND w, UINT m, WPARAM wp, LPARAM lp) {
  // The stored value may be a handle and not a plain function address, so it must be called
  // through CallWindowProcW.
  return CallWindowProcW(s->previousProc, w, m, wp, lp);
}

// The previous procedure with WS_HSCROLL and WS_VSCROLL taken off, so the
// system lays out and paints the frame without its own bars. The style
// messages this causes are not passed on (see the procedure).
LRESULT CallPreviousStripped(SkinScrollBarState* s, HWND w, UINT m, WPARAM wp, LPARAM lp) {
  LONG_PTR style = GetWindowLongPtrW(w, GWL_STYLE);
  bool strip = (style & (WS_HSCROLL | WS_VSCROLL)) != 0;
  if (strip) {
    // Set before the style changes because SetWindowLongPtrW sends its style messages before it
    // returns. A nested call finds the bits already off, so `strip` is false and the flag is left
    // to the outer call.
    s->stylesStripped = TRUE;
    SetWindowLongPtrW(w, GWL_STYLE, style & ~LONG_PTR(WS_HSCROLL | WS_VSCROLL));
  }
  LRESULT result = CallPrevious(s, w, m, wp, lp);
  if (strip) {
    // The style is read again so that other bits changed during the call survive; only the scroll
    // bits seen at the start are put back. The flag falls after this, as restoring sends style
    // messages too.
    SetWindowLongPtrW(w, GWL_STYLE, GetWindowLongPtrW(w, GWL_STYLE) | (style & (WS_HSCROLL | WS_VSCROLL)));
    s->stylesStripped = FALSE;
  }
  return result;
}

// A consistent picture of the window's bars, read under the values lock.
struct Frame {
  SkinScrollBarInfo bars[2];
  RECT insets{};
  bool left = false;
  RECT window{};  // screen
  ScrollBarRects rects;  // window coordinates
};

// The lock covers only the copying. Callers work on the copies and can paint or send messages
// without holding it, but a Frame goes stale as soon as a message handler changes the values.
Frame ReadFrame(HWND w, SkinScrollBarState* s) {
  Frame f;
  GetWindowRect(w, &f.window);
  {
    ScrollValuesLock lock(s);
    f.bars[0] = s->bars[0];
    f.bars[1] = s->bars[1];
    f.insets = {s->insetLeft, s->insetTop, s->insetRight, s->insetBottom};
    f.left = s->leftScrollBar != FALSE;
  }
  f.rects = ComputeScrollBarRects(f.bars[0], f.bars[1], f.insets, f.left, f.window.right - f.window.left,
                                  f.window.bottom - f.window.top);
  return f;
}

const RECT& BarRect(const Frame& f, int bar) { return bar == 0 ? f.rects.horizontal : f.rects.vertical; }
ScrollBarAxis AxisOf(const Frame& f, int bar) { return LayoutScrollBarAxis(f.bars[bar], BarRect(f, bar)); }
// Screen to window coordinates, the system that the bar rectangles and the axis use.
POINT ToWindow(const Frame& f, POINT screen) { return {screen.x - f.window.left, screen.y - f.window.top}; }
int Along(const ScrollBarAxis& axis, POINT p) { return axis.vertical ? p.y : p.x; }
int Across(const ScrollBarAxis& axis, POINT p) { return axis.vertical ? p.x : p.y; }

int HitPart(const Frame& f, int bar, POINT screen) {
  // A bar of -1, the value for no bar, is allowed and hits nothing.
  if (bar < 0 || bar > 1 || !f.bars[bar].shown) return kPartNone;
  ScrollBarAxis axis = AxisOf(f, bar);
  POINT p = ToWindow(f, screen);
  return HitTestScrollPart(f.bars[bar], axis, Along(axis, p), Across(axis, p));
}

// The inserted button's area in window coordinates; empty when not shown.
RECT ButtonArea(const SkinScrollBarInfo& bar, const ScrollBarAxis& axis) {
  if (bar.buttonCount == 0) return {};
  // The button's area is what the axis keeps outside its inner part: inner1 to end for a button at
  // the end, begin to inner0 for one at the start.
  if (bar.button.placement == kButtonAtEnd) {
    return axis.endShown ? AxisRect(axis, axis.inner1, axis.end) : RECT{};
  }
  return axis.startShown ? AxisRect(axis, axis.begin, axis.inner0) : RECT{};
}

bool IsSmoothScroll(const SkinScrollBarButton& b) { return (b.style & kButtonKindMask) == kButtonSmoothScroll; }

ScrollBarLook LookOf(HWND w, int bar) {
  ScrollBarLook look;
  if (g_t.window != w) return look;
  // Uses the part under the cursor and not the pressed one, so an arrow looks released while the
  // held mouse is off it.
  if (g_t.bar == bar) look.pressedPart = g_t.pressedPartUnderCursor;
  look.hoverBar = g_t.hoverBar == bar;
  look.hotPart = look.hoverBar ? g_t.hotPart : kPartNone;
  return look;
}

void PaintBar(HWND w, SkinScrollBarState* s, HDC dc, const Frame& f, int bar) {
  const SkinScrollBarInfo& info = f.bars[bar];
  if (!info.shown) return;
  ScrollBarAxis axis = AxisOf(f, bar);
  {
    ScrollValuesLock lock(s);
    // Publishes the layout just computed into the live state. `info` is the earlier copy and does
    // not see these writes.
    SkinScrollBarInfo& live = s->bars[bar];
    live.startButtonsLength = UINT(axis.startLength);
    live.endButtonsLength = UINT(axis.endLength);
    live.startButtonsShown = axis.startShown;
    live.endButtonsShown = axis.endShown;
  }
  RECT area = ButtonArea(info, axis);
  if (info.buttonCount && IsSmoothScroll(info.button)) {
    // A bar too short for it leaves no place for the control's mouse.
    if (IsRectEmpty(&area)) {
      TheSmoothScrollControl().Hide(w);
    } else {
      TheSmoothScrollControl().Paint(w, dc, area);
    }
  }
  PaintScrollBar(dc, info, axis, LookOf(w, bar));
}

void RedrawBar(HWND w, SkinScrollBarState* s, int bar) {
  if (bar < 0 || bar > 1) return;
  HDC dc = GetWindowDC(w);
  if (!dc) return;
  // Read afresh each time, because a scroll message sent just before may have moved the thumb.
  Frame f = ReadFrame(w, s);
  PaintBar(w, s, dc, f, bar);
  ReleaseDC(w, dc);
}

// A wParam of 1 asks for the whole frame. The message is sent, so OnNcPaint has run when this
// returns.
void RepaintNonClient(HWND w) { SendMessageW(w, WM_NCPAINT, 1, 0); }

void SendScroll(HWND w, int request, int position) {
  // The position travels in 16 bits: 70000 arrives as 4464. OnThumbDrag therefore stores the full
  // value in nTrackPos before it calls this. For arrows and page areas the kPart value itself is
  // the request code.
  SendMessageW(w, g_t.scrollMessage, MAKEWPARAM(request, position), 0);
}

// Ends a press but keeps the owner window and the hover fields, so hovering goes on after a
// release. It stops no timers; OnRelease kills them first.
void ResetInteraction() {
  g_t.pressedPart = kPartNone;
  g_t.pressedPartUnderCursor = kPartNone;
  g_t.repeatTimer = 0;
  g_t.scrollMessage = WM_NULL;
  g_t.bar = -1;
  g_t.pressedButton = -1;
  g_t.lastMovePart = kPartNone;
  g_t.lastMoveButton = -1;
}

// ---------------------------------------------------------------------------
// Frame layout.
void FitResizableButtons(SkinScrollBarState* s, const RECT& proposed) {
  // Reads and writes the live bars, so the caller must hold the values lock and have stored the
  // new insets.
  ScrollBarRects rects = ComputeScrollBarRects(s->bars[0], s->bars[1],
                                               {s->insetLeft, s->insetTop, s->insetRight, s->insetBottom},
                                               s->leftScrollBar != FALSE, proposed.right - proposed.left,
                                               proposed.bottom - proposed.top);
  for (int b = 0; b < 2; b++) {
    SkinScrollBarInfo& bar = s->bars[b];
    if (bar.buttonCount == 0 || !(bar.button.style & kButtonResizable)) continue;
    // Starts from the saved size each time, so a button shrunk in a small window grows back with
    // it.
    bar.button.size = bar.button.savedSize;
    const RECT& r = b == 0 ? rects.horizontal : rects.vertical;
    int length = b == 0 ? r.right - r.left : r.bottom - r.top;
    int size = ScrollButtonSize(bar, bar.button.size);
    // With a bar of 120 and a button of 100, only 20 remain; the shortfall is 30 and the button
    // becomes 70.
    int shortfall = kMinBarLeft - (length - size);
    if (shortfall <= 0) continue;
    size -= shortfall;
    // A negative maxSize sets no upper limit. The minimum is applied last, so it wins even if less
    // than kMinBarLeft remains.
    if (bar.button.maxSize >= 0) size = std::min(size, bar.button.maxSize);
    bar.button.size = std::max(size, bar.button.minSize);
  }
}

LRESULT OnNcCalcSize(SkinScrollBarState* s, HWND w, WPARAM wp, LPARAM lp) {
  // Works for both forms of the message: NCCALCSIZE_PARAMS begins with the proposed window
  // rectangle.
  auto* r = reinterpret_cast<RECT*>(lp);
  if (!r) return CallPrevious(s, w, WM_NCCALCSIZE, wp, lp);
  RECT proposed = *r;
  // Overwrites *r with the client area of a frame without scroll bars, which is why the proposed
  // rectangle was copied first.
  LRESULT result = CallPreviousStripped(s, w, WM_NCCALCSIZE, wp, lp);
  RECT client = *r;
  // Without the hooks the system keeps the values: copy them in.
  SCROLLINFO system[2] = {{sizeof(SCROLLINFO), SIF_ALL}, {sizeof(SCROLLINFO), SIF_ALL}};
  bool copied[2] = {false, false};
  if (!ScrollBarHooksInstalled() && UserScroll().GetScrollInfo) {
    for (int b = 0; b < 2; b++) copied[b] = UserScroll().GetScrollInfo(w, b, &system[b]) != FALSE;
  }
  ScrollValuesLock lock(s);
  // The insets are the frame without the bars: a window from 0 to 200 whose client runs from 2 to
  // 198 has 2 on each side.
  s->insetLeft = client.left - proposed.left;
  s->insetTop = client.top - proposed.top;
  s->insetRight = proposed.right - client.right;
  s->insetBottom = proposed.bottom - client.bottom;
  s->frameMeasured = TRUE;
  for (int b = 0; b < 2; b++) {
    SkinScrollBarInfo& bar = s->bars[b];
    if (copied[b]) {
      bar.values = system[b];
      bar.values.cbSize = sizeof(SCROLLINFO);
      bar.values.fMask = SIF_ALL;
    }
    // A range of 0 to 0 hides the bar; any other range shows it, even when there is nothing to
    // scroll.
    bar.shown = bar.values.nMin != 0 || bar.values.nMax != 0;
  }
  // The limits keep the client area from turning inside out: at a height of 10 with a bar of 17 it
  // ends up 0 high, not -7.
  if (s->bars[SB_HORZ].shown) client.bottom = std::max(client.top, client.bottom - ScrollThickness(s->bars[SB_HORZ]));
  if (s->bars[SB_VERT].shown) {
    int thick = ScrollThickness(s->bars[SB_VERT]);
    if (s->leftScrollBar) {
      client.left = std::min(client.right, client.left + thick);
    } else {
      client.right = std::max(client.left, client.right - thick);
    }
  }
  FitResizableButtons(s, proposed);
  *r = client;
  return result;
}

LRESULT OnNcHitTest(SkinScrollBarState* s, HWND w, WPARAM wp, LPARAM lp) {
  Frame f = ReadFrame(w, s);
  POINT p = ToWindow(f, {GET_X_LPARAM(lp), GET_Y_LPARAM(lp)});
  // The bars are tested first, so the previous procedure is never asked about a point on them.
  if (f.bars[SB_HORZ].shown && PtInRect(&f.rects.horizontal, p)) return HTHSCROLL;
  if (f.bars[SB_VERT].shown && PtInRect(&f.rects.vertical, p)) return HTVSCROLL;
  return CallPrevious(s, w, WM_NCHITTEST, wp, lp);
}

// Whether the frame around the client is the bars alone (no border, edge,
// caption or menu): the system would paint nothing there with the scroll
// styles taken off, and taking them off and back costs four style changes
// with their messages on every frame paint.
bool FrameIsBarsAlone(SkinScrollBarState* s) {
  ScrollValuesLock lock(s);
  // Before the first WM_NCCALCSIZE the insets mean nothing, so frameMeasured has to be set before
  // zeros count.
  return s->frameMeasured && s->insetLeft == 0 && s->insetTop == 0 && s->insetRight == 0 && s->insetBottom == 0;
}

LRESULT OnNcPaint(SkinScrollBarState* s, HWND w, WPARAM wp, LPARAM lp) {
  HDC dc = GetWindowDC(w);
  Frame f = ReadFrame(w, s);
  if (dc) {
    PaintBar(w, s, dc, f, SB_HORZ);
    PaintBar(w, s, dc, f, SB_VERT);
  }
  LRESULT result = FrameIsBarsAlone(s) ? 0 : CallPreviousStripped(s, w, WM_NCPAINT, wp, lp);
  if (dc) {
    // Drawn after the previous procedure, so it covers anything painted there.
    if (f.bars[SB_HORZ].shown && f.bars[SB_VERT].shown) PaintScrollCorner(dc, f.rects.corner);
    ReleaseDC(w, dc);
  }
  return result;
}

// ---------------------------------------------------------------------------
// Mouse interaction.
LRESULT OnPress(SkinScrollBarState* s, HWND w, WPARAM wp, LPARAM lp) {
  int bar = wp == HTHSCROLL ? SB_HORZ : SB_VERT;
  Frame f = ReadFrame(w, s);
  POINT screen = {GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
  g_t.window = w;
  g_t.scrollMessage = bar == SB_HORZ ? WM_HSCROLL : WM_VSCROLL;
  g_t.bar = bar;
  g_t.pressedPart = HitPart(f, bar, screen);
  // Counts the press as the last move, so a first move within the same part causes no redraw.
  g_t.lastMovePart = g_t.pressedPart;
  const SkinScrollBarInfo& info = f.bars[bar];
  bool enabled = ScrollBarEnabled(info);
  switch (g_t.pressedPart) {
    case kPartFirstArrow:
    case kPartSecondArrow:
    case kPartPageBefore:
    case kPartPageAfter: {
      // Page areas have no flag of their own; 0 matches nothing in the test below.
      DWORD disabled = g_t.pressedPart == kPartFirstArrow    ? kBarFirstArrowDisabled
                       : g_t.pressedPart == kPartSecondArrow ? kBarSecondArrowDisabled
                                                             : 0;
      if (info.flags & disabled) {
        // Clearing the part makes OnRelease treat the coming button-up as not its own. No capture
        // is taken either.
        g_t.pressedPart = kPartNone;
        return 0;
      }
      if (enabled) {
        SendScroll(w, g_t.pressedPart, 0);
        // The scroll message was handled before this line and may have moved the thumb under the
        // cursor, so the hit is taken again from fresh values.
        g_t.pressedPartUnderCursor = HitPart(ReadFrame(w, s), bar, CursorPos());
        if (g_t.pressedPartUnderCursor != g_t.pressedPart) g_t.pressedPartUnderCursor = kPartNone;
        RedrawBar(w, s, bar);
        // Waits the longer first delay; OnTimer then replaces this timer with the quick repeating
        // one.
        g_t.repeatTimer = SetTimer(w, kScrollRepeatFirstTimer, kScrollRepeatFirstDelay, nullptr);
      }
      // Capture brings the release here even if the mouse has left the window. It is taken for a
      // bar that is not enabled too, where no scroll or timer was started.
      SetCapture(w);
      return 0;
    }
    case kPartThumb: {
      if (!enabled) {
        g_t.pressedPart = kPartNone;
        return 0;
      }
      ScrollBarAxis axis = AxisOf(f, bar);
      ThumbGeometry thumb = ComputeThumb(info.values, axis.inner0, axis.inner1, axis.arrow, info.minThumbLength);
      RECT barRect = BarRect(f, bar);
      OffsetRect(&barRect, f.window.left, f.window.top);
      POINT p = ToWindow(f, screen);
      g_t.thumbLength = thumb.length;
      g_t.thumbStart = thumb.start;
      // Kept in screen coordinates, because OnThumbDrag compares it with the screen position of
      // the message.
      g_t.barRect = barRect;
      // Keeps the grabbed spot under the cursor: a thumb at 40 pressed at 52 gives 12, and moving
      // to 70 puts the thumb at 58.
      g_t.grabOffset = Along(axis, p) - thumb.start;
      g_t.startThumbStart = thumb.start;
      g_dragReported = false;
      {
        ScrollValuesLock lock(s);
        s->thumbTracking = TRUE;
        s->bars[bar].values.nTrackPos = s->bars[bar].values.nPos;
        // The negated position differs from the current one, so the first move reports. For
        // position 0 both are equal, which is why g_dragReported is needed as well.
        g_t.lastPosition = -s->bars[bar].values.nPos;
      }
      g_t.pressedPartUnderCursor = kPartThumb;
      RedrawBar(w, s, bar);
      SetCapture(w);
      return 0;
    }
    case kPartButton: {
      // Hovering stops while the button is held, so its timer does not repaint the bar meanwhile.
      if (g_t.hoverTimer) KillTimer(w, kScrollHoverTimer);
      g_t.hoverTimer = 0;
      g_t.hoverBar = -1;
      g_t.pressedButton = 0;
      g_t.lastMoveButton = 0;
      ScrollBarAxis axis = AxisOf(f, bar);
      RECT area = ButtonArea(info, axis);
      OffsetRect(&area, f.window.left, f.window.top);
      NMSKINSCROLLBUTTON nm = {};
      nm.hdr.hwndFrom = w;
      nm.hdr.idFrom = UINT_PTR(GetWindowLongPtrW(w, GWLP_ID));
      nm.hdr.code = UINT(NM_CLICK);
      nm.button = area;
      nm.cursor = screen;
      nm.commandId = info.button.commandId;
      nm.reserved = 0;
      nm.bar = bar;
      HWND parent = GetParent(w);
      // The parent hears of the click on the press, before capture is taken, and this waits for
      // its answer. The button's WM_COMMAND follows only on release.
      if (parent) SendMessageW(parent, WM_NOTIFY, nm.hdr.idFrom, LPARAM(&nm));
      RedrawBar(w, s, bar);
      SetCapture(w);
      return 0;
    }
    default:
      ResetInteraction();
      return CallPrevious(s, w, WM_NCLBUTTONDOWN, wp, lp);
  }
}

void OnThumbDrag(SkinScrollBarState* s, HWND w) {
  int bar = g_t.bar;
  if (bar < 0) return;
  Frame f = ReadFrame(w, s);
  ScrollBarAxis axis = AxisOf(f, bar);
  POINT screen = MessagePos();
  RECT tracking = g_t.barRect;
  if (axis.vertical) {
    // The slack is in screen axes, so the long side goes to y for a vertical bar.
    InflateRect(&tracking, kDragSlackAcross, kDragSlackAlong);
  } else {
    InflateRect(&tracking, kDragSlackAlong, kDragSlackAcross);
  }
  int L = axis.inner0, R = axis.inner1, a = axis.arrow, length = g_t.thumbLength;
  // Outside the tracking rectangle the thumb jumps back to where the drag began, and that position
  // is reported.
  int start = g_t.startThumbStart;
  if (PtInRect(&tracking, screen)) {
    start = Along(axis, ToWindow(f, screen)) - g_t.grabOffset;
    // Keeps the thumb between the arrows: with L = 0, R = 200, a = 17 and a length of 40, start
    // stays within 17 to 143.
    start = std::max(L + a, std::min(start, R - a - length));
  }
  g_t.thumbStart = start;
  HDC dc = GetWindowDC(w);
  if (dc) {
    // Painted on each move, even when the position stays the same, so the thumb follows the cursor
    // by pixels and not by scroll steps.
    PaintDraggedThumb(dc, f.bars[bar], axis, start, length);
    ReleaseDC(w, dc);
  }
  int position = ThumbDragPosition(f.bars[bar].values, start, L, R, a, length);
  if (position != g_t.lastPosition || !g_dragReported) {
    {
      ScrollValuesLock lock(s);
      // Stored before the message goes out, so its handler can find the full 32-bit position. The
      // lock is released before sending.
      s->bars[bar].values.nTrackPos = position;
    }
    g_t.lastPosition = position;
    g_dragReported = true;
    SendScroll(w, SB_THUMBTRACK, position);
  }
}

void TrackPressedPart(SkinScrollBarState* s, HWND w, POINT screen) {
  Frame f = ReadFrame(w, s);
  int hit = HitPart(f, g_t.bar, screen);
  if (g_t.pressedPart == kPartButton) {
    // 0 stands for the single inserted button and -1 for none; a redraw happens only when this
    // changes.
    int under = hit == kPartButton ? 0 : -1;
    if (under != g_t.lastMoveButton) {
      g_t.lastMoveButton = under;
      RedrawBar(w, s, g_t.bar);
    }
    return;
  }
  g_t.pressedPartUnderCursor = hit == g_t.pressedPart ? g_t.pressedPart : kPartNone;
  // Redraws only on a change of part, not on each pixel of movement.
  if (hit != g_t.lastMovePart) {
    g_t.lastMovePart = hit;
    RedrawBar(w, s, g_t.bar);
  }
}

LRESULT OnMouseMove(SkinScrollBarState* s, HWND w, WPARAM wp, LPARAM lp) {
  // The drag comes first, since it must follow the cursor even where no part is hit.
  if (s->thumbTracking && g_t.window == w) {
    OnThumbDrag(s, w);
    return 0;
  }
  if (g_t.pressedPart == kPartNone || g_t.window != w) return CallPrevious(s, w, WM_MOUSEMOVE, wp, lp);
  TrackPressedPart(s, w, MessagePos());
  // While an inserted button is held, the previous procedure gets the moves as well; for arrows
  // and page areas they end here.
  if (g_t.pressedPart == kPartButton) return CallPrevious(s, w, WM_MOUSEMOVE, wp, lp);
  return 0;
}

LRESULT OnRelease(SkinScrollBarState* s, HWND w, WPARAM wp, LPARAM lp) {
  if (g_t.pressedPart == kPartNone || g_t.window != w) return CallPrevious(s, w, WM_LBUTTONUP, wp, lp);
  int bar = g_t.bar;
  ReleaseCapture();
  switch (g_t.pressedPart) {
    case kPartFirstArrow:
    case kPartSecondArrow:
    case kPartPageBefore:
    case kPartPageAfter:
      // Either timer may be running, depending on how long the press lasted, so both are stopped.
      KillTimer(w, kScrollRepeatFirstTimer);
      KillTimer(w, kScrollRepeatTimer);
      [[fallthrough]];
    case kPartThumb: {
      // False for arrows and page areas, which fall through to here only for the end-of-scroll
      // message and the redraw.
      if (s->thumbTracking) {
        int position = g_t.lastPosition;
        {
          ScrollValuesLock lock(s);
          // A thumb pressed and released in place reports where it stands,
          // not the marker that makes the first move report.
          if (!g_dragReported) position = s->bars[bar].values.nPos;
          // Cleared before the final position is sent, so the drag is already over for whatever
          // that message triggers.
          s->thumbTracking = FALSE;
        }
        SendScroll(w, SB_THUMBPOSITION, position);
      }
      SendScroll(w, SB_ENDSCROLL, 0);
      g_t.pressedPartUnderCursor = kPartNone;
      RedrawBar(w, s, bar);
      break;
    }
    case kPartButton: {
      Frame f = ReadFrame(w, s);
      // The button acts only if the mouse is released over it; sliding off first cancels the
      // command.
      if (HitPart(f, bar, MessagePos()) == kPartButton) {
        UINT id = 0;
        {
          ScrollValuesLock lock(s);
          SkinScrollBarButton& b = s->bars[bar].button;
          // Flips the lowest bit only: state 0 becomes 1, and the next click makes it 0 again.
          if ((b.style & kButtonKindMask) == kButtonToggle) b.state ^= 1;
          id = b.commandId;
        }
        // Ids 0 and -1 send nothing. The id was copied under the lock and is sent after its
        // release; it travels in the low 16 bits, with 1 in the high word.
        if (id != 0 && id != UINT(-1)) SendMessageW(w, WM_COMMAND, MAKEWPARAM(id, 1), 0);
        RepaintNonClient(w);
      } else {
        g_t.pressedButton = -1;
        RedrawBar(w, s, bar);
      }
      break;
    }
    default:
      break;
  }
  // Must come after the sends above, because SendScroll takes its message from g_t.scrollMessage,
  // which this clears.
  ResetInteraction();
  return 0;
}

// ---------------------------------------------------------------------------
// Timers and hover.
void OnHoverTick(SkinScrollBarState* s, HWND w) {
  // During a drag the tick does nothing, but the timer keeps running, so hovering resumes
  // afterwards.
  if (g_t.pressedPart == kPartThumb && s->thumbTracking) return;
  POINT cursor = CursorPos();
  // Leaving the bar is noticed here by polling, not through a leave message. The timer ends itself
  // and the repaint removes the hover look.
  if (!PtInRect(&g_t.hoverRect, cursor)) {
    KillTimer(w, kScrollHoverTimer);
    g_t.hoverTimer = 0;
    g_t.hoverBar = -1;
    g_t.hotPart = g_t.previousHotPart = kPartNone;
    RepaintNonClient(w);
    return;
  }
  g_t.hotPart = HitPart(ReadFrame(w, s), g_t.hoverBar, cursor);
  if (g_t.hotPart != g_t.previousHotPart) RedrawBar(w, s, g_t.hoverBar);
  g_t.previousHotPart = g_t.hotPart;
}

LRESULT OnTimer(SkinScrollBarState* s, HWND w, WPARAM wp, LPARAM lp) {
  bool ours = g_t.window == w;
  // The repeatTimer test drops a tick that was already queued when the press ended; it then goes
  // to the previous procedure.
  if (ours && wp == kScrollRepeatFirstTimer && g_t.repeatTimer) {
    KillTimer(w, kScrollRepeatFirstTimer);
    g_t.repeatTimer = SetTimer(w, kScrollRepeatTimer, kScrollRepeatDelay, nullptr);
    return 0;
  }
  if (ours && wp == kScrollRepeatTimer && g_t.repeatTimer) {
    // A held mouse that does not move sends no messages, so each tick looks up the cursor itself.
    // When paging brings the thumb under the cursor, the hit is no longer the pressed page area
    // and the next line stops scrolling.
    TrackPressedPart(s, w, CursorPos());
    if (g_t.pressedPartUnderCursor != kPartNone) SendScroll(w, g_t.pressedPartUnderCursor, 0);
    return 0;
  }
  if (ours && wp == kScrollHoverTimer && g_t.hoverTimer) {
    OnHoverTick(s, w);
    return 0;
  }
  return CallPrevious(s, w, WM_TIMER, wp, lp);
}

LRESULT OnNcMouseMove(SkinScrollBarState* s, HWND w, WPARAM wp, LPARAM lp) {
  if (wp == HTHSCROLL || wp == HTVSCROLL) {
    int bar = wp == HTHSCROLL ? SB_HORZ : SB_VERT;
    bool sameHover = g_t.window == w && g_t.hoverBar == bar;
    g_t.window = w;
    // Runs once on entering a bar or crossing from one to the other; after that OnHoverTick
    // follows the cursor.
    if (!sameHover) {
      Frame f = ReadFrame(w, s);
      g_t.hotPart = g_t.previousHotPart = kPartNone;
      g_t.hoverRect = BarRect(f, bar);
      // Moved to screen coordinates, because OnHoverTick compares it with the cursor's screen
      // position.
      OffsetRect(&g_t.hoverRect, f.window.left, f.window.top);
      g_t.hoverBar = bar;
      g_t.hoverTimer = SetTimer(w, kScrollHoverTimer, kScrollHoverDelay, nullptr);
      // Repaints both bars, so one that was hovered before loses its look.
      RepaintNonClient(w);
    }
  }
  return CallPrevious(s, w, WM_NCMOUSEMOVE, wp, lp);
}

LRESULT OnSetCursor(SkinScrollBarState* s, HWND w, WPARAM wp, LPARAM lp) {
  UINT hit = LOWORD(lp);
  if (hit == HTHSCROLL || hit == HTVSCROLL) {
    int bar = hit == HTHSCROLL ? SB_HORZ : SB_VERT;
    Frame f = ReadFrame(w, s);
    if (HitPart(f, bar, MessagePos()) == kPartButton && f.bars[bar].button.cursor) {
      SetCursor(f.bars[bar].button.cursor);
      return 0;
    }
  }
  return CallPrevious(s, w, WM_SETCURSOR, wp, lp);
}

}  // namespace

const SkinScrollTracking& GetSkinScrollTracking() { return g_t; }

// Passing null goes back to the system's cursor position.
void SetScrollBarCursorSource(ScrollCursorSource source) { g_cursorSource = source; }

void ForgetScrollTracking(HWND window) {
  // Tracking that belongs to another window is left alone.
  if (g_t.window != window) return;
  ResetInteraction();
  g_t = SkinScrollTracking();
}

LRESULT CALLBACK SkinScrollBarWndProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  SkinScrollBarState* s = ScrollStateOf(w);
  // Without state there is no previous procedure to call, so the system default answers.
  if (!s) return DefWindowProcW(w, m, wp, lp);
  // The cursor is read only if the first test holds. A message the control takes ends here and
  // reaches none of the handlers below.
  if (IsMouseMessage(m) && TheSmoothScrollControl().FilterMessage(w, m, wp, lp, CursorPos())) return 1;
  switch (m) {
    case WM_NCCALCSIZE:
      return OnNcCalcSize(s, w, wp, lp);
    case WM_NCHITTEST:
      return OnNcHitTest(s, w, wp, lp);
    case WM_NCPAINT:
      return OnNcPaint(s, w, wp, lp);
    case WM_NCLBUTTONDOWN:
      if (wp == HTHSCROLL || wp == HTVSCROLL) return OnPress(s, w, wp, lp);
      return CallPrevious(s, w, m, wp, lp);
    case WM_NCLBUTTONDBLCLK:
      // The second press of a quick pair arrives as a double click; treating it as a press lets
      // each fast click scroll.
      if (wp == HTHSCROLL || wp == HTVSCROLL) return OnPress(s, w, wp, lp);
      return CallPrevious(s, w, m, wp, lp);
    case WM_NCRBUTTONDOWN:
    case WM_NCRBUTTONUP:
    case WM_NCMBUTTONDOWN:
    case WM_NCMBUTTONUP:
      // Right and middle clicks on the bars are swallowed, so the previous procedure does not act
      // on them.
      if (wp == HTHSCROLL || wp == HTVSCROLL) return 0;
      return CallPrevious(s, w, m, wp, lp);
    case WM_NCMOUSEMOVE:
      return OnNcMouseMove(s, w, wp, lp);
    case WM_MOUSEMOVE:
      return OnMouseMove(s, w, wp, lp);
    case WM_LBUTTONUP:
      return OnRelease(s, w, wp, lp);
    case WM_TIMER:
      return OnTimer(s, w, wp, lp);
    case WM_SETCURSOR:
      return OnSetCursor(s, w, wp, lp);
    case WM_STYLECHANGING:
    case WM_STYLECHANGED:
      // Taking the scroll styles off around the system's frame code is not
      // a change the window's own code may react to (a list view would
      // hide its bars).
      if (s->stylesStripped) return 0;
      return CallPrevious(s, w, m, wp, lp);
    case WM_NCDESTROY: {
      // Copied before detaching, since `s` must not be used afterwards. The previous procedure
      // still has to receive this last message.
      WNDPROC previous = s->previousProc;
      DetachSkinScrollBars(w);
      return CallWindowProcW(previous, w, m, wp, lp);
    }
    default:
      return CallPrevious(s, w, m, wp, lp);
  }
}
