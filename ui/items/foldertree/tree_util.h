// Small helpers shared by the folder tree's source files.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <shlobj.h>

#include <string>
#include <vector>

namespace foldertree {

// Runs the shell's file operation through the replaceable hook; true on
// success with nothing aborted. `from` and `to` are single paths.
bool RunShellOperation(HWND owner, UINT function, const wchar_t* from, const wchar_t* to, FILEOP_FLAGS flags);
bool IsDirectory(const wchar_t* path);
bool Exists(const wchar_t* path);
// folder + "\" + name (no doubled backslash after a root).
std::wstring Join(const wchar_t* folder, const wchar_t* name);
// The folder holds at least one file matching "*.zip".
bool HasZipFile(const wchar_t* folder);
// 0 for A:, -1 without a drive letter.
int DriveOfPath(const wchar_t* path);
// The path of an id list from the shell (GetPathFromIdList), counted.
bool ShellPathOfIdList(LPCITEMIDLIST list, wchar_t* path);
// The index key of a path: lower-cased.
std::wstring PathKey(const wchar_t* path);
// The desktop's parsing name of an absolute item id list ("" when none).
std::wstring ParsingName(LPCITEMIDLIST absolute);
// The item's parsing name is one of `names`.
bool IsSkippedVirtualFolder(LPCITEMIDLIST absolute, const std::vector<std::wstring>& names);

// Node images: indexes of a closed and an open icon in the application's
// file-type image list. Each pair is appended once per process and shared.
struct IconPair {
  int closed = -1;
  int open = -1;
};
// Loads the icons of an ordinary folder once (not yet appended).
void LoadFolderIcons();
// An ordinary folder's icons (also used for the folders inside zip archives).
IconPair FolderIcons();
// A zip file's icons, taken from the first archive asked for.
IconPair ZipIcons(LPCITEMIDLIST zip);
// The shell's icons of an item, shared by the system image list's indexes.
IconPair ShellIcons(LPCITEMIDLIST absolute, bool linkOverlay);
// The child is a file-system folder that shows the ordinary folder icon
// (neither read-only nor system, so no icon of its own, and no link or
// junction); `data` gets its find data from the id list, with no file
// access.
bool IsPlainFolder(IShellFolder* parent, LPCITEMIDLIST relative, WIN32_FIND_DATAW* data);

}  // namespace foldertree
