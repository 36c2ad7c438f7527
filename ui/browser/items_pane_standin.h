// Stand-in for the items pane (the sort and filter bar around the items
// view) until the thumbnail browser's pane is built: a child window that
// puts the address bar along its top and its content window (the items view)
// below, keeps the address history, and passes WM_COMMAND and notifications
// on to its parent. Its sort, filter and history buttons are not there yet.
#pragma once

#include <windows.h>

#include "atl/atl.h"
#include "ui/skin/wide_string_list.h"

class CItemsPaneStandIn : public ATL::CWindowImpl<CItemsPaneStandIn> {
 public:
  DECLARE_WND_CLASS_EX(L"QuillmartenItemsPane", 0, COLOR_WINDOW)

  void SetEdit(HWND edit) { edit_ = edit; }
  void SetContent(HWND content) { content_ = content; }
  HWND Edit() const { return edit_; }
  HWND Content() const { return content_; }
  void SetIcon(HICON icon);
  HICON Icon() const { return icon_; }
  // Shows or hides the address bar and lays the pane out again.
  void ShowEdit(bool show);
  bool IsEditShown() const { return showEdit_; }
  void UpdateLayout();
  // The window kept swapped out in compact mode (none in the stand-in).
  HWND SwappedOut() const { return nullptr; }

  BEGIN_MSG_MAP(CItemsPaneStandIn)
  MESSAGE_HANDLER(WM_SIZE, OnSize)
  MESSAGE_HANDLER(WM_ERASEBKGND, OnEraseBackground)
  MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
  MESSAGE_HANDLER(WM_CTLCOLOREDIT, OnCtlColor)
  MESSAGE_HANDLER(WM_CTLCOLORSTATIC, OnCtlColor)
  FORWARD_NOTIFICATIONS()
  END_MSG_MAP()

 private:
  LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL&) {
    UpdateLayout();
    return 0;
  }
  LRESULT OnEraseBackground(UINT, WPARAM wParam, LPARAM, BOOL&);
  LRESULT OnCtlColor(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled) {
    return ReflectNotifications(message, wParam, lParam, handled);
  }
  LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled);

  HWND edit_ = nullptr;
  HWND content_ = nullptr;
  HICON icon_ = nullptr;
  bool showEdit_ = true;
};
