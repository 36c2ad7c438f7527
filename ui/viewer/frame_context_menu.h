// What the context menus of both frames share: texts in label form, the
// command states carried onto a popup's items, and the showing of a popup
// whose chosen entry reaches the owner as an ordinary WM_COMMAND once the
// popup is gone.
#pragma once

#include <windows.h>

#include <functional>

// Appends a plain item whose text is the key's label (no "&", no shortcut).
void AppendLabelItem(HMENU menu, UINT id, const wchar_t* key);
// The same with the key's menu text (the shortcut after a tab).
void AppendMenuTextItem(HMENU menu, UINT id, const wchar_t* key);
void AppendMenuSeparator(HMENU menu);
// Appends `submenu` under the text `title`; the menu owns it from then on.
void AppendSubmenu(HMENU menu, HMENU submenu, const wchar_t* title);

// Disables and checks every item of the popup and its submenus by the
// frame's command states.
void ApplyCommandStates(HMENU menu, const std::function<bool(UINT)>& enabled,
                        const std::function<bool(UINT)>& checked);

// A point on no monitor has its x moved into the nearest monitor's work
// area; y stays.
POINT KeepPointOnMonitor(POINT screen);

// Shows the popup at a screen point (x kept on a monitor) with the right
// button tracking, owned by `owner`, and returns the chosen command (0
// none); the caller sends it with SendChosenCommand once its popup state is
// cleared, so the command runs as an ordinary WM_COMMAND. Tests answer
// through the modal seam ("TrackPopupMenu", the owner's window) with the
// command to choose; meanwhile ShownContextMenu() is the popup.
UINT TrackContextMenu(HMENU menu, HWND owner, POINT screen);
void SendChosenCommand(HWND owner, UINT command);
HMENU ShownContextMenu();
POINT ShownContextMenuPoint();
