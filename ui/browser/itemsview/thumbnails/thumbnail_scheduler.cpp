// The thumbnail scheduler: one thread per view that walks the items from the
// first visible one to the end and then the ones before it, settles from the
// thumbnail cache what it can, and starts a job for every thumbnail that has
// to be made, never more than the worker limit at a time. It never blocks on
// a job: it polls every 100 ms, and a job that ends cuts the wait short.
//
// The flags it shares with the window's thread (wanted, rescan, all done,
// stop, repaint pending) are atomics; the per-item arrays, the item count,
// the job list and the finished count are read and written under the item
// lock, which is never held across a cache, decode or file operation.
#include <objbase.h>
#include <shlwapi.h>

#include <algorithm>

#include "app/application.h"
#include "app/catalog/thumbnail_cache.h"
#include "app/items/file_kinds.h"
#include "imaging/codec.h"
#include "imaging/image_format.h"
#include "ui/browser/itemsview/items_view.h"
#include "ui/browser/itemsview/thumbnails/thumbnail_job.h"
#include "ui/browser/itemsview/thumbnails/thumbnail_shared.h"
#include "ui/items/items.h"

namespace {

bool OnCdRom(const wchar_t* path) {
  wchar_t root[MAX_PATH];
  lstrcpynW(root, path, MAX_PATH);
  if (!PathStripToRootW(root)) return false;
  return GetDriveTypeW(root) == DRIVE_CDROM;
}

}  // namespace

// The scheduler's pass over the items; a friend of the view.
class CThumbnailScheduler {
 public:
  explicit CThumbnailScheduler(CItemsViewCtrl* view) : view_(view), shared_(view->m_shared.get()) {}

  void Run();
  // Nothing was started and nothing failed for a passing reason in the last pass.
  bool Clean() const { return clean_; }

 private:
  enum class Step { kNext, kEndPass };
  Step ItemStep(int i);
  int ItemCount() {
    CriticalSectionLock hold(shared_->itemLock);
    return view_->m_itemCount;
  }
  int JobCount() {
    CriticalSectionLock hold(shared_->itemLock);
    return int(shared_->jobs.size());
  }
  uint32_t State(int i) {
    CriticalSectionLock hold(shared_->itemLock);
    return size_t(i) < view_->m_states.size() ? view_->m_states[size_t(i)] : 0;
  }
  void Change(int i, uint32_t set, uint32_t clear) {
    CriticalSectionLock hold(shared_->itemLock);
    if (size_t(i) < view_->m_states.size()) view_->m_states[size_t(i)] = (view_->m_states[size_t(i)] | set) & ~clear;
  }
  bool Wanted() const { return !shared_->stop && view_->m_thumbnailsWanted; }
  // The 100 ms poll, ended early when a job leaves the job list.
  void WaitForJobEnd() {
    if (shared_->jobEnded.IsValid()) {
      WaitForSingleObject(shared_->jobEnded, 100);
    } else {
      Sleep(100);
    }
  }

  CItemsViewCtrl* view_;
  ThumbnailShared* shared_;
  bool clean_ = false;
  int first_ = -1, end_ = -1;
};

void CThumbnailScheduler::Run() {
  view_->m_rescan = true;
  view_->CountFinishedThumbnails();
  for (;;) {
    if (!Wanted() || ItemCount() == 0) break;
    if (JobCount() >= view_->GetMaxThumbnailJobs()) {
      WaitForJobEnd();
      continue;
    }
    clean_ = true;
    if (view_->m_rescan) {
      first_ = std::max(0, view_->m_visibleFirst.load());
      end_ = ItemCount();
      view_->m_rescan = false;
      clean_ = false;
    }
    for (int i = first_; i < end_; i++) {
      if (ItemStep(i) == Step::kEndPass) break;
    }
    int count = ItemCount();
    if (clean_ && !view_->m_rescan && first_ == 0 && end_ == count) {
      // A complete scan: previews made the quick way are made again.
      int provisional = 0;
      {
        CriticalSectionLock hold(shared_->itemLock);
        for (uint32_t& state : view_->m_states) {
          if ((state & IIS_PROVISIONAL) && (state & IIS_LOADED)) {
            state &= ~IIS_LOADED;
            provisional++;
          }
        }
        if (provisional) view_->m_finished = std::max(0, view_->m_itemCount - provisional);
      }
      if (!provisional) break;
      clean_ = false;
    } else if (clean_ && !(first_ == 0 && end_ == count)) {
      first_ = 0;
      end_ = count;
      view_->m_rescan = false;
    }
    WaitForJobEnd();
  }
}

