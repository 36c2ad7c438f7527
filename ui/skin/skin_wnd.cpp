// CSkinWnd: creation, pane hosting and routing, activation, full screen,
// skin-colour changes and the end of life. The frame painting, caption
// buttons and menu bar are in skin_frame.cpp.
#include "ui/skin/skin_wnd.h"


#include "app/skin/skin_loader.h"
#include "seams/seams.h"
#include "ui/skin/skin_host.h"
#include "ui/skin/wide_string_list.h"

// The system assigns this id at run time, so it cannot be a case label; ProcessWindowMessage
// compares it in its default branch.
UINT OptionsChangedMessage() {
  static const UINT message = RegisterWindowMessageW(L"OptionsChanged");
  return message;
}

CSkinWnd::CSkinWnd() = default;

// OnDestroy has already deleted and nulled the fonts when the window was destroyed normally; this
// covers an object deleted without passing through it.
CSkinWnd::~CSkinWnd() {
  if (m_captionFont) DeleteObject(m_captionFont);
  if (m_menuFont) DeleteObject(m_menuFont);
}

// The returned pointer survives later additions, since the vector moves only the unique_ptrs and
// not the buttons. It dangles once OnDestroy clears the list.
CSkinButton* CSkinWnd::AddExtraButton(std::unique_ptr<CSkinButton> button) {
  if (m_hWnd) button->owner = m_hWnd;
  m_extraButtons.push_back(std::move(button));
  return m_extraButtons.back().get();
}

void CSkinWnd::SetTitle(const wchar_t* text, bool redraw) {
  ::SetWindowTextW(m_hWnd, text);
  if (redraw) RedrawCaption();
}

void CSkinWnd::RedrawFrame() {
  RECT r;
  ::GetWindowRect(m_hWnd, &r);
  if (IsRectEmpty(&r)) return;
  ::RedrawWindow(m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  // Wine sends no WM_NCPAINT for a frame invalidated again once the skin has
  // painted it, so the frame is painted here directly.
  ::SendMessageW(m_hWnd, WM_NCPAINT, 1, 0);
}

void CSkinWnd::SetFullScreen(bool on) {
  if (on) {
    // Saved only on the way in: a second call with true would otherwise store the stripped style,
    // the monitor rectangle and the null menu as the state to return to.
    if (!m_fullScreen) {
      m_savedStyle = DWORD(::GetWindowLongPtrW(m_hWnd, GWL_STYLE));
      m_savedExStyle = DWORD(::GetWindowLongPtrW(m_hWnd, GWL_EXSTYLE));
      ::GetWindowRect(m_hWnd, &m_savedRect);
      m_savedMenu = ::GetMenu(m_hWnd);
    }
    HMONITOR monitor = MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTOPRIMARY);
    MONITORINFO info = {sizeof(info)};
    GetMonitorInfoW(monitor, &info);
    ::SetFocus(m_hWnd);
    ::SetMenu(m_hWnd, nullptr);
    ::SetWindowLongPtrW(m_hWnd, GWL_STYLE, ::GetWindowLongPtrW(m_hWnd, GWL_STYLE) & 0xFF3BFFFF);
    // rcMonitor is the whole monitor, taskbar area included. SWP_FRAMECHANGED is needed here and
    // on the way back, as a style change alone does not make the system recompute the frame.
    const RECT& r = info.rcMonitor;
    ::SetWindowPos(m_hWnd, HWND_TOPMOST, r.left, r.top, r.right - r.left, r.bottom - r.top,
                 SWP_SHOWWINDOW | SWP_FRAMECHANGED);
  } else if (m_fullScreen) {
    ::SetWindowLongPtrW(m_hWnd, GWL_STYLE, LONG_PTR(m_savedStyle));
    ::SetWindowLongPtrW(m_hWnd, GWL_EXSTYLE, LONG_PTR(m_savedExStyle));
    const RECT& r = m_savedRect;
    ::SetWindowPos(m_hWnd, HWND_NOTOPMOST, r.left, r.top, r.right - r.left, r.bottom - r.top,
                 SWP_SHOWWINDOW | SWP_FRAMECHANGED);
    ::SetMenu(m_hWnd, m_savedMenu);
  }
  m_fullScreen = on;
}

