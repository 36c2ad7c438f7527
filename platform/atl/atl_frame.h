// Frames: update-UI (enabled, checked, radio, default and text states of
// commands, applied to menus, toolbars and dialog-like child windows),
// frame windows that lay out a toolbar, status bar and client window, and
// off-screen (double-buffered) painting.
#pragma once

#include "atl/atl_base.h"
#include "atl/atl_coll.h"
#include "atl/atl_gdi.h"
#include "atl/atl_win.h"

#include <commctrl.h>

namespace WTL {

// Element types (where a command shows) and states.
#define UPDUI_MENUPOPUP 0x0001
#define UPDUI_MENUBAR 0x0002
#define UPDUI_CHILDWINDOW 0x0004
#define UPDUI_TOOLBAR 0x0008
#define UPDUI_STATUSBAR 0x0010
#define UPDUI_ENABLED 0x0000
#define UPDUI_DISABLED 0x0100
#define UPDUI_CHECKED 0x0200
#define UPDUI_CHECKED2 0x0400
#define UPDUI_RADIO 0x0800
#define UPDUI_DEFAULT 0x1000
#define UPDUI_TEXT 0x2000

struct _AtlUpdateUIMap {
  WORD m_nID;
  WORD m_wType;
};

#define BEGIN_UPDATE_UI_MAP(thisClass)                        \
  static const WTL::_AtlUpdateUIMap* GetUpdateUIMap() {       \
    static const WTL::_AtlUpdateUIMap theMap[] = {
#define UPDATE_ELEMENT(nID, wType) {WORD(nID), WORD(wType)},
#define END_UPDATE_UI_MAP() \
  { WORD(-1), 0 }           \
  }                         \
  ;                         \
  return theMap;            \
  }

// The state records and how they reach the screen (atl_frame.cpp).
class CUpdateUIBase {
 public:
  struct Element {
    WORD id;
    WORD type;
    WORD state;
    bool pending;  // changed since it was last applied
    ATL::CStringW text;
  };

  CUpdateUIBase() = default;
  CUpdateUIBase(const CUpdateUIBase&) = delete;
  CUpdateUIBase& operator=(const CUpdateUIBase&) = delete;

  // Registers a command id for the given element types (or adds types).
  bool UIAddUpdateElement(WORD id, WORD type);
  bool UIRemoveUpdateElement(WORD id);
  bool UIAddToolBar(HWND toolbar);
  bool UIAddChildWindowContainer(HWND container);
  bool UIAddMenuBar(HWND window);

  BOOL UIEnable(int id, BOOL enable, BOOL forceUpdate = FALSE);
  // check: 0 unchecked, 1 checked, 2 indeterminate.
  BOOL UISetCheck(int id, int check, BOOL forceUpdate = FALSE);
  BOOL UISetCheck(int id, bool check, BOOL forceUpdate = FALSE) { return UISetCheck(id, check ? 1 : 0, forceUpdate); }
  BOOL UISetRadio(int id, BOOL radio, BOOL forceUpdate = FALSE);
  BOOL UISetDefault(int id, BOOL isDefault, BOOL forceUpdate = FALSE);
  BOOL UISetText(int id, const wchar_t* text, BOOL forceUpdate = FALSE);
  BOOL UISetState(int id, DWORD state);
  DWORD UIGetState(int id) const;

  // Apply pending states (all states when forced) to each kind of element.
  BOOL UIUpdateMenuBar(BOOL force = FALSE, BOOL mainMenu = FALSE);
  BOOL UIUpdateToolBar(BOOL force = FALSE);
  BOOL UIUpdateChildWindows(BOOL force = FALSE);
  // Applies the states of the popup-menu elements to a menu about to open.
  void UIUpdateMenu(HMENU menu) const;

  BEGIN_MSG_MAP(CUpdateUIBase)
  MESSAGE_HANDLER(WM_INITMENUPOPUP, OnInitMenuPopup)
  END_MSG_MAP()

  // Applies the states, then lets the message go on (unhandled).
  LRESULT OnInitMenuPopup(UINT, WPARAM wParam, LPARAM, BOOL& bHandled) {
    bHandled = FALSE;
    UIUpdateMenu(reinterpret_cast<HMENU>(wParam));
    return 0;
  }

