#include "app/desktop/file_manager.h"

#include <windows.h>
#include <shlwapi.h>

std::wstring FileManagerProgram() {
  wchar_t program[MAX_PATH] = {};
  UINT length = GetWindowsDirectoryW(program, MAX_PATH);
  if (length == 0 || length >= MAX_PATH || !PathAppendW(program, L"explorer.exe")) return std::wstring();
  return program;
}

// "/select," alone, the switch Windows' file manager documents for this:
// Wine's, given "/n," before it, reads no switch after that one and opens
// at the desktop (measured).
std::wstring FileManagerSelectParameters(const wchar_t* path) {
  return L"/select,\"" + std::wstring(path ? path : L"") + L"\"";
}
