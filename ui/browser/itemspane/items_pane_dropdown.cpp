// CItemsPane's drop-downs: the browser's window borrowed below the edit, or
// the address history as a pop-up path list. Each runs its own loop on the
// thread's queue until a key, a click elsewhere or a change of the
// foreground window closes it.
#include <functional>

#include "app/application.h"
#include "app/skin/skin_loader.h"
#include "seams/seams.h"
#include "ui/browser/itemspane/items_pane.h"
#include "ui/browser/itemspane/items_pane_layout.h"
#include "ui/browser/itemsview/items_view.h"
#include "ui/skin/edit_controls.h"
#include "ui/skin/skin_host.h"

namespace {
// Fixed, because the borrowed window has no content height to ask for; the history list is sized
// from its entries instead.
constexpr int kTreeDropDownHeight = 300;
constexpr int kGroupHeaderElement = 24;  // "PROPERTIES_GROUP"
constexpr uint32_t kHistoryStyle =
    IVS_CLICKACTIVATE | IVS_HOVERNOTIFY | IVS_HOVERSELECT | IVS_GROUPS | IVS_NOSCROLL | IVS_SINGLESEL | IVS_NODRAG;

// What the loop does with a message it has read.
enum class Step {
  kDispatch,      // translate and dispatch, then ask whether to end
  kDispatchOnly,  // translate and dispatch, and go on
  kDrop,          // neither
  kEnd,           // end the loop without it
};

// Runs the thread's queue until `before` or `after` ends it. WM_QUIT ends it
// too and is posted again for the loop outside. The seam answers the loop
// when a test does not drive it.
void RunDropDownLoop(HWND window, const std::function<Step(const MSG&)>& before,
                     const std::function<bool(const MSG&)>& after) {
  INT_PTR answer = 0;
  if (qm::seams::AnswerModal(L"ItemsPaneDropDown", window, &answer)) return;
  MSG msg;
  for (;;) {
    BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == -1) continue;
    if (got == 0) {
      PostQuitMessage(int(msg.wParam));
      return;
    }
    // Asked before the dispatch, so a message that ends the loop or is dropped does not reach its
    // window.
    Step step = before(msg);
    if (step == Step::kEnd) return;
    if (step == Step::kDrop) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
    // Asked after the dispatch, because handling the message may itself have hidden the window or
    // changed the foreground window.
    if (step == Step::kDispatch && after(msg)) return;
  }
}

bool IsButtonDown(UINT message) {
  return message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN || message == WM_NCLBUTTONDOWN ||
         message == WM_NCRBUTTONDOWN;
}
bool IsRightButtonDown(UINT message) { return message == WM_RBUTTONDOWN || message == WM_NCRBUTTONDOWN; }
bool IsKeyDown(const MSG& msg, UINT key) { return msg.message == WM_KEYDOWN && msg.wParam == key; }
bool IsLeftOrRight(const MSG& msg) { return IsKeyDown(msg, VK_LEFT) || IsKeyDown(msg, VK_RIGHT); }

// A mouse message's point on the screen: non-client messages carry it so,
// client messages in their window's client coordinates.
POINT ScreenPointOf(const MSG& msg) {
  // The casts to short keep the sign. On a monitor left of the primary one x can be -10, which
  // arrives as 0xFFF6 and would otherwise read as 65526.
  POINT pt = {short(LOWORD(msg.lParam)), short(HIWORD(msg.lParam))};
  if (msg.message == WM_LBUTTONDOWN || msg.message == WM_RBUTTONDOWN) ClientToScreen(msg.hwnd, &pt);
  return pt;
}

// Only direct children count; a window nested deeper is treated as foreign.
bool IsWindowOrChildOf(HWND target, HWND window) { return target == window || GetParent(target) == window; }

int Height(const RECT& r) { return r.bottom - r.top; }
}  // namespace

