// The skinned text fields: real edit windows (superclasses of "EDIT") whose
// text and background colours come from the skin's "EDIT" element, around
// which the owner draws a nine-piece skin frame in its own painting.
//
//   CSkinEdit     a plain skinned edit (also the base of the address bar);
//   CDoubleEdit   a decimal value shown as "%.2f" and its unit ("12.50cm");
//   CIntegerEdit  an integer shown as "%d" and its unit ("640 px").
//
// The numeric edits keep a value clamped to [minimum, maximum]: a new edit's
// range is -1 to -1, so until SetRange every value shows as -1. Up and down
// arrows change the number in the text by the step, Enter and losing the
// focus take the number in the text; a text that reads as the current value
// is left as the user typed it. The unit is an argument of the formatting,
// so a unit holding '%' shows as it stands.
//
// The owner's window must reflect WM_CTLCOLOREDIT/WM_CTLCOLORSTATIC back to
// its children (REFLECT_NOTIFICATIONS) for the skin colours to apply.
#pragma once

#include <windows.h>

#include <cwchar>

#include "atl/atl.h"
#include "ui/skin/skin_bkgnd.h"

// The skin colours of every skinned edit: the text and fill colour of the
// "EDIT" element and the skin's edit brush; null (request not handled) while
// no skin is loaded or the request is about another window.
HBRUSH SkinEditColors(HWND edit, HDC dc, HWND requester);

// Where an edit goes inside the outer rectangle (x, y, cx, cy) of its frame.
RECT InsetByFrame(const CSkinBkgndPos& frame, int x, int y, int cx, int cy);
// The outer frame rectangle around a window rectangle (parent coordinates).
RECT OutsetByFrame(const CSkinBkgndPos& frame, const RECT& window);
// Places the window inside the frame's outer rectangle, on top of its
// siblings; shows it when asked, leaving its visibility alone otherwise.
void PlaceInFrame(HWND window, const CSkinBkgndPos& frame, int x, int y, int cx, int cy, bool show);
// Draws the frame around the window into the parent's DC; nothing without a
// window.
void DrawFrameAround(HWND window, const CSkinBkgnd& frame, HDC parentDc);

class CSkinEdit : public ATL::CWindowImpl<CSkinEdit>, public WTL::CEditCommands<CSkinEdit> {
 public:
  DECLARE_WND_SUPERCLASS(L"qmSkinEdit", L"EDIT")

  void SetBkgndPos(const CSkinBkgndPos& pos) { bkgnd.SetPos(pos); }
  void SetWindowPosInBkgnd(int x, int y, int cx, int cy, bool show) {
    PlaceInFrame(m_hWnd, bkgnd, x, y, cx, cy, show);
  }
  void DrawBkgnd(HDC dc) { DrawFrameAround(m_hWnd, bkgnd, dc); }

  BEGIN_MSG_MAP(CSkinEdit)
  MESSAGE_HANDLER(OCM_CTLCOLOREDIT, OnCtlColor)
  MESSAGE_HANDLER(OCM_CTLCOLORSTATIC, OnCtlColor)
  CHAIN_MSG_MAP_ALT(WTL::CEditCommands<CSkinEdit>, 1)
  END_MSG_MAP()

  LRESULT OnCtlColor(UINT, WPARAM wParam, LPARAM lParam, BOOL& handled);

  CSkinBkgnd bkgnd;
};

// The numeric edits differ only in the value type and the text form.
struct DoubleEditTraits {
  using Value = double;
  static Value Parse(const wchar_t* text);
  static void Format(wchar_t* out, size_t size, Value v, const wchar_t* unit);
  static constexpr Value kRangeStep = 0.01;
};
struct IntegerEditTraits {
  using Value = int;
  static Value Parse(const wchar_t* text);
  static void Format(wchar_t* out, size_t size, Value v, const wchar_t* unit);
  static constexpr Value kRangeStep = 1;
};

template <class T, class Traits>
class CNumericEditT : public ATL::CWindowImpl<T>, public WTL::CEditCommands<T> {
 public:
  using Value = typename Traits::Value;

