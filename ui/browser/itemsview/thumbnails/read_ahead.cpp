#include "ui/browser/itemsview/thumbnails/read_ahead.h"

#include <atomic>
#include <new>
#include <vector>

#include "app/application.h"
#include "app/catalog/thumbnail_cache.h"
#include "imaging/image.h"
#include "imaging/image_format.h"
#include "ui/browser/itemsview/thumbnails/exclusive_lock.h"
#include "ui/browser/itemsview/thumbnails/thumbnail_workers.h"

namespace {

std::atomic<CThumbnailReadAhead::Probe> g_probe{nullptr};

bool SamePath(const std::wstring& a, const std::wstring& b) {
  return a.size() == b.size() &&
         CompareStringOrdinal(a.c_str(), int(a.size()), b.c_str(), int(b.size()), TRUE) == CSTR_EQUAL;
}

// Whether this thread is inside the catalog lock (a reader waiting for the
// worker would then wait for itself).
bool HoldsCatalogLock() {
  CRITICAL_SECTION* lock = theApp.CatalogLock();
  return lock && lock->OwningThread == ULongToHandle(GetCurrentThreadId());
}

}  // namespace

struct CThumbnailReadAhead::Batch {
  enum class State { kQueued, kReading, kReady, kTaken };
  struct Entry {
    std::wstring path;
    State state = State::kQueued;
    bool stale = false;  // dropped while being read or once read
    CImage* image = nullptr;
  };

  SRWLOCK lock = SRWLOCK_INIT;
  CONDITION_VARIABLE changed = CONDITION_VARIABLE_INIT;
  // Set once on the view's thread before the worker starts.
  std::wstring folder;
  int boxWidth = 0, boxHeight = 0;
  size_t count = 0;
  bool fromEnd = false;
  // Under the lock; entries are filled once, before listed is set.
  bool listed = false;
  bool ended = false;
  // Set by the first Take: the paint has begun and reads the entries it
  // comes to that are not begun; the worker then reads from the far end, so
  // the two meet once instead of taking turns.
  bool taking = false;
  std::vector<Entry> entries;

  Entry* Find(const std::wstring& path) {
    for (Entry& entry : entries) {
      if (SamePath(entry.path, path)) return &entry;
    }
    return nullptr;
  }
};

void CThumbnailReadAhead::SetProbe(Probe probe) { g_probe = probe; }

CThumbnailReadAhead::~CThumbnailReadAhead() { End(); }

std::shared_ptr<CThumbnailReadAhead::Batch> CThumbnailReadAhead::Current() {
  ExclusiveLock hold(&lock_);
  return batch_;
}

bool CThumbnailReadAhead::Start(const std::wstring& folder, int boxWidth, int boxHeight, size_t count,
                                bool fromEnd) {
  End();
  if (folder.empty() || count == 0 || boxWidth <= 0 || boxHeight <= 0) return false;
  std::shared_ptr<Batch> batch;
  auto* handed = new (std::nothrow) std::shared_ptr<Batch>();
  try {
    batch = std::make_shared<Batch>();
  } catch (const std::bad_alloc&) {
    delete handed;
    return false;
  }
  if (!handed) return false;
  batch->folder = folder;
  if (batch->folder.size() > 3 && batch->folder.back() == L'\\') batch->folder.pop_back();
  batch->boxWidth = boxWidth;
  batch->boxHeight = boxHeight;
  batch->count = count;
  batch->fromEnd = fromEnd;
  *handed = batch;
  if (!RunOnThumbnailWorker(Run, handed)) {
    delete handed;
    return false;
  }
  ExclusiveLock hold(&lock_);
  batch_ = std::move(batch);
  return true;
}

