/*
 * Places a dialog at the centre of the desktop, held within the work area.
 */
#include "ui/skin/dialog.h"

POINT CenteredDialogOrigin(const RECT& target, const RECT& bounds, int width, int height) {
  POINT p = {(target.left + target.right) / 2 - width / 2, (target.top + target.bottom) / 2 - height / 2};
  // The left and top checks come last, so an oversized dialog keeps its top left corner visible:
  // width 2000 in 0 to 1920 gives -40, then -80, then 0.
  if (p.x + width > bounds.right) p.x = bounds.right - width;
  if (p.y + height > bounds.bottom) p.y = bounds.bottom - height;
  if (p.x < bounds.left) p.x = bounds.left;
  if (p.y < bounds.top) p.y = bounds.top;
  return p;
}

void CenterDialogOnDesktop(HWND dialog) {
  HWND desktop = GetDesktopWindow();
  RECT target, own;
  GetWindowRect(desktop, &target);
  GetWindowRect(dialog, &own);
  MONITORINFO info = {sizeof(info)};
  GetMonitorInfoW(MonitorFromWindow(desktop, MONITOR_DEFAULTTONEAREST), &info);
  POINT p = CenteredDialogOrigin(target, info.rcWork, own.right - own.left, own.bottom - own.top);
  SetWindowPos(dialog, nullptr, p.x, p.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}
