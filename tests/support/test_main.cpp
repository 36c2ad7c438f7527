// The main of every test program: crashes end the process at once instead of
// opening a dialog, and message boxes and modal loops are answered by hooks.
// A test that runs far too long, a crash, and an end of the program that
// hangs or crashes after its tests each fail the run with a message on stderr
// naming what was running and listing the program's threads (test_guard.h).
#include <windows.h>

#include <psapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "seams/seams.h"
#include "support/linux_calls.h"
#include "support/qmtest.h"
#include "support/test_guard.h"

namespace qmtest {
namespace {
int g_messageBoxAnswer = IDCANCEL;

int AnswerMessageBox(HWND, const wchar_t* text, const wchar_t*, UINT) {
  Ui().messageBoxes++;
  Ui().lastText = text ? text : L"";
  return g_messageBoxAnswer;
}

bool AnswerModalLoop(const wchar_t*, HWND, INT_PTR* result) {
  Ui().modalLoops++;
  *result = IDCANCEL;
  return true;
}

std::string BaseName(const wchar_t* path) {
  const wchar_t* name = path;
  for (const wchar_t* c = path; *c; ++c) {
    if (*c == L'\\' || *c == L'/') name = c + 1;
  }
  return Narrow(name);
}

// This program's file name, for messages. Set first thing in main, and kept
// in a plain array: the watchdog reads it during the runtime's exit, when a
// first use of a static with a destructor would wait for the exit's lock.
char g_programName[MAX_PATH * 3] = "test program";

const char* ProgramName() { return g_programName; }

void SetProgramName() {
  wchar_t path[MAX_PATH * 2] = {};
  GetModuleFileNameW(nullptr, path, DWORD(std::size(path)));
  const std::string name = BaseName(path);
  std::snprintf(g_programName, sizeof(g_programName), "%s", name.c_str());
}

// A bound from the environment (whole seconds, 0 for none), in milliseconds.
DWORD BoundMs(const char* variable, DWORD defaultSeconds) {
  unsigned long seconds = defaultSeconds;
  if (const char* text = std::getenv(variable); text && *text) {
    char* end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 10);
    if (*end == '\0') seconds = value;
  }
  return DWORD(std::min<unsigned long>(seconds, INT_MAX / 1000) * 1000);
}

void NameThisThread(const wchar_t* name) {
  using SetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  auto set = reinterpret_cast<SetThreadDescriptionFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
  if (set) set(GetCurrentThread(), name);
}

// Starts the guard on this process (see test_guard.h); null when it cannot
// be started, which it reports.
HANDLE StartGuard(DWORD waitMs, DWORD status, DWORD expected, const char* mode, const char* crash = "") {
  HANDLE self = nullptr;
  const HANDLE process = GetCurrentProcess();
  if (!DuplicateHandle(process, process, process, &self, 0, TRUE, DUPLICATE_SAME_ACCESS)) return nullptr;
  std::wstring guard = QM_TEST_GUARD;
  for (wchar_t& c : guard) {
    if (c == L'/') c = L'\\';
  }
  wchar_t arguments[192];
  std::swprintf(arguments, std::size(arguments), L" %llx %lu %lu %lu %lu %hs%hs",
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(self)), LinuxProcessId(), waitMs, status,
                expected, mode, crash);
  std::wstring command = L"\"" + guard + L"\"" + arguments;
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info = {};
  // Inherits the handle to this process and the standard handles: its report
  // goes where this program's output goes. Wine now and then fails a start
  // with ERROR_INTERNAL_ERROR (once in about 500 on a loaded machine), so a
  // failed start is tried again before the end goes unwatched.
  bool started = false;
  for (int attempt = 1; attempt <= 3; ++attempt) {
    if (CreateProcessW(guard.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info)) {
      started = true;
      break;
    }
    const DWORD error = GetLastError();
    std::fprintf(stderr, "%s: the test guard %s did not start (error %lu, try %d of 3)\n", ProgramName(),
                 Narrow(guard).c_str(), error, attempt);
    std::fflush(stderr);
    if (attempt < 3) Sleep(500);
  }
  CloseHandle(self);
  if (!started) return nullptr;
  CloseHandle(info.hThread);
  return info.hProcess;
}

// Has the guard list this program's threads, then ends the program with
// `status` (itself: see test_guard.h). `crash`: the crashed thread's id and
// registers for the guard's command line.
[[noreturn]] void EndNow(DWORD status, const char* crash = "") {
  if (HANDLE guard = StartGuard(0, status, status, "now", crash)) {
    WaitForSingleObject(guard, 60000);
    CloseHandle(guard);
  }
  std::fflush(stdout);
  std::fflush(stderr);
  TerminateProcess(GetCurrentProcess(), status);
  for (;;) Sleep(INFINITE);
}