  void SetBkgndPos(const CSkinBkgndPos& pos) { bkgnd.SetPos(pos); }
  void SetWindowPosInBkgnd(int x, int y, int cx, int cy, bool show) {
    PlaceInFrame(this->m_hWnd, bkgnd, x, y, cx, cy, show);
  }
  void SetRange(Value min, Value max) {
    minimum = min;
    maximum = max;
    step = Traits::kRangeStep;
  }
  // Keeps fewer than 10 characters.
  void SetUnit(const wchar_t* text) {
    size_t n = 0;
    for (; text && text[n] && n + 1 < sizeof(unit) / sizeof(unit[0]); ++n) unit[n] = text[n];
    unit[n] = 0;
  }
  // The number at the start of the window text; 0 without a window or number.
  Value GetValue() const {
    if (!this->m_hWnd) return 0;
    wchar_t text[100] = {};
    ::GetWindowTextW(this->m_hWnd, text, 100);
    return Traits::Parse(text);
  }
  void SetValue(Value v, bool force = false) {
    if (v < minimum) v = minimum;
    if (maximum < v) v = maximum;
    if (v == value && !force) return;
    value = v;
    if (!this->m_hWnd) return;
    // Room for the longest "%.2f" of a double and the unit.
    wchar_t text[512];
    Traits::Format(text, 512, v, unit);
    ::SetWindowTextW(this->m_hWnd, text);
  }

  BEGIN_MSG_MAP(CNumericEditT)
  MESSAGE_HANDLER(WM_CREATE, OnCreate)
  MESSAGE_HANDLER(WM_KEYDOWN, OnKeyDown)
  MESSAGE_HANDLER(WM_KILLFOCUS, OnKillFocus)
  MESSAGE_HANDLER(OCM_CTLCOLOREDIT, OnCtlColor)
  MESSAGE_HANDLER(OCM_CTLCOLORSTATIC, OnCtlColor)
  CHAIN_MSG_MAP_ALT(WTL::CEditCommands<T>, 1)
  END_MSG_MAP()

  LRESULT OnCreate(UINT msg, WPARAM wParam, LPARAM lParam, BOOL&) {
    LRESULT result = this->DefWindowProc(msg, wParam, lParam);
    if (result != -1) SetValue(value, true);
    return result;
  }
  LRESULT OnKeyDown(UINT, WPARAM key, LPARAM, BOOL& handled) {
    switch (key) {
      case VK_UP: SetValue(Value(GetValue() + step)); break;
      case VK_DOWN: SetValue(Value(GetValue() - step)); break;
      case VK_RETURN: SetValue(GetValue()); break;
      default: handled = FALSE; return 0;
    }
    ::SendMessageW(this->m_hWnd, EM_SETSEL, 0, -1);
    ::SendMessageW(this->m_hWnd, EM_SCROLLCARET, 0, 0);
    return 0;
  }
  LRESULT OnKillFocus(UINT, WPARAM, LPARAM, BOOL& handled) {
    SetValue(GetValue());
    handled = FALSE;
    return 0;
  }
  LRESULT OnCtlColor(UINT, WPARAM wParam, LPARAM lParam, BOOL& handled) {
    HBRUSH brush = SkinEditColors(this->m_hWnd, reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam));
    if (!brush) handled = FALSE;
    return reinterpret_cast<LRESULT>(brush);
  }

  CSkinBkgnd bkgnd;
  wchar_t unit[10] = {};
  Value minimum = -1;
  Value maximum = -1;
  Value step = 0;
  Value value = 0;
};

class CDoubleEdit : public CNumericEditT<CDoubleEdit, DoubleEditTraits> {
 public:
  DECLARE_WND_SUPERCLASS(L"qmDoubleEdit", L"EDIT")
  // Nothing while the window is missing or hidden.
  void DrawBkgnd(HDC dc) {
    if (m_hWnd && IsWindowVisible()) DrawFrameAround(m_hWnd, bkgnd, dc);
  }
};

class CIntegerEdit : public CNumericEditT<CIntegerEdit, IntegerEditTraits> {
 public:
  DECLARE_WND_SUPERCLASS(L"qmIntegerEdit", L"EDIT")
  void DrawBkgnd(HDC dc) { DrawFrameAround(m_hWnd, bkgnd, dc); }
};