// ---------------------------------------------------------------------------
// Message handling.

BOOL CSkinWnd::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                                    DWORD dwMsgMapID) {
  // Map 0 is the window's own messages; other map ids are refused. In the switch below, return
  // ends the handling, while break passes the message on to the base class and so to the panes.
  if (dwMsgMapID != 0) return FALSE;
  BOOL handled = TRUE;
  switch (uMsg) {
    case WM_NCPAINT:
      lResult = OnNcPaint(wParam, lParam, handled);
      if (handled) return TRUE;
      break;
    case WM_NCACTIVATE:
      // Answered without the default procedure, which would paint the system caption over the
      // skin's. The change of look comes from RedrawCaption under WM_ACTIVATE.
      lResult = TRUE;
      return TRUE;
    case WM_SETTEXT:
      lResult = OnSetText(lParam);
      return TRUE;
    case WM_NCHITTEST:
    case WM_NCRBUTTONDOWN:
    case WM_NCMOUSEMOVE:
    case WM_NCMOUSELEAVE:
      lResult = OnHitTestLike(uMsg, wParam, lParam);
      return TRUE;
    case WM_NCLBUTTONDBLCLK:
    case WM_NCLBUTTONDOWN:
      // A press on one of the skin's caption buttons belongs to that button:
      // the system would otherwise start moving the window and swallow the
      // release.
      if (AnyCaptionButtonCaptured()) {
        lResult = 0;
        return TRUE;
      }
      if (uMsg == WM_NCLBUTTONDBLCLK) {
        lResult = OnHitTestLike(uMsg, wParam, lParam);
        return TRUE;
      }
      break;
    case WM_NCCALCSIZE:
      break;
    case WM_PAINT:
      ::ValidateRect(hWnd, nullptr);
      // The window draws nothing in its client area, which the panes cover. Without the validation
      // above, the system would keep sending WM_PAINT.
      lResult = 0;
      return TRUE;
    case WM_SIZE:
      LayoutCaptionButtons();
      break;  // the pane routing lays out the panes
    case WM_CLOSE:
      ::DestroyWindow(hWnd);
      lResult = 0;
      return TRUE;
    case WM_ERASEBKGND:
      lResult = 1;
      return TRUE;
    case WM_CREATE:
      lResult = OnCreate();
      return TRUE;
    case WM_DESTROY:
      OnDestroy();
      lResult = 0;
      return TRUE;
    case WM_MEASUREITEM:
      lResult = OnMeasureItem(reinterpret_cast<MEASUREITEMSTRUCT*>(lParam), handled);
      if (handled) return TRUE;
      break;
    case WM_DRAWITEM:
      lResult = OnDrawItem(reinterpret_cast<DRAWITEMSTRUCT*>(lParam), handled);
      if (handled) return TRUE;
      break;
    case WM_MENUCHAR:
      lResult = OnMenuChar(wParam);
      return TRUE;
    case WM_INITMENUPOPUP:
      break;
    case WM_ACTIVATE:
      // The state is stored before the repaint so that IsActive already gives the new value while
      // the caption is drawn. The message then still goes to the panes.
      m_active = LOWORD(wParam) == WA_ACTIVE || LOWORD(wParam) == WA_CLICKACTIVE;
      RedrawCaption();
      break;
    case WM_INITMENU:
      // WM_INITMENU arrives before the menu is shown, so the main pane can bring the items up to
      // date each time.
      if (CSkinCtrl* pane = MainPane()) pane->FillMenus();
      lResult = 0;
      return TRUE;
    case WM_NOTIFY: {
      const NMHDR* nm = reinterpret_cast<const NMHDR*>(lParam);
      // Only the window's own four buttons are taken here; other notifications, those of extra
      // buttons with higher ids included, go on to the panes. GetMessagePos gives the screen
      // position of the last message fetched, where the system menu will open.
      if (nm->code == NM_CLICK && IsCaptionClick(lParam)) {
        OnCaptionCommand(int(nm->idFrom), LPARAM(GetMessagePos()));
        lResult = 0;
        return TRUE;
      }
      break;
    }
    default:
      if (uMsg == OptionsChangedMessage()) {
        OnOptionsChanged(wParam);
        lResult = 0;
        return TRUE;
      }
      break;
  }
  // Reached by every message the switch did not finish. The base class offers it to the panes,
  // then reflects it, and finally calls OnUnhandled.
  return CSkinWindowImpl<CSkinWnd>::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID);
}

