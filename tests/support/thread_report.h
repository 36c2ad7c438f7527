// Lists the threads of another process for a person reading a test log.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstdio>

namespace qmtest {

// Writes one block per thread of `process`: its id and name, where it started,
// where it is now and the return addresses found on its stack, each as
// module!function+offset (from the module's symbol table) or module+offset.
// The process is only read from outside: nothing runs in it, so this works on
// a process that is deadlocked or half way through its exit. Its threads are
// suspended while they are read and resumed afterwards.
// A thread that crashed is shown where it crashed instead of where it is
// (in the crash report's own calls).
struct CrashSite {
  DWORD thread = 0;
  uintptr_t pc = 0;
  uintptr_t sp = 0;
};
void ReportThreads(HANDLE process, std::FILE* out, const CrashSite* crash = nullptr);

}  // namespace qmtest
