// CImageView: mouse and keyboard. Drags (the hand, the marquee) run as modal
// loops inside the button-down handler while the view holds the capture.
#include <algorithm>

#include "app/application.h"
#include "imaging/image.h"
#include "ui/viewer/image_view.h"

namespace {
// Pixels per arrow step and per scroll bar line. ArrowScroll hands it to ScrollBy, which repeats
// it four times, so one pass moves 40 pixels.
constexpr int kLineStep = 10;

// The shared hand cursors, loaded once per process.
HCURSOR HandCursor(bool closed) {
  static HCURSOR open = nullptr, shut = nullptr;
  // Makes threads that race on the first call wait until both handles are set.
  static INIT_ONCE once = INIT_ONCE_STATIC_INIT;
  InitOnceExecuteOnce(
      &once,
      [](PINIT_ONCE, PVOID, PVOID*) -> BOOL {
        HINSTANCE module = GetModuleHandleW(nullptr);
        open = LoadCursorW(module, MAKEINTRESOURCEW(221));
        shut = LoadCursorW(module, MAKEINTRESOURCEW(218));
        // Without the program's resources the system's hand stands in.
        if (!open) open = LoadCursorW(nullptr, IDC_HAND);
        if (!shut) shut = LoadCursorW(nullptr, IDC_SIZEALL);
        return TRUE;
      },
      nullptr, nullptr);
  return closed ? shut : open;
}

// Gives the point where the current message was posted, not where the mouse is by now. The short
// casts keep the sign: on a screen left of the main one a low word of 0xFFF6 is -10, not 65526.
POINT MessagePoint(HWND window) {
  DWORD pos = GetMessagePos();
  POINT p = {short(LOWORD(pos)), short(HIWORD(pos))};
  ScreenToClient(window, &p);
  return p;
}

bool IsArrow(WPARAM key) { return key == VK_LEFT || key == VK_RIGHT || key == VK_UP || key == VK_DOWN; }
}  // namespace

// Returns true once a cursor has been set. False comes back in marquee mode when another window
// lies under the mouse, and the cursor is then left alone.
bool CImageView::OnSetCursor() {
  if (marqueeOn) {
    POINT screen;
    GetCursorPos(&screen);
    if (WindowFromPoint(screen) != m_hWnd) return false;
    POINT p = screen;
    ScreenToClient(m_hWnd, &p);
    // HitTestMarquee works in image coordinates, so the client point is converted first.
    ClientToImage(p);
    const wchar_t* shape = nullptr;
    switch (HitTestMarquee(p)) {
      // 9 means the point is clear of the marquee and its grab zones, where a press starts a new
      // one.
      case 9:
        shape = IDC_CROSS;
        break;
      case 1:
      case 3:
        shape = IDC_SIZEWE;
        break;
      case 2:
      case 4:
        shape = IDC_SIZENS;
        break;
      // 5 is the top left corner and 8 the bottom right, so both share one diagonal; 6 and 7 share
      // the other.
      case 5:
      case 8:
        shape = IDC_SIZENWSE;
        break;
      case 6:
      case 7:
        shape = IDC_SIZENESW;
        break;
      default:
        shape = IDC_ARROW;
        break;
    }
    SetCursor(LoadCursorW(nullptr, shape));
    return true;
  }
  if (handDragging) {
    SetCursor(HandCursor(true));
  } else if (scrollable) {
    SetCursor(HandCursor(false));
  } else {
    SetCursor(LoadCursorW(nullptr, IDC_ARROW));
  }
  return true;
}

// Both marquee drags and HandDrag return only when the drag is over, so code placed after them
// would run after the release.
void CImageView::OnLButtonDown() {
  if (!GetDisplayedFrame()) return;
  POINT p = MessagePoint(m_hWnd);
  if (marqueeOn) {
    if (!PtInRect(&client, p)) return;
    POINT ip = p;
    ClientToImage(ip);
    int hit = HitTestMarquee(ip);
    if (hit == 9) {
      DragNewMarquee(ip);
    } else {
      DragMarquee(hit, ip);
    }
    return;
  }
  if (scrollable) {
    SetCursor(HandCursor(true));
    Notify(kViewButtonDown);
    // Handling the notification may have used up the button-up message. HandDrag would then wait
    // for a release that has already passed, so the button is read again; a negative state means
    // it is down.
    if (GetKeyState(VK_LBUTTON) < 0) {
      HandDrag();
    } else {
      SetCursor(LoadCursorW(nullptr, IDC_ARROW));
    }
    return;
  }
  Notify(kViewButtonDown);
}

