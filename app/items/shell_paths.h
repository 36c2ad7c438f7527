// Shell and path helpers: taking paths and zip keys apart, turning item id
// lists into file-system paths (following shortcuts), and building and
// walking item id lists. No state. Buffers hold MAX_PATH characters unless
// said otherwise.
//
// An item id list is a run of items, each starting with its own 16-bit size
// (the size field included), ended by a 16-bit zero. "Size" below is the sum
// of the items' sizes without the terminator. Lists made here come from the
// shell allocator (the COM task allocator, which SHGetMalloc hands out) and
// are freed by their receivers with FreeIdList.
#pragma once

#include <windows.h>
#include <shlobj.h>

#include <cstdint>

// Folder part by PathRemoveFileSpec rules (a file in a drive root keeps the
// root with its backslash) and name part by PathFindFileName.
void SplitPath(wchar_t* folder, wchar_t* name, const wchar_t* path);
// A zip key "archive|inner": archive cut at the first "|"; inner (when
// given) gets what follows, or an empty text without a "|".
void SplitArchivePath(const wchar_t* key, wchar_t* archive, wchar_t* inner);
// IMG_0012.jpg -> base "IMG_", number 12, extension ".jpg". False when no
// digit stands right before the extension; the extension is written anyway.
bool SplitNumberedName(wchar_t* base, wchar_t* extension, int* number, const wchar_t* name);

// The target of a shell link file; `target` is emptied first and written only on success.
HRESULT ResolveShortcut(const wchar_t* linkPath, wchar_t* target);
// Null: the desktop folder's path. Otherwise the id list's file-system path,
// which becomes a shortcut's target unless it lies on a removable drive.
bool GetPathFromIdList(LPCITEMIDLIST idList, wchar_t* path);

UINT GetIdListSize(LPCITEMIDLIST list);
LPITEMIDLIST CombineIdLists(LPCITEMIDLIST first, LPCITEMIDLIST second);
LPITEMIDLIST CloneIdList(LPCITEMIDLIST list);
LPITEMIDLIST GetNextIdListItem(LPCITEMIDLIST item);
LPITEMIDLIST CloneIdListPrefix(LPCITEMIDLIST list, int count);
LPITEMIDLIST FindLastIdListItem(LPCITEMIDLIST list);
int GetIdListItemCount(LPCITEMIDLIST list);
void FreeIdList(LPITEMIDLIST list);

// The desktop folder, obtained once and kept for the program's life (no
// reference for the caller); null when the shell cannot give it.
IShellFolder* GetDesktopShellFolder();
// Two absolute id lists name the same item (the desktop's CompareIDs).
bool IdListsEqual(LPCITEMIDLIST a, LPCITEMIDLIST b);

// Asked by the file-monitor callbacks before they queue a change.
bool ShouldIgnoreChangedPath(const wchar_t* path);