BOOL CSkinWnd::OnUnhandled(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
  if (uMsg != WM_NOTIFY && uMsg != WM_COMMAND && uMsg != WM_KEYDOWN) return FALSE;
  CSkinHost* host = GetSkinHost();
  HWND hidden = host ? host->GetHiddenWindow() : nullptr;
  // Were the hidden window this same window, the SendMessageW below would come straight back here
  // and recurse without end.
  if (!hidden || hidden == m_hWnd) return FALSE;
  lResult = ::SendMessageW(hidden, uMsg, wParam, lParam);
  return TRUE;
}

LRESULT CSkinWnd::OnCreate() {
  // The loop keeps a raw pointer to this object, so OnDestroy has to remove the filter before the
  // object is deleted. A thread without a message loop simply gets no filter.
  if (WTL::CMessageLoop* loop = WTL::AtlAppModule()->GetMessageLoop()) loop->AddMessageFilter(this);
  NONCLIENTMETRICSW metrics = {};
  metrics.cbSize = sizeof(metrics);
  if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0)) {
    m_captionFont = CreateFontIndirectW(&metrics.lfCaptionFont);
    m_menuFont = CreateFontIndirectW(&metrics.lfMenuFont);
  }
  SetupCaptionButtons();
  for (size_t i = 0; i < m_panes.size(); i++) {
    CSkinCtrl* pane = m_panes[i];
    if (!pane) continue;
    // The menu bar is set before the layout below, because it takes height from the client
    // rectangle that the panes are given. If the first entry is null, no menu bar is set.
    if (i == 0) ::SetMenu(m_hWnd, pane->CreateMenuBar());
    pane->CreateInSkinWindow(m_hWnd);
  }
  UpdateLayout();
  return 0;
}

void CSkinWnd::OnDestroy() {
  if (WTL::CMessageLoop* loop = WTL::AtlAppModule()->GetMessageLoop()) loop->RemoveMessageFilter(this);
  RemoveTooltip();
  if (m_captionFont) DeleteObject(m_captionFont);
  if (m_menuFont) DeleteObject(m_menuFont);
  m_captionFont = m_menuFont = nullptr;
  // The host is told while the panes are still listed and allocated; they are deleted later, in
  // OnFinalMessage.
  if (CSkinHost* host = GetSkinHost()) host->OnFrameDestroyed(this);
  m_extraButtons.clear();
}

// ATL calls this after the window's last message, when no handler of this object is still running.
// Nothing may use the object or its panes afterwards.
void CSkinWnd::OnFinalMessage(HWND) {
  for (CSkinCtrl* pane : m_panes) delete pane;
  m_panes.clear();
  delete this;
}

void CSkinWnd::OnOptionsChanged(WPARAM wParam) {
  // Only option group 0 changes the colours; other values are consumed without effect. The colour
  // is fetched once, so all panes get the same one.
  if (wParam != 0) return;
  CSkinHost* host = GetSkinHost();
  COLORREF background = host ? host->GetPaneBackgroundColor() : GetSysColor(COLOR_WINDOW);
  for (CSkinCtrl* pane : m_panes) {
    if (pane) pane->ApplySkinColors(background);
  }
  ::InvalidateRect(m_hWnd, nullptr, TRUE);
  ::UpdateWindow(m_hWnd);
}