DWORD WINAPI CThumbnailReadAhead::Run(void* param) {
  std::shared_ptr<Batch> batch = std::move(*static_cast<std::shared_ptr<Batch>*>(param));
  delete static_cast<std::shared_ptr<Batch>*>(param);
  std::vector<std::wstring> names;
  ListStoredThumbnails(batch->folder.c_str(), batch->boxWidth, batch->boxHeight, batch->count, batch->fromEnd,
                       &names);
  std::wstring prefix = batch->folder;
  if (prefix.empty() || prefix.back() != L'\\') prefix += L'\\';
  {
    ExclusiveLock hold(&batch->lock);
    if (batch->ended) return 0;
    try {
      batch->entries.reserve(names.size());
      for (const std::wstring& name : names) {
        // Metafiles are drawn anew each time, never read from the catalog.
        ImageFormat format = GetImageFormatFromPath(name.c_str());
        if (format == kFormatEmf || format == kFormatWmf) continue;
        batch->entries.push_back(Batch::Entry{prefix + name});
      }
    } catch (const std::bad_alloc&) {
      batch->entries.clear();
    }
    batch->listed = true;
  }
  WakeAllConditionVariable(&batch->changed);
  for (;;) {
    std::wstring path;
    size_t i = 0;
    {
      ExclusiveLock hold(&batch->lock);
      if (batch->ended) break;
      std::vector<Batch::Entry>& entries = batch->entries;
      size_t n = entries.size();
      while (i < n && entries[batch->taking ? n - 1 - i : i].state != Batch::State::kQueued) i++;
      if (i == n) break;
      if (batch->taking) i = n - 1 - i;
      entries[i].state = Batch::State::kReading;
      path = entries[i].path;
    }
    Probe probe = g_probe;
    if (probe) probe(true, path.c_str());
    CImage* image = theApp.GetCachedThumbnail(path.c_str(), batch->boxWidth, batch->boxHeight, 0xFFFFFF, false);
    if (probe) probe(false, path.c_str());
    {
      ExclusiveLock hold(&batch->lock);
      Batch::Entry& entry = batch->entries[i];
      if (entry.state == Batch::State::kReading) {
        // A stale read is ready with nothing: a waiting Take returns empty.
        if (!batch->ended && !entry.stale) {
          entry.image = image;
          image = nullptr;
        }
        entry.state = Batch::State::kReady;
      }
    }
    WakeAllConditionVariable(&batch->changed);
    // Never handed over: no other thread has seen it.
    if (image) image->Release();
  }
  return 0;
}

CImage* CThumbnailReadAhead::Take(const std::wstring& path, int boxWidth, int boxHeight) {
  std::shared_ptr<Batch> batch = Current();
  if (!batch || batch->boxWidth != boxWidth || batch->boxHeight != boxHeight) return nullptr;
  CImage* image = nullptr;
  CImage* stale = nullptr;
  {
    ExclusiveLock hold(&batch->lock);
    batch->taking = true;
    Batch::Entry* entry = batch->listed ? batch->Find(path) : nullptr;
    if (!entry) return nullptr;
    while (entry->state == Batch::State::kReading && !HoldsCatalogLock())
      SleepConditionVariableSRW(&batch->changed, &batch->lock, INFINITE, 0);
    if (entry->state == Batch::State::kReady) {
      (entry->stale ? stale : image) = entry->image;
      entry->image = nullptr;
    }
    // Queued or still being read: the caller reads it; the worker skips it
    // or throws its result away.
    entry->state = Batch::State::kTaken;
  }
  if (stale) stale->Release();
  return image;
}

void CThumbnailReadAhead::Drop(const std::wstring& path) {
  std::shared_ptr<Batch> batch = Current();
  if (!batch) return;
  ExclusiveLock hold(&batch->lock);
  // An entry not begun yet will read what the catalog holds by then.
  if (Batch::Entry* entry = batch->Find(path)) {
    if (entry->state == Batch::State::kReading || entry->state == Batch::State::kReady) entry->stale = true;
  }
}

void CThumbnailReadAhead::End() {
  std::shared_ptr<Batch> batch;
  {
    ExclusiveLock hold(&lock_);
    batch.swap(batch_);
  }
  if (!batch) return;
  std::vector<CImage*> untaken;
  {
    ExclusiveLock hold(&batch->lock);
    batch->ended = true;
    for (Batch::Entry& entry : batch->entries) {
      if (entry.image) untaken.push_back(entry.image);
      entry.image = nullptr;
    }
  }
  WakeAllConditionVariable(&batch->changed);
  for (CImage* image : untaken) image->Release();
}
