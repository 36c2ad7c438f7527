// CSkinComboBox: a real combo box (a superclass of "COMBOBOX") whose drop
// button is drawn from the skin's "COMBOBOX_BTN" element over the system's
// one, with a white one-pixel border, and around which the owner draws the
// "COMBOBOX" skin frame.
//
// The drop button has three looks: 1 normal, 2 hover (cursor over the box or
// the box focused), 3 pressed. While the cursor is over the box a 50 ms
// thread timer follows it: it shows the pressed look while the left button
// is held in the box and drops the hover look when the cursor leaves.
//
// Enter in the box's edit part selects the first list item that begins with
// the typed text (without regard to case) and posts CBN_SELCHANGE to the
// parent; with no such item the Enter goes on to the box.
//
// The owner must reflect WM_COMMAND to the box (REFLECT_NOTIFICATIONS) so
// that it sees its own focus notifications.
#pragma once

#include <windows.h>

#include "atl/atl.h"
#include "ui/skin/skin_bkgnd.h"
#include "ui/skin/skin_button.h"

class CSkinComboBox : public ATL::CWindowImpl<CSkinComboBox> {
 public:
  DECLARE_WND_SUPERCLASS(L"qmSkinComboBox", L"COMBOBOX")

  enum : int { kLookNormal = 1, kLookHover = 2, kLookPressed = 3 };

  CSkinComboBox() : editPart(this, 1) {}
  ~CSkinComboBox();
  CSkinComboBox(const CSkinComboBox&) = delete;
  CSkinComboBox& operator=(const CSkinComboBox&) = delete;

  void SetBkgndPos(const CSkinBkgndPos& pos) { bkgnd.SetPos(pos); }
  void SetButtonInfo(const CSkinButtonInfo& info) { dropButton.SetInfo(info, false); }
  void DrawBkgnd(HDC dc);
  void SetBkColor(COLORREF color);
  void DrawDropButton(int look);
  // One step of the hover timer (every 50 ms while it runs).
  void OnHoverTimer();
  bool HoverTimerRunning() const { return hoverTimer != 0; }
  // The look the drop button was last drawn with (0: not yet drawn).
  int DrawnLook() const { return drawnLook_; }

  BEGIN_MSG_MAP(CSkinComboBox)
  MESSAGE_HANDLER(WM_CREATE, OnCreate)
  MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
  MESSAGE_HANDLER(WM_PAINT, OnPaint)
  MESSAGE_HANDLER(WM_MOUSEMOVE, OnMouseMove)
  MESSAGE_HANDLER(WM_LBUTTONDOWN, OnLButtonDown)
  MESSAGE_HANDLER(WM_LBUTTONUP, OnLButtonUp)
  REFLECTED_COMMAND_CODE_HANDLER(CBN_SETFOCUS, OnSetFocusNotice)
  REFLECTED_COMMAND_CODE_HANDLER(CBN_KILLFOCUS, OnKillFocusNotice)
  ALT_MSG_MAP(1)
  MESSAGE_HANDLER(WM_CHAR, OnEditChar)
  END_MSG_MAP()

  LRESULT OnCreate(UINT msg, WPARAM wParam, LPARAM lParam, BOOL&);
  LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnMouseMove(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnLButtonDown(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnLButtonUp(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnSetFocusNotice(WORD, WORD, HWND, BOOL&);
  LRESULT OnKillFocusNotice(WORD, WORD, HWND, BOOL&);
  LRESULT OnEditChar(UINT, WPARAM ch, LPARAM, BOOL& handled);

  bool mouseDown = false;
  bool hoverDrawn = false;
  bool focused = false;
  CSkinButton dropButton;  // its rectangle is computed; it has no owner
  UINT_PTR hoverTimer = 0;
  ATL::CContainedWindow editPart;
  HBRUSH backBrush = nullptr;
  COLORREF backColor = RGB(255, 255, 255);
  CSkinBkgnd bkgnd;

 private:
  void StopHoverTimer();
  int DropButtonWidth() const;

  int drawnLook_ = 0;
};