// What the program is doing, for the watchdog's and the crash report's
// messages: the running test, or the step between tests that came last, or
// its end.
class Progress : public testing::EmptyTestEventListener {
 public:
  void OnEnvironmentsSetUpStart(const testing::UnitTest&) override { Mark("the global set-up"); }
  void OnTestSuiteStart(const testing::TestSuite& suite) override {
    Mark(std::string("the set-up of test suite ") + suite.name());
  }
  void OnTestStart(const testing::TestInfo& test) override {
    Mark(std::string("test ") + test.test_suite_name() + "." + test.name());
  }
  void OnTestEnd(const testing::TestInfo& test) override {
    Mark(std::string("what follows test ") + test.test_suite_name() + "." + test.name() + " (its suite's tear-down)");
  }
  void OnEnvironmentsTearDownStart(const testing::UnitTest&) override { Mark("the global tear-down"); }
  void OnShutdown() {
    shutdown_.store(true);
    Mark("the program's shutdown, after its tests ended");
  }

  bool shutdown() const { return shutdown_.load(); }

  // What runs now; `since` gets when it began (GetTickCount64). Never waits:
  // the crash report asks from any thread.
  std::string What(uint64_t* since) {
    if (!TryAcquireSRWLockShared(&lock_)) return "a test (not known: its record was being written)";
    std::string what = what_;
    if (since) *since = since_;
    ReleaseSRWLockShared(&lock_);
    return what;
  }

 private:
  void Mark(std::string what) {
    AcquireSRWLockExclusive(&lock_);
    what_.swap(what);
    since_ = GetTickCount64();
    ReleaseSRWLockExclusive(&lock_);
  }

  SRWLOCK lock_ = SRWLOCK_INIT;
  std::string what_ = "the start of the program";
  uint64_t since_ = GetTickCount64();
  std::atomic<bool> shutdown_{false};
};

