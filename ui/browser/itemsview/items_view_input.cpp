// The items view's input: mouse, keyboard and wheel, the selection rules,
// the rubber band, hover, tooltips, smooth scrolling on its own thread and
// the in-place label editor.
#include "ui/browser/itemsview/items_view_input.h"

#include <commctrl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <ctime>
#include <set>

#include "app/application.h"
#include "ui/browser/itemsview/items_view.h"
#include "ui/browser/itemsview/thumbnails/thumbnail_shared.h"

namespace {

// The signed coordinates of a mouse message and the wheel delta.
int PointX(LPARAM l) { return int(short(LOWORD(l))); }
int PointY(LPARAM l) { return int(short(HIWORD(l))); }
int WheelDelta(WPARAM w) { return int(short(HIWORD(w))); }

// GetAsyncKeyState reports the physical buttons, so with swapped buttons the primary one is
// VK_RBUTTON. The top bit of the result is the one that says the key is down now.
bool SystemButtonDown() {
  int button = GetSystemMetrics(SM_SWAPBUTTON) ? VK_RBUTTON : VK_LBUTTON;
  return (GetAsyncKeyState(button) & 0x8000) != 0;
}
bool SystemCursor(POINT* p) { return GetCursorPos(p) != FALSE; }
int64_t SystemSeconds() { return int64_t(time(nullptr)); }
void SystemSleep(DWORD ms) { Sleep(ms); }
DWORD SystemTicks() { return GetTickCount(); }

const ItemsViewInputSource kSystem = {SystemTicks, SystemSleep, SystemSeconds, SystemButtonDown, SystemCursor};
// Atomic because the scroll thread fetches the source as well as the window's thread.
std::atomic<const ItemsViewInputSource*> g_source{&kSystem};

bool CtrlDown() { return (GetKeyState(VK_CONTROL) & 0x8000) != 0; }
bool ShiftDown() { return (GetKeyState(VK_SHIFT) & 0x8000) != 0; }

}  // namespace

// Null brings the system functions back. The pointer is kept and the struct is not copied, so a
// source must outlive its use here, including a scroll thread that took its reference when it
// started.
void SetItemsViewInputSource(const ItemsViewInputSource* source) { g_source = source ? source : &kSystem; }
const ItemsViewInputSource& ItemsViewInput() { return *g_source.load(); }

// Finds the starting speed whose run down covers the distance, since the scroll thread at first
// takes one off the speed per round. Distance 10 uses up 1+2+3+4 and returns 5, and rounds of 5,
// 4, 3, 2 and 1 pixels then cover it with some to spare. A distance of zero or less returns 1, so
// a request still moves a little.
int ScrollImpulse(int distance) {
  int c = 1;
  while (distance > 0) {
    distance -= c;
    c++;
  }
  return c;
}

// ---------------------------------------------------------------------------
// Mouse

void CItemsViewCtrl::TakeFocus() {
  if (!(layout.style & IVS_NOFOCUS) && GetFocus() != m_hWnd) SetFocus(m_hWnd);
}

void CItemsViewCtrl::SelectOnly(int item) {
  DeselectAll(item);
  SetFocusItem(item, true, false);
}

// The drop highlight is an item index held outside the item states, so it has to be dropped here
// too when that item is unselected.
void CItemsViewCtrl::Unselect(int item) {
  ClearItemState(item, IIS_SELECTED, true);
  if (item == m_dropHighlight) m_dropHighlight = -1;
}

void CItemsViewCtrl::ArmDrag(POINT point, int item) {
  // Without dragging, a press on an item starts the rubber band instead, except in a
  // single-selection view. TrackRubberBand runs its own message loop, so this call returns when
  // the band is over.
  if (layout.style & IVS_NODRAG) {
    if (!(layout.style & IVS_SINGLESEL)) TrackRubberBand({point.x + m_scrollX, point.y + m_scrollY});
    return;
  }
  // Clears an earlier mark first, so that at most one item carries IIS_PRESSED. OnMouseMove later
  // takes the mark back to learn which item the drag started on.
  TakePressedItem();
  if (item >= 0) SetItemState(item, IIS_PRESSED, false);
  m_dragPoint = point;
  m_dragArmed = true;
  // With the capture, moves and the release reach this window even after the pointer has left it.
  // OnMouseMove gives up the drag if the capture has gone by then.
  SetCapture(m_hWnd);
}

// Clears the pressed mark from all items in one pass under the item lock and returns the index
// that had it, or -1 if none did.
int CItemsViewCtrl::TakePressedItem() {
  CriticalSectionLock hold(m_shared->itemLock);
  int pressed = -1;
  for (size_t i = 0; i < m_states.size(); i++) {
    if (!(m_states[i] & IIS_PRESSED)) continue;
    m_states[i] &= ~IIS_PRESSED;
    pressed = int(i);
  }
  return pressed;
}

