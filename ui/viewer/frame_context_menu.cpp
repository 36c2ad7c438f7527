/*
 * Fills popups with localized items, sets their enabled and checked states, and tracks a popup at
 * a screen point. TrackContextMenu hands back the chosen id instead of letting the menu post it,
 * and the caller passes that id to SendChosenCommand. The popup and its point are kept in globals,
 * so one popup at a time is assumed; the handle is cleared after tracking, while the point keeps
 * its last value.
 */
#include "ui/viewer/frame_context_menu.h"

#include "app/application.h"
#include "seams/seams.h"

namespace {
HMENU g_shown = nullptr;  // the popup while it is tracked
POINT g_shownPoint = {};
}  // namespace

void AppendLabelItem(HMENU menu, UINT id, const wchar_t* key) {
  AppendMenuW(menu, MF_STRING, id, theApp.GetLocalizedLabel(key).c_str());
}

void AppendMenuTextItem(HMENU menu, UINT id, const wchar_t* key) {
  AppendMenuW(menu, MF_STRING, id, theApp.GetLocalizedMenuText(key).c_str());
}

void AppendMenuSeparator(HMENU menu) { AppendMenuW(menu, MF_SEPARATOR, 0, nullptr); }

void AppendSubmenu(HMENU menu, HMENU submenu, const wchar_t* title) {
  AppendMenuW(menu, MF_POPUP | MF_STRING, UINT_PTR(submenu), title);
}

void ApplyCommandStates(HMENU menu, const std::function<bool(UINT)>& enabled,
                        const std::function<bool(UINT)>& checked) {
  // Goes by position, because separators and submenu entries have no command id to look them up
  // by. A submenu's own entry keeps its state; only the items inside it are set.
  for (int i = 0, n = GetMenuItemCount(menu); i < n; i++) {
    MENUITEMINFOW item = {sizeof(item)};
    item.fMask = MIIM_ID | MIIM_SUBMENU | MIIM_FTYPE;
    if (!GetMenuItemInfoW(menu, UINT(i), TRUE, &item)) continue;
    if (item.hSubMenu) {
      ApplyCommandStates(item.hSubMenu, enabled, checked);
      continue;
    }
    if (item.fType & MFT_SEPARATOR) continue;
    EnableMenuItem(menu, UINT(i), MF_BYPOSITION | (enabled(item.wID) ? MF_ENABLED : MF_GRAYED));
    CheckMenuItem(menu, UINT(i), MF_BYPOSITION | (checked(item.wID) ? MF_CHECKED : MF_UNCHECKED));
  }
}

POINT KeepPointOnMonitor(POINT screen) {
  if (MonitorFromPoint(screen, MONITOR_DEFAULTTONULL)) return screen;
  MONITORINFO info = {sizeof(info)};
  if (!GetMonitorInfoW(MonitorFromPoint(screen, MONITOR_DEFAULTTONEAREST), &info)) return screen;
  if (screen.x < info.rcWork.left) screen.x = info.rcWork.left;
  // The right edge is exclusive: with a work area of 0 to 1920, an x of 2500 becomes 1919.
  if (screen.x >= info.rcWork.right) screen.x = info.rcWork.right - 1;
  return screen;
}

UINT TrackContextMenu(HMENU menu, HWND owner, POINT screen) {
  screen = KeepPointOnMonitor(screen);
  g_shown = menu;
  g_shownPoint = screen;
  INT_PTR answer = 0;
  // When the seam answers, no real popup opens and its answer is taken as the command.
  if (!qm::seams::AnswerModal(L"TrackPopupMenu", owner, &answer)) {
    // TPM_RETURNCMD makes the result the chosen id; without it the call would only report success
    // and the owner would be sent the command by the menu itself.
    answer = TrackPopupMenu(menu, TPM_RIGHTBUTTON | TPM_RETURNCMD, screen.x, screen.y, 0, owner, nullptr);
  }
  g_shown = nullptr;
  return UINT(answer);
}

void SendChosenCommand(HWND owner, UINT command) {
  // 0 means the popup was dismissed without a choice.
  if (command) SendMessageW(owner, WM_COMMAND, command, 0);
}

HMENU ShownContextMenu() { return g_shown; }
POINT ShownContextMenuPoint() { return g_shownPoint; }
