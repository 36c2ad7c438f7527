// The skinned splitter: a child window dividing its rectangle between two
// panes (normally child windows) separated by a bar the user drags.
// CSplitterXWindowT<true> puts the panes side by side (a vertical bar,
// lengths along x), CSplitterXWindowT<false> stacks them (lengths along y).
// Pane 0 is the left or top pane.
//
// The position is pane 0's extent (-1: not placed yet; the first paint puts
// the bar in the middle). The bar occupies bar width + bar edge; the usable
// extent is the extent less both. A resize re-derives the position from the
// style (only the first of these acts):
//   0x1   proportional: the bar keeps its fraction (stored in 1/10000 units);
//   0x4   right-aligned: pane 1 keeps its extent (stored);
//   0x100 fixed pane: pane 1 keeps the extent it had before the resize;
// other style bits: 0x2 non-interactive (no mouse), 0x20 / 0x40 a double
// click collapses pane 0 / pane 1 to its minimum and the next one restores,
// 0x80 the bar cannot be hit. Single-pane mode (0 or 1) shows one pane over
// the whole rectangle and hides the other's window.
//
// The bar is filled with the skin's "SPLITTER_BAR_COLOR" and carries a grip
// image from the skin; each pane may have a nine-piece skin frame, inside
// which its window is inset. Painting goes through one off-screen bitmap.
#pragma once

#include <windows.h>

#include "atl/atl.h"
#include "ui/skin/skin_bkgnd.h"

enum : DWORD {
  SPLIT_PROPORTIONAL = 0x1,
  SPLIT_NONINTERACTIVE = 0x2,
  SPLIT_RIGHTALIGNED = 0x4,
  SPLIT_COLLAPSEPANE0 = 0x20,
  SPLIT_COLLAPSEPANE1 = 0x40,
  SPLIT_NOBARHIT = 0x80,
  SPLIT_FIXEDPANE = 0x100,
};

// The sizing cursor of a form, loaded once and shared by its splitters.
HCURSOR SplitterCursor(bool vertical);
// Fills the bar with the skin's bar colour and centres the grip image on it
// (the grip may overhang a narrow bar). Without a skin the bar is filled
// with the button-face colour and has no grip.
void DrawSplitterBar(HDC dc, const RECT& bar);
// Inverts the bar with a 50% grey pattern in the window's DC; a second call
// restores the screen.
void DrawGhostSplitterBar(HWND window, const RECT& bar);
// A pane frame counts when its top-left piece is not empty.
inline bool HasPaneFrame(const CSkinBkgndPos& frame) { return !IsRectEmpty(&frame.topLeft); }

template <class T, bool t_bVertical>
class CSplitterXImpl {
 public:
  CSplitterXImpl() { SplitterCursor(t_bVertical); }

  // Side 0 measures from the start (value = pane 0's extent), side 1 from
  // the end; -1 asks for the middle. True when the position changed.
  bool SetSplitterPos(int side, int value, bool update = true) {
    int usable = Usable();
    if (value == -1) value = usable / 2;
    int other = side == 0 ? 1 : 0;
    if (value < minimum[side] + barEdge) {
      value = minimum[side];
    } else {
      int most = usable - minimum[other];
      if (most < value) value = most;
    }
    int pos = side == 1 ? Extent() - value - barWidth : value;
    bool changed = pos != position;
    position = pos;
    restorePosition = -1;
    if (storeFlag) {
      if (IsProportional()) {
        storedPosition = usable > 0 ? ::MulDiv(pos, 10000, usable) : 0;
      } else if (IsRightAligned()) {
        storedPosition = usable > 0 ? usable - pos : 0;
      }
    } else {
      storeFlag = true;
    }
    if (update && changed) UpdateSplitterLayout();
    return changed;
  }
  int GetSplitterPos() const { return position; }

  void SetSplitterRect(const RECT* rect = nullptr, bool update = true) {
    T* pT = static_cast<T*>(this);
    bool fixed = !IsProportional() && !IsRightAligned() && IsFixedPane();
    if (fixed && Usable() > 0) fixedPaneSize = Usable() - position;
    if (rect) {
      splitterRect = *rect;
    } else {
      ::GetClientRect(pT->m_hWnd, &splitterRect);
    }
    int usable = Usable();
    if (usable > 0) {
      if (IsProportional()) {
        storeFlag = false;
        SetSplitterPos(0, ::MulDiv(storedPosition, usable, 10000), false);
      } else if (IsRightAligned()) {
        storeFlag = false;
        SetSplitterPos(0, usable - storedPosition, false);
      } else if (fixed) {
        storeFlag = false;
        SetSplitterPos(0, usable - fixedPaneSize, false);
      }
    }
    if (update) UpdateSplitterLayout();
  }