void CItemsViewCtrl::OnLButtonDown(POINT point) {
  TakeFocus();
  if (layout.mode == IVM_DETAILS) {
    int column = HitTestColumnBorder(point.x, point.y);
    if (column >= 0) {
      // From here OnMouseMove sets the width for as long as this index, the button and the capture
      // all hold. OnLButtonUp ends it without touching the selection.
      m_resizingColumn = column;
      SetCapture(m_hWnd);
      SetCursor(LoadCursorW(nullptr, IDC_SIZEWE));
      return;
    }
  }
  ItemsHitTest hit;
  hit.x = point.x;
  hit.y = point.y;
  HitTest(hit);
  if (hit.flags & kHitColumnHeader) return;
  m_focusList = hit.list;
  int item = hit.item;
  // This compares with the focus from before the press, so it must come ahead of the selection
  // code below, which moves m_focus. A press on an item that already has focus and selection may
  // lead to renaming, and a press on empty space rules it out.
  if (item < 0) {
    m_slowClick = -1;
  } else if (item == m_focus && (GetItemState(item) & IIS_SELECTED)) {
    m_slowClick = m_focus;
  }
  bool ctrl = CtrlDown(), shift = ShiftDown();
  POINT content = {point.x + m_scrollX, point.y + m_scrollY};
  // A single-selection view ignores Ctrl and Shift and takes each press as a plain one.
  if ((layout.style & IVS_SINGLESEL) || (!ctrl && !shift)) {
    if (item < 0) {
      if (layout.style & IVS_NOEMPTYCLICK) return;
      if (!(layout.style & IVS_SINGLESEL)) TrackRubberBand(content);
      return;
    }
    // Pressing one of several selected items leaves the selection alone, so the whole group can be
    // dragged. If no drag follows, OnLButtonUp narrows the selection to this item.
    if (GetSelectedCount() > 1 && (GetItemState(item) & IIS_SELECTED)) {
      ArmDrag(point, item);
      return;
    }
    SelectOnly(item);
    NotifySelectionChanged();
    ArmDrag(point, item);
    if (layout.style & IVS_CLICKACTIVATE) NotifyActivate(item, -1);
    return;
  }
  if (item < 0) {
    if (!(layout.style & IVS_NOEMPTYCLICK)) TrackRubberBand(content);
    return;
  }
  if (shift) {
    int before = m_focus;
    SetRedraw(false, false);
    // With no anchor yet (-1) the range starts at item 0. Anchor 2 and a press on 5 select 2, 3
    // and 4 in the loop, and SetFocusItem then adds 5. Items outside the range lose their
    // selection unless Ctrl is held as well.
    int anchor = std::max(0, m_anchor);
    int low = std::min(item, anchor), high = std::max(item, anchor);
    for (int i = 0; i < m_itemCount; i++) {
      if (i >= low && i <= high) {
        if (i != item) SetItemState(i, IIS_SELECTED, true);
      } else if (!ctrl && (GetItemState(i) & IIS_SELECTED)) {
        Unselect(i);
      }
    }
    m_slowClick = before;
    SetRedraw(true, false);
    SetFocusItem(item, true, false);
    ArmDrag(point, item);
    NotifySelectionChanged();
    return;
  }
  // A Ctrl press moves the anchor and the focus but leaves the toggling to OnLButtonUp. If a drag
  // begins first, OnMouseMove selects the pressed item instead.
  m_anchor = item;
  SetFocusItem(item, false, false);
  ArmDrag(point, item);
  NotifySelectionChanged();
}

void CItemsViewCtrl::OnLButtonUp(POINT point) {
  if (m_resizingColumn >= 0 && GetCapture() == m_hWnd) {
    ReleaseCapture();
    m_resizingColumn = -1;
    return;
  }
  // The capture was lost during a resize, or there was no resize: forget the column and treat this
  // as an ordinary release.
  m_resizingColumn = -1;
  ItemsHitTest hit;
  hit.x = point.x;
  hit.y = point.y;
  HitTest(hit);
  if (hit.flags & kHitColumnHeader) {
    Notify(IVN_COLUMNCLICK, 0, hit.list);
    return;
  }
  bool ctrl = CtrlDown(), shift = ShiftDown();
  int item = hit.item;
  // The Ctrl toggle that OnLButtonDown put off. The next branch is the other postponed step, where
  // a plain click inside a multiple selection reduces it to the clicked item.
  if (ctrl && !shift && item >= 0) {
    SetRedraw(false, false);
    if (GetItemState(item) & IIS_SELECTED) {
      Unselect(item);
    } else {
      SetItemState(item, IIS_SELECTED, true);
    }
    SetRedraw(true, false);
    NotifySelectionChanged();
  } else if (!ctrl && !shift && item >= 0 && GetSelectedCount() > 1 && (GetItemState(item) & IIS_SELECTED)) {
    SelectOnly(item);
    NotifySelectionChanged();
  }
  if (m_dragArmed) {
    // Disarmed before the capture is released, because ReleaseCapture sends WM_CAPTURECHANGED
    // before it returns.
    m_dragArmed = false;
    TakePressedItem();
    if (GetCapture() == m_hWnd) ReleaseCapture();
  }
  // Renaming needs a second, separate click on the label of the focused item. The clock counts
  // whole seconds, so a double click stamped 100 blocks this until 101, which keeps its own last
  // release from starting the timer. The 500 ms wait leaves room for a double click, and
  // OnSlowClickTimer checks the conditions again.
  if (item >= 0 && item == m_focus && item == m_slowClick && (hit.flags & kHitLabel) &&
      ItemsViewInput().calendarSeconds() > m_doubleClickTime) {
    SetTimer(m_hWnd, kTimerSlowClick, 500, nullptr);
  }
}

void CItemsViewCtrl::OnLButtonDblClk(POINT point) {
  TakeFocus();
  ItemsHitTest hit;
  hit.x = point.x;
  hit.y = point.y;
  HitTest(hit);
  if (hit.item >= 0) SetFocusItem(hit.item, false, false);
  if (hit.item >= 0 || (hit.flags & kHitGroupHeader)) NotifyActivate(hit.item, hit.list);
  // Stamped after the activation returns, so time spent inside it does not use up the second that
  // holds off renaming.
  m_doubleClickTime = ItemsViewInput().calendarSeconds();
}

void CItemsViewCtrl::OnRButtonDown(POINT point) {
  TakeFocus();
  ItemsHitTest hit;
  hit.x = point.x;
  hit.y = point.y;
  HitTest(hit);
  int item = hit.item;
  // Ctrl reports item -1 and leaves the selection untouched. Otherwise empty space clears it, an
  // unselected item becomes the sole selection, and an item already selected keeps the whole group
  // for the owner's reaction to NM_RCLICK.
  if (CtrlDown()) {
    item = -1;
  } else if (item < 0) {
    DeselectAll(-1);
  } else if (!(GetItemState(item) & IIS_SELECTED)) {
    SelectOnly(item);
  } else {
    SetFocusItem(item, false, false);
  }
  m_focusList = hit.list;
  if (!m_hWnd || !notifyWindow) return;
  NMITEMSVIEW record = {};
  record.hdr.hwndFrom = m_hWnd;
  record.hdr.idFrom = UINT_PTR(GetDlgCtrlID(m_hWnd));
  record.hdr.code = UINT(NM_RCLICK);
  record.item = item;
  record.second = hit.list;
  // Sent and not posted, so the record on the stack stays valid until the owner has answered.
  SendMessageW(notifyWindow, WM_NOTIFY, record.hdr.idFrom, reinterpret_cast<LPARAM>(&record));
}

