// The skinned top-level window: an overlapped window with a real caption,
// sizing border and menu bar (so the system keeps hit testing, moving,
// sizing and menu tracking) whose non-client area is painted from the skin,
// with the skin's caption buttons over the system's, and whose client area
// is covered by its panes (CSkinCtrl).
//
// The pane list is filled by whoever creates the window, before or after
// Create; the first pane is the main pane: it gives the menu bar and the menu
// titles, takes the focus and receives the caption's close command. The
// window owns its panes: after its last message it deletes them, in list
// order, and then itself (so a CSkinWnd is always made with new).
//
// Message order: the frame rows (non-client painting, caption, menu bar),
// then the pane routing of CSkinWindowImpl: sizing lays out the panes, focus
// goes to the main pane, every other message is offered to each pane in list
// order; what no pane handles is reflected to the child that sent it, and a
// WM_NOTIFY, WM_COMMAND or WM_KEYDOWN still unhandled goes to the host's
// hidden window; the rest to the default window procedure.
#pragma once

#include <windows.h>

#include <memory>
#include <vector>

#include "atl/atl.h"
#include "ui/skin/skin_button.h"
#include "ui/skin/skin_ctrl.h"

// "OptionsChanged": the broadcast of changed options (wParam says which).
UINT OptionsChangedMessage();

// Caption button ids (their index among the four).
enum SkinCaptionButton { kCaptionSysMenu = 0, kCaptionMaximize = 1, kCaptionMinimize = 2, kCaptionClose = 3 };

// The window class "qmskin", the default style and the pane routing.
template <class T, class TBase = ATL::CWindow, class TWinTraits = ATL::CControlWinTraits>
class CSkinWindowImpl : public ATL::CWindowImplBaseT<TBase, TWinTraits> {
 public:
  static constexpr DWORD kDefaultStyle = WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;

  static ATL::CWndClassInfo& GetWndClassInfo() {
    static ATL::CWndClassInfo wc = {{sizeof(WNDCLASSEXW), CS_DBLCLKS, nullptr, 0, 0, nullptr, nullptr, nullptr,
                                     reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1), nullptr, L"qmskin", nullptr},
                                    nullptr, nullptr, IDC_ARROW, TRUE, 0, {0}};
    return wc;
  }

  // Registers the class once; style 0 takes the default style, no rectangle
  // the default position and size. 0 when the class or window cannot be made.
  HWND Create(HWND parent, const RECT* rect, const wchar_t* name, DWORD style, DWORD exStyle, HMENU menuOrId = nullptr,
              void* param = nullptr) {
    ATOM atom = T::GetWndClassInfo().Register(&this->m_pfnSuperWindowProc);
    ATL::_U_RECT r(const_cast<RECT*>(rect));
    return ATL::CWindowImplBaseT<TBase, TWinTraits>::Create(parent, r, name, style ? style : kDefaultStyle, exStyle,
                                                            ATL::_U_MENUorID(menuOrId), atom, param);
  }

  // The panes, not owned by the list itself: the window deletes those still
  // listed after its last message; the application may take one out first.
  std::vector<CSkinCtrl*> m_panes;

  CSkinCtrl* MainPane() const { return m_panes.empty() ? nullptr : m_panes.front(); }

  // Every pane with a window gets the whole client rectangle; then the client
  // area is repainted at once.
  void UpdateLayout() {
    RECT client;
    ::GetClientRect(this->m_hWnd, &client);
    for (CSkinCtrl* pane : m_panes) {
      if (pane && pane->GetHwnd()) pane->SetBounds(client);
    }
    ::InvalidateRect(this->m_hWnd, nullptr, TRUE);
    ::UpdateWindow(this->m_hWnd);
  }

  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                            DWORD dwMsgMapID = 0) override {
    if (dwMsgMapID != 0) return FALSE;
    switch (uMsg) {
      case WM_CREATE:
      case WM_DESTROY:
      case WM_CONTEXTMENU:
        lResult = 0;
        return TRUE;
      case WM_SIZE:
        static_cast<T*>(this)->UpdateLayout();
        lResult = 0;
        return TRUE;
      case WM_SETFOCUS:
      case WM_KILLFOCUS:
        if (CSkinCtrl* pane = MainPane()) pane->Focus(uMsg == WM_SETFOCUS);
        lResult = 0;
        return TRUE;
      case WM_ERASEBKGND:
        lResult = 1;
        return TRUE;
      default:
        break;
    }
    if (uMsg == WM_DEVICECHANGE) lResult = 1;  // accepted, and still offered to the panes
    for (CSkinCtrl* pane : m_panes) {
      LRESULT paneResult = 0;
      if (pane && pane->ProcessWindowMessage(hWnd, uMsg, wParam, lParam, paneResult, 0)) {
        lResult = paneResult;
        return TRUE;
      }
    }
    if (uMsg == WM_DEVICECHANGE) return TRUE;
    BOOL reflected = TRUE;
    LRESULT reflectResult = this->ReflectNotifications(uMsg, wParam, lParam, reflected);
    if (reflected) {
      lResult = reflectResult;
      return TRUE;
    }
    return static_cast<T*>(this)->OnUnhandled(uMsg, wParam, lParam, lResult);
  }

  // What nobody handled: the default window procedure.
  BOOL OnUnhandled(UINT, WPARAM, LPARAM, LRESULT&) { return FALSE; }
};

