// The two Linux calls the test main and its guard make when they run under
// Wine on x86-64 Linux (see test_guard.h for why). Wine has no calls of its
// own for these, and passes a raw system call to Linux unchanged. Elsewhere
// (another system, a 32-bit build) they do nothing.
#pragma once

#include <windows.h>

namespace qmtest {

inline bool UnderWineOnLinux() {
#if defined(__x86_64__)
  return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
#else
  return false;
#endif
}

// This process's Linux process id, or 0.
inline unsigned long LinuxProcessId() {
  if (!UnderWineOnLinux()) return 0;
  long pid = 0;
#if defined(__x86_64__)
  constexpr long kGetPid = 39;
  asm volatile("syscall" : "=a"(pid) : "a"(kGetPid) : "rcx", "r11", "memory");
#endif
  return pid > 0 ? static_cast<unsigned long>(pid) : 0;
}

// Ends Linux process `pid` with SIGKILL; false when it could not.
inline bool KillLinuxProcess(unsigned long pid) {
  if (!pid || !UnderWineOnLinux()) return false;
  long result = -1;
#if defined(__x86_64__)
  constexpr long kKill = 62, kSigKill = 9;
  asm volatile("syscall" : "=a"(result) : "a"(kKill), "D"(long(pid)), "S"(kSigKill) : "rcx", "r11", "memory");
#endif
  return result == 0;
}

}  // namespace qmtest