CThumbnailScheduler::Step CThumbnailScheduler::ItemStep(int i) {
  if (shared_->stop) return Step::kEndPass;
  if (i >= ItemCount()) {
    view_->m_rescan = true;
    return Step::kEndPass;
  }
  int local = i;
  CItems* list = view_->m_lists.LockItemsAt(local);
  struct Giveback {
    CItems* list;
    ~Giveback() {
      if (list) theApp.ItemsCache().Release(list);
    }
  } giveback{list};
  if (!list || local < 0 || local >= list->GetCount()) {
    view_->m_rescan = true;
    return Step::kEndPass;
  }
  uint32_t state = State(i);
  if (state & (IIS_LOADED | IIS_FAILED)) {
    Change(i, 0, IIS_LOADING | IIS_NOTCACHED);
    return Step::kNext;
  }
  if (state & IIS_LOADING) return Step::kNext;

  wchar_t path[MAX_PATH] = L"";
  wchar_t entry[MAX_PATH] = L"";
  if (list->GetKind() == kZipItems) {
    if (!static_cast<CZipItems*>(list)->ExtractItem(local, path)) {
      Change(i, IIS_RETRY, IIS_LOADING | IIS_PROVISIONAL);
      clean_ = false;
      return Step::kNext;
    }
    list->GetItemPath(entry, MAX_PATH, local);
  } else {
    list->GetItemPath(path, MAX_PATH, local);
  }
  ImageFormat format = GetImageFormatFromPath(path);
  bool known = format != kFormatNone && format != kFormatEmf && format != kFormatWmf;
  if (!(known || (format == kFormatNone && IsVideoFile(path)))) {
    Change(i, IIS_FAILED, 0);
    return Step::kNext;
  }
  bool fitAll = (view_->layout.style & IVS_FITALL) != 0;
  int boxWidth = view_->layout.boxWidth, boxHeight = view_->layout.boxHeight;
  int askWidth = fitAll ? 0 : boxWidth, askHeight = fitAll ? 0 : boxHeight;
  bool needJob = true;
  if (IsRawImageFormat(format) && !(state & IIS_FINAL)) {
    if (theApp.IsThumbnailCachedForSize(path, kStandardThumbnailSize, kStandardThumbnailSize, false))
      Change(i, IIS_FINAL, 0);
  } else {
    int32_t w = askWidth, h = askHeight, fw = 0, fh = 0;
    FILETIME stored = {};
    bool found = theApp.LookupCachedThumbnail(path, &w, &h, &fw, &fh, &stored, false);
    if (!found && (askWidth || askHeight)) {
      // A picture smaller than the box is cached whole as the base entry
      // only; fitting its source size into the box recognises it.
      w = h = 0;
      found = theApp.LookupCachedThumbnail(path, &w, &h, &fw, &fh, &stored, false);
    }
    if (found && (w < boxWidth || h < boxHeight)) {
      FILETIME now = {};
      bool haveTime;
      if (list->GetKind() == kFolderItems) {
        auto* folder = static_cast<CFolderItemsData*>(list);
        ItemsLock hold(folder);
        haveTime = size_t(local) < folder->times.size();
        if (haveTime) now = folder->times[size_t(local)];
      } else {
        haveTime = GetFileWriteTime(path, &now);
      }
      if (!haveTime) {
        clean_ = false;
        return Step::kNext;
      }
      int32_t fittedWidth = boxWidth, fittedHeight = boxHeight;
      FitSizeInBox(fw, fh, &fittedWidth, &fittedHeight);
      if (CompareFileTime(&now, &stored) != 0) {
        theApp.RemoveCachedThumbnails(path, false, true);
        shared_->kept.Drop(path);
        shared_->readAhead.Drop(path);
        if (entry[0]) shared_->kept.Drop(entry);
      } else if (fittedWidth == w && fittedHeight == h) {
        CriticalSectionLock hold(shared_->itemLock);
        if (size_t(i) < view_->m_sizes.size()) view_->m_sizes[size_t(i)] = uint32_t(h) << 16 | (uint32_t(w) & 0xFFFF);
        needJob = false;
      }
    }
  }
  if (!needJob) {
    CriticalSectionLock hold(shared_->itemLock);
    // The view's own drawing may have settled it meanwhile (and counted it).
    if (size_t(i) < view_->m_states.size() && !(view_->m_states[size_t(i)] & IIS_LOADED)) {
      view_->m_states[size_t(i)] = (view_->m_states[size_t(i)] | IIS_LOADED | IIS_REDRAW) & ~(IIS_LOADING | IIS_NOTCACHED);
      view_->m_finished = std::min(view_->m_finished + 1, view_->m_itemCount);
      view_->ArmRepaintLocked();
    }
    return Step::kNext;
  }
  int limit = view_->GetMaxThumbnailJobs();
  if (!(format == kFormatJpeg && !OnCdRom(path)) && JobCount() >= limit) {
    WaitForJobEnd();
    return Step::kEndPass;
  }
  ThumbnailJob* job = new ThumbnailJob;
  job->filePath = path;
  job->entryPath = entry;
  job->shared = view_->m_shared;
  job->boxWidth = boxWidth;
  job->boxHeight = boxHeight;
  job->fitAll = fitAll;
  int jobs;
  {
    CriticalSectionLock hold(shared_->itemLock);
    shared_->jobs.push_back(job);
    if (size_t(i) < view_->m_states.size()) view_->m_states[size_t(i)] |= IIS_LOADING;
    jobs = int(shared_->jobs.size());
  }
  if (!StartThumbnailJob(job)) {
    CriticalSectionLock hold(shared_->itemLock);
    shared_->jobs.erase(std::remove(shared_->jobs.begin(), shared_->jobs.end(), job), shared_->jobs.end());
    if (size_t(i) < view_->m_states.size()) view_->m_states[size_t(i)] &= ~IIS_LOADING;
    delete job;
    return Step::kEndPass;
  }
  clean_ = false;
  return jobs >= limit ? Step::kEndPass : Step::kNext;
}

