// CApplication::BrowseForFolder: the program's folder picker, for every
// dialog and command that asks for a folder.
#include "app/application.h"
#include "app/desktop/desktop_dialogs.h"

bool CApplication::BrowseForFolder(wchar_t* folder, const wchar_t* title) {
  wchar_t chosen[MAX_PATH];
  lstrcpynW(chosen, folder, MAX_PATH);
  // The browser's tree follows the folders the picker's tree changes.
  if (RunBrowseFolderDialog(GetActiveWindow(), chosen, title, GetMainFrameWnd()) != IDOK) return false;
  lstrcpynW(folder, chosen, MAX_PATH);
  return true;
}
