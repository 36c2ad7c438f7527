/*
 * Draws and runs buttons that have no window of their own: they live in a rectangle of an owner
 * window, which hands them its mouse messages. OnMouseMessage converts the point, tests it against
 * `rect`, updates the hot state or selection and repaints through the owner, while a click goes
 * out as WM_NOTIFY. A rectangle in the frame is in window coordinates, one in the client area in
 * client coordinates. The mouse is captured from press to release so that the release is seen
 * outside the rectangle too.
 */
#include "ui/skin/skin_button.h"

#include <commctrl.h>

#include "ui/skin/skin_host.h"

namespace {
int W(const RECT& r) { return r.right - r.left; }
int H(const RECT& r) { return r.bottom - r.top; }

bool IsNonClientMessage(UINT message) {
  return message == WM_NCMOUSEMOVE || message == WM_NCMOUSELEAVE || message == WM_NCLBUTTONDOWN ||
         message == WM_NCLBUTTONUP;
}

// The client area's origin in window coordinates.
POINT ClientOrigin(HWND window) {
  // For a window at (100, 100) whose client area starts at (104, 130) on the screen, this gives
  // (4, 30).
  RECT wr;
  GetWindowRect(window, &wr);
  POINT origin = {0, 0};
  ClientToScreen(window, &origin);
  return {origin.x - wr.left, origin.y - wr.top};
}

// Leave tracking ends once its message has been sent, so the move handlers ask for it again on
// each move inside. TME_NONCLIENT selects WM_NCMOUSELEAVE, and a cancel has to name the same kind
// as the request.
void TrackLeave(HWND owner, bool nonClient, bool cancel) {
  TRACKMOUSEEVENT tme = {sizeof(tme), TME_LEAVE, owner, 0};
  if (nonClient) tme.dwFlags |= TME_NONCLIENT;
  if (cancel) tme.dwFlags |= TME_CANCEL;
  TrackMouseEvent(&tme);
}

// Repaints `rect` of the owner at once: in the frame when it lies in the
// caption, else in the client area.
void RepaintInOwner(HWND owner, const RECT& rect) {
  if (!owner || !IsWindow(owner)) return;
  RECT title = TitleBarRectInWindow(owner);
  RECT overlap;
  if (!IsRectEmpty(&title) && IntersectRect(&overlap, &title, &rect)) {
    // The button lies in the caption: the owner's frame is painted at once
    // (an invalidated frame is not repainted under Wine once painted).
    SendMessageW(owner, WM_NCPAINT, 1, 0);
    return;
  }
  InvalidateRect(owner, &rect, TRUE);
  // Paints now instead of waiting until the owner's message queue is empty.
  UpdateWindow(owner);
}

void DrawCaption(HDC dc, const std::wstring& caption, int x, int y, int cx, int cy, COLORREF color) {
  RECT r = {x, y, x + cx, y + cy};
  COLORREF oldColor = SetTextColor(dc, color);
  int oldMode = SetBkMode(dc, TRANSPARENT);
  // DT_VCENTER works only together with DT_SINGLELINE.
  DrawTextW(dc, caption.c_str(), int(caption.size()), &r, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
  SetBkMode(dc, oldMode);
  SetTextColor(dc, oldColor);
}

// The receiver tells buttons apart by `id`, since hwndFrom holds the receiver itself. The call
// returns after the handler has run, so the handler must not destroy the button: the mouse code
// still uses its members afterwards.
void SendClick(HWND owner, HWND notifyWindow, UINT id, UINT code) {
  HWND to = notifyWindow ? notifyWindow : owner;
  if (!to) return;
  NMHDR nm = {to, id, code};
  SendMessageW(to, WM_NOTIFY, WPARAM(id), LPARAM(&nm));
}
}  // namespace

// Gives an empty rectangle when there is no visible title bar, so callers test with IsRectEmpty.
// The system reports screen coordinates, hence the offset.
RECT TitleBarRectInWindow(HWND window) {
  RECT none = {0, 0, 0, 0};
  TITLEBARINFO info = {sizeof(info)};
  if (!window || !GetTitleBarInfo(window, &info)) return none;
  if (info.rgstate[0] & (STATE_SYSTEM_INVISIBLE | STATE_SYSTEM_OFFSCREEN)) return none;
  RECT wr;
  GetWindowRect(window, &wr);
  RECT r = info.rcTitleBar;
  OffsetRect(&r, -wr.left, -wr.top);
  return IsRectEmpty(&r) ? none : r;
}

SkinMousePoint ReadSkinMousePoint(HWND owner, const MSG& m) {
  // The casts to short keep the sign: a low word of 0xFFF6 is -10, as happens on a monitor to the
  // left of the primary one.
  POINT pt = {short(LOWORD(m.lParam)), short(HIWORD(m.lParam))};
  bool nc = IsNonClientMessage(m.message);
  if (nc) ScreenToClient(owner, &pt);  // non-client messages carry screen points
  // While the mouse is captured, client messages also arrive for points over the frame, with
  // negative coordinates. With a client origin of (4, 30), the client point (10, -12) becomes (14,
  // 18) in the window and can still hit a caption button.
  if (nc || pt.x < 0 || pt.y < 0) {
    POINT origin = ClientOrigin(owner);
    pt.x += origin.x;
    pt.y += origin.y;
    nc = true;
  }
  return {pt, nc};
}

// ---------------------------------------------------------------------------
void CSkinButton::SetInfo(const CSkinButtonInfo& info, bool redraw) {
  // State, hot state and `rect` are kept; only the look and the placement values are replaced.
  x = info.x;
  y = info.y;
  for (int i = 0; i < kSkinButtonStates; i++) {
    stateRects[i] = info.stateRects[i];
    textColors[i] = info.textColors[i];
  }
  align = info.align;
  valign = info.valign;
  if (redraw) Invalidate();
}

// kUncheck is a request and is never stored: on a checked button it stores kNormal and returns
// kChecked. On any other state it changes nothing and returns kUncheck. A plain kNormal does not
// clear a check either.
int CSkinButton::SetState(int s) {
  int old = state;
  if (old == kChecked && s == kNormal) return kNormal;
  if (old == kDisabled && s == kUncheck) return kUncheck;
  if (s == kUncheck) {
    if (old != kChecked) return kUncheck;
    s = kNormal;
  }
  state = s;
  if (s != old) {
    // Hover is still followed while the button is disabled, though DrawnState hides it; without
    // this reset the button could come back highlighted.
    if (old == kDisabled) hotState = kNoHot;
    Invalidate();
  }
  return old;
}

// Goes by the stored state, not by the hot one, so the height does not change under the mouse.
int CSkinButton::GetHeight() const {
  return state >= 0 && state < kSkinButtonStates ? H(stateRects[state]) : 0;
}

// Disabled wins over everything, then the hot state, then the stored one; all three index the same
// rectangles and colours.
int CSkinButton::DrawnState() const {
  if (state == kDisabled) return kDisabled;
  return hotState != kNoHot ? hotState : state;
}

void CSkinButton::DrawAt(HDC dc, int px, int py) {
  int drawn = DrawnState();
  if (drawn < 0 || drawn >= kSkinButtonStates) return;
  const RECT& piece = stateRects[drawn];
  if (IsRectEmpty(&piece)) return;
  {
    // The inner scope gives the skin source back before the caption is drawn.
    CSkinSourceLock source;
    BlendSkinPiece(source, dc, piece, px, py, W(piece), H(piece));
  }
  if (showText && !caption.empty()) DrawCaption(dc, caption, px, py, W(piece), H(piece), textColors[drawn].GetRgb());
}

void CSkinButton::Invalidate() { RepaintInOwner(owner, rect); }

void CSkinButton::SetHot(int hot) {
  // Mouse moves come in quick succession; an unchanged hot state must not repaint the owner each
  // time.
  if (hotState == hot) return;
  hotState = hot;
  Invalidate();
}

void CSkinButton::Notify(UINT code) { SendClick(owner, notifyWindow, id, code); }

bool CSkinButton::OnMouseMessage(const MSG& m) {
  if (!owner || m.hwnd != owner) return false;
  switch (m.message) {
    case WM_MOUSEMOVE:
    case WM_NCMOUSEMOVE:
    case WM_MOUSELEAVE:
    case WM_NCMOUSELEAVE:
    case WM_LBUTTONDOWN:
    case WM_NCLBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_NCLBUTTONUP:
      break;
    default:
      return false;
  }
  if (m.message == WM_MOUSELEAVE || m.message == WM_NCMOUSELEAVE) {
    bool ncLeave = m.message == WM_NCMOUSELEAVE;
    // Crossing between frame and client area also sends a leave message for the side just left.
    // Comparing it with inNonClient keeps it from clearing a hover that belongs to the other side.
    if (hotState == kHover && ncLeave == inNonClient) {
      SetHot(kNoHot);
      return true;
    }
    return false;
  }
  SkinMousePoint p = ReadSkinMousePoint(owner, m);
  bool inside = PtInRect(&rect, p.pt) != FALSE;
  switch (m.message) {
    case WM_MOUSEMOVE:
    case WM_NCMOUSEMOVE:
      if (inside) {
        if (!captured) {
          SetHot(kHover);
        } else if (state != kDisabled) {
          SetHot(kPressed);
        }
        TrackLeave(owner, p.nonClient, false);
        inNonClient = p.nonClient;
        return true;
      }
      // Only hover ends here. A pressed look stays while the mouse is dragged off, until the
      // release clears it without a click.
      if (hotState == kHover) {
        SetHot(kNoHot);
        return true;
      }
      return false;
    case WM_LBUTTONDOWN:
    case WM_NCLBUTTONDOWN:
      if (!inside) return false;
      captured = true;
      SetCapture(owner);
      SetFocus(owner);
      if (state != kDisabled) SetHot(kPressed);
      inNonClient = p.nonClient;
      // The click goes out on the press, and capture and hot state are cleared at once, so the
      // release that follows finds nothing pressed and sends no second click.
      if (flags & kNotifyOnPress) {
        Notify(NM_CLICK);
        captured = false;
        ReleaseCapture();
        SetHot(kNoHot);
      }
      return true;
    default: {  // button up
      bool handled = false;
      if (inside && hotState == kPressed) {
        // The button still looks pressed while the handler runs; the hot state is cleared
        // afterwards.
        if (!(flags & kNotifyOnPress)) Notify(NM_CLICK);
        SetHot(kNoHot);
        inNonClient = p.nonClient;
        handled = true;
      } else if (hotState == kPressed) {
        SetHot(kNoHot);
        handled = true;
      }
      if (captured) {
        captured = false;
        ReleaseCapture();
        handled = true;
      }
      TrackLeave(owner, inNonClient, true);
      return handled;
    }
  }
}

// ---------------------------------------------------------------------------
void CSkinTabButton::SetInfo(const CSkinTabButtonInfo& info, bool redraw) {
  x = info.x;
  y = info.y;
  // The first index is the drawn state, the second the left, middle or right piece, as DrawAt
  // reads them.
  for (int s = 0; s < 3; s++)
    for (int p = 0; p < 3; p++) parts[s][p] = info.parts[s][p];
  textColor = info.textColor;
  align = info.align;
  valign = info.valign;
  if (redraw) Invalidate();
}

int CSkinTabButton::SetState(int s) {
  int old = selection;
  SetSelection(s);
  return old;
}

void CSkinTabButton::SetSelection(int s) {
  if (selection == s) return;
  selection = s;
  Invalidate();
}

void CSkinTabButton::SetHot(int hot) {
  if (hotState == hot) return;
  hotState = hot;
  Invalidate();
}

void CSkinTabButton::DrawAt(HDC dc, int px, int py) {
  int drawn = hotState != kNoHot ? hotState : selection;
  if (drawn < 0 || drawn > 2) return;
  const RECT& left = parts[drawn][0];
  const RECT& middle = parts[drawn][1];
  const RECT& right = parts[drawn][2];
  {
    CSkinSourceLock source;
    BlendSkinPiece(source, dc, left, rect.left, rect.top, W(left), H(left));
    // The middle piece is stretched over what the ends leave: in a rectangle 100 wide with ends of
    // 8 and 10 it is 82 wide.
    BlendSkinPiece(source, dc, middle, rect.left + W(left), rect.top, W(rect) - W(left) - W(right), H(middle));
    BlendSkinPiece(source, dc, right, rect.right - W(right), rect.top, W(right), H(right));
  }
  if (showText && !caption.empty()) DrawCaption(dc, caption, px, py, W(rect), H(rect), textColor.GetRgb());
}

void CSkinTabButton::Invalidate() { RepaintInOwner(owner, rect); }

bool CSkinTabButton::OnMouseMessage(const MSG& m) {
  if (!owner || m.hwnd != owner) return false;
  switch (m.message) {
    case WM_MOUSELEAVE:
    case WM_NCMOUSELEAVE:
      if (hotState == kHover && (m.message == WM_NCMOUSELEAVE) == inNonClient) {
        SetHot(kNoHot);
        return true;
      }
      return false;
    case WM_MOUSEMOVE:
    case WM_NCMOUSEMOVE: {
      SkinMousePoint p = ReadSkinMousePoint(owner, m);
      if (PtInRect(&rect, p.pt)) {
        // A selected tab takes no hover, as the hot state would replace its selected look in
        // DrawAt.
        if (selection != kSelected) {
          if (captured) {
            SetSelection(kSelected);
          } else {
            SetHot(kHover);
          }
        }
        TrackLeave(owner, p.nonClient, false);
        inNonClient = p.nonClient;
        return true;
      }
      if (hotState == kHover) {
        SetHot(kNoHot);
        return true;
      }
      return false;
    }
    case WM_LBUTTONDOWN:
    case WM_NCLBUTTONDOWN: {
      SkinMousePoint p = ReadSkinMousePoint(owner, m);
      if (!PtInRect(&rect, p.pt)) return false;
      captured = true;
      SetCapture(owner);
      SetFocus(owner);
      // The tab selects itself before the notification, so the handler already finds it selected.
      // Nothing here clears another tab's selection.
      SetSelection(kSelected);
      SendClick(owner, notifyWindow, id, kTabClickCode);
      SetHot(kNoHot);
      inNonClient = p.nonClient;
      return true;
    }
    case WM_LBUTTONUP:
    case WM_NCLBUTTONUP: {
      bool handled = false;
      // The click was already sent on the press, so the release only ends the capture and the
      // leave tracking.
      if (captured) {
        captured = false;
        ReleaseCapture();
        handled = true;
      }
      TrackLeave(owner, inNonClient, true);
      return handled;
    }
    default:
      return false;
  }
}

// ---------------------------------------------------------------------------
void CSkinImageStrip::DrawAt(HDC dc, int px, int py) const {
  if (IsRectEmpty(&frameRect)) return;
  RECT piece = frameRect;
  // Frames lie side by side in the bitmap: for a frame 16 wide starting at 10, frame 3 starts at
  // 10 + 48 = 58.
  OffsetRect(&piece, W(frameRect) * frame, 0);
  CSkinSourceLock source;
  BlendSkinPiece(source, dc, piece, px, py, W(piece), H(piece));
}