  void SetSplitterPanes(HWND pane0, HWND pane1, bool update = true) {
    panes[0] = pane0;
    panes[1] = pane1;
    if (update) UpdateSplitterLayout();
  }
  bool SetSplitterPane(int pane, HWND window, bool update = true) {
    if (pane != 0 && pane != 1) return false;
    panes[pane] = window;
    if (update) UpdateSplitterLayout();
    return true;
  }
  HWND GetSplitterPane(int pane) const { return pane == 0 || pane == 1 ? panes[pane] : nullptr; }

  bool SetSinglePaneMode(int pane) {
    if (pane < -1 || pane > 1) return false;
    if (pane != -1) {
      if (panes[pane] && !::IsWindowVisible(panes[pane])) ::ShowWindow(panes[pane], SW_SHOW);
      HWND other = panes[pane == 0 ? 1 : 0];
      if (other) ::ShowWindow(other, SW_HIDE);
      defaultActivePane = pane;
    } else if (singlePane != -1) {
      HWND hidden = panes[singlePane == 0 ? 1 : 0];
      if (hidden) ::ShowWindow(hidden, SW_SHOW);
    }
    singlePane = pane;
    UpdateSplitterLayout();
    return true;
  }
  int GetSinglePaneMode() const { return singlePane; }

  DWORD SetSplitterExtendedStyle(DWORD style, DWORD mask = 0) {
    DWORD previous = extendedStyle;
    extendedStyle = mask == 0 ? style : (extendedStyle & ~mask) | (style & mask);
    return previous;
  }
  DWORD GetSplitterExtendedStyle() const { return extendedStyle; }
  bool IsProportional() const { return (extendedStyle & SPLIT_PROPORTIONAL) != 0; }
  bool IsRightAligned() const { return (extendedStyle & SPLIT_RIGHTALIGNED) != 0; }
  bool IsFixedPane() const { return (extendedStyle & SPLIT_FIXEDPANE) != 0; }
  bool IsInteractive() const { return (extendedStyle & SPLIT_NONINTERACTIVE) == 0; }

  bool GetSplitterBarRect(RECT* out) const {
    if (singlePane != -1 || position == -1) return false;
    *out = splitterRect;
    Start(*out) = Start(splitterRect) + position;
    End(*out) = Start(splitterRect) + position + barWidth + barEdge;
    return true;
  }
  bool GetSplitterPaneRect(int pane, RECT* out) const {
    if (pane != 0 && pane != 1) return false;
    if (singlePane != -1) {
      if (pane != singlePane) return false;
      *out = splitterRect;
      return true;
    }
    *out = splitterRect;
    if (pane == 0) {
      End(*out) = Start(splitterRect) + position;
    } else {
      Start(*out) = Start(splitterRect) + position + barWidth + barEdge;
    }
    return true;
  }

  void UpdateSplitterLayout() {
    T* pT = static_cast<T*>(this);
    if (singlePane == -1 && position == -1) return;
    if (singlePane == -1) {
      RECT bar;
      if (GetSplitterBarRect(&bar)) ::InvalidateRect(pT->m_hWnd, &bar, TRUE);
      for (int pane = 0; pane < 2; pane++) LayOutPane(pane);
    } else {
      LayOutPane(singlePane);
    }
  }

  // Over the bar at client point (x, y); -1 for a coordinate skips it.
  bool IsOverSplitterBar(int x, int y) const {
    if (!IsInteractive() || (extendedStyle & SPLIT_NOBARHIT) || singlePane != -1 || position == -1) return false;
    if (x != -1 && (x < splitterRect.left || x > splitterRect.right)) return false;
    if (y != -1 && (y < splitterRect.top || y > splitterRect.bottom)) return false;
    int along = t_bVertical ? x : y;
    int start = Start(splitterRect) + position;
    return start <= along && along < start + barWidth + barEdge;
  }

  // The splitter's own painting (the off-screen buffer calls it).
  void DrawSplitter(HDC dc) {
    if (singlePane == -1 && position == -1) SetSplitterPos(0, -1, true);
    RECT bar;
    if (singlePane == -1 && GetSplitterBarRect(&bar)) DrawSplitterBar(dc, bar);
    for (int pane = 0; pane < 2; pane++) {
      RECT r;
      if (!GetSplitterPaneRect(pane, &r) || !panes[pane] || !HasPaneFrame(paneFrames[pane])) continue;
      paneFrames[pane].Draw(dc, r.left, r.top, r.right - r.left, r.bottom - r.top);
    }
  }

