// A test program that misbehaves as asked, for the checks of the test main's
// watchdog and guard (exit_test.cpp). Each test does its one fault when it is
// the one chosen with --gtest_filter; run whole, it would hang.
#include <windows.h>

#include <gtest/gtest.h>

#include <thread>

namespace {

void NameThisThread(const wchar_t* name) {
  using SetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  auto set = reinterpret_cast<SetThreadDescriptionFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
  if (set) set(GetCurrentThread(), name);
}

HANDLE NeverSet() {
  static HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  return event;
}

// A global whose destructor joins a thread that never ends, as a library
// whose worker is told to stop only by its global's destructor, and misses it.
struct ThreadJoinedAtExit {
  std::thread worker;
  ~ThreadJoinedAtExit() {
    if (worker.joinable()) worker.join();
  }
} g_joinedAtExit;

// A global whose destructor releases what is gone already.
volatile uintptr_t g_gone = 0;
struct CrashesAtExit {
  bool armed = false;
  ~CrashesAtExit() {
    if (armed) *reinterpret_cast<volatile int*>(g_gone) = 1;
  }
} g_crashesAtExit;

TEST(ExitProbe, Passes) {}

TEST(ExitProbe, Fails) { ADD_FAILURE() << "failing as asked"; }

TEST(ExitProbe, HangsInItsBody) {
  std::thread sleeper([] {
    NameThisThread(L"probe sleeper");
    WaitForSingleObject(NeverSet(), INFINITE);
  });
  sleeper.join();
}

TEST(ExitProbe, Crashes) { *reinterpret_cast<volatile int*>(g_gone) = 1; }

TEST(ExitProbe, LeavesAThreadTheExitJoins) {
  g_joinedAtExit.worker = std::thread([] {
    NameThisThread(L"probe worker");
    WaitForSingleObject(NeverSet(), INFINITE);
  });
}

TEST(ExitProbe, LeavesAGlobalThatCrashesAtExit) { g_crashesAtExit.armed = true; }

TEST(ExitProbe, LoadsADllWhoseDetachHangs) { ASSERT_NE(LoadLibraryW(L"exit_probe_dll.dll"), nullptr); }

}  // namespace
