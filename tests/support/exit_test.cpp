// Checks of the test main's watchdog and guard, on a probe program that
// misbehaves as asked: each fault must fail the probe's run and say on stderr
// what was running.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <string>
#include <vector>

#include "support/qmtest.h"
#include "support/test_guard.h"

namespace {

struct ProbeRun {
  int status = -1;     // as Linux gives it to the program's parent (ctest)
  std::string errors;  // its stderr (and its guard's)
};


std::string UnixPath(const std::wstring& path) {
  using UnixFileNameFn = char*(CDECL*)(const wchar_t*);
  auto unixName = reinterpret_cast<UnixFileNameFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  char* name = unixName ? unixName(path.c_str()) : nullptr;
  std::string out = name ? name : "";
  if (name) HeapFree(GetProcessHeap(), 0, name);
  return out;
}

// Runs the probe's one test `test` with short bounds (its end's is longer:
// a crash at exit, reported with the program's threads, took more than 2 s
// under a whole suite, and the watchdog then took it for a hang), started the way ctest
// starts a test program: by a Linux shell, through the harness's Wine run,
// so that its status is the one ctest sees. `slowLinuxExit`: the probe's
// Linux side stalls in its exit, after its Windows side has ended. (A Linux
// program started by Wine gets no Windows pipes and no process to wait for:
// it answers in files.)
ProbeRun RunProbe(const std::string& test, bool slowLinuxExit, const std::vector<std::string>& expected) {
  ProbeRun run;
  qmtest::TempDir dir;
  const std::string out = UnixPath(dir.path()), bin = UnixPath(QM_SUPPORT_TEST_BIN),
                    harness = UnixPath(QM_HARNESS_DIR);
  if (out.empty() || bin.empty() || harness.empty()) return run;
  const std::string probe = slowLinuxExit ? "env LD_PRELOAD='" + bin + "/slow_linux_exit.so' /usr/lib/wine/wine64 exit_probe.exe"
                                          : "exit_probe.exe";
  const std::string script = "cd '" + bin + "' && . '" + harness +
                             "/wine-env.sh' && export QM_TEST_TIMEOUT=2 QM_EXIT_TIMEOUT=6 && { qm_run_watched '" + out +
                             "' " + probe + " --gtest_brief=1 --gtest_filter=ExitProbe." + test + " >/dev/null 2>'" +
                             out + "/errors'; echo $? >'" + out + "/status.part'; } && mv '" + out +
                             "/status.part' '" + out + "/status'";
  std::wstring command = L"Z:\\bin\\bash -c \"" + qmtest::Widen(script) + L"\"";
  HANDLE change = FindFirstChangeNotificationW(dir.path().c_str(), FALSE, FILE_NOTIFY_CHANGE_FILE_NAME);
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  if (change == INVALID_HANDLE_VALUE ||
      !CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    return run;
  }
  const std::wstring statusFile = dir.File(L"status");
  const ULONGLONG deadline = GetTickCount64() + 90000;
  while (!qmtest::FileExists(statusFile) && GetTickCount64() < deadline) {
    WaitForSingleObject(change, DWORD(deadline - GetTickCount64()));
    FindNextChangeNotification(change);
  }
  FindCloseChangeNotification(change);
  const std::vector<unsigned char> status = qmtest::ReadFileBytes(statusFile);
  if (!status.empty()) run.status = std::atoi(std::string(status.begin(), status.end()).c_str());
  // The guard, a process of its own, may write its last words just after
  // the program has ended: read until every expected line is there, or a
  // bound passes.
  const ULONGLONG until = GetTickCount64() + 10000;
  for (;;) {
    const std::vector<unsigned char> errors = qmtest::ReadFileBytes(dir.File(L"errors"));
    run.errors.assign(errors.begin(), errors.end());
    bool all = true;
    for (const std::string& line : expected) all = all && run.errors.find(line) != std::string::npos;
    if (all || GetTickCount64() >= until) break;
    Sleep(50);
  }
  return run;
}

// Linux statuses: a Windows status's low byte, or 128 and the signal.
constexpr int kCrashStatus = EXCEPTION_ACCESS_VIOLATION & 0xFF;
constexpr int kKilledStatus = 128 + 9;  // SIGKILL

struct ProbeCase {
  const char* test;
  int status;
  std::vector<std::string> said;  // each must be on stderr
  bool slowLinuxExit = false;
};

// What a reader of a failed run's log needs: which program, which test or
// that it was the end, and which thread is where.
const ProbeCase kCases[] = {
    {"Passes", 0, {}},
    {"Fails", 1, {}},
    {"HangsInItsBody",
     qmtest::kTestHangStatus,
     {"exit_probe.exe: test hang: test ExitProbe.HangsInItsBody has run for", "\"probe sleeper\"",
      "\"test watchdog\"", "exit_probe.exe!"}},
    {"Crashes", kCrashStatus,
     {"exit_probe.exe: crash: exception 0xc0000005 at exit_probe.exe+0x", "in test ExitProbe.Crashes"}},
    {"LeavesAThreadTheExitJoins",
     qmtest::kShutdownHangStatus,
     {"exit_probe.exe: shutdown hang:", "\"probe worker\"", "exit_probe.exe!std::thread::join()"}},
    {"LeavesAGlobalThatCrashesAtExit",
     kCrashStatus,
     {"exit_probe.exe: crash: exception 0xc0000005", "in the program's shutdown",
      "exit_probe.exe: shutdown crash: the program ended with status 0xc0000005"}},
    {"LoadsADllWhoseDetachHangs", kKilledStatus, {"exit_probe.exe: shutdown hang:", "exit_probe_dll.dll!DllMain", "exit_probe.exe: ended with SIGKILL"}},
    // Killed by Wine's server once its Windows side had ended: that side's
    // status stands, and the log says so.
    {"Passes", 0, {"exit_probe.exe: its Windows side ended with status 0, then Wine's server killed its Linux side"}, true},
    {"Fails", 1, {"exit_probe.exe: its Windows side ended with status 1, then Wine's server killed its Linux side"}, true},
};

TEST(TestMain, HangsAndCrashesFailTheRunSayingWhatRan) {
  // Side by side: most of each run is waiting for a bound to pass.
  std::vector<std::future<ProbeRun>> runs;
  for (const ProbeCase& c : kCases) {
    runs.push_back(std::async(std::launch::async, RunProbe, std::string(c.test), c.slowLinuxExit, c.said));
  }
  for (size_t i = 0; i < std::size(kCases); ++i) {
    const ProbeCase& c = kCases[i];
    SCOPED_TRACE(std::string(c.test) + (c.slowLinuxExit ? " (its Linux exit stalls)" : ""));
    const ProbeRun run = runs[i].get();
    EXPECT_EQ(run.status, c.status) << run.errors;
    for (const std::string& said : c.said) EXPECT_NE(run.errors.find(said), std::string::npos) << said << "\n" << run.errors;
    // A clean end is quiet.
    if ((c.status == 0 || c.status == 1) && !c.slowLinuxExit) {
      EXPECT_EQ(run.errors.find("exit_probe.exe:"), std::string::npos) << run.errors;
    }
  }
}

}  // namespace
