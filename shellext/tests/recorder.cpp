// Stands in for the program in the shell extension's tests: appends its
// command line, as received, as one line to the file QM_RECORD_FILE names.
#include <windows.h>

int main() {
  wchar_t path[MAX_PATH] = {};
  if (!GetEnvironmentVariableW(L"QM_RECORD_FILE", path, MAX_PATH)) return 2;
  HANDLE file = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 3;
  const wchar_t* line = GetCommandLineW();
  DWORD written = 0;
  WriteFile(file, line, DWORD(lstrlenW(line) * sizeof(wchar_t)), &written, nullptr);
  WriteFile(file, L"\n", sizeof(wchar_t), &written, nullptr);
  CloseHandle(file);
  return 0;
}
