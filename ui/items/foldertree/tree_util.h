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
// The desktop's parsing name of an absolute item id list ("" when none).
std::wstring ParsingName(LPCITEMIDLIST absolute);
// The item's parsing name is one of `names`.
bool IsSkippedVirtualFolder(LPCITEMIDLIST absolute, const std::vector<std::wstring>& names);

}  // namespace foldertree