void CItemsViewCtrl::OnMouseMove(UINT message, WPARAM flags, POINT point) {
  if (m_tooltip) {
    MSG msg = {m_hWnd, message, flags, MAKELPARAM(point.x, point.y)};
    SendMessageW(m_tooltip, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&msg));
  }
  if (layout.mode == IVM_DETAILS) {
    if (m_resizingColumn >= 0 && (flags & MK_LBUTTON) && GetCapture() == m_hWnd) {
      SetColumnWidth(point.x, m_resizingColumn, true);
      SetCursor(LoadCursorW(nullptr, IDC_SIZEWE));
      Notify(IVN_COLUMNRESIZED, 0, 0);
      return;
    }
    // Near a border the cursor is all that changes: returning here skips hover tracking, hover
    // selection and the tooltip.
    if (HitTestColumnBorder(point.x, point.y) >= 0) {
      SetCursor(LoadCursorW(nullptr, IDC_SIZEWE));
      return;
    }
  }
  ItemsHitTest hit;
  hit.x = point.x;
  hit.y = point.y;
  HitTest(hit);
  if (hit.flags & kHitColumnHeader) return;
  if (layout.style & IVS_HOVERNOTIFY) {
    if (hit.item < 0) {
      Notify(IVN_HOVER, -1, 0);
    } else {
      // A hover request is spent once it fires, and each move asks again, so the hover time counts
      // from the last movement. A setting of zero or less falls back to 250 ms.
      TRACKMOUSEEVENT track = {sizeof(track), TME_HOVER | TME_LEAVE, m_hWnd,
                               DWORD(theApp.Settings().imagePreviewHoverTime > 0 ? theApp.Settings().imagePreviewHoverTime : 250)};
      TrackMouseEvent(&track);
    }
  }
  if (m_dragArmed) {
    // A distance of 6 pixels on either axis still counts as a click, and 7 starts the drag. This
    // keeps a slightly unsteady click from becoming one.
    if ((GetKeyState(VK_LBUTTON) & 0x8000) &&
        (std::abs(point.x - m_dragPoint.x) > 6 || std::abs(point.y - m_dragPoint.y) > 6)) {
      int pressed = TakePressedItem();
      if (GetCapture() == m_hWnd) {
        // The drag carries the item pressed on (a Ctrl-press adds it to the
        // selection here), never the one under the pointer: a quick hand's
        // first move already lands on another cell.
        if (pressed >= 0) SetFocusItem(pressed, true, false);
        BeginDrag();
        m_dragArmed = false;
        if (GetCapture() == m_hWnd) ReleaseCapture();
      } else {
        m_dragArmed = false;
      }
    }
  } else if ((layout.style & IVS_HOVERSELECT) && !(flags & MK_LBUTTON)) {
    TrackHoverItem(point);
  }
  if (tooltipCallback) {
    wchar_t text[80] = L"";
    if (hit.item >= 0 && tooltipCallback(hit.item, text, 80, callbackUser)) {
      ShowTooltip(text);
    } else {
      HideTooltip();
    }
  }
}

void CItemsViewCtrl::TrackHoverItem(POINT point) {
  // Windows can send WM_MOUSEMOVE although the pointer has not moved, for instance after windows
  // change. Without this test, a resting pointer would take the selection back after a keyboard
  // move.
  if (point.x == m_lastHover.x && point.y == m_lastHover.y) return;
  m_lastHover = point;
  ItemsHitTest hit;
  hit.x = point.x;
  hit.y = point.y;
  HitTest(hit);
  if (hit.item < 0) {
    HideTooltip();
    return;
  }
  wchar_t text[80] = L"";
  if (tooltipCallback && tooltipCallback(hit.item, text, 80, callbackUser)) {
    ShowTooltip(text);
  } else {
    HideTooltip();
  }
  SelectOnly(hit.item);
}

void CItemsViewCtrl::OnMouseHover(POINT point) {
  if (!(layout.style & IVS_HOVERNOTIFY)) return;
  ItemsHitTest hit;
  hit.x = point.x;
  hit.y = point.y;
  HitTest(hit);
  if (hit.item >= 0) Notify(IVN_HOVER, hit.item, 0);
  // The request was used up by this hover, so it is made again. While the pointer rests on an
  // item, IVN_HOVER therefore repeats at that interval.
  TRACKMOUSEEVENT track = {sizeof(track), TME_HOVER | TME_LEAVE, m_hWnd,
                           DWORD(theApp.Settings().imagePreviewHoverTime > 0 ? theApp.Settings().imagePreviewHoverTime : 250)};
  TrackMouseEvent(&track);
}

void CItemsViewCtrl::OnMouseLeave() {
  if (layout.style & IVS_HOVERNOTIFY) Notify(IVN_HOVER, -1, 0);
}