HWND CItemsPane::FrameWindow() const {
  if (frameWindow) return frameWindow;
  // The child of the top-level window that holds the pane.
  HWND window = m_hWnd;
  while (HWND parent = GetParent(window)) {
    // GetParent returns the owner for an owned top-level window, so the WS_CHILD test is needed to
    // stop there. For a pane inside A inside B inside a top-level window the walk returns B.
    if (!GetParent(parent) || !(GetWindowLongW(parent, GWL_STYLE) & WS_CHILD)) return window;
    window = parent;
  }
  return window;
}

void CItemsPane::ShowDropDown() {
  if (!m_hWnd) return;
  HMONITOR monitor = MonitorFromWindow(GetParent(m_hWnd), MONITOR_DEFAULTTOPRIMARY);
  MONITORINFO info = {sizeof(info)};
  GetMonitorInfoW(monitor, &info);
  if (dropDownWindow_) {
    RunTreeDropDown(info.rcMonitor);
  } else {
    RunHistoryDropDown(info.rcMonitor);
  }
}

// ---------------------------------------------------------------------------
// The borrowed window

void CItemsPane::RunTreeDropDown(const RECT&) {
  // Held in a local, so the window given back is the one that was borrowed even if
  // SetDropDownWindow is called while the loop dispatches messages.
  HWND window = dropDownWindow_;
  HWND frame = FrameWindow();
  HWND oldParent = GetParent(window);
  LONG oldStyle = GetWindowLongW(window, GWL_STYLE);
  RECT oldPlace;
  GetWindowRect(window, &oldPlace);
  // Converted to the old parent's client coordinates, which SetWindowPos expects when the window
  // is put back.
  MapWindowPoints(nullptr, oldParent, reinterpret_cast<POINT*>(&oldPlace), 2);

  RECT icon;
  GetIconRect(&icon);
  RECT place = ItemsPaneDropDownRect(icon, buttons_[kDropDownButton].rect, kTreeDropDownHeight);
  MapWindowPoints(m_hWnd, frame, reinterpret_cast<POINT*>(&place), 2);
  SetWindowLongW(window, GWL_STYLE, (oldStyle & ~(WS_CLIPSIBLINGS | WS_CLIPCHILDREN)) | WS_BORDER);
  // A child is clipped to its parent's client area, so inside the pane's own windows it could be
  // cut off. The place was mapped to the frame's coordinates for this parent.
  SetParent(window, frame);
  // SWP_FRAMECHANGED makes the new border count; changing the style alone does not recalculate the
  // frame.
  SetWindowPos(window, HWND_TOP, place.left, place.top, place.right - place.left, Height(place),
               SWP_FRAMECHANGED | SWP_SHOWWINDOW);
  SetFocus(window);

  // Compared with GetForegroundWindow after each dispatched message, so that switching to another
  // top-level window closes the drop-down.
  HWND foreground = GetParent(frame);
  RunDropDownLoop(
      m_hWnd,
      [window](const MSG& msg) {
        if (IsKeyDown(msg, VK_RETURN) || IsKeyDown(msg, VK_ESCAPE)) return Step::kEnd;
        if (IsButtonDown(msg.message)) {
          RECT shown;
          GetWindowRect(window, &shown);
          // Both tests are needed: a press outside the rectangle closes it, and so does one inside
          // that belongs to another window lying on top. The closing press is swallowed, so it
          // does not also act on what was clicked.
          if (!PtInRect(&shown, ScreenPointOf(msg)) || !IsWindowOrChildOf(msg.hwnd, window)) return Step::kEnd;
          // A right press on the window is swallowed, and the drop-down stays open.
          if (IsRightButtonDown(msg.message)) return Step::kDrop;
        }
        return Step::kDispatch;
      },
      [window, foreground](const MSG& msg) {
        // The window gets to handle Left or Right first, then the drop-down closes.
        if (IsLeftOrRight(msg)) return true;
        return GetForegroundWindow() != foreground || !IsWindowVisible(window);
      });

  // Given back hidden, where and as it was.
  ShowWindow(window, SW_HIDE);
  // The order matters: the window is already hidden, so the move is not seen, and the saved place
  // holds only once the old parent is back.
  SetParent(window, oldParent);
  // WS_VISIBLE is left out because restoring it would mark the window as shown, while
  // SetDropDownWindow keeps it hidden until it is released.
  SetWindowLongW(window, GWL_STYLE, oldStyle & ~WS_VISIBLE);
  SetWindowPos(window, nullptr, oldPlace.left, oldPlace.top, oldPlace.right - oldPlace.left, Height(oldPlace),
               SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

// ---------------------------------------------------------------------------
// The address history

CItemsViewCtrl* CItemsPane::MakeHistoryList() {
  auto* list = new CItemsViewCtrl();
  const AppSettings& settings = theApp.Settings();
  list->notifyWindow = m_hWnd;
  list->callbackUser = this;
  list->SetViewMode(IVM_PATHLIST);
  list->groupHeaderElement = kGroupHeaderElement;
  list->layout.firstGroupedList = 1;
  list->layout.vSpacing = 1;
  list->layout.gap = 0;
  list->layout.marginLeft = list->layout.marginTop = list->layout.marginRight = list->layout.marginBottom = 0;
  // Without a skin the list keeps the colours it was constructed with.
  if (Skin* skin = CurrentSkin()) {
    const SkinValues& values = skin->records.values;
    list->colorText = values.dropDownText;
    list->colorBackground = values.dropDownBk;
    list->colorSeparator = values.dropDownHorzLine;
    list->colorPathSelText = values.dropDownFocusedText;
    list->colorPathSelFill = values.dropDownFocusedBk;
  }
  list->colorInsertMark = settings.thumbnailPaneInsertMarkColor;
  list->SetSelectionColor(settings.thumbnailPaneSelectionColor);
  list->releaseCallback = [](CItems* items, void*) { theApp.ReleaseItems(items); };
  list->SetViewStyle(kHistoryStyle, 0xFFFFFFFF);
  list->bufferRule = 0;
  return list;
}

void CItemsPane::PutFocusPathIntoEdit() {
  CItemsViewCtrl* list = dropDownList_.get();
  int focus = list ? list->GetFocusItem() : -1;
  if (focus < 0 || !edit_) return;
  wchar_t path[MAX_PATH] = L"";
  if (!list->Lists().GetItemPathAt(path, MAX_PATH, focus)) return;
  SetWindowTextW(edit_->m_hWnd, path);
  // A path here has at most 259 characters, so a start of 9999 lies past its end: nothing is
  // selected and the caret goes behind the last character. The next message scrolls it into view,
  // which shows the end of a long path.
  SendMessageW(edit_->m_hWnd, EM_SETSEL, 9999, -1);
  SendMessageW(edit_->m_hWnd, EM_SCROLLCARET, 0, 0);
}

void CItemsPane::RunHistoryDropDown(const RECT& monitor) {
  dropDownList_.reset(MakeHistoryList());
  CItemsViewCtrl* list = dropDownList_.get();
  RECT icon;
  GetIconRect(&icon);
  RECT place = ItemsPaneDropDownRect(icon, buttons_[kDropDownButton].rect, 0);
  // The list is a pop-up, so its place must be in screen coordinates, with no parent to be
  // relative to.
  MapWindowPoints(m_hWnd, nullptr, reinterpret_cast<POINT*>(&place), 2);
  if (!list->Create(m_hWnd, place, 0, WS_POPUP | WS_BORDER | WS_SYSMENU)) {
    dropDownList_.reset();
    return;
  }
  list->AddItems(history_);
  // The height was 0 until now, as the content's extent is known only after the entries have been
  // added.
  place.bottom = place.top + list->GetContentExtent();
  const RECT& image = buttons_[kDropDownButton].stateRects[buttons_[kDropDownButton].state];
  place = ItemsPaneFitDropDown(place, monitor, Height(image));
  // Shown without activation: activating the list would change the foreground window, and the
  // loop's closing test would then end it at once.
  SetWindowPos(list->m_hWnd, HWND_TOPMOST, place.left, place.top, place.right - place.left, Height(place),
               SWP_NOACTIVATE | SWP_SHOWWINDOW | SWP_NOSENDCHANGING);

  HWND edit = edit_ ? edit_->m_hWnd : nullptr;
  // Kept for Escape, since stepping through the entries overwrites the edit.
  wchar_t previous[MAX_PATH] = L"";
  if (edit) {
    GetWindowTextW(edit, previous, MAX_PATH);
    SetFocus(edit);
    SendMessageW(edit, EM_SETSEL, 0, -1);
    SendMessageW(edit, EM_SCROLLCARET, 0, 0);
  }

  bool chosen = false;
  HWND listWindow = list->m_hWnd;
  HWND foreground = GetParent(FrameWindow());
  RunDropDownLoop(
      m_hWnd,
      [&](const MSG& msg) {
        if (IsButtonDown(msg.message)) {
          RECT shown;
          GetWindowRect(listWindow, &shown);
          if (!PtInRect(&shown, ScreenPointOf(msg))) {
            // The press lies outside the rectangle but was sent to the list or a child of it. A
            // left press is then dispatched without the closing test and a right one is dropped.
            if (!IsWindowOrChildOf(msg.hwnd, listWindow)) return Step::kEnd;
            return IsRightButtonDown(msg.message) ? Step::kDrop : Step::kDispatchOnly;
          }
          if (!IsRightButtonDown(msg.message)) {
            // The loop ends before the press reaches the list, so the entry chosen is the one that
            // already has the focus.
            chosen = true;
            return Step::kEnd;
          }
        }
        if (IsKeyDown(msg, VK_RETURN)) {
          chosen = true;
          return Step::kEnd;
        }
        if (IsKeyDown(msg, VK_DOWN) || IsKeyDown(msg, VK_UP)) {
          // The arrow is dropped after the step, otherwise the focused edit would also move its
          // caret.
          StepHistoryFocus(msg.wParam == VK_DOWN);
          return Step::kDrop;
        }
        if (IsKeyDown(msg, VK_ESCAPE)) {
          if (edit) {
            SetWindowTextW(edit, previous);
            SendMessageW(edit, EM_SETSEL, 0, -1);
          }
          return Step::kEnd;
        }
        return Step::kDispatch;
      },
      [foreground](const MSG& msg) { return IsLeftOrRight(msg) || GetForegroundWindow() != foreground; });

  // Return can come with no entry focused, for instance after Up from the first one; the list then
  // closes without a notice.
  if (chosen && list->GetFocusItem() >= 0) {
    // The edit is filled before the notice, which carries no path itself, and while the list still
    // exists to supply it.
    PutFocusPathIntoEdit();
    NMITEMSVIEW record = {};
    record.hdr.hwndFrom = m_hWnd;
    record.hdr.idFrom = UINT_PTR(GetDlgCtrlID(m_hWnd));
    record.hdr.code = UINT(kAddressChosen);
    SendMessageW(GetParent(m_hWnd), WM_NOTIFY, record.hdr.idFrom, reinterpret_cast<LPARAM>(&record));
  }
  if (list->m_hWnd) DestroyWindow(list->m_hWnd);
  dropDownList_.reset();
}

// Down moves the focus to the next entry, Up to the previous one or, from
// the first, off the list with the edit emptied; the edit shows the entry.
void CItemsPane::StepHistoryFocus(bool down) {
  CItemsViewCtrl* list = dropDownList_.get();
  int focus = list->GetFocusItem();
  if (down) {
    // A focus of -1 passes too, so the first Down lands on entry 0. With three entries a focus of
    // 2 fails the test 2 < 2 and stays on the last one.
    if (focus < list->GetItemCount() - 1) {
      list->DeselectAll(focus + 1);
      list->SetFocusItem(focus + 1, true, false);
    }
  } else if (focus == 0) {
    list->SetFocusItem(-1, true, false);
    if (edit_) SetWindowTextW(edit_->m_hWnd, L"");
  } else if (focus > 0) {
    list->DeselectAll(focus - 1);
    list->SetFocusItem(focus - 1, true, false);
  }
  if (list->GetFocusItem() >= 0) PutFocusPathIntoEdit();
}
