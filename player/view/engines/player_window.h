// The plain child window the outside engines use as frames for their video.
// The video covers it: its background is never erased.
#pragma once

#include "atl/atl.h"

class CPlayerWindow : public ATL::CWindowImpl<CPlayerWindow> {
 public:
  DECLARE_WND_CLASS(L"PlayerWindow")
  BEGIN_MSG_MAP(CPlayerWindow)
  MESSAGE_HANDLER(WM_ERASEBKGND, OnEraseBackground)
  END_MSG_MAP()

 private:
  LRESULT OnEraseBackground(UINT, WPARAM, LPARAM, BOOL&) { return 1; }
};
