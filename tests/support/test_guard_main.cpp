// The guard of a test program (see test_guard.h): lists the threads of a
// program that must end, or watches the last part of a program's end.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/test_guard.h"
#include "support/thread_report.h"

namespace {

std::string ProgramName(HANDLE process) {
  wchar_t path[MAX_PATH * 2] = {};
  DWORD size = DWORD(std::size(path));
  if (!QueryFullProcessImageNameW(process, 0, path, &size)) return "test program";
  const wchar_t* name = path;
  for (const wchar_t* c = path; *c; ++c) {
    if (*c == L'\\' || *c == L'/') name = c + 1;
  }
  char utf8[MAX_PATH * 4] = {};
  WideCharToMultiByte(CP_UTF8, 0, name, -1, utf8, int(sizeof(utf8)), nullptr, nullptr);
  return utf8;
}

// NTSTATUS values of severity "error": an exception ended the process.
bool IsException(DWORD status) { return (status & 0xF0000000u) == 0xC0000000u; }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6 && argc != 9) {
    std::fprintf(stderr,
                 "qm_test_guard: usage: qm_test_guard HANDLE WAIT_MS STATUS EXPECTED shutdown|now [THREAD PC SP]\n");
    return 2;
  }
  const HANDLE process = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(std::strtoull(argv[1], nullptr, 16)));
  const DWORD waitMs = std::strtoul(argv[2], nullptr, 10);
  const DWORD status = std::strtoul(argv[3], nullptr, 10);
  const DWORD expected = std::strtoul(argv[4], nullptr, 10);
  const bool shutdown = std::strcmp(argv[5], "shutdown") == 0;
  const std::string program = ProgramName(process);

  if (!shutdown) {
    qmtest::CrashSite crash;
    if (argc == 9) {
      crash.thread = std::strtoul(argv[6], nullptr, 16);
      crash.pc = std::strtoull(argv[7], nullptr, 16);
      crash.sp = std::strtoull(argv[8], nullptr, 16);
    }
    std::fprintf(stderr, "%s: its threads:\n", program.c_str());
    qmtest::ReportThreads(process, stderr, argc == 9 ? &crash : nullptr);
    return 0;
  }
  if (WaitForSingleObject(process, waitMs) == WAIT_OBJECT_0) {
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    // The program's own watchdog has said why it ended with a hang status.
    if (code != expected && code != qmtest::kShutdownHangStatus) {
      std::fprintf(stderr, "%s: shutdown %s: the program ended with status 0x%08lx; its tests' result was %lu\n",
                   program.c_str(), IsException(code) ? "crash" : "fault", code, expected);
    }
    return 0;
  }
  std::fprintf(stderr,
               "%s: shutdown hang: the program has not ended %lu s after its tests ended, and its watchdog did not end "
               "it (gone with its other threads once ExitProcess began: DLL detach hangs?). Its threads:\n",
               program.c_str(), waitMs / 1000);
  std::fflush(stderr);
  qmtest::ReportThreads(process, stderr);
  // Its alarm ends it in a way ctest sees; ended from here, it might pass.
  if (WaitForSingleObject(process, waitMs + 10000) != WAIT_OBJECT_0) {
    std::fprintf(stderr, "%s: no alarm ended it; ending it with status %lu\n", program.c_str(), status);
    TerminateProcess(process, status);
  }
  return 0;
}