class CSkinWnd : public CSkinWindowImpl<CSkinWnd>, public WTL::CMessageFilter, public WTL::CDynamicUpdateUI<CSkinWnd> {
 public:
  BEGIN_UPDATE_UI_MAP(CSkinWnd)
  END_UPDATE_UI_MAP()

  CSkinWnd();
  ~CSkinWnd() override;

  void SetTitle(const wchar_t* text, bool redraw);
  // Repaints the title bar at once (nothing in full screen).
  void RedrawCaption();
  // Repaints the whole window, frame included, at once.
  void RedrawFrame();
  void SetFullScreen(bool on);
  bool IsFullScreen() const { return m_fullScreen; }
  bool IsActive() const { return m_active; }

  BOOL PreTranslateMessage(MSG* msg) override;
  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                            DWORD dwMsgMapID = 0) override;
  BOOL OnUnhandled(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult);
  void OnFinalMessage(HWND) override;

  // Adds a caption button of a frame (its definition, caption text as its
  // tooltip, notify window and id set by the frame); the window owns it.
  CSkinButton* AddExtraButton(std::unique_ptr<CSkinButton> button);

  CSkinButton m_captionButtons[4];
  std::vector<std::unique_ptr<CSkinButton>> m_extraButtons;
  HWND m_tooltip = nullptr;
  bool m_menuMeasuring = true;
  std::vector<int> m_menuItemWidths;
  HFONT m_captionFont = nullptr;
  HFONT m_menuFont = nullptr;
  bool m_active = false;
  bool m_fullScreen = false;
  HMENU m_savedMenu = nullptr;
  RECT m_savedRect{};
  DWORD m_savedStyle = 0;
  DWORD m_savedExStyle = 0;

  // Places the caption buttons for the current window size (window
  // coordinates); button 1 takes the restore image while maximized.
  void LayoutCaptionButtons();
  // The tooltip text of a caption button (none for the system menu).
  const wchar_t* CaptionButtonTip(int index) const;

 private:
  LRESULT OnCreate();
  void OnDestroy();
  LRESULT OnNcPaint(WPARAM wParam, LPARAM lParam, BOOL& handled);
  LRESULT OnSetText(LPARAM lParam);
  LRESULT OnHitTestLike(UINT uMsg, WPARAM wParam, LPARAM lParam);
  LRESULT OnMeasureItem(MEASUREITEMSTRUCT* mis, BOOL& handled);
  LRESULT OnDrawItem(DRAWITEMSTRUCT* dis, BOOL& handled);
  LRESULT OnMenuChar(WPARAM wParam);
  void OnOptionsChanged(WPARAM wParam);
  void OnCaptionCommand(int id, LPARAM messagePos);
  bool IsCaptionClick(LPARAM lParam) const;
  bool AnyCaptionButtonCaptured() const;
  void SetupCaptionButtons();

  // Frame painting (skin_frame.cpp).
  void PaintFrame(HDC dc);
  void PaintTitle(HDC dc, const RECT& window, const RECT& title);
  void PaintMenuBar(HDC dc, const RECT& area, int rows);
  void PaintBorders(HDC dc, const RECT& window, const RECT& title, int bx, int by);
  void ShowTooltip(const wchar_t* text);
  void RemoveTooltip();
};
