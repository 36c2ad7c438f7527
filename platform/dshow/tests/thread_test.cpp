#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "dshow/baseclasses.h"
#include "pool_probe.h"

namespace {

// Echoes each command + 100 until it gets 0; polls between commands the
// way a streaming loop does.
class EchoThread : public CAMThread {
 public:
  DWORD ThreadProc() override {
    for (;;) {
      DWORD command = 0;
      while (!CheckRequest(&command)) Sleep(1);
      // A pending command stays pending until replied to.
      seenTwice = CheckRequest(nullptr) != FALSE;
      seen.push_back(command);
      if (command == 0) {
        Reply(S_OK);
        return 0;
      }
      Reply(command + 100);
    }
  }
  std::vector<DWORD> seen;
  bool seenTwice = false;
};

TEST(CAMThreadTest, CommandsAreAnsweredInOrderAndTheThreadEnds) {
  EchoThread thread;
  EXPECT_EQ(thread.CallWorker(5), DWORD(E_FAIL));  // no worker yet
  ASSERT_TRUE(thread.Create());
  EXPECT_FALSE(thread.Create());
  EXPECT_EQ(thread.CallWorker(1), 101u);
  EXPECT_EQ(thread.CallWorker(7), 107u);
  EXPECT_TRUE(thread.seenTwice);
  EXPECT_EQ(thread.CallWorker(0), DWORD(S_OK));
  thread.Close();
  EXPECT_FALSE(thread.ThreadExists());
  EXPECT_EQ(thread.seen, (std::vector<DWORD>{1, 7, 0}));
}

// A thread handle of our own, to see the thread end after its owner closed.
HANDLE DuplicateThreadHandle(const CAMThread& thread) {
  HANDLE copy = nullptr;
  DuplicateHandle(GetCurrentProcess(), thread.GetThreadHandle(), GetCurrentProcess(), &copy, SYNCHRONIZE, FALSE, 0);
  return copy;
}

class WorkerPoolTest : public testing::Test {
 protected:
  void SetUp() override { CAMThread::EndParkedWorkers(); }
  void TearDown() override { CAMThread::SetParkTime(5000); }
};

TEST_F(WorkerPoolTest, TheNextRunTakesTheFinishedThreadAndItsHandleNamesIt) {
  ProbeThread first;
  ASSERT_TRUE(first.Create());
  const DWORD id = first.CallWorker(ProbeThread::kThreadId);
  EXPECT_EQ(GetThreadId(first.GetThreadHandle()), id);
  // A priority set through the handle reaches the worker, and lasts one run.
  ASSERT_TRUE(SetThreadPriority(first.GetThreadHandle(), THREAD_PRIORITY_HIGHEST));
  EXPECT_EQ(first.CallWorker(ProbeThread::kPriority), DWORD(THREAD_PRIORITY_HIGHEST));
  EXPECT_EQ(first.CallWorker(ProbeThread::kEnd), DWORD(S_OK));
  first.Close();
  EXPECT_FALSE(first.ThreadExists());

  ProbeThread second;
  ASSERT_TRUE(second.Create());
  EXPECT_EQ(second.CallWorker(ProbeThread::kThreadId), id);
  EXPECT_EQ(GetThreadId(second.GetThreadHandle()), id);
  EXPECT_EQ(second.CallWorker(ProbeThread::kPriority), DWORD(THREAD_PRIORITY_NORMAL));
  // The first owner starts again while the second runs: another thread.
  ASSERT_TRUE(first.Create());
  EXPECT_NE(first.CallWorker(ProbeThread::kThreadId), id);
  EXPECT_EQ(first.CallWorker(ProbeThread::kEnd), DWORD(S_OK));
  EXPECT_EQ(second.CallWorker(ProbeThread::kEnd), DWORD(S_OK));
  first.Close();
  second.Close();
}

// Returns from its run at once, without answering anything.
class QuitterThread : public CAMThread {
 public:
  DWORD ThreadProc() override { return 3; }
};

TEST_F(WorkerPoolTest, ACallToARunThatEndedFailsInsteadOfWaiting) {
  for (int pass = 0; pass < 2; pass++) {  // a new thread, then a parked one
    QuitterThread quitter;
    ASSERT_TRUE(quitter.Create());
    EXPECT_EQ(quitter.CallWorker(1), DWORD(E_FAIL)) << pass;
    EXPECT_TRUE(quitter.ThreadExists());  // until closed
    EXPECT_FALSE(quitter.Create());
    quitter.Close();
    EXPECT_EQ(quitter.CallWorker(1), DWORD(E_FAIL));
  }
}

TEST_F(WorkerPoolTest, OwnersStartingTogetherNeverShareAThread) {
  constexpr int kOwners = 8, kRuns = 40;
  std::vector<std::thread> owners;
  std::vector<int> answered(kOwners, 0);
  for (int i = 0; i < kOwners; i++) {
    owners.emplace_back([&answered, i] {
      for (int run = 0; run < kRuns; run++)
        if (RunProbeOnce() != 0) answered[i]++;
    });
  }
  for (auto& owner : owners) owner.join();
  for (int i = 0; i < kOwners; i++) EXPECT_EQ(answered[i], kRuns) << i;
  EXPECT_FALSE(ProbeThread::Busy().shared);
  EXPECT_TRUE(ProbeThread::Busy().ids.empty());
}

TEST_F(WorkerPoolTest, AParkedThreadEndsWhenItsTimeRunsOutOrWhenTold) {
  struct Case {
    DWORD parkMs;
    bool endNow;
  } const cases[] = {{50, false}, {INFINITE, true}};
  for (const Case& c : cases) {
    CAMThread::SetParkTime(c.parkMs);
    ProbeThread probe;
    ASSERT_TRUE(probe.Create());
    HANDLE thread = DuplicateThreadHandle(probe);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(probe.CallWorker(ProbeThread::kEnd), DWORD(S_OK));
    probe.Close();
    if (c.endNow) {
      EXPECT_EQ(WaitForSingleObject(thread, 0), DWORD(WAIT_TIMEOUT));  // parked
      CAMThread::EndParkedWorkers();
      EXPECT_EQ(WaitForSingleObject(thread, 0), DWORD(WAIT_OBJECT_0));
    } else {
      EXPECT_EQ(WaitForSingleObject(thread, 30000), DWORD(WAIT_OBJECT_0)) << c.parkMs;
    }
    CloseHandle(thread);
  }
  // The pool still starts threads after its parked ones are gone.
  EXPECT_NE(RunProbeOnce(), 0u);
}

TEST_F(WorkerPoolTest, ADllStaysLoadedWhileItsWorkerIsParked) {
  const std::wstring path = L"" QM_DSHOW_TEST_BIN L"\\dshow_pool_probe.dll";
  HMODULE dll = LoadLibraryW(path.c_str());
  ASSERT_NE(dll, nullptr);
  auto run = reinterpret_cast<DWORD (*)(DWORD)>(GetProcAddress(dll, "ProbeRunOnce"));
  ASSERT_NE(run, nullptr);
  EXPECT_NE(run(1000), 0u);
  FreeLibrary(dll);
  // Still loaded: the parked worker waits in its code. (Ending it from the
  // DLL's own code would unload the DLL under the caller.)
  EXPECT_EQ(GetModuleHandleW(L"dshow_pool_probe.dll"), dll);
  // Unloaded when the worker's time runs out.
  for (int waited = 0; waited < 30000 && GetModuleHandleW(L"dshow_pool_probe.dll"); waited += 20) Sleep(20);
  EXPECT_EQ(GetModuleHandleW(L"dshow_pool_probe.dll"), nullptr);
}

TEST_F(WorkerPoolTest, AProcessWithParkedWorkersEndsWithMainsResult) {
  std::wstring command = L"\"" QM_DSHOW_TEST_BIN L"\\dshow_pool_exit.exe\" \"" QM_DSHOW_TEST_BIN
                         L"\\dshow_pool_probe.dll\"";
  STARTUPINFOW startup = {sizeof(startup)};
  PROCESS_INFORMATION process = {};
  ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                             &process));
  // Without an end, the parked workers would hold it forever.
  EXPECT_EQ(WaitForSingleObject(process.hProcess, 60000), DWORD(WAIT_OBJECT_0));
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  EXPECT_EQ(code, 7u);
  if (code == STILL_ACTIVE) TerminateProcess(process.hProcess, 1);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
}

TEST(CCritSecTest, OwnershipIsTrackedThroughNesting) {
  CCritSec lock;
  EXPECT_FALSE(CritCheckIn(&lock));
  {
    CAutoLock outer(&lock);
    {
      CAutoLock inner(&lock);
      EXPECT_TRUE(CritCheckIn(&lock));
    }
    EXPECT_TRUE(CritCheckIn(&lock));
  }
  EXPECT_FALSE(CritCheckIn(&lock));
}

}  // namespace