 protected:
  void AddStaticMap(const _AtlUpdateUIMap* map);
  Element* Find(int id);
  const Element* Find(int id) const;
  BOOL SetState(int id, WORD clear, WORD set, BOOL force);

  CSimpleArray<Element*> m_elements;
  CSimpleArray<HWND> m_toolbars;
  CSimpleArray<HWND> m_containers;
  HWND m_hWndMenuBar = nullptr;

 public:
  ~CUpdateUIBase();
};

// Registrations from T's update-UI map, plus those added at run time.
template <class T>
class CDynamicUpdateUI : public CUpdateUIBase {
 public:
  CDynamicUpdateUI() { AddStaticMap(T::GetUpdateUIMap()); }
};

template <class T>
class CUpdateUI : public CDynamicUpdateUI<T> {};

// ---------------------------------------------------------------------------
struct CFrameWndClassInfo : ATL::CWndClassInfo {
  UINT m_uCommonResourceID;
};

#define DECLARE_FRAME_WND_CLASS(WndClassName, uCommonResourceID)                                               \
  static ATL::CWndClassInfo& GetWndClassInfo() {                                                             \
    static ATL::CWndClassInfo wc = {{sizeof(WNDCLASSEXW), CS_DBLCLKS, nullptr, 0, 0, nullptr, nullptr, nullptr, \
                                     reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1), nullptr, WndClassName,       \
                                     nullptr},                                                               \
                                    nullptr, nullptr, IDC_ARROW, TRUE, 0, {0}};                                \
    return wc;                                                                                               \
  }                                                                                                          \
  static UINT GetCommonResourceID() { return uCommonResourceID; }

// A frame: toolbar on top, status bar at the bottom, the client window in
// between. T may override UpdateLayout.
template <class T, class TBase = ATL::CWindow, class TWinTraits = ATL::CFrameWinTraits>
class CFrameWindowImpl : public ATL::CWindowImplBaseT<TBase, TWinTraits> {
 public:
  DECLARE_FRAME_WND_CLASS(nullptr, 0)

  HWND m_hWndToolBar = nullptr;
  HWND m_hWndStatusBar = nullptr;
  HWND m_hWndClient = nullptr;
  HACCEL m_hAccel = nullptr;

  HWND Create(HWND parent = nullptr, ATL::_U_RECT rect = nullptr, const wchar_t* name = nullptr, DWORD style = 0,
              DWORD exStyle = 0, HMENU menu = nullptr, void* param = nullptr) {
    ATOM atom = T::GetWndClassInfo().Register(&this->m_pfnSuperWindowProc);
    return ATL::CWindowImplBaseT<TBase, TWinTraits>::Create(parent, rect, name, T::GetWndStyle(style),
                                                            T::GetWndExStyle(exStyle), menu, atom, param);
  }
  // Creates with the menu, accelerators and icon of T's common resource id
  // (when the module has them) and the title of its string.
  HWND CreateEx(HWND parent = nullptr, ATL::_U_RECT rect = nullptr, DWORD style = 0, DWORD exStyle = 0,
                void* param = nullptr) {
    UINT id = T::GetCommonResourceID();
    HINSTANCE res = ATL::AtlResourceInstance();
    ATL::CStringW title;
    HMENU menu = nullptr;
    if (id) {
      title.LoadString(id);
      menu = ::LoadMenuW(res, MAKEINTRESOURCEW(id));
      m_hAccel = ::LoadAcceleratorsW(res, MAKEINTRESOURCEW(id));
    }
    HWND hWnd = Create(parent, rect, title.IsEmpty() ? nullptr : title.GetString(), style, exStyle, menu, param);
    if (hWnd && id) {
      if (HICON icon = ::LoadIconW(res, MAKEINTRESOURCEW(id))) this->SetIcon(icon, TRUE);
    }
    return hWnd;
  }
  HWND CreateSimpleStatusBar(const wchar_t* text = L"", DWORD style = WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN |
                                                                        WS_CLIPSIBLINGS | SBARS_SIZEGRIP,
                             UINT id = 0xE801) {
    m_hWndStatusBar = ::CreateStatusWindowW(LONG(style), text, this->m_hWnd, id);
    return m_hWndStatusBar;
  }

  BOOL TranslateAccelerator(MSG* msg) {
    return m_hAccel && ::TranslateAcceleratorW(this->m_hWnd, m_hAccel, msg);
  }

