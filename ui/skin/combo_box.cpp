/*
 * Draws a skinned drop button over a system combo box and keeps its look in step with mouse and
 * focus. A mouse move starts a thread timer, whose ticks reach the box through the thread's table
 * and redraw the button only when its look changes. The table does not own the boxes, so each must
 * stop its timer before it goes away.
 */
#include "ui/skin/combo_box.h"

#include <map>
#include <string>

#include "ui/skin/edit_controls.h"

namespace {
int W(const RECT& r) { return r.right - r.left; }

constexpr UINT kHoverPeriodMs = 50;

// The hover timer is a thread timer without a window: its callback finds the
// box through the timer id. The thread holds only a pointer to its table (a
// thread-local object with a destructor would be destroyed after the threads
// library freed its storage); the table lives while a timer runs.
using HoverTable = std::map<UINT_PTR, CSkinComboBox*>;
thread_local HoverTable* t_hoverBoxes = nullptr;

void CALLBACK HoverTimerProc(HWND, UINT, UINT_PTR id, DWORD) {
  if (!t_hoverBoxes) return;
  // KillTimer leaves a WM_TIMER already posted in the queue, so a late tick may carry a stopped
  // timer's id and must find nothing here. OnHoverTimer can erase the entry and delete the table,
  // so neither is touched after the call.
  auto it = t_hoverBoxes->find(id);
  if (it != t_hoverBoxes->end()) it->second->OnHoverTimer();
}
}  // namespace

CSkinComboBox::~CSkinComboBox() {
  StopHoverTimer();
  if (backBrush) DeleteObject(backBrush);
}

void CSkinComboBox::DrawBkgnd(HDC dc) { DrawFrameAround(m_hWnd, bkgnd, dc); }

void CSkinComboBox::SetBkColor(COLORREF color) {
  backColor = color;
  if (backBrush) DeleteObject(backBrush);
  backBrush = CreateSolidBrush(color);
}

int CSkinComboBox::DropButtonWidth() const { return W(dropButton.stateRects[CSkinButton::kNormal]); }

void CSkinComboBox::DrawDropButton(int look) {
  if (!m_hWnd) return;
  RECT client;
  GetClientRect(&client);
  dropButton.rect = client;
  dropButton.rect.left = client.right - DropButtonWidth();
  dropButton.state = CSkinButton::kNormal;
  dropButton.hotState = look == kLookPressed ? CSkinButton::kPressed
                        : look == kLookHover ? CSkinButton::kHover
                                             : CSkinButton::kNoHot;
  HDC dc = GetDC();
  dropButton.DrawAt(dc, dropButton.rect.left, dropButton.rect.top);
  ReleaseDC(dc);
  drawnLook_ = look;
}

void CSkinComboBox::StopHoverTimer() {
  if (!hoverTimer) return;
  ::KillTimer(nullptr, hoverTimer);
  if (t_hoverBoxes) {
    t_hoverBoxes->erase(hoverTimer);
    if (t_hoverBoxes->empty()) {
      delete t_hoverBoxes;
      t_hoverBoxes = nullptr;
    }
  }
  hoverTimer = 0;
}

void CSkinComboBox::OnHoverTimer() {
  if (mouseDown) {
    // A held button needs no more ticks: the pressed look stays until OnLButtonUp causes a
    // repaint.
    StopHoverTimer();
    if (hoverDrawn) {
      DrawDropButton(kLookPressed);
      hoverDrawn = false;
    }
    return;
  }
  POINT cursor;
  RECT window;
  GetCursorPos(&cursor);
  GetWindowRect(&window);
  if (PtInRect(&window, cursor)) {
    if (!hoverDrawn) {
      hoverDrawn = true;
      DrawDropButton(kLookHover);
    }
    return;
  }
  StopHoverTimer();
  // A focused box keeps the hover look after the cursor leaves; OnKillFocusNotice later draws the
  // normal one.
  if (hoverDrawn && !focused) {
    DrawDropButton(kLookNormal);
    hoverDrawn = false;
  }
}

LRESULT CSkinComboBox::OnCreate(UINT msg, WPARAM wParam, LPARAM lParam, BOOL&) {
  // The combo box makes its edit child while handling WM_CREATE, so this must run before the child
  // is looked up.
  LRESULT result = DefWindowProc(msg, wParam, lParam);
  if (result == -1) return result;
  HWND edit = GetWindow(GW_CHILD);
  if (edit) editPart.SubclassWindow(edit);
  SetBkColor(backColor);
  return result;
}

