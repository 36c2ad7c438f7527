// The disc view's two project views: thin superclasses of the system list
// and tree views that report the keyboard focus to the project controller
// and own their drop targets (made with the control, held for its whole
// life, registered by the disc view while the windows exist).
#pragma once

#include <windows.h>

#include <commctrl.h>

#include "atl/atl.h"
#include "views/drag_drop.h"

class CProjectListViewCtrl : public ATL::CWindowImpl<CProjectListViewCtrl, ATL::CWindow, ATL::CControlWinTraits> {
 public:
  DECLARE_WND_SUPERCLASS(L"wlProjectListViewCtrl", WC_LISTVIEWW)

  CProjectListViewCtrl() : dropTarget_(new CProjectListViewDropTarget(nullptr)) {
    CoLockObjectExternal(dropTarget_, TRUE, FALSE);
  }
  ~CProjectListViewCtrl() {
    CoLockObjectExternal(dropTarget_, FALSE, TRUE);
    dropTarget_->Release();
  }
  CProjectListViewDropTarget* DropTarget() const { return dropTarget_; }
  // Clears every drop highlight, then highlights `row` (unless -1).
  void SetDropHighlight(int row);
  void Repaint() {
    if (m_hWnd) ::InvalidateRect(m_hWnd, nullptr, TRUE);
  }

  BEGIN_MSG_MAP(CProjectListViewCtrl)
  MESSAGE_HANDLER(WM_SETFOCUS, OnSetFocus)
  END_MSG_MAP()

 private:
  LRESULT OnSetFocus(UINT, WPARAM, LPARAM, BOOL& handled);
  CProjectListViewDropTarget* dropTarget_;
};

class CProjectTreeViewCtrl : public ATL::CWindowImpl<CProjectTreeViewCtrl, ATL::CWindow, ATL::CControlWinTraits> {
 public:
  DECLARE_WND_SUPERCLASS(L"wlProjectTreeViewCtrl", WC_TREEVIEWW)

  CProjectTreeViewCtrl() : dropTarget_(new CProjectTreeViewDropTarget(nullptr)) {
    CoLockObjectExternal(dropTarget_, TRUE, FALSE);
  }
  ~CProjectTreeViewCtrl() {
    CoLockObjectExternal(dropTarget_, FALSE, TRUE);
    dropTarget_->Release();
  }
  CProjectTreeViewDropTarget* DropTarget() const { return dropTarget_; }

  BEGIN_MSG_MAP(CProjectTreeViewCtrl)
  MESSAGE_HANDLER(WM_SETFOCUS, OnSetFocus)
  END_MSG_MAP()

 private:
  LRESULT OnSetFocus(UINT, WPARAM, LPARAM, BOOL& handled);
  CProjectTreeViewDropTarget* dropTarget_;
};
