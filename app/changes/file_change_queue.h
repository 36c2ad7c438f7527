// The queue of file changes between the file monitor's worker thread and the
// user-interface thread.
//
// A fixed pool of 30 change records, made once, cycles: free pool -> pending
// queue (queued by the monitor thread, newest first) -> batch (taken by the
// user-interface thread once a record is older than 100 ms, so that a burst
// of reports for one file settles) -> free pool. When all 30 are pending the
// queuing thread waits in steps of at most 100 ms until some come back (the
// records given back end the step at once: a fixed 100 ms sleep left the
// queue idle for half of each cycle, which paced big copies into a shown
// folder and every search); the bound keeps a flood of changes from growing
// memory. Both lists are guarded by the
// change-queue lock, which the user-interface thread holds while it handles
// a batch.
//
// Several reports for one file are handled together: a "modified" for a path
// that already has a pending "added" or "modified" takes no record of its
// own (the pending added one is marked to be handled as modified too). A
// file written by another program is reported as added and then modified,
// often more than once: without this, every new file took two or three
// records and a big copy into a shown folder came in at a third of the pace.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <vector>

enum FileChangeAction : int32_t {
  kFileAdded = 2,
  kFileRemoved = 3,
  kFileRenamed = 4,
  kFileModified = 7,
};

struct FileChangeRecord {
  wchar_t path[MAX_PATH];     // the long form of the reported path
  wchar_t newPath[MAX_PATH];  // renames only
  uint64_t time;              // milliseconds (clock seam) when queued
  int32_t action;             // FileChangeAction
  int32_t kind;               // location kind (ItemsKind)
  INT_PTR extra;              // a location key, or for renames a flag
  bool alsoModified;          // an added file reported as modified since
};

class CFileChangeQueue {
 public:
  static constexpr int kRecordCount = 30;
  static constexpr uint32_t kSettleMs = 100;
  static constexpr uint32_t kWaitStepMs = 100;

  CFileChangeQueue();
  ~CFileChangeQueue();
  CFileChangeQueue(const CFileChangeQueue&) = delete;
  CFileChangeQueue& operator=(const CFileChangeQueue&) = delete;

  // Monitor thread. False when the change was dropped (no record exists at
  // all). May wait while every record is pending; a "modified" that joins a
  // pending record never waits.
  bool Queue(int32_t action, int32_t kind, const wchar_t* path, const wchar_t* newPath, INT_PTR extra);
  // From now on changes are dropped, and a Queue waiting for a free record
  // gives up: nobody will hand records back once the program shuts down.
  void Close() { m_closed = true; }

  CRITICAL_SECTION* Lock() { return &m_lock; }
  // The rest is called with the lock held.
  size_t PendingCount() const { return m_pending.size(); }
  size_t FreeCount() const { return m_free.size(); }
  // Moves every record older than the settle time, oldest first, out of the
  // pending queue.
  std::vector<FileChangeRecord*> TakeSettled(uint64_t now);
  void GiveBack(const std::vector<FileChangeRecord*>& batch);

 private:
  FileChangeRecord* TakeFreeRecord(bool* dropped);
  // True when a "modified" report joined a pending record of the same path.
  bool MergeModified(int32_t kind, const wchar_t* path);

  CRITICAL_SECTION m_lock;
  HANDLE m_returned = nullptr;  // set when records come back to the free pool
  std::atomic<bool> m_closed{false};
  std::vector<FileChangeRecord> m_records;
  std::vector<FileChangeRecord*> m_pending;  // newest first
  std::vector<FileChangeRecord*> m_free;
};

// The long form of a reported path when it holds "~" (a short 8.3 name); the
// path itself when it has none or no long form exists (a vanished file).
void LongFormOfPath(const wchar_t* path, wchar_t* out);
