// The worker set: a queue of calls, the number of workers waiting for one,
// and the number alive, all under one slim lock with a condition variable
// that the waiting workers sleep on. A call is queued and either wakes a
// waiting worker or, when more calls are queued than workers wait, starts a
// new worker; a worker takes calls until the queue stays empty for the idle
// time, then leaves. The set lives as long as the process (never destroyed:
// workers may still be waiting when static destructors run).
#include "ui/browser/itemsview/thumbnails/thumbnail_workers.h"

#include <deque>
#include <memory>
#include <new>

#include "imaging/read_buffer.h"

namespace {

struct Call {
  LPTHREAD_START_ROUTINE entry;
  void* param;
};

struct WorkerSet {
  SRWLOCK lock = SRWLOCK_INIT;
  CONDITION_VARIABLE wake = CONDITION_VARIABLE_INIT;
  std::deque<Call> calls;
  size_t waiting = 0;
  int alive = 0;
  int held = 0;  // holders of a worker: the last one stays while any
};

WorkerSet& Workers() {
  static WorkerSet* set = new WorkerSet;
  return *set;
}

DWORD WINAPI WorkerThread(void*) {
  WorkerSet& set = Workers();
  // Made again for the first call after a held worker gave it back.
  std::unique_ptr<KeptReadBuffer> buffer;
  AcquireSRWLockExclusive(&set.lock);
  for (;;) {
    while (set.calls.empty()) {
      set.waiting++;
      BOOL woken = SleepConditionVariableSRW(&set.wake, &set.lock, kThumbnailWorkerIdleMs, 0);
      set.waiting--;
      if (woken || !set.calls.empty()) continue;
      if (!(set.held > 0 && set.alive == 1)) {
        set.alive--;
        ReleaseSRWLockExclusive(&set.lock);
        return 0;
      }
      // Held past its idle time: it stays, but not with a buffer the size of
      // the largest file it read.
      buffer.reset();
    }
    Call call = set.calls.front();
    set.calls.pop_front();
    ReleaseSRWLockExclusive(&set.lock);
    if (!buffer) buffer.reset(new (std::nothrow) KeptReadBuffer);
    {
      LendReadBuffer lend(buffer.get());
      call.entry(call.param);
    }
    AcquireSRWLockExclusive(&set.lock);
  }
}

// Under the set's lock.
bool StartWorker(WorkerSet& set) {
  HANDLE thread = CreateThread(nullptr, 0, WorkerThread, nullptr, 0, nullptr);
  if (!thread) return false;
  CloseHandle(thread);
  set.alive++;
  return true;
}

}  // namespace

bool RunOnThumbnailWorker(LPTHREAD_START_ROUTINE entry, void* param) {
  WorkerSet& set = Workers();
  AcquireSRWLockExclusive(&set.lock);
  // Every queued call needs a worker of its own that is free for it.
  if (set.calls.size() + 1 > set.waiting && !StartWorker(set)) {
    ReleaseSRWLockExclusive(&set.lock);
    return false;
  }
  set.calls.push_back(Call{entry, param});
  WakeConditionVariable(&set.wake);
  ReleaseSRWLockExclusive(&set.lock);
  return true;
}

ThumbnailWorkerCounts CountThumbnailWorkers() {
  WorkerSet& set = Workers();
  AcquireSRWLockExclusive(&set.lock);
  ThumbnailWorkerCounts counts{set.alive, int(set.waiting)};
  ReleaseSRWLockExclusive(&set.lock);
  return counts;
}

void HoldThumbnailWorker() {
  WorkerSet& set = Workers();
  AcquireSRWLockExclusive(&set.lock);
  set.held++;
  if (set.alive == 0) StartWorker(set);
  ReleaseSRWLockExclusive(&set.lock);
}

void ReleaseThumbnailWorker() {
  WorkerSet& set = Workers();
  AcquireSRWLockExclusive(&set.lock);
  if (set.held > 0) set.held--;
  ReleaseSRWLockExclusive(&set.lock);
}
