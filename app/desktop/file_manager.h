// The system's file manager asked to show a file or folder selected in the
// folder that holds it (the browser's Show in Folder and the folder tree's
// command of the same name).
#pragma once

#include <string>

// explorer.exe of the Windows folder, never one found on the search path
// (which starts with the current folder); empty when the folder's path
// cannot be had.
std::wstring FileManagerProgram();

// The file manager's switches that open the folder of `path` with `path`
// selected in it.
std::wstring FileManagerSelectParameters(const wchar_t* path);
