/*
 * Carries change reports from a queuing thread to the thread that handles them, through a fixed
 * set of records that move between a free and a pending list. Queue first tries to join a
 * "modified" to a pending record, else takes a free one, fills it and puts it at the front. The
 * consumer holds the lock across TakeSettled, its handling and GiveBack, which wakes a waiting
 * Queue.
 */
#include "app/changes/file_change_queue.h"

#include <cstring>
#include <cwchar>
#include <new>

#include "app/core/critical_section_lock.h"
#include "seams/seams.h"

void LongFormOfPath(const wchar_t* path, wchar_t* out) {
  out[0] = 0;
  if (!path) return;
  if (wcschr(path, L'~')) {
    DWORD n = GetLongPathNameW(path, out, MAX_PATH);
    if (n > 0 && n < MAX_PATH) return;
  }
  // Also replaces what a failed or too long conversion left in the buffer; longer paths are cut to
  // MAX_PATH - 1 characters.
  lstrcpynW(out, path, MAX_PATH);
}

CFileChangeQueue::CFileChangeQueue() {
  InitializeCriticalSection(&m_lock);
  // Auto-reset: a signal set between the unlock and the wait in TakeFreeRecord is kept, so it is
  // not missed.
  m_returned = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  try {
    // Both lists point into this vector, so it must not be resized once they are filled.
    m_records.resize(kRecordCount);
    m_pending.reserve(kRecordCount);
    m_free.reserve(kRecordCount);
    for (FileChangeRecord& record : m_records) m_free.push_back(&record);
  } catch (const std::bad_alloc&) {
    // No records: every change is dropped, as the queue promises.
    m_records.clear();
    m_free.clear();
  }
}

CFileChangeQueue::~CFileChangeQueue() {
  if (m_returned) CloseHandle(m_returned);
  DeleteCriticalSection(&m_lock);
}

FileChangeRecord* CFileChangeQueue::TakeFreeRecord(bool* dropped) {
  for (;;) {
    if (m_closed) {
      *dropped = true;
      return nullptr;
    }
    {
      CriticalSectionLock hold(&m_lock);
      if (!m_free.empty()) {
        FileChangeRecord* record = m_free.back();
        m_free.pop_back();
        return record;
      }
      if (m_pending.empty()) {
        *dropped = true;
        return nullptr;
      }
    }
    // Without an event (none could be made) this is the plain step.
    if (m_returned) {
      // Waits without the lock, which the consumer needs to give records back. Close does not set
      // the event, so the time limit is what gets it noticed.
      qm::seams::WaitMs(m_returned, kWaitStepMs);
    } else {
      qm::seams::SleepMs(kWaitStepMs);
    }
  }
}

bool CFileChangeQueue::MergeModified(int32_t kind, const wchar_t* path) {
  wchar_t longForm[MAX_PATH];
  LongFormOfPath(path, longForm);
  CriticalSectionLock hold(&m_lock);
  // Newest first: the latest report of the path decides. A removal or a new
  // name in between makes the report one of its own.
  for (FileChangeRecord* record : m_pending) {
    if (lstrcmpiW(record->path, longForm) != 0 && lstrcmpiW(record->newPath, longForm) != 0) continue;
    if (record->kind != kind || lstrcmpiW(record->path, longForm) != 0) return false;
    if (record->action == kFileModified) return true;
    if (record->action != kFileAdded) return false;
    // The time stays that of the first report: added at 0 ms and modified at 90, the record is
    // still due after 100.
    record->alsoModified = true;
    return true;
  }
  return false;
}

bool CFileChangeQueue::Queue(int32_t action, int32_t kind, const wchar_t* path, const wchar_t* newPath,
                             INT_PTR extra) {
  if (action == kFileModified && !m_closed && MergeModified(kind, path)) return true;
  bool dropped = false;
  FileChangeRecord* record = TakeFreeRecord(&dropped);
  if (!record) return false;
  // Wipes the previous use, alsoModified included. The record is in neither list now, so no lock
  // is needed.
  std::memset(record, 0, sizeof(*record));
  LongFormOfPath(path, record->path);
  LongFormOfPath(newPath, record->newPath);
  record->time = qm::seams::NowMs();
  record->action = action;
  record->kind = kind;
  record->extra = extra;
  CriticalSectionLock hold(&m_lock);
  m_pending.insert(m_pending.begin(), record);
  return true;
}

std::vector<FileChangeRecord*> CFileChangeQueue::TakeSettled(uint64_t now) {
  std::vector<FileChangeRecord*> batch;
  for (size_t i = m_pending.size(); i-- > 0;) {
    FileChangeRecord* record = m_pending[i];
    // Exactly 100 ms old still waits; 101 is taken.
    if (now - record->time <= kSettleMs) continue;
    batch.push_back(record);
    m_pending.erase(m_pending.begin() + ptrdiff_t(i));
  }
  return batch;
}

void CFileChangeQueue::GiveBack(const std::vector<FileChangeRecord*>& batch) {
  for (FileChangeRecord* record : batch) m_free.push_back(record);
  if (!batch.empty() && m_returned) SetEvent(m_returned);
}
