// CDialog: the template of the program's modal dialogs built from a dialog
// resource. It gives every such dialog two behaviours: on WM_INITDIALOG the
// dialog is centred over the primary screen and kept inside the primary
// work area, and a command 1 to 7 (IDOK .. IDNO) that the dialog's own
// handlers leave unhandled ends the dialog with that id. A dialog class puts
// its handlers first and chains to this map last.
//
// DoModal may run again on the same object after it returned; it returns -1
// when the dialog box cannot be made (for instance a missing resource).
#pragma once

#include <windows.h>

#include "atl/atl.h"

// Where a dialog of the given size is placed: centred on `target`, then moved
// back inside `bounds` (right and bottom first, then left and top).
POINT CenteredDialogOrigin(const RECT& target, const RECT& bounds, int width, int height);
// Centres the dialog over the desktop window within the primary work area,
// without resizing, reordering or activating it.
void CenterDialogOnDesktop(HWND dialog);

template <WORD t_wDlgTemplateID, bool t_bCenter = true>
class CDialog : public ATL::CDialogImplBaseT<ATL::CWindow> {
 public:
  enum { IDD = t_wDlgTemplateID };

  INT_PTR DoModal(HWND parent = ::GetActiveWindow()) {
    return RunModal(ATL::AtlResourceInstance(), MAKEINTRESOURCEW(IDD), parent, 0);
  }
  BOOL EndDialog(int result) { return ::EndDialog(m_hWnd, result); }

  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM, LRESULT& lResult,
                            DWORD dwMsgMapID = 0) override {
    if (dwMsgMapID != 0) return FALSE;
    if (uMsg == WM_INITDIALOG) {
      ExecuteDlgInit(IDD);
      if (t_bCenter) CenterDialogOnDesktop(hWnd);
      lResult = TRUE;
      return TRUE;
    }
    if (uMsg == WM_COMMAND && LOWORD(wParam) >= IDOK && LOWORD(wParam) <= IDNO) {
      ::EndDialog(hWnd, LOWORD(wParam));
      lResult = 0;
      return TRUE;
    }
    return FALSE;
  }
};
