// A worker that reports on the thread it runs on, shared by the pool tests,
// their probe DLL and their exiting helper program.
#pragma once

#include <windows.h>

#include <mutex>
#include <set>

#include "dshow/sync.h"

class ProbeThread : public CAMThread {
 public:
  enum Command : DWORD { kThreadId = 1, kPriority, kEnd };

  DWORD ThreadProc() override {
    const DWORD self = GetCurrentThreadId();
    {
      std::lock_guard<std::mutex> lock(Busy().mutex);
      if (!Busy().ids.insert(self).second) Busy().shared = true;
    }
    for (;;) {
      const DWORD command = GetRequest();
      if (command == kThreadId) {
        Reply(self);
      } else if (command == kPriority) {
        Reply(DWORD(GetThreadPriority(GetCurrentThread())));
      } else {
        {
          std::lock_guard<std::mutex> lock(Busy().mutex);
          Busy().ids.erase(self);
        }
        Reply(S_OK);
        return 42;
      }
    }
  }

  // Threads making a run now; `shared` records two runs on one thread at once.
  struct BusyThreads {
    std::mutex mutex;
    std::set<DWORD> ids;
    bool shared = false;
  };
  static BusyThreads& Busy() {
    static BusyThreads busy;
    return busy;
  }
};

// One whole run: start, ask for the thread's id, end, close. 0 on failure.
inline DWORD RunProbeOnce() {
  ProbeThread probe;
  if (!probe.Create()) return 0;
  const DWORD id = probe.CallWorker(ProbeThread::kThreadId);
  const bool ended = probe.CallWorker(ProbeThread::kEnd) == DWORD(S_OK);
  probe.Close();
  return ended ? id : 0;
}