  void UpdateLayout(BOOL resizeBars = TRUE) {
    RECT r;
    this->GetClientRect(&r);
    if (m_hWndToolBar && (::GetWindowLongPtrW(m_hWndToolBar, GWL_STYLE) & WS_VISIBLE)) {
      if (resizeBars) ::SendMessageW(m_hWndToolBar, WM_SIZE, 0, 0);
      RECT bar;
      ::GetWindowRect(m_hWndToolBar, &bar);
      r.top += bar.bottom - bar.top;
    }
    if (m_hWndStatusBar && (::GetWindowLongPtrW(m_hWndStatusBar, GWL_STYLE) & WS_VISIBLE)) {
      if (resizeBars) ::SendMessageW(m_hWndStatusBar, WM_SIZE, 0, 0);
      RECT bar;
      ::GetWindowRect(m_hWndStatusBar, &bar);
      r.bottom -= bar.bottom - bar.top;
    }
    if (m_hWndClient) {
      ::SetWindowPos(m_hWndClient, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
    }
  }

  BEGIN_MSG_MAP(CFrameWindowImpl)
  MESSAGE_HANDLER(WM_SIZE, OnSize)
  MESSAGE_HANDLER(WM_ERASEBKGND, OnEraseBackground)
  MESSAGE_HANDLER(WM_SETFOCUS, OnSetFocus)
  END_MSG_MAP()

  // Lays out unless minimised; handled.
  LRESULT OnSize(UINT, WPARAM wParam, LPARAM, BOOL&) {
    if (wParam != SIZE_MINIMIZED) static_cast<T*>(this)->UpdateLayout();
    return 0;
  }
  // The client window covers the background: nothing to erase.
  LRESULT OnEraseBackground(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    if (!m_hWndClient) bHandled = FALSE;
    return 1;
  }
  LRESULT OnSetFocus(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    if (m_hWndClient && ::IsWindowVisible(m_hWndClient)) {
      ::SetFocus(m_hWndClient);
    } else {
      bHandled = FALSE;
    }
    return 0;
  }
};

// ---------------------------------------------------------------------------
// Off-screen painting. T provides DoPaint(CDCHandle dc) for the whole client
// area (COffscreenDraw, CDoubleBufferImpl) or DoPaint(CDCHandle dc, RECT&
// clip) for the rectangle to repaint (COffscreenDrawRect). WM_ERASEBKGND is
// answered with 1: the picture covers everything.
template <class T, bool t_bRectOnly>
class COffscreenDrawBase {
 public:
  BEGIN_MSG_MAP(COffscreenDrawBase)
  MESSAGE_HANDLER(WM_ERASEBKGND, OnEraseBackground)
  MESSAGE_HANDLER(WM_PAINT, OnPaint)
  MESSAGE_HANDLER(WM_PRINTCLIENT, OnPaint)
  END_MSG_MAP()

  LRESULT OnEraseBackground(UINT, WPARAM, LPARAM, BOOL&) { return 1; }
  LRESULT OnPaint(UINT, WPARAM wParam, LPARAM, BOOL&) {
    T* pT = static_cast<T*>(this);
    if (wParam) {  // WM_PRINTCLIENT, or WM_PAINT given a DC
      RECT client;
      ::GetClientRect(pT->m_hWnd, &client);
      Paint(reinterpret_cast<HDC>(wParam), client);
    } else {
      CPaintDC dc(pT->m_hWnd);
      RECT area = dc.m_ps.rcPaint;
      if (!t_bRectOnly) ::GetClientRect(pT->m_hWnd, &area);
      if (!::IsRectEmpty(&area)) Paint(dc.m_hDC, area);
    }
    return 0;
  }

 private:
  void Paint(HDC target, RECT& area) {
    T* pT = static_cast<T*>(this);
    CMemoryDC mem(target, area);
    if constexpr (t_bRectOnly) {
      pT->DoPaint(CDCHandle(mem.m_hDC), area);
    } else {
      pT->DoPaint(CDCHandle(mem.m_hDC));
    }
  }
};

template <class T>
class COffscreenDraw : public COffscreenDrawBase<T, false> {};
template <class T>
class COffscreenDrawRect : public COffscreenDrawBase<T, true> {};
template <class T>
class CDoubleBufferImpl : public COffscreenDrawBase<T, false> {};

}  // namespace WTL
