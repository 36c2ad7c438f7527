#include "trace/debug_trace.h"

#include <windows.h>

#include <string>

namespace qm::trace {

namespace {

// The file the lines are appended to, or empty.
std::wstring TraceFile() {
  wchar_t file[MAX_PATH];
  DWORD n = GetEnvironmentVariableW(L"QM_DEBUG_TRACE", file, MAX_PATH);
  return n == 0 || n >= MAX_PATH ? std::wstring() : std::wstring(file, n);
}

}  // namespace

void AppendToFile(const std::wstring& file, const std::wstring& line) {
  int bytes = WideCharToMultiByte(CP_UTF8, 0, line.c_str(), int(line.size()), nullptr, 0, nullptr, nullptr);
  std::string utf8(size_t(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, line.c_str(), int(line.size()), utf8.data(), bytes, nullptr, nullptr);
  HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  // Appending is not one step under Wine (two writers can meet at the same
  // end and one line is lost): the writers take turns on a lock of the
  // whole file, and each writes at the end it finds.
  OVERLAPPED whole = {};
  if (LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole)) {
    DWORD done;
    SetFilePointer(h, 0, nullptr, FILE_END);
    WriteFile(h, utf8.data(), DWORD(utf8.size()), &done, nullptr);
    UnlockFileEx(h, 0, MAXDWORD, MAXDWORD, &whole);
  }
  CloseHandle(h);
}

void DebugLine(const std::wstring& line) {
  const std::wstring whole = line + L"\n";
  OutputDebugStringW(whole.c_str());
  const std::wstring file = TraceFile();
  if (!file.empty()) AppendToFile(file, whole);
}

}  // namespace qm::trace
