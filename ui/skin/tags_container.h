// CTagsContainer: a child window with a strip of two skin tabs at its top
// (tab 0 "ID_MAINFRAME_FOLDERTITLE", tab 1 "ID_MAINFRAME_PROPERTIESTITLE")
// and one hosted pane window below them, inside the skin's "MAIN_BK" frame.
//
// Pressing a tab selects it and sends the owner WM_COMMAND 10000 (tab 0) or
// 10001 (tab 1) with the container as lParam; the owner answers by handing
// over that tab's pane with SetHostedWindow. Exactly one tab is selected at
// any time after creation. The tabs are w / 2 wide, held to 80..200 pixels
// (they may reach beyond a narrow container).
//
// While the window exists its message filter sits in the thread's message
// loop, so the tabs see the mouse messages before they are dispatched.
#pragma once

#include <windows.h>

#include <string>

#include "atl/atl.h"
#include "ui/skin/skin_bkgnd.h"
#include "ui/skin/skin_button.h"

constexpr UINT kTagsTabCommand0 = 10000;
constexpr UINT kTagsTabCommand1 = 10001;

// The hosted pane's rectangle in a container of client size (w, h) whose tab
// strip is tabHeight tall, inside the edges of the "MAIN_BK" frame.
RECT TagsHostedRect(const CSkinBkgndPos& frame, int tabHeight, int w, int h);
// The width of each tab in a container w pixels wide.
int TagsTabWidth(int w);

template <class T, class TBase = ATL::CWindow, class TWinTraits = ATL::CControlWinTraits>
class CTagsContainerImpl;

class CTagsContainerBase : public WTL::CMessageFilter {
 public:
  HWND SetHostedWindow(HWND window);
  BOOL PreTranslateMessage(MSG* msg) override;

  CSkinTabButton tabs[2];
  HFONT font = nullptr;
  HWND hosted = nullptr;

 protected:
  CTagsContainerBase() = default;
  ~CTagsContainerBase();
  CTagsContainerBase(const CTagsContainerBase&) = delete;
  CTagsContainerBase& operator=(const CTagsContainerBase&) = delete;

  virtual HWND Window() const = 0;
  void OnCreated();
  void OnDestroyed();
  void Layout(int w, int h);
  void Paint(HDC dc, const RECT& area);
  LRESULT OnTabNotify(const NMHDR* nm, BOOL& handled);
  void Select(int tab);
};

template <class T, class TBase, class TWinTraits>
class CTagsContainerImpl : public ATL::CWindowImpl<T, TBase, TWinTraits>,
                           public CTagsContainerBase,
                           public WTL::COffscreenDrawRect<T> {
 public:
  DECLARE_WND_CLASS2(L"TagsContainer", 0)

  void DoPaint(WTL::CDCHandle dc, RECT& area) { Paint(dc.m_hDC, area); }

  BEGIN_MSG_MAP(CTagsContainerImpl)
  CHAIN_MSG_MAP(WTL::COffscreenDrawRect<T>)
  MESSAGE_HANDLER(WM_CREATE, OnCreate)
  MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
  MESSAGE_HANDLER(WM_SIZE, OnSize)
  MESSAGE_HANDLER(WM_MOUSEMOVE, OnNothing)
  MESSAGE_HANDLER(WM_MOUSELEAVE, OnNothing)
  MESSAGE_HANDLER(WM_LBUTTONDOWN, OnFocusHosted)
  MESSAGE_HANDLER(WM_SETFOCUS, OnFocusHosted)
  MESSAGE_HANDLER(WM_ERASEBKGND, OnEraseBackground)
  MESSAGE_HANDLER(WM_COMMAND, OnCommand)
  MESSAGE_HANDLER(WM_NOTIFY, OnNotify)
  FORWARD_NOTIFICATIONS()
  END_MSG_MAP()

  LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&) {
    OnCreated();
    return 0;
  }
  LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled) {
    OnDestroyed();
    handled = FALSE;
    return 0;
  }
  LRESULT OnSize(UINT, WPARAM, LPARAM lParam, BOOL&) {
    Layout(short(LOWORD(lParam)), short(HIWORD(lParam)));
    return 0;
  }
  LRESULT OnNothing(UINT, WPARAM, LPARAM, BOOL&) { return 0; }
  LRESULT OnFocusHosted(UINT, WPARAM, LPARAM, BOOL&) {
    if (hosted) ::SetFocus(hosted);
    return 0;
  }
  LRESULT OnEraseBackground(UINT, WPARAM, LPARAM, BOOL&) { return 1; }
  LRESULT OnCommand(UINT, WPARAM wParam, LPARAM, BOOL&) {
    return ::SendMessageW(this->GetParent(), WM_COMMAND, wParam, LPARAM(this->m_hWnd));
  }
  LRESULT OnNotify(UINT, WPARAM, LPARAM lParam, BOOL& handled) {
    return OnTabNotify(reinterpret_cast<const NMHDR*>(lParam), handled);
  }

 protected:
  HWND Window() const override { return this->m_hWnd; }
};

class CTagsContainer : public CTagsContainerImpl<CTagsContainer> {};