// ---------------------------------------------------------------------------
// The view's side

bool CItemsViewCtrl::StartThumbnailThread() {
  if (!m_redraw || (layout.mode != IVM_THUMBNAILS && layout.mode != IVM_TILES)) return false;
  if (m_lists.GetCount() == 0) return false;
  int32_t kind = m_lists.GetKind();
  if (kind == kImageItems || kind == kListItems || m_itemCount == 0 || m_allDone) return false;
  m_rescan = true;
  m_thumbnailsWanted = true;
  CriticalSectionLock hold(m_threadLock);
  if (m_thumbnailThread.load()) return true;
  HANDLE thread = CreateThread(nullptr, 0, ThumbnailThread, this, 0, nullptr);
  m_thumbnailThread = thread;
  return thread != nullptr;
}

DWORD WINAPI CItemsViewCtrl::ThumbnailThread(void* param) {
  auto* view = static_cast<CItemsViewCtrl*>(param);
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  for (;;) {
    CThumbnailScheduler scheduler(view);
    scheduler.Run();
    CriticalSectionLock hold(view->m_threadLock);
    // A start request that came while the loop was ending is served here:
    // it set its flags before it looked at the handle under this lock.
    if (!view->m_shared->stop && view->m_thumbnailsWanted && view->m_rescan && view->ItemCountLocked() > 0 &&
        !view->m_allDone)
      continue;
    view->m_allDone = scheduler.Clean();
    CloseHandle(view->m_thumbnailThread.load());
    view->m_thumbnailThread = nullptr;
    break;
  }
  view->CountFinishedThumbnails();
  CoUninitialize();
  return 0;
}

bool CItemsViewCtrl::IsLoadingThumbnails() {
  return layout.mode != IVM_DETAILS && layout.mode != IVM_PATHLIST && !m_allDone && m_itemCount > 0;
}

void CItemsViewCtrl::CountFinishedThumbnails() {
  CriticalSectionLock hold(m_shared->itemLock);
  int n = 0;
  for (uint32_t state : m_states) {
    if (state & (IIS_LOADED | IIS_FAILED)) n++;
  }
  m_finished = n;
}

void CItemsViewCtrl::ArmRepaintLocked() {
  if (!m_repaintPending.exchange(true)) SetTimer(m_hWnd, kTimerThumbnails, 10, nullptr);
}

int CItemsViewCtrl::ItemCountLocked() {
  CriticalSectionLock hold(m_shared->itemLock);
  return m_itemCount;
}

void CItemsViewCtrl::RefreshThumbnail(int index) {
  m_shared->kept.Clear();
  {
    CriticalSectionLock hold(m_shared->itemLock);
    if (index < 0 || index >= m_itemCount) return;
    m_states[size_t(index)] &= ~(IIS_LOADED | IIS_FAILED | IIS_RETRY);
    m_sizes[size_t(index)] = 0;
    m_labels[size_t(index)] = RECT{};
    m_allDone = false;
  }
  int local = index;
  CItems* list = m_lists.LockItemsAt(local);
  if (list && list->GetKind() == kFolderItems && local >= 0) {
    auto* folder = static_cast<CFolderItemsData*>(list);
    wchar_t path[MAX_PATH] = L"";
    folder->GetItemPath(path, MAX_PATH, local);
    if (!(GetFileAttributesW(path) & FILE_ATTRIBUTE_DIRECTORY)) {
      FILETIME time;
      if (GetFileWriteTime(path, &time)) {
        ItemsLock hold(folder);
        if (size_t(local) < folder->times.size()) folder->times[size_t(local)] = time;
      }
    }
  }
  if (list) theApp.ItemsCache().Release(list);
  StartThumbnailThread();
}

bool CItemsViewCtrl::WaitForThumbnails(DWORD timeoutMs) {
  DWORD start = GetTickCount();
  for (;;) {
    bool idle = !m_thumbnailThread.load();
    if (idle) {
      CriticalSectionLock hold(m_shared->itemLock);
      idle = m_shared->jobs.empty();
    }
    if (idle) return true;
    if (GetTickCount() - start > timeoutMs) return false;
    Sleep(20);
  }
}