LRESULT CSkinWnd::OnSetText(LPARAM lParam) {
  // Without the whole of WS_CAPTION the default procedure stores the text
  // without painting its own caption over the skin's. Only a caption bit is
  // taken away for the moment: taking WS_VISIBLE away and back instead made
  // each new title cost several milliseconds more (the system treats the
  // window as hidden and shown again), which a viewer pays on every picture.
  LONG_PTR style = ::GetWindowLongPtrW(m_hWnd, GWL_STYLE);
  // WS_CAPTION is two bits, WS_BORDER and WS_DLGFRAME, so the comparison asks for both. With only
  // one of them set, the style is left alone.
  bool caption = (style & WS_CAPTION) == WS_CAPTION;
  if (caption) ::SetWindowLongPtrW(m_hWnd, GWL_STYLE, style & ~LONG_PTR(WS_DLGFRAME));
  DefWindowProc(WM_SETTEXT, 0, lParam);
  if (caption) ::SetWindowLongPtrW(m_hWnd, GWL_STYLE, style);
  return TRUE;
}

// The system's own buttons still exist under the skin's. Reporting their hit codes as HTCAPTION
// keeps the system from treating the pointer as being over them, while borders, menu and client
// codes pass unchanged.
LRESULT CSkinWnd::OnHitTestLike(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  LRESULT result = DefWindowProc(uMsg, wParam, lParam);
  switch (result) {
    case HTSYSMENU:
    case HTMINBUTTON:
    case HTMAXBUTTON:
    case HTCLOSE:
    case HTHELP:
      return HTCAPTION;
    default:
      return result;
  }
}

bool CSkinWnd::IsCaptionClick(LPARAM lParam) const {
  const NMHDR* nm = reinterpret_cast<const NMHDR*>(lParam);
  // idFrom is unsigned, so this one test accepts exactly 0 to 3. The window check keeps out pane
  // controls that happen to use the same small ids.
  return nm->hwndFrom == m_hWnd && nm->idFrom <= kCaptionClose;
}

// Covers the four standard buttons and the extra ones, so a press on any of them is kept from the
// system.
bool CSkinWnd::AnyCaptionButtonCaptured() const {
  for (const CSkinButton& button : m_captionButtons) {
    if (button.captured) return true;
  }
  for (const auto& button : m_extraButtons) {
    if (button->captured) return true;
  }
  return false;
}

void CSkinWnd::OnCaptionCommand(int id, LPARAM messagePos) {
  switch (id) {
    case kCaptionSysMenu: {
      INT_PTR answer = 0;
      // When the seam supplies an answer, it stands in for the user's choice and no menu is
      // opened; otherwise the menu is really tracked.
      if (qm::seams::AnswerModal(L"TrackPopupMenu", m_hWnd, &answer)) {
        if (answer > 0) ::PostMessageW(m_hWnd, WM_SYSCOMMAND, WPARAM(answer), 0);
        return;
      }
      // TPM_RETURNCMD returns the chosen id instead of sending it, and 0 means the menu was
      // dismissed. The casts to short keep the sign for monitors left of or above the primary one:
      // a low word of 0xFF38 becomes -200, not 65336.
      int command = ::TrackPopupMenu(::GetSystemMenu(m_hWnd, FALSE), TPM_LEFTBUTTON | TPM_RETURNCMD,
                                   short(LOWORD(messagePos)), short(HIWORD(messagePos)), 0, m_hWnd, nullptr);
      if (command > 0) ::PostMessageW(m_hWnd, WM_SYSCOMMAND, WPARAM(command), 0);
      return;
    }
    case kCaptionMaximize:
      ::ShowWindow(m_hWnd, ::IsZoomed(m_hWnd) ? SW_RESTORE : SW_MAXIMIZE);
      return;
    case kCaptionMinimize:
      ::ShowWindow(m_hWnd, SW_MINIMIZE);
      return;
    case kCaptionClose:
      // The main pane's frame decides whether the window closes.
      if (CSkinCtrl* pane = MainPane()) {
        // The close request goes to the pane's window and not to this one, whose own WM_CLOSE
        // destroys it at once. Without a main pane or its window, the button does nothing.
        if (HWND paneWindow = pane->GetHwnd()) ::SendMessageW(paneWindow, WM_CLOSE, 0, 0);
      }
      return;
    default:
      return;
  }
}
