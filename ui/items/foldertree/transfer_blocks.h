// The global-memory blocks that carry files and zip entries between
// windows and programs. Blocks from other processes are read strictly within
// their size: every string must end inside the block.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// CF_HDROP: a DROPFILES header followed by wide paths, each NUL-terminated,
// and a second NUL. Null when the memory cannot be had.
HGLOBAL MakeDropFilesBlock(const std::vector<std::wstring>& paths);
// The paths of a CF_HDROP block (wide or ANSI). Paths of MAX_PATH characters
// or more are left out. False when the block is too small for its header or
// its list starts outside it.
bool ReadDropFilesBlock(HGLOBAL block, std::vector<std::wstring>* paths);

// "QuillmartenZipClipboardFormat": the archive path, then entry paths, each
// followed by two NULs; an empty string ends the list.
HGLOBAL MakeZipBlock(const std::vector<std::wstring>& strings);
// The strings of such a block; a string running past the block's end is
// dropped with everything after it. False for an unreadable block.
bool ReadZipBlock(HGLOBAL block, std::vector<std::wstring>* strings);