  BEGIN_MSG_MAP(CSplitterXImpl)
  MESSAGE_HANDLER(WM_CREATE, OnCreate)
  MESSAGE_HANDLER(WM_SETTINGCHANGE, OnSettingChange)
  MESSAGE_HANDLER(WM_SETFOCUS, OnSetFocus)
  MESSAGE_HANDLER(WM_MOUSEACTIVATE, OnMouseActivate)
  if (IsInteractive()) {
    MESSAGE_HANDLER(WM_SETCURSOR, OnSetCursor)
    MESSAGE_HANDLER(WM_MOUSEMOVE, OnMouseMove)
    MESSAGE_HANDLER(WM_LBUTTONDOWN, OnLButtonDown)
    MESSAGE_HANDLER(WM_LBUTTONUP, OnLButtonUp)
    MESSAGE_HANDLER(WM_LBUTTONDBLCLK, OnLButtonDoubleClick)
  }
  END_MSG_MAP()

  LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL& handled) {
    handled = FALSE;
    return 0;
  }
  LRESULT OnSettingChange(UINT, WPARAM, LPARAM, BOOL&) { return 0; }
  LRESULT OnSetCursor(UINT, WPARAM wParam, LPARAM lParam, BOOL& handled) {
    T* pT = static_cast<T*>(this);
    if (reinterpret_cast<HWND>(wParam) == pT->m_hWnd && LOWORD(lParam) == HTCLIENT) {
      POINT p = MessagePoint(pT->m_hWnd);
      if (IsOverSplitterBar(p.x, p.y)) return TRUE;
    }
    handled = FALSE;
    return 0;
  }
  LRESULT OnMouseMove(UINT, WPARAM wParam, LPARAM lParam, BOOL& handled) {
    T* pT = static_cast<T*>(this);
    int x = GET_X(lParam), y = GET_Y(lParam);
    if ((wParam & MK_LBUTTON) && ::GetCapture() == pT->m_hWnd) {
      int pos = (t_bVertical ? x : y) - Start(splitterRect) - dragOffset;
      if (pos == -1) pos = -2;  // -1 would ask for the middle
      if (pos != position) {
        if (fullDrag) {
          if (SetSplitterPos(0, pos, true)) ::UpdateWindow(pT->m_hWnd);
        } else {
          DrawGhostBar();
          SetSplitterPos(0, pos, false);
          DrawGhostBar();
        }
      }
      return 0;
    }
    if (IsOverSplitterBar(x, y)) ::SetCursor(SplitterCursor(t_bVertical));
    handled = FALSE;
    return 0;
  }
  LRESULT OnLButtonDown(UINT, WPARAM, LPARAM lParam, BOOL& handled) {
    T* pT = static_cast<T*>(this);
    int x = GET_X(lParam), y = GET_Y(lParam);
    if (IsOverSplitterBar(x, y)) {
      ::SetCapture(pT->m_hWnd);
      ::SetCursor(SplitterCursor(t_bVertical));
      if (!fullDrag) DrawGhostBar();
      dragOffset = (t_bVertical ? x : y) - Start(splitterRect) - position;
    }
    handled = FALSE;
    return 1;
  }
  LRESULT OnLButtonUp(UINT, WPARAM, LPARAM, BOOL& handled) {
    T* pT = static_cast<T*>(this);
    if (!fullDrag && ::GetCapture() == pT->m_hWnd) {
      DrawGhostBar();
      UpdateSplitterLayout();
      ::UpdateWindow(pT->m_hWnd);
    }
    ::ReleaseCapture();
    handled = FALSE;
    return 1;
  }
  LRESULT OnLButtonDoubleClick(UINT, WPARAM, LPARAM, BOOL&) {
    if (extendedStyle & SPLIT_NOBARHIT) return 0;  // the bar takes no double click either
    DWORD collapse = extendedStyle & SPLIT_COLLAPSEPANE0 ? SPLIT_COLLAPSEPANE0 : extendedStyle & SPLIT_COLLAPSEPANE1;
    if (!collapse) {
      SetSplitterPos(0, -1, true);
    } else if (restorePosition == -1) {
      int remembered = position;
      SetSplitterPos(0, collapse == SPLIT_COLLAPSEPANE0 ? 0 : 99999, true);
      restorePosition = remembered;
    } else {
      SetSplitterPos(0, restorePosition, true);
    }
    return 0;
  }
  LRESULT OnSetFocus(UINT, WPARAM, LPARAM, BOOL& handled) {
    if (singlePane == -1 && (defaultActivePane == 0 || defaultActivePane == 1)) {
      if (panes[defaultActivePane]) ::SetFocus(panes[defaultActivePane]);
    } else if (singlePane != -1 && panes[singlePane]) {
      ::SetFocus(panes[singlePane]);
    }
    handled = FALSE;
    return 1;
  }
  LRESULT OnMouseActivate(UINT msg, WPARAM wParam, LPARAM lParam, BOOL&) {
    T* pT = static_cast<T*>(this);
    LRESULT answer = pT->DefWindowProc(msg, wParam, lParam);
    if (answer == MA_ACTIVATE || answer == MA_ACTIVATEANDEAT) {
      POINT p = MessagePoint(pT->m_hWnd);
      for (int pane = 0; pane < 2; pane++) {
        RECT r;
        if (GetSplitterPaneRect(pane, &r) && ::PtInRect(&r, p)) defaultActivePane = pane;
      }
    }
    return answer;
  }

  HWND panes[2] = {nullptr, nullptr};
  RECT splitterRect{};
  int barWidth = 7;
  int position = -1;
  int defaultActivePane = -1;
  int minimum[2] = {0, 0};
  int barEdge = 0;
  bool fullDrag = true;
  int dragOffset = 0;
  int storedPosition = 0;
  int fixedPaneSize = 0;
  bool storeFlag = true;
  DWORD extendedStyle = SPLIT_PROPORTIONAL;
  int singlePane = -1;
  // Written by the owners from the skin; the bar is painted in the skin's
  // current colour instead.
  COLORREF barColor = 15;
  COLORREF barEdgeColor = 15;
  CSkinBkgnd paneFrames[2];
  int restorePosition = -1;

 protected:
  static int GET_X(LPARAM l) { return short(LOWORD(l)); }
  static int GET_Y(LPARAM l) { return short(HIWORD(l)); }
  static LONG& Start(RECT& r) { return t_bVertical ? r.left : r.top; }
  static LONG& End(RECT& r) { return t_bVertical ? r.right : r.bottom; }
  static LONG Start(const RECT& r) { return t_bVertical ? r.left : r.top; }
  static LONG End(const RECT& r) { return t_bVertical ? r.right : r.bottom; }
  int Extent() const { return int(End(splitterRect) - Start(splitterRect)); }
  int Usable() const { return Extent() - barWidth - barEdge; }
  static POINT MessagePoint(HWND window) {
    DWORD pos = ::GetMessagePos();
    POINT p = {short(LOWORD(pos)), short(HIWORD(pos))};
    ::ScreenToClient(window, &p);
    return p;
  }
  void DrawGhostBar() {
    RECT bar;
    if (GetSplitterBarRect(&bar)) DrawGhostSplitterBar(static_cast<T*>(this)->m_hWnd, bar);
  }
  void LayOutPane(int pane) {
    T* pT = static_cast<T*>(this);
    RECT r;
    if (!GetSplitterPaneRect(pane, &r)) return;
    if (!panes[pane]) {
      ::InvalidateRect(pT->m_hWnd, &r, TRUE);
      return;
    }
    const CSkinBkgnd& frame = paneFrames[pane];
    if (!HasPaneFrame(frame)) {
      ::SetWindowPos(panes[pane], nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
      return;
    }
    RECT inner = {r.left + (frame.leftEdge.right - frame.leftEdge.left), r.top + (frame.topEdge.bottom - frame.topEdge.top),
                  r.right - (frame.rightEdge.right - frame.rightEdge.left),
                  r.bottom - (frame.bottomEdge.bottom - frame.bottomEdge.top)};
    ::SetWindowPos(panes[pane], nullptr, inner.left, inner.top, inner.right - inner.left, inner.bottom - inner.top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
    ::InvalidateRect(pT->m_hWnd, &r, TRUE);
  }
};

template <class T, bool t_bVertical>
class CSplitterXWindowImpl : public ATL::CWindowImpl<T, ATL::CWindow, ATL::CControlWinTraits>,
                             public CSplitterXImpl<T, t_bVertical>,
                             public WTL::COffscreenDrawRect<T> {
 public:
  DECLARE_WND_CLASS_EX(L"SplitterWindow", CS_DBLCLKS, COLOR_WINDOW)

  using Logic = CSplitterXImpl<T, t_bVertical>;

  void DoPaint(WTL::CDCHandle dc, RECT&) { this->DrawSplitter(dc.m_hDC); }

  BEGIN_MSG_MAP(CSplitterXWindowImpl)
  CHAIN_MSG_MAP(WTL::COffscreenDrawRect<T>)
  MESSAGE_HANDLER(WM_ERASEBKGND, OnEraseBackground)
  MESSAGE_HANDLER(WM_SIZE, OnSize)
  CHAIN_MSG_MAP(Logic)
  FORWARD_NOTIFICATIONS()
  END_MSG_MAP()

  LRESULT OnEraseBackground(UINT, WPARAM, LPARAM, BOOL&) { return 1; }
  LRESULT OnSize(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
    if (wParam != SIZE_MINIMIZED) this->SetSplitterRect(nullptr, true);
    handled = FALSE;
    return 1;
  }
};

template <bool t_bVertical = true>
class CSplitterXWindowT : public CSplitterXWindowImpl<CSplitterXWindowT<t_bVertical>, t_bVertical> {};

using CSplitterXWindow = CSplitterXWindowT<true>;
using CHorSplitterXWindow = CSplitterXWindowT<false>;
