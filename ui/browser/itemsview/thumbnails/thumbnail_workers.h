// Kept threads that run thumbnail jobs. A job handed over is taken by an
// idle worker, or by a new one when every worker is busy, so jobs never wait
// on one another: how many run at once is the scheduler's worker limit
// alone, as with a thread per job. What a kept worker saves is the thread's
// start (several milliseconds under Wine) and, through the read buffer it
// lends to the decoders, a fresh mapping of every source file. A worker
// that has had no job for kThumbnailWorkerIdleMs ends; the workers are
// shared by every items view of the process.
#pragma once

#include <windows.h>

constexpr DWORD kThumbnailWorkerIdleMs = 10000;

// Runs entry(param) on a kept worker; false when no worker could be made,
// and then nothing runs.
bool RunOnThumbnailWorker(LPTHREAD_START_ROUTINE entry, void* param);
// While held, at least one worker stays alive (one is started now when none
// is), its idle time notwithstanding: an items view holds one for its life,
// so that opening a folder never waits for a thread to start. Each hold is
// ended by one release; then the last worker leaves when idle as any other.
void HoldThumbnailWorker();
void ReleaseThumbnailWorker();
// The workers alive now and how many of them wait for a call (tests and
// benchmarks).
struct ThumbnailWorkerCounts {
  int alive;
  int waiting;
};
ThumbnailWorkerCounts CountThumbnailWorkers();
