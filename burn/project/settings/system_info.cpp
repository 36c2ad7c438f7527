/*
 * Asks system DLLs at run time whether a visual theme is active and which Windows and
 * common-controls versions are present. The two accessors at the end each build one shared object
 * on first use, so the versions are read once.
 */
#include "settings/system_info.h"

#include <vector>

bool CVisualStyles::IsThemeActive() const {
  if (!library_) return false;
  using IsThemeActiveFn = BOOL(WINAPI*)();
  auto active = reinterpret_cast<IsThemeActiveFn>(reinterpret_cast<void*>(GetProcAddress(library_, "IsThemeActive")));
  return active && active();
}

CSystemVersion::CSystemVersion() {
  // GetVersionEx answers what the manifest allows; the kernel's own entry
  // answers the system's real version.
  using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
  OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof info;
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  auto rtl = ntdll ? reinterpret_cast<RtlGetVersionFn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")))
                   : nullptr;
  // A result of 0 is success; otherwise both Windows numbers stay 0.
  if (rtl && rtl(&info) == 0) {
    windowsMajor = info.dwMajorVersion;
    windowsMinor = info.dwMinorVersion;
  }
  DWORD handle = 0;
  DWORD size = GetFileVersionInfoSizeW(L"comctl32.dll", &handle);
  if (!size) return;
  std::vector<BYTE> block(size);
  if (!GetFileVersionInfoW(L"comctl32.dll", 0, size, block.data())) return;
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  // The major version is the high word: 0x0006000A gives 6, enough for HasCommonControls6. `fixed`
  // points into `block`, so it is read before that goes.
  if (VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) && fixed)
    commonControlsMajor = HIWORD(fixed->dwFileVersionMS);
}

const CVisualStyles& VisualStyles() {
  static CVisualStyles styles;
  return styles;
}

const CSystemVersion& SystemVersion() {
  static CSystemVersion version;
  return version;
}