// Ends the program when one step (a test, a suite's set-up or tear-down, the
// program's exit) runs past its bound, saying which.
class Watchdog {
 public:
  Watchdog(DWORD testBoundMs, DWORD exitBoundMs) : testBoundMs_(testBoundMs), exitBoundMs_(exitBoundMs) {
    // A thread of the system's, not std::thread: it runs on through the
    // runtime's exit, after the C++ library's own clean-up.
    if (testBoundMs_ || exitBoundMs_) {
      if (HANDLE thread = CreateThread(nullptr, 0, &Watchdog::Main, this, 0, nullptr)) CloseHandle(thread);
    }
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  Progress& progress() { return progress_; }

 private:
  static DWORD WINAPI Main(void* self) {
    NameThisThread(L"test watchdog");
    static_cast<Watchdog*>(self)->Run();
    return 0;
  }

  void Run() {
    for (;;) {
      Sleep(1000);
      uint64_t since = 0;
      const bool shutdown = progress_.shutdown();
      const std::string what = progress_.What(&since);
      const DWORD bound = shutdown ? exitBoundMs_ : testBoundMs_;
      const uint64_t ran = GetTickCount64() - since;
      if (!since || !bound || ran <= bound) continue;
      if (shutdown) {
        std::fprintf(stderr,
                     "%s: shutdown hang: the program has not ended %llu s after its tests ended, past the bound of %lu "
                     "s (%s); ending it\n",
                     ProgramName(), static_cast<unsigned long long>(ran / 1000), bound / 1000, kExitBoundVariable);
      } else {
        std::fprintf(stderr, "%s: test hang: %s has run for %llu s, past the bound of %lu s (%s); ending the program\n",
                     ProgramName(), what.c_str(), static_cast<unsigned long long>(ran / 1000), bound / 1000,
                     kTestBoundVariable);
      }
      std::fflush(stderr);
      EndNow(shutdown ? kShutdownHangStatus : kTestHangStatus);
    }
  }

  Progress progress_;
  const DWORD testBoundMs_;
  const DWORD exitBoundMs_;
};

// Made once and never destroyed: it watches the destructors too.
Watchdog* g_watchdog = nullptr;

// "module+0xoffset" without asking the loader, whose lock the crashing
// thread may hold.
std::string Where(const void* address) {
  MEMORY_BASIC_INFORMATION region = {};
  wchar_t path[MAX_PATH * 2] = {};
  char text[64];
  if (VirtualQuery(address, &region, sizeof(region)) && region.Type == MEM_IMAGE &&
      GetMappedFileNameW(GetCurrentProcess(), region.AllocationBase, path, DWORD(std::size(path)))) {
    const uintptr_t offset = uintptr_t(address) - uintptr_t(region.AllocationBase);
    std::snprintf(text, sizeof(text), "+0x%llx", static_cast<unsigned long long>(offset));
    return BaseName(path) + text;
  }
  std::snprintf(text, sizeof(text), "%p", address);
  return text;
}

LONG WINAPI ReportCrash(EXCEPTION_POINTERS* exception) {
  static std::atomic<bool> reported{false};
  if (reported.exchange(true)) return EXCEPTION_CONTINUE_SEARCH;
  const DWORD code = exception->ExceptionRecord->ExceptionCode;
  const std::string what = g_watchdog ? g_watchdog->progress().What(nullptr) : "the start of the program";
  std::fprintf(stderr, "%s: crash: exception 0x%08lx at %s, in %s\n", ProgramName(), code,
               Where(exception->ExceptionRecord->ExceptionAddress).c_str(), what.c_str());
  std::fflush(stderr);
  char crash[96];
#ifdef _WIN64
  const DWORD64 pc = exception->ContextRecord->Rip, sp = exception->ContextRecord->Rsp;
#else
  const DWORD64 pc = exception->ContextRecord->Eip, sp = exception->ContextRecord->Esp;
#endif
  std::snprintf(crash, sizeof(crash), " %lx %llx %llx", GetCurrentThreadId(), static_cast<unsigned long long>(pc),
                static_cast<unsigned long long>(sp));
  EndNow(code, crash);
}

int RunTests() {
  testing::TestEventListeners& listeners = testing::UnitTest::GetInstance()->listeners();
  listeners.Append(&g_watchdog->progress());
  const int result = RUN_ALL_TESTS();
  listeners.Release(&g_watchdog->progress());
  return result;
}

// Where the guard writes the status this program's Windows side ended with
// (test_guard.h). Taken out of the environment at the start, so that the
// guards of programs the tests start do not write there too.
constexpr const wchar_t* kEndMarkVariable = L"QM_END_MARK";
std::wstring g_endMark;

void TakeEndMark() {
  wchar_t path[MAX_PATH * 2] = {};
  const DWORD length = GetEnvironmentVariableW(kEndMarkVariable, path, DWORD(std::size(path)));
  if (length && length < std::size(path)) g_endMark = path;
  SetEnvironmentVariableW(kEndMarkVariable, nullptr);
}

// From here on the program's end is watched: by the watchdog until
// ExitProcess ends it, then by the guard. Returns main's result.
int WatchShutdown(int result) {
  g_watchdog->progress().OnShutdown();
  // Only this program's guard writes the harness's end mark (see main).
  if (!g_endMark.empty()) SetEnvironmentVariableW(kEndMarkVariable, g_endMark.c_str());
  if (const DWORD boundMs = BoundMs(kExitBoundVariable, kDefaultExitBoundSeconds)) {
    HANDLE guard = StartGuard(GuardWaitMs(boundMs), kShutdownHangStatus, DWORD(result), "shutdown");
    if (!guard) return result ? result : 1;  // an end nobody watches cannot pass
    CloseHandle(guard);
  }
  std::fflush(stdout);
  std::fflush(stderr);
  return result;
}

}  // namespace

UiRequests& Ui() {
  static UiRequests requests;
  return requests;
}

void SetMessageBoxAnswer(int answer) { g_messageBoxAnswer = answer; }

// Wine loads its display driver with the first window of a process. Loaded
// late, after graph threads had come and gone, it has left the loader's module
// list broken (a later GetModuleHandle of a full path faulted inside the
// loader), so every test program makes its first window before any test.
void LoadDisplayDriver() {
  HWND window = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  if (window) DestroyWindow(window);
}

}  // namespace qmtest

int main(int argc, char** argv) {
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  qmtest::SetProgramName();
  qmtest::TakeEndMark();
  SetUnhandledExceptionFilter(qmtest::ReportCrash);
  qm::seams::SetMessageBoxHook(qmtest::AnswerMessageBox);
  qm::seams::SetModalHook(qmtest::AnswerModalLoop);
  qmtest::LoadDisplayDriver();
  testing::InitGoogleTest(&argc, argv);
  qmtest::g_watchdog = new qmtest::Watchdog(qmtest::BoundMs(qmtest::kTestBoundVariable, qmtest::kDefaultTestBoundSeconds),
                                            qmtest::BoundMs(qmtest::kExitBoundVariable, qmtest::kDefaultExitBoundSeconds));
  const int result = qmtest::RunTests();
  // The program ends the ordinary way, through the runtime's exit: what the
  // tests left behind (threads, windows, COM objects, globals) must let it.
  return qmtest::WatchShutdown(result);
}