LRESULT CSkinComboBox::OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled) {
  StopHoverTimer();
  if (backBrush) DeleteObject(backBrush);
  // Cleared so that the destructor does not delete the brush a second time.
  backBrush = nullptr;
  handled = FALSE;
  return 0;
}

LRESULT CSkinComboBox::OnPaint(UINT, WPARAM, LPARAM, BOOL&) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(&ps);
  RECT client;
  GetClientRect(&client);
  // The system paints the box inside a one-pixel border, left of the drop
  // button's place; the border and that place are then filled white and the
  // skin's drop button drawn over it.
  RECT inner = client;
  InflateRect(&inner, -1, -1);
  // With a client area 100 wide and a button 20 wide, inner runs from 1 to 79 and the button
  // starts at 80; column 79 stays white.
  inner.right -= DropButtonWidth();
  int saved = SaveDC(dc);
  IntersectClipRect(dc, inner.left, inner.top, inner.right, inner.bottom);
  DefWindowProc(WM_PAINT, WPARAM(dc), 0);
  // Without restoring the clip region first, excluding inner would leave nothing to fill.
  RestoreDC(dc, saved);
  ExcludeClipRect(dc, inner.left, inner.top, inner.right, inner.bottom);
  FillSolid(dc, client.left, client.top, W(client), client.bottom - client.top, RGB(255, 255, 255));
  EndPaint(&ps);
  POINT cursor;
  RECT window;
  GetCursorPos(&cursor);
  GetWindowRect(&window);
  DrawDropButton(PtInRect(&window, cursor) || focused ? kLookHover : kLookNormal);
  return 0;
}

LRESULT CSkinComboBox::OnMouseMove(UINT, WPARAM, LPARAM, BOOL& handled) {
  if (!hoverTimer) {
    // Without a window SetTimer ignores the id passed in and returns a new one, which becomes the
    // table key. On failure it returns 0, so the next mouse move tries again.
    hoverTimer = ::SetTimer(nullptr, 0, kHoverPeriodMs, HoverTimerProc);
    if (hoverTimer) {
      if (!t_hoverBoxes) t_hoverBoxes = new HoverTable;
      (*t_hoverBoxes)[hoverTimer] = this;
    }
    hoverDrawn = false;
    OnHoverTimer();
  }
  handled = FALSE;
  return 0;
}

LRESULT CSkinComboBox::OnLButtonDown(UINT, WPARAM, LPARAM, BOOL& handled) {
  mouseDown = true;
  handled = FALSE;
  return 0;
}

LRESULT CSkinComboBox::OnLButtonUp(UINT, WPARAM, LPARAM, BOOL& handled) {
  mouseDown = false;
  // The repaint replaces the pressed look, as OnPaint picks hover or normal from the cursor and
  // the focus.
  Invalidate(TRUE);
  handled = FALSE;
  return 0;
}

LRESULT CSkinComboBox::OnSetFocusNotice(WORD, WORD, HWND, BOOL&) {
  focused = true;
  DrawDropButton(kLookHover);
  return 0;
}

LRESULT CSkinComboBox::OnKillFocusNotice(WORD, WORD, HWND, BOOL&) {
  focused = false;
  DrawDropButton(kLookNormal);
  return 0;
}

LRESULT CSkinComboBox::OnEditChar(UINT, WPARAM ch, LPARAM, BOOL& handled) {
  if (ch != VK_RETURN) {
    handled = FALSE;
    return 0;
  }
  int length = GetWindowTextLength();
  std::wstring text(size_t(length) + 1, L'\0');
  GetWindowText(text.data(), length + 1);
  text.resize(size_t(length));
  // The start index -1 searches the list from its top. CB_SELECTSTRING sends no CBN_SELCHANGE
  // itself, so the parent is told by the message posted below.
  LRESULT found = SendMessage(CB_SELECTSTRING, WPARAM(-1), LPARAM(text.c_str()));
  if (found == CB_ERR) {
    handled = FALSE;
    return 0;
  }
  ::PostMessageW(GetParent(), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(), CBN_SELCHANGE), LPARAM(m_hWnd));
  return 0;
}