void CImageView::HandDrag() {
  handDragging = true;
  POINT last;
  GetCursorPos(&last);
  SetCapture(m_hWnd);
  MSG msg;
  // The loop also ends when another window takes the capture, or on WM_QUIT, for which GetMessageW
  // returns 0.
  while (GetCapture() == m_hWnd && GetMessageW(&msg, nullptr, 0, 0)) {
    if (msg.message == WM_LBUTTONUP) {
      SetCursor(HandCursor(false));
      break;
    }
    if (msg.message == WM_MOUSEMOVE) {
      POINT now;
      GetCursorPos(&now);
      // -1 tells ScrollTo to leave an axis alone, which also covers an axis with no scroll range.
      // With scrollX 100 and the mouse moved from 300 to 290, tx is 110.
      int tx = -1, ty = -1;
      if (maxScrollX) tx = std::clamp(scrollX + int(last.x - now.x), 0, maxScrollX);
      if (maxScrollY) ty = std::clamp(scrollY + int(last.y - now.y), 0, maxScrollY);
      // Kept to learn how far the clamped scroll really went. If the mouse goes 50 pixels but only
      // 20 were left, last moves by 20, and the picture turns back only once the mouse has come
      // back past that point.
      int oldX = scrollX, oldY = scrollY;
      if (tx == scrollX) tx = -1;
      if (ty == scrollY) ty = -1;
      if (m_image) {
        CriticalSectionLock hold(&m_image->lock);
        ScrollTo(tx, ty, true);
      }
      // The remembered point moves by what was scrolled: the picture follows the hand.
      last.x -= scrollX - oldX;
      last.y -= scrollY - oldY;
      continue;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  // This loop took the quit message, so it is posted again for the outer loop to end as well.
  if (msg.message == WM_QUIT) PostQuitMessage(int(msg.wParam));
  if (GetCapture() == m_hWnd) ReleaseCapture();
  handDragging = false;
}

void CImageView::OnLButtonDblClk() {
  if (marqueeOn) {
    POINT p;
    GetCursorPos(&p);
    ScreenToClient(m_hWnd, &p);
    ClientToImage(p);
    // 0 is the inside of the marquee: a double click there asks the parent to crop, and one
    // elsewhere in marquee mode does nothing.
    if (HitTestMarquee(p) == 0) {
      if (HWND parent = GetParent(m_hWnd)) SendMessageW(parent, WM_COMMAND, kCmdImageCrop, 0);
    }
    return;
  }
  Notify(kViewDoubleClick);
}

void CImageView::OnKeyDown(WPARAM key, LPARAM lParam) {
  // While a marquee with some extent exists it takes the whole keyboard: arrows move it, and other
  // keys stop here without reaching the parent.
  if (HasMarquee()) {
    if (IsArrow(key)) NudgeMarquee(key);
    return;
  }
  if (key == VK_PRIOR) {
    ScrollTo(scrollX, scrollY - client.bottom, true);
    return;
  }
  if (key == VK_NEXT && marqueeUsed) {
    ScrollTo(scrollX, scrollY + client.bottom, true);
    return;
  }
  if (IsArrow(key)) {
    ArrowScroll(key);
    return;
  }
  if (HWND parent = GetParent(m_hWnd)) SendMessageW(parent, WM_KEYDOWN, key, lParam);
}

// Keeps scrolling until no arrow is held. One flag per key lets two arrows together scroll
// diagonally; left wins over right, and up over down.
void CImageView::ArrowScroll(WPARAM firstKey) {
  bool left = firstKey == VK_LEFT, right = firstKey == VK_RIGHT, up = firstKey == VK_UP, down = firstKey == VK_DOWN;
  auto set = [&](WPARAM key, bool on) {
    if (key == VK_LEFT) left = on;
    if (key == VK_RIGHT) right = on;
    if (key == VK_UP) up = on;
    if (key == VK_DOWN) down = on;
  };
  while (left || right || up || down) {
    int dx = left ? -kLineStep : right ? kLineStep : 0;
    int dy = up ? -kLineStep : down ? kLineStep : 0;
    // With an image loaded, the pauses in ScrollBy pace this loop to at least 40 ms a pass.
    ScrollBy(dx, dy);
    MSG msg;
    // With no message waiting, the held keys are unchanged and scrolling goes on.
    if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) continue;
    if (msg.message == WM_QUIT) {
      PostQuitMessage(int(msg.wParam));
      break;
    }
    if (msg.hwnd == m_hWnd && msg.message == WM_KEYDOWN && IsArrow(msg.wParam)) {
      set(msg.wParam, true);
    } else if (msg.hwnd == m_hWnd && msg.message == WM_KEYUP && IsArrow(msg.wParam)) {
      set(msg.wParam, false);
    } else {
      // A key released while another window had the focus sends no key-up here. Checking the real
      // key state clears its flag, without which the loop would run on.
      for (WPARAM key : {WPARAM(VK_LEFT), WPARAM(VK_RIGHT), WPARAM(VK_UP), WPARAM(VK_DOWN)}) {
        if (GetAsyncKeyState(int(key)) >= 0) set(key, false);
      }
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
}

void CImageView::OnScroll(int bar, int code) {
  bool horizontal = bar == SB_HORZ;
  int pos = horizontal ? scrollX : scrollY;
  int page = horizontal ? client.right : client.bottom;
  int max = horizontal ? maxScrollX : maxScrollY;
  // The new position may lie past max here, as ScrollTo clamps it.
  switch (code) {
    case SB_LINEUP:
      pos -= kLineStep;
      break;
    case SB_LINEDOWN:
      pos += kLineStep;
      break;
    case SB_PAGEUP:
      pos -= page;
      break;
    case SB_PAGEDOWN:
      pos += page;
      break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK: {
      // The scroll message carries a 16-bit position; GetScrollInfo gives the full 32-bit one,
      // needed for displays above 65535 pixels.
      SCROLLINFO info = {sizeof(info), SIF_TRACKPOS};
      GetScrollInfo(m_hWnd, bar, &info);
      pos = info.nTrackPos;
      break;
    }
    case SB_TOP:
      pos = 0;
      break;
    case SB_BOTTOM:
      pos = max;
      break;
    default:
      return;
  }
  pos = std::max(0, pos);  // -1 would mean "this axis stays"
  if (horizontal) {
    ScrollTo(pos, -1, true);
  } else {
    ScrollTo(-1, pos, true);
  }
}
