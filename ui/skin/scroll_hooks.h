// The scroll-bar function hooks: eight user32 functions (EnableScrollBar,
// GetScrollInfo, GetScrollPos, GetScrollRange, SetScrollInfo, SetScrollPos,
// SetScrollRange, ShowScrollBar) redirected, for every module of the process
// that imports them, to replacements that serve the skinned scroll bars'
// values for a window carrying them and call the user32 function itself for
// any other window.
//
// The redirection patches import slots (hook_import_slots.h): the system's
// list and tree views and our executable call these functions through their
// import tables. Modules loaded after installation are patched when a window
// is attached. Installation is all or nothing: when a slot cannot be
// written, every slot is put back, the failure is reported (the result, the
// debugger output, ScrollBarHooksInstalled) and the skinned bars keep
// copying the system's values at each frame calculation.
#pragma once

#include <windows.h>

// On an NT-family system installs the eight hooks; TRUE when they are in
// place. FALSE on other systems and when the hooks could not be installed.
BOOL InstallScrollBarHooks();
// Puts every patched slot back; TRUE, or FALSE on other systems.
BOOL RemoveScrollBarHooks();
// Whether the hooks are in place now.
bool ScrollBarHooksInstalled();

// Patches modules loaded since installation (nothing when not installed).
void PatchScrollBarHooksIntoNewModules();

// The eight user32 functions themselves, whatever the hooks do.
struct UserScrollFunctions {
  BOOL(WINAPI* EnableScrollBar)(HWND, UINT, UINT);
  BOOL(WINAPI* GetScrollInfo)(HWND, int, LPSCROLLINFO);
  int(WINAPI* GetScrollPos)(HWND, int);
  BOOL(WINAPI* GetScrollRange)(HWND, int, LPINT, LPINT);
  int(WINAPI* SetScrollInfo)(HWND, int, LPCSCROLLINFO, BOOL);
  int(WINAPI* SetScrollPos)(HWND, int, int, BOOL);
  BOOL(WINAPI* SetScrollRange)(HWND, int, int, int, BOOL);
  BOOL(WINAPI* ShowScrollBar)(HWND, int, BOOL);
};
const UserScrollFunctions& UserScroll();

// The replacements, callable directly (tests compare them with user32).
namespace scroll_hooks {
BOOL WINAPI EnableScrollBar(HWND window, UINT bars, UINT arrows);
BOOL WINAPI GetScrollInfo(HWND window, int bar, LPSCROLLINFO info);
int WINAPI GetScrollPos(HWND window, int bar);
BOOL WINAPI GetScrollRange(HWND window, int bar, LPINT minPos, LPINT maxPos);
int WINAPI SetScrollInfo(HWND window, int bar, LPCSCROLLINFO info, BOOL redraw);
int WINAPI SetScrollPos(HWND window, int bar, int pos, BOOL redraw);
BOOL WINAPI SetScrollRange(HWND window, int bar, int minPos, int maxPos, BOOL redraw);
BOOL WINAPI ShowScrollBar(HWND window, int bar, BOOL show);
}  // namespace scroll_hooks
