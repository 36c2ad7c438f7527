#include "host/host_drives.h"

#include <windows.h>

namespace qm::host {
namespace {

// Wine's own exports, looked up at run time: Windows has neither.
using UnixFileNameFn = char*(CDECL*)(const wchar_t*);

UnixFileNameFn UnixFileNameFunction() {
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  return kernel ? reinterpret_cast<UnixFileNameFn>(GetProcAddress(kernel, "wine_get_unix_file_name")) : nullptr;
}

}  // namespace

bool RunningUnderWine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

std::string HostPathOf(const wchar_t* path) {
  UnixFileNameFn toUnix = UnixFileNameFunction();
  if (!toUnix || !path) return {};
  char* name = toUnix(path);
  if (!name) return {};
  std::string result = name;
  // Wine allocates the name on the process heap.
  HeapFree(GetProcessHeap(), 0, name);
  return result;
}

bool IsHostRootDrive(const wchar_t* root) {
  std::string host = HostPathOf(root);
  return host == "/";
}

}  // namespace qm::host
