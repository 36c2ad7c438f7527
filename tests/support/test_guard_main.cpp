// The guard of a test program (see test_guard.h): lists the threads of a
// program that must end, or watches the last part of a program's end.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/linux_calls.h"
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

struct Report {
  HANDLE process;
  const qmtest::CrashSite* crash;
};

DWORD WINAPI WriteReport(void* param) {
  const auto* report = static_cast<const Report*>(param);
  qmtest::ReportThreads(report->process, stderr, report->crash);
  return 0;
}

// Lists the program's threads on a thread of its own, so that a thread of the
// program that never answers cannot keep the guard from going on.
void ReportThreadsBounded(HANDLE process, const qmtest::CrashSite* crash) {
  Report report = {process, crash};
  HANDLE thread = CreateThread(nullptr, 0, WriteReport, &report, 0, nullptr);
  if (!thread) return;
  if (WaitForSingleObject(thread, qmtest::kReportBoundMs) != WAIT_OBJECT_0) {
    std::fprintf(stderr, "  (the thread list was cut short: a thread did not answer)\n");
    std::fflush(stderr);
    // The list's thread holds `report`: ending the guard ends it too.
    ExitProcess(0);
  }
  CloseHandle(thread);
}

// The status the program's Windows side ended with, for the harness
// (QM_END_MARK names the file): once every thread of a process has ended,
// Wine's server gives its Linux process about half a second to finish its
// own exit and then sends SIGKILL, which a stalled machine can meet. The
// harness tells that apart from a kill of ours by this file.
void WriteEndMark(DWORD code) {
  const char* path = std::getenv("QM_END_MARK");
  if (!path || !*path) return;
  if (FILE* mark = std::fopen(path, "wb")) {
    std::fprintf(mark, "%lu\n", code);
    std::fclose(mark);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7 && argc != 10) {
    std::fprintf(stderr,
                 "qm_test_guard: usage: qm_test_guard HANDLE LINUX_PID WAIT_MS STATUS EXPECTED shutdown|now "
                 "[THREAD PC SP]\n");
    return 2;
  }
  const HANDLE process = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(std::strtoull(argv[1], nullptr, 16)));
  const unsigned long linuxPid = std::strtoul(argv[2], nullptr, 10);
  const DWORD waitMs = std::strtoul(argv[3], nullptr, 10);
  const DWORD status = std::strtoul(argv[4], nullptr, 10);
  const DWORD expected = std::strtoul(argv[5], nullptr, 10);
  const bool shutdown = std::strcmp(argv[6], "shutdown") == 0;
  const std::string program = ProgramName(process);

  if (!shutdown) {
    qmtest::CrashSite crash;
    if (argc == 10) {
      crash.thread = std::strtoul(argv[7], nullptr, 16);
      crash.pc = std::strtoull(argv[8], nullptr, 16);
      crash.sp = std::strtoull(argv[9], nullptr, 16);
    }
    std::fprintf(stderr, "%s: its threads:\n", program.c_str());
    ReportThreadsBounded(process, argc == 10 ? &crash : nullptr);
    return 0;
  }
  if (WaitForSingleObject(process, waitMs) == WAIT_OBJECT_0) {
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    WriteEndMark(code);
    // The program's own watchdog has said why it ended with a hang status.
    if (code != expected && code != qmtest::kShutdownHangStatus) {
      std::fprintf(stderr, "%s: shutdown %s: the program ended with status 0x%08lx; its tests' result was %lu\n",
                   program.c_str(), IsException(code) ? "crash" : "fault", code, expected);
    }
    return 0;
  }
  std::fprintf(stderr,
               "%s: shutdown hang: the program has not ended %lu s after its tests ended, and its watchdog did not "
               "end it (gone with its other threads once ExitProcess began: DLL detach or Wine's exit hangs?). "
               "Its threads:\n",
               program.c_str(), waitMs / 1000);
  std::fflush(stderr);
  ReportThreadsBounded(process, nullptr);
  // Ended from here through Wine, it would reach ctest with status 0.
  if (qmtest::KillLinuxProcess(linuxPid)) {
    std::fprintf(stderr, "%s: ended with SIGKILL (Linux process %lu)\n", program.c_str(), linuxPid);
    if (WaitForSingleObject(process, 10000) == WAIT_OBJECT_0) return 0;
  }
  std::fprintf(stderr, "%s: ending it with status %lu\n", program.c_str(), status);
  TerminateProcess(process, status);
  return 0;
}