void CItemsViewCtrl::ShowTooltip(const wchar_t* text) {
  // Created on first use and again after HideTooltip has destroyed it. The control finds its tool
  // by the pair hwnd and uId, so the text update below must pass the same two values as
  // TTM_ADDTOOLW.
  if (!m_tooltip) {
    m_tooltip = CreateWindowExW(0, TOOLTIPS_CLASSW, nullptr, TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT, CW_USEDEFAULT,
                                CW_USEDEFAULT, CW_USEDEFAULT, m_hWnd, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!m_tooltip) return;
    TTTOOLINFOW tool = {};
    tool.cbSize = sizeof(tool);
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = m_hWnd;
    tool.uId = reinterpret_cast<UINT_PTR>(m_hWnd);
    tool.lpszText = const_cast<wchar_t*>(L"");
    SendMessageW(m_tooltip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  }
  SendMessageW(m_tooltip, TTM_ACTIVATE, TRUE, 0);
  TTTOOLINFOW tool = {};
  tool.cbSize = sizeof(tool);
  tool.hwnd = m_hWnd;
  tool.uId = reinterpret_cast<UINT_PTR>(m_hWnd);
  tool.lpszText = const_cast<wchar_t*>(text);
  SendMessageW(m_tooltip, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
}

void CItemsViewCtrl::HideTooltip() {
  if (!m_tooltip) return;
  SendMessageW(m_tooltip, TTM_ACTIVATE, FALSE, 0);
  DestroyWindow(m_tooltip);
  m_tooltip = nullptr;
}

// ---------------------------------------------------------------------------
// Rubber band

void CItemsViewCtrl::TrackRubberBand(POINT start) {
  const ItemsViewInputSource& input = ItemsViewInput();
  // The start is in content coordinates, so it stays on the same spot of the content while the
  // view scrolls. The loop below handles the messages itself until the button is released or the
  // capture is lost.
  m_bandStart = start;
  m_bandEnd = {-1, -1};
  bool ctrl = CtrlDown();
  std::set<int> snapshot;
  // With Ctrl, the selection from before the band is the basis for each later step, so shrinking
  // the band restores what it had changed.
  if (ctrl) {
    std::vector<int> selected;
    GetSelectedItems(selected);
    snapshot.insert(selected.begin(), selected.end());
  }
  bool applied = false, cleared = false;
  SetCapture(m_hWnd);
  while (GetCapture() == m_hWnd) {
    auto pointer = [&] {
      POINT p = {};
      input.cursorPos(&p);
      ScreenToClient(m_hWnd, &p);
      return p;
    };
    POINT p = pointer();
    // The pointer is above or below the view and there is still room to scroll that way. The loop
    // then peeks instead of waiting, so scrolling goes on while the mouse is still.
    bool autoScroll = (p.y < 0 && m_scrollY > 0) || (p.y > layout.clientHeight && m_scrollY < m_scrollMax);
    MSG msg = {};
    bool got;
    if (autoScroll) {
      got = PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE) != FALSE;
    } else {
      got = GetMessageW(&msg, nullptr, 0, 0) > 0;
      if (!got) break;
    }
    p = pointer();
    // This release is consumed here, so OnLButtonUp does not see it. If no band was applied, it
    // counts as a click: an item under the pointer is toggled against the snapshot, or simply
    // selected without Ctrl, and a plain click on empty space clears the selection.
    if (got && msg.message == WM_LBUTTONUP) {
      EndRubberBand();
      ItemsHitTest hit;
      hit.x = PointX(msg.lParam);
      hit.y = PointY(msg.lParam);
      HitTest(hit);
      if (ctrl || cleared || hit.item >= 0) {
        if (!applied && hit.item >= 0) {
          if (snapshot.count(hit.item)) {
            Unselect(hit.item);
          } else {
            SetItemState(hit.item, IIS_SELECTED, true);
          }
        }
      } else {
        DeselectAll(-1);
      }
      break;
    }
    // The button came up without its message reaching this loop. The band ends, and whatever
    // message was fetched still goes to its window.
    if (!input.primaryButtonDown()) {
      EndRubberBand();
      if (got) DispatchMessageW(&msg);
      break;
    }
    // Other messages are delivered as usual, so timers and painting go on. If a handler releases
    // the capture, the loop condition ends the band.
    if (got && msg.message != WM_MOUSEMOVE) DispatchMessageW(&msg);
    if (!(got && msg.message == WM_MOUSEMOVE) && !autoScroll) continue;
    // The further outside the pointer is, the faster it scrolls: at y = 620 in a view 600 high,
    // each pass moves 20 pixels.
    if (p.y < 0) {
      ScrollTo(m_scrollY + p.y);
    } else if (p.y > layout.clientHeight) {
      ScrollTo(m_scrollY + p.y - layout.clientHeight);
    }
    // Computed after ScrollTo so that it uses the new scroll position. The vertical end stays
    // within the visible content: with a scroll position of 100, height 600 and y = 620, the sum
    // 720 is cut to 700.
    POINT end = {std::clamp(int(p.x), 0, layout.clientWidth),
                 std::clamp(int(p.y) + m_scrollY, layout.DetailsHeader(), m_scrollY + layout.clientHeight)};
    RECT band = {std::min(m_bandStart.x, end.x), std::min(m_bandStart.y, end.y), std::max(m_bandStart.x, end.x),
                 std::max(m_bandStart.y, end.y)};
    // A band must be more than 4 pixels in both directions to count, so a shaky click is still
    // handled as a click. A band that shrinks below that later leaves the last applied selection
    // in place.
    if (band.right - band.left <= 4 || band.bottom - band.top <= 4) continue;
    SetRedraw(false, false);
    // The previous band is undone before the new one is applied, or items the band has moved off
    // would stay selected. An m_bandEnd.x of -1 means no band has been applied yet.
    if (m_bandEnd.x != -1) {
      RECT old = {std::min(m_bandStart.x, m_bandEnd.x), std::min(m_bandStart.y, m_bandEnd.y),
                  std::max(m_bandStart.x, m_bandEnd.x), std::max(m_bandStart.y, m_bandEnd.y)};
      ApplyRubberBand(old, kBandUnselect, snapshot);
    }
    m_bandEnd = end;
    // Items the band meets get the reverse of their snapshot state and all others return to it.
    // With 2 and 3 selected beforehand and a band over 3 and 4, the result is 2 and 4.
    if (ctrl) {
      std::set<int> met = ApplyRubberBand(band, kBandToggle, snapshot);
      for (int i = 0; i < m_itemCount; i++) {
        if (met.count(i)) continue;
        bool want = snapshot.count(i) != 0;
        if (want) {
          SetItemState(i, IIS_SELECTED, true);
        } else if (GetItemState(i) & IIS_SELECTED) {
          Unselect(i);
        }
      }
    } else {
      // The old selection is cleared once, when the band first counts, and not at the press.
      if (!cleared) {
        DeselectAll(-1);
        cleared = true;
      }
      ApplyRubberBand(band, kBandSelect, snapshot);
    }
    SetRedraw(true, true);
    NotifySelectionChanged();
    applied = true;
  }
  if (GetCapture() == m_hWnd) ReleaseCapture();
  m_bandStart = m_bandEnd = {-1, -1};
}

void CItemsViewCtrl::EndRubberBand() {
  // Reset before the repaint, so that painting no longer finds a band.
  m_bandStart = m_bandEnd = {-1, -1};
  if (m_redraw && m_hWnd) {
    RepaintBuffer(true);
    InvalidateRect(m_hWnd, nullptr, FALSE);
    UpdateWindow(m_hWnd);
  }
  NotifySelectionChanged();
}

std::set<int> CItemsViewCtrl::ApplyRubberBand(const RECT& band, int mode, const std::set<int>& snapshot) {
  std::set<int> met;
  // The walk below reads layout.counts and works out item indexes from it, so the counts have to
  // be brought up to date first.
  SyncLayoutCounts();
  int y = layout.DetailsHeader() + layout.marginTop;
  // Indexes run on through the lists, and this is the index of the current list's first item. With
  // counts 5 and 3, the second item of the second list is 5 + 0 + 1 = 6.
  int running = 0;
  int perRow = std::max(1, layout.columns);
  for (size_t l = 0; l < layout.counts.size(); l++) {
    y += layout.HeaderHeight(int(l));
    if (band.bottom < y) break;
    int n = layout.counts[l];
    bool stop = false;
    for (int rowStart = 0; rowStart < n; rowStart += perRow) {
      // The band meets a row if its top or its bottom lies inside the row, or if it spans the row.
      // Edges that merely touch count as well.
      bool meetsRow = (band.top >= y && band.top <= y + layout.cellHeight) ||
                      (band.bottom >= y && band.bottom <= y + layout.cellHeight) ||
                      (band.top <= y && band.bottom >= y + layout.cellHeight);
      if (meetsRow) {
        int x = layout.marginLeft;
        // The last row of a list may be short: with 10 items and 4 per row, the row starting at 8
        // has 2 cells.
        for (int c = 0; c < std::min(perRow, n - rowStart); c++) {
          int index = running + rowStart + c;
          RECT cell;
          // A cell counts by its label in the details view and by the fitted thumbnail rectangle
          // in other modes, so a band through the blank part of a cell does not pick the item.
          if (layout.mode == IVM_DETAILS) {
            RECT label = LabelRect(index);
            cell = {0, 0, label.right - label.left, label.bottom - label.top};
          } else {
            cell = layout.FitThumbnailRect(layout.boxWidth, layout.boxHeight);
          }
          OffsetRect(&cell, x, y);
          if (band.left <= cell.right && band.right >= cell.left && band.top <= cell.bottom && band.bottom >= cell.top) {
            met.insert(index);
            bool selected = (GetItemState(index) & IIS_SELECTED) != 0;
            if (mode == kBandSelect) {
              SetItemState(index, IIS_SELECTED, m_redraw);
            } else if (mode == kBandUnselect) {
              Unselect(index);
            } else if (snapshot.count(index)) {
              if (selected) Unselect(index);
            } else {
              SetItemState(index, IIS_SELECTED, m_redraw);
            }
          }
          x += layout.cellWidth + layout.hSpacing;
        }
      }
      y += layout.cellHeight;
      // Spacing is added when the band reaches past this row. Otherwise the rows and lists further
      // down cannot meet it and the walk ends.
      if (band.bottom >= y) {
        y += layout.vSpacing;
      } else {
        stop = true;
        break;
      }
    }
    if (stop) break;
    running += n;
    if (l + 1 < layout.counts.size()) y += layout.gap;
    if (band.bottom < y) break;
  }
  return met;
}

// ---------------------------------------------------------------------------
// Keyboard

void CItemsViewCtrl::OnKeyDown(UINT key) {
  bool ctrl = CtrlDown(), shift = ShiftDown();
  if (ctrl && key == 'V') {
    m_dropHighlight = -1;
    SendMessageW(m_hWnd, WM_COMMAND, kCommandPaste, 0);
    return;
  }
  if (ctrl && key == 'Z') {
    Notify(IVN_UNDOKEY, 0, 0);
    return;
  }
  // Paste and undo above also work in an empty view. The keys below need an item, since they count
  // on m_itemCount - 1 being a valid index.
  if (m_itemCount == 0) return;
  if (ctrl && key == 'A') {
    SelectAll();
    return;
  }
  if (ctrl && key == 'C') {
    SendMessageW(m_hWnd, WM_COMMAND, kCommandCopy, 0);
    return;
  }
  if (ctrl && key == 'X') {
    SendMessageW(m_hWnd, WM_COMMAND, kCommandCut, 0);
    return;
  }
  if (key == VK_DELETE) {
    Notify(IVN_DELETEKEY, 0, 0);
    return;
  }
  if (key == VK_SPACE && !ctrl && !shift) key = VK_RIGHT;
  bool plain = (layout.style & IVS_SINGLESEL) || (!ctrl && !shift);
  int last = m_itemCount - 1;
  int focus = std::max(0, m_focus);
  auto rowsToMove = [&](bool page) {
    // A page is the number of whole rows that fit: a height of 600 with cells of 100 and spacing
    // of 10 gives 5. If fewer than two fit, it moves a single row.
    if (!page) return 1;
    int rows = layout.clientHeight / std::max(1, layout.cellHeight + layout.vSpacing);
    return rows < 2 ? 1 : rows;
  };
  switch (key) {
    case VK_RETURN:
      NotifyActivate(m_focus, -1);
      return;
    case VK_UP:
    case VK_PRIOR: {
      int rows = rowsToMove(key == VK_PRIOR);
      int fx, fy;
      layout.GetItemPosition(focus, &fx, &fy);
      // Walks back item by item and counts a row at each change of y, so short rows and several
      // lists need no special case. It stops at the first item level with the focus or to its
      // left. With 4 columns and the focus on 6, it passes 5, 4 and 3 and stops at 2. If none
      // fits, item 0 is the target.
      int target = 0, prevY = fy;
      for (int i = focus - 1; i >= 0; i--) {
        int x, y;
        layout.GetItemPosition(i, &x, &y);
        if (y != prevY) {
          rows--;
          prevY = y;
        }
        if (rows <= 0 && x <= fx) {
          target = i;
          break;
        }
      }
      int scrollBefore = ScrollPosition();
      if (plain) {
        SelectOnly(target);
      } else if (shift) {
        SetRedraw(false, false);
        // The range shrinks towards the anchor first and then grows beyond it. With anchor 4,
        // focus 6 and target 2, items 5 and 6 are unselected and 2 and 3 selected, which leaves 2
        // to 4.
        if (m_anchor < focus)
          for (int i = std::max(m_anchor + 1, target + 1); i <= focus; i++) Unselect(i);
        if (target < m_anchor)
          for (int i = target; i <= m_anchor - 1; i++) SetItemState(i, IIS_SELECTED, true);
        SetRedraw(true, false);
        SetFocusItem(target, true, false);
      } else {
        return;
      }
      // If the first item is the target and focusing it did not scroll, go to the very top, so
      // that the header and margin above it come into view.
      if (target == 0 && ScrollPosition() == scrollBefore) ScrollTo(0);
      NotifySelectionChanged();
      break;
    }
    case VK_DOWN:
    case VK_NEXT: {
      int rows = rowsToMove(key == VK_NEXT);
      int fx, fy;
      layout.GetItemPosition(focus, &fx, &fy);
      // The same walk downwards, with the last item as the fallback. With 10 items in 4 columns,
      // going down from 7 finds nothing in its column and lands on 9.
      int target = last, prevY = fy;
      for (int i = focus + 1; i <= last; i++) {
        int x, y;
        layout.GetItemPosition(i, &x, &y);
        if (y != prevY) {
          rows--;
          prevY = y;
        }
        if (rows <= 0 && x >= fx) {
          target = i;
          break;
        }
      }
      if (plain) {
        SelectOnly(target);
      } else if (shift) {
        SetRedraw(false, false);
        // The mirror of the upward case. With anchor 4, focus 2 and target 6, items 2 and 3 are
        // unselected and 5 and 6 selected, which leaves 4 to 6.
        if (focus < m_anchor)
          for (int i = focus; i < std::min(m_anchor, target); i++) Unselect(i);
        if (m_anchor < target)
          for (int i = m_anchor + 1; i <= target; i++) SetItemState(i, IIS_SELECTED, true);
        SetRedraw(true, false);
        SetFocusItem(target, true, false);
      } else {
        return;
      }
      NotifySelectionChanged();
      break;
    }
    case VK_END:
      if (plain) {
        SelectOnly(last);
      } else if (ctrl && !shift) {
        ScrollTo(m_scrollMax);
        return;
      } else {
        if (focus < m_anchor)
          for (int i = focus; i <= m_anchor - 1; i++) Unselect(i);
        for (int i = std::max(0, m_anchor); i <= last - 1; i++) SetItemState(i, IIS_SELECTED, true);
        SetFocusItem(last, true, false);
      }
      NotifySelectionChanged();
      break;
    case VK_HOME:
      if (plain) {
        SelectOnly(0);
      } else if (ctrl && !shift) {
        ScrollTo(0);
        return;
      } else {
        // With anchor 3 and focus 5, items 4 and 5 are unselected and 1 and 2 selected. Item 0 is
        // left to SetFocusItem.
        if (m_anchor < focus)
          for (int i = m_anchor + 1; i <= focus; i++) Unselect(i);
        for (int i = 1; i <= m_anchor - 1; i++) SetItemState(i, IIS_SELECTED, true);
        SetFocusItem(0, true, false);
      }
      NotifySelectionChanged();
      break;
    case VK_LEFT:
    case VK_RIGHT: {
      if (layout.mode != IVM_THUMBNAILS && layout.mode != IVM_TILES) return;
      int target = key == VK_LEFT ? std::max(0, focus - 1) : std::min(last, focus + 1);
      if (plain) {
        DeselectAll(target);
      } else if (shift) {
        // When the focus moves back towards the anchor, the item it leaves drops out of the range.
        // Moving away from the anchor, the range grows through SetFocusItem below.
        if (key == VK_LEFT && focus > m_anchor) Unselect(focus);
        if (key == VK_RIGHT && focus < m_anchor) Unselect(focus);
      } else {
        return;
      }
      SetFocusItem(target, true, false);
      NotifySelectionChanged();
      break;
    }
    default:
      return;
  }
  TakeFocus();
}

// Jumps to the next item whose text starts with the typed character, beginning after the focus and
// wrapping round, so repeated typing steps through the matches. The focused item itself is not
// tested: if it is the one match, nothing changes.
void CItemsViewCtrl::OnChar(wchar_t character) {
  if (m_focus < 0) return;
  // std::tolower is defined for values that fit an unsigned char, so characters from 0x100 up are
  // compared unchanged.
  auto lower = [](wchar_t c) { return c < 0x100 ? wchar_t(std::tolower(int(c))) : c; };
  wchar_t typed = lower(character);
  auto matches = [&](int i) {
    wchar_t text[MAX_PATH] = L"";
    if (itemTextCallback) {
      itemTextCallback(i, text, MAX_PATH, callbackUser);
    } else {
      GetItemText(i, text, MAX_PATH);
    }
    return text[0] && lower(text[0]) == typed;
  };
  int found = -1;
  for (int i = m_focus + 1; i < m_itemCount && found < 0; i++)
    if (matches(i)) found = i;
  for (int i = 0; i < m_focus && found < 0; i++)
    if (matches(i)) found = i;
  if (found < 0) return;
  SelectOnly(found);
  NotifySelectionChanged();
}

// ---------------------------------------------------------------------------
// Wheel, scroll bar and smooth scrolling

void CItemsViewCtrl::OnMouseWheel(int delta) {
  // With nothing to scroll in this style, the wheel moves the selection: a delta of 120 goes back
  // one item and -240 goes on two, stopping at either end.
  if ((layout.style & IVS_FITALL) && m_scrollMax == 0) {
    int target = std::clamp(m_focus - delta / 120, 0, std::max(0, m_itemCount - 1));
    if (target != m_focus && m_itemCount > 0) SelectOnly(target);
    return;
  }
  if (m_scrollMax <= 0) return;
  bool forward = delta <= 0;
  // A change of direction drops the speed built up so far, while notches in the same direction add
  // to it.
  if (forward != m_animForward) m_speed = 0;
  m_animForward = forward;
  // One notch over details rows of 20 pixels is a distance of 60, for which ScrollImpulse returns
  // 12. A delta below 120 divides to zero and still adds a speed of 1.
  int distance = layout.cellHeight * (layout.mode == IVM_DETAILS ? 3 : 1) * (std::abs(delta) / 120);
  m_speed += ScrollImpulse(distance);
  m_holdTime = 100;
  m_startTick = ItemsViewInput().tickCount();
  StartScrollAnimation();
}

void CItemsViewCtrl::OnScroll(int request, int position, int source) {
  TakeFocus();
  if (source == 1002) {
    if (request == SB_THUMBPOSITION || request == SB_THUMBTRACK) {
      // Position 50 stands still, and the distance from it sets direction and speed: 75 gives 50
      // forwards and 40 gives 20 backwards. OnJoystickTimer applies the value every 10 ms or so
      // until the scroll ends.
      m_joystick = (position - 50) * 2;
      SetTimer(m_hWnd, kTimerJoystick, 10, nullptr);
    } else if (request == SB_ENDSCROLL) {
      m_joystick = 0;
      KillTimer(m_hWnd, kTimerJoystick);
    }
    return;
  }
  if (m_scrollMax <= 0) return;
  SCROLLINFO info = {sizeof(info), SIF_ALL};
  GetScrollInfo(m_hWnd, layout.Horizontal() ? SB_HORZ : SB_VERT, &info);
  auto start = [&](bool forward, int speed, int hold) {
    m_animForward = forward;
    m_speed = speed;
    m_holdTime = hold;
    m_startTick = ItemsViewInput().tickCount();
    StartScrollAnimation();
  };
  switch (request) {
    case SB_LINEUP:
    case SB_LINEDOWN:
      start(request == SB_LINEDOWN, ScrollImpulse(layout.cellHeight), 100);
      break;
    case SB_PAGEUP:
    case SB_PAGEDOWN:
      // One cell less than the height of the view, so that a row from the old page can stay in
      // sight.
      start(request == SB_PAGEDOWN, ScrollImpulse(layout.clientHeight - layout.cellHeight), 1000);
      break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK:
      // The track position comes from GetScrollInfo because the scroll message itself carries just
      // 16 bits of it. The thread prefers a target to any speed.
      m_target = info.nTrackPos;
      m_holdTime = 100;
      StartScrollAnimation();
      break;
    default:
      break;
  }
}

void CItemsViewCtrl::OnScrollButtonClick(int id) {
  if (id != 1000 && id != 1001) return;
  m_animForward = id == 1001;
  m_speed = ScrollImpulse(layout.clientHeight - layout.cellHeight);
  m_holdTime = 1000;
  m_startTick = ItemsViewInput().tickCount();
  StartScrollAnimation();
}

// One thread at a time, guarded by m_threadLock. A running thread rereads speed, target, direction
// and hold time, so callers set those fields first and then call this, whether or not a scroll is
// under way.
void CItemsViewCtrl::StartScrollAnimation() {
  CriticalSectionLock hold(m_threadLock);
  if (m_scrollThread) return;
  m_scrollStop = false;
  m_scrollThread = CreateThread(nullptr, 0, ScrollAnimationThread, this, 0, nullptr);
  if (m_scrollThread) SetThreadPriority(m_scrollThread, THREAD_PRIORITY_ABOVE_NORMAL);
}

bool CItemsViewCtrl::StopScrollAnimation() {
  HANDLE thread = nullptr;
  {
    CriticalSectionLock hold(m_threadLock);
    if (!m_scrollThread) return true;
    // The thread closes m_scrollThread itself as it ends, so the wait needs a handle of its own.
    DuplicateHandle(GetCurrentProcess(), m_scrollThread, GetCurrentProcess(), &thread, 0, FALSE, DUPLICATE_SAME_ACCESS);
  }
  // No speed and no target is the state in which the thread leaves its loop.
  m_speed = 0;
  m_target = -1;
  // The thread scrolls through ScrollTo, which may send to this window:
  // keep the window's messages moving while it ends.
  while (thread && MsgWaitForMultipleObjects(1, &thread, FALSE, INFINITE, QS_SENDMESSAGE) != WAIT_OBJECT_0) {
    MSG msg;
    // Peeking is what lets a waiting sent message be handled. Without it, the thread's
    // SendMessageW and this wait would block each other.
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
  }
  if (thread) CloseHandle(thread);
  m_speed = 0;
  return true;
}

DWORD WINAPI CItemsViewCtrl::ScrollAnimationThread(void* param) {
  auto* view = static_cast<CItemsViewCtrl*>(param);
  const ItemsViewInputSource& input = ItemsViewInput();
  // Scrolling paints through the window's DCs and the bar: the thread asks
  // the window's thread to do each step (it keeps answering sent messages
  // while it waits for this thread).
  HWND window = view->m_hWnd;
  while (!view->m_scrollStop && !view->m_shared->stop) {
    int speed = view->m_speed;
    int target = view->m_target;
    if (speed == 0 && target < 0) break;
    // A target goes ahead of the speed and is retried until OnScrollStep answers that the position
    // has been reached.
    if (target >= 0) {
      if (SendMessageW(window, kMessageScrollTo, WPARAM(target), 0)) view->m_target = -1;
      continue;
    }
    int step = speed, count = 1;
    // Slow movement is split into single pixels to look even: speed 2 makes two steps of 1 pixel
    // with 40 ms after each, while speed 8 makes one step of 8 pixels and sleeps 20 ms.
    if (speed <= 2) {
      count = speed;
      step = 1;
    }
    for (int k = 0; k < count; k++) {
      int delta = view->m_animForward ? step : -step;
      if (SendMessageW(window, kMessageScrollBy, WPARAM(delta), 0) && view->m_speed != 0) {
        input.sleep(DWORD(count * 20));
      } else {
        break;
      }
    }
    // The unsigned subtraction stays right when the tick counter wraps. Within the hold time the
    // speed falls by 1 per round. After that it falls by a factor, so 10 becomes 8, or 5 while
    // m_thumbnailThread is set. Rounding down brings it to zero in the end.
    if (input.tickCount() - view->m_startTick > DWORD(view->m_holdTime)) {
      int now = view->m_speed;
      view->m_speed = view->m_thumbnailThread.load() ? int(now * 0.5) : int(now * 0.8);
    } else {
      view->m_speed = std::max(0, view->m_speed - 1);
    }
  }
  {
    // Closed and cleared under the same lock that StopScrollAnimation uses for its duplicate, so
    // it cannot copy a handle that is already closed. A null handle lets StartScrollAnimation
    // create the next thread.
    CriticalSectionLock hold(view->m_threadLock);
    CloseHandle(view->m_scrollThread);
    view->m_scrollThread = nullptr;
  }
  if (!view->m_shared->stop) PostMessageW(window, kMessageScrollEnded, 0, 0);
  return 0;
}

// Carries out the thread's steps and answers 1 or 0. The cast through intptr_t recovers a negative
// step from the unsigned WPARAM.
LRESULT CItemsViewCtrl::OnScrollStep(UINT message, WPARAM wParam) {
  if (message == kMessageScrollBy) return ScrollTo(ScrollPosition() + int(intptr_t(wParam))) ? 1 : 0;
  int target = int(wParam);
  ScrollTo(target);
  // A target past the end counts as reached at m_scrollMax: 900 with a maximum of 700 is done at
  // 700. Without the limit, the thread would ask for ever.
  return ScrollPosition() == std::min(target, m_scrollMax) ? 1 : 0;
}

void CItemsViewCtrl::OnSlowClickTimer() {
  // A window timer repeats until killed, and this one is meant to fire once. The checks are
  // repeated because focus may have moved or a double click arrived during the wait.
  KillTimer(m_hWnd, kTimerSlowClick);
  if (m_focus >= 0 && m_focus == m_slowClick && ItemsViewInput().calendarSeconds() > m_doubleClickTime &&
      GetFocus() == m_hWnd) {
    UpdateWindow(m_hWnd);
    Notify(IVN_BEGINRENAME, m_focus, 0);
  }
}

void CItemsViewCtrl::OnJoystickTimer() {
  m_animForward = m_joystick > 0;
  m_speed = std::abs(int(m_joystick));
  m_holdTime = 100;
  // Each tick renews the start time and the speed, so the hold time does not run out and the pace
  // stays steady while the control is held.
  m_startTick = ItemsViewInput().tickCount();
  StartScrollAnimation();
}

// ---------------------------------------------------------------------------
// Renaming in place

void CItemsViewCtrl::EditLabel(int selStart, int selEnd) {
  // Editing applies to the focused item, and a second editor is not opened while one exists.
  if (m_focus < 0 || m_editor.m_hWnd) return;
  wchar_t text[MAX_PATH] = L"";
  if (itemTextCallback) {
    itemTextCallback(m_focus, text, MAX_PATH, callbackUser);
  } else {
    GetItemText(m_focus, text, MAX_PATH);
  }
  DWORD style;
  switch (layout.mode) {
    case IVM_THUMBNAILS:
      style = WS_CHILD | WS_BORDER | WS_CLIPCHILDREN | ES_CENTER | ES_MULTILINE | ES_AUTOVSCROLL | ES_AUTOHSCROLL |
              ES_WANTRETURN;
      break;
    case IVM_DETAILS:
    case IVM_TILES:
      style = WS_CHILD | WS_BORDER | WS_CLIPCHILDREN | ES_AUTOHSCROLL | ES_WANTRETURN;
      break;
    default:
      style = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
      break;
  }
  // Form and line height are set before Create, so they are in place when the new window gets its
  // first messages.
  m_editor.form = layout.mode == IVM_THUMBNAILS ? 1 : 0;
  m_editor.lineHeight = std::max(1, layout.lineHeight);
  if (!m_editor.Create(m_hWnd, style, kEditorId)) return;
  SendMessageW(m_editor.m_hWnd, WM_SETFONT, reinterpret_cast<WPARAM>(m_font), FALSE);
  SendMessageW(m_editor.m_hWnd, EM_LIMITTEXT, MAX_PATH, 0);
  m_labelEditing = true;
  if (!IsRectEmpty(&m_expandedLabel)) RedrawRect(m_expandedLabel);
  RECT r = m_expandedLabel;
  // Rounds the height down to whole lines, with one as the least: 50 pixels at a line height of 16
  // become 3 lines, or 48 pixels.
  int lines = std::max(1, int(r.bottom - r.top) / m_editor.lineHeight);
  r.bottom = r.top + lines * m_editor.lineHeight;
  // The label rectangle is in content coordinates, while a child window is placed in client
  // coordinates.
  OffsetRect(&r, -m_scrollX, -m_scrollY);
  m_editor.textRect = r;
  int x, y;
  RECT limit = {};
  if (layout.GetItemPosition(m_focus, &x, &y)) limit = layout.LabelArea(x, y);
  OffsetRect(&limit, -m_scrollX, -m_scrollY);
  m_editor.limitRect = limit;
  SetWindowTextW(m_editor.m_hWnd, text);
  // Called after both rectangles and the text are set, since they are what the editor is fitted
  // to.
  m_editor.FitToText();
  SendMessageW(m_editor.m_hWnd, EM_SETSEL, WPARAM(selStart), LPARAM(selEnd));
  SendMessageW(m_editor.m_hWnd, EM_SCROLLCARET, 0, 0);
  SetFocus(m_editor.m_hWnd);
}

// Passes the finished edit on to the owner, whose answer decides: zero accepts the text and closes
// the editor, and with no owner it counts as accepted.
LRESULT CItemsViewCtrl::OnEndLabelEdit(WPARAM wParam, LPARAM lParam) {
  LRESULT r = notifyWindow ? SendMessageW(notifyWindow, WM_USER, wParam, lParam) : 0;
  if (r != 0 && m_editor.m_hWnd && reinterpret_cast<HWND>(wParam) == m_editor.m_hWnd) {
    // The owner refused the text: the editor stays for another try.
    m_editor.editing = true;
    m_labelEditing = true;
    return r;
  }
  if (r == 0) {
    // Both flags are cleared before the redraw, so the item is painted as no longer being edited.
    m_labelEditing = false;
    m_editor.editing = false;
    RedrawItem(m_focus, false);
  }
  m_editor.Destroy();
  m_labelEditing = false;
  return r;
}
