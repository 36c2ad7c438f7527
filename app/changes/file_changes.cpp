// File-change processing: the application's file monitor queues what it
// hears on its worker thread; the hidden window's 100 ms timer hands the
// settled changes to ProcessFileChanges on the user-interface thread, which
// keeps the image cache, the thumbnail cache and the open item lists in step
// and tells the windows with WM_ITEMSCHANGED. The item-list side lives in
// file_change_lists.cpp.
//
// Lock order inside a batch: the change-queue lock is held while the handlers
// run; they take the item-list cache lock, a list's own lock, the image cache
// lock and the catalog lock one at a time.
#include <shlwapi.h>

#include "app/application.h"
#include "app/catalog/thumbnail_cache.h"
#include "app/items/file_kinds.h"
#include "app/items/item_list.h"
#include "app/items/item_list_cache.h"
#include "app/items/shell_paths.h"
#include "imaging/image_format.h"
#include "seams/seams.h"

namespace {

// Batches larger than this run with the browser's redrawing suspended.
constexpr size_t kQuietBatchSize = 3;

bool IsPictureOrVideo(const wchar_t* path) { return GetImageFormatFromPath(path) != 0 || IsVideoFile(path); }

bool AnyOpenListHolds(CItemsCache& cache, const wchar_t* path) {
  bool held = false;
  for (int i = 0, count = cache.GetCount(); i < count && !held; i++) {
    CItems* list = cache.GetAt(i);
    if (!list) continue;
    {
      ItemsLock hold(list);
      held = list->FindItem(path) >= 0;
    }
    cache.Release(list);
  }
  return held;
}

}  // namespace

// ---------------------------------------------------------------------------
// The monitor's callbacks (monitor thread): they only queue.

void CApplication::OnMonitorAdded(const wchar_t* path, void* app) {
  if (ShouldIgnoreChangedPath(path)) return;
  static_cast<CApplication*>(app)->QueueFileChange(kFileAdded, kFolderPathLookup, path, nullptr, 0);
}

void CApplication::OnMonitorRemoved(const wchar_t* path, void* app) {
  if (ShouldIgnoreChangedPath(path)) return;
  static_cast<CApplication*>(app)->QueueFileChange(kFileRemoved, kFolderPathLookup, path, nullptr, 0);
}

void CApplication::OnMonitorModified(const wchar_t* path, void* app) {
  if (ShouldIgnoreChangedPath(path)) return;
  if (PathIsDirectoryW(path)) return;  // a folder's own times say nothing about its items
  static_cast<CApplication*>(app)->QueueFileChange(kFileModified, kFolderPathLookup, path, nullptr, 0);
}

void CApplication::OnMonitorRenamed(const wchar_t* oldPath, const wchar_t* newPath, void* app) {
  if (ShouldIgnoreChangedPath(oldPath)) return;
  static_cast<CApplication*>(app)->QueueFileChange(kFileRenamed, kFolderPathLookup, oldPath, newPath, 0);
}

bool CApplication::QueueFileChange(int32_t action, int32_t kind, const wchar_t* path, const wchar_t* newPath,
                                   INT_PTR extra) {
  return m_fileChanges.Queue(action, kind, path, newPath, extra);
}

// ---------------------------------------------------------------------------
// The user-interface thread's side

void CApplication::ProcessFileChanges() {
  CriticalSectionLock hold(m_fileChanges.Lock());
  size_t pending = m_fileChanges.PendingCount();
  if (pending == 0) return;
  bool quiet = pending > kQuietBatchSize;
  if (quiet) BeginUpdate();
  std::vector<FileChangeRecord*> batch = m_fileChanges.TakeSettled(qm::seams::NowMs());
  for (FileChangeRecord* change : batch) {
    switch (change->action) {
      case kFileAdded:
        OnFileAdded(change->kind, change->path, change->extra, -1);
        if (change->alsoModified) OnFileModified(change->path);
        break;
      case kFileRemoved:
        OnFileRemoved(change->kind, change->path, change->extra, -1);
        break;
      case kFileRenamed:
        OnFileRenamed(change->path, change->newPath, change->extra != 0);
        break;
      case kFileModified:
        OnFileModified(change->path);
        break;
      default:
        break;
    }
  }
  m_fileChanges.GiveBack(batch);
  if (quiet) EndUpdate();
}

void CApplication::BeginUpdate() {
  m_updateDepth++;
  if (m_changeWindows) m_changeWindows->BeginBatchUpdate();
}

void CApplication::EndUpdate() {
  m_updateDepth--;
  if (m_changeWindows) m_changeWindows->EndBatchUpdate(m_updateDepth == 0);
}

void CApplication::OnFileRemoved(int32_t kind, const wchar_t* path, INT_PTR key, INT_PTR value) {
  if (IsPictureOrVideo(path)) RemoveCachedThumbnails(path, true, true);
  // A file the monitor saw go is gone as surely as one the program deleted:
  // its decoded picture must not come back if a new file takes its name.
  if (kind == kFolderItems || kind == kFolderPathLookup) DropCachedImage(path);
  CItemsChangeInfo info;
  info.code = kItemsEntryRemoved;
  info.kind = kind;
  info.location = key;
  info.entry = value;
  info.path = path;
  SendItemsChanged(info, ItemsChangeDelivery::kBrowserThenViewersReversed);
  RemoveChangedFileFromLists(kind, path, key, value);
}

void CApplication::OnFileRenamed(const wchar_t* oldPath, const wchar_t* newPath, bool) {
  RenameCachedThumbnails(oldPath, newPath);
  m_images.Rename(oldPath, newPath);
  RenameChangedFileInLists(oldPath, newPath);
  if (m_changeWindows) m_changeWindows->RenameInPrintList(oldPath, newPath);
  CItemsChangeInfo info;
  info.code = kItemsFileRenamed;
  info.path = newPath;
  SendItemsChanged(info, ItemsChangeDelivery::kBrowserThenViewers);
  // Saves and conversions write a hidden temporary file and then give it
  // its name: for the lists that never showed the temporary name the
  // picture is new.
  if (!AnyOpenListHolds(m_itemsCache, newPath)) OnFileAdded(kFolderPathLookup, newPath, 0, -1);
}

void CApplication::OnFileModified(const wchar_t* path) {
  if (IsPictureOrVideo(path)) RemoveCachedThumbnails(path, true, false);
  RefreshChangedFileInLists(path);
  m_images.DropIfChanged(path, [path](const CImage* image) {
    FILETIME now = {};
    bool hasTime = image->fileTime.dwLowDateTime != 0 || image->fileTime.dwHighDateTime != 0;
    return hasTime && GetFileWriteTime(path, &now) && CompareFileTime(&now, &image->fileTime) != 0;
  });
  CItemsChangeInfo info;
  info.code = kItemsFileModified;
  info.path = path;
  SendItemsChanged(info, ItemsChangeDelivery::kViewersThenBrowser);
}

void CApplication::NotifyFolderChanged(const wchar_t* folderPath) {
  CItemsChangeInfo info;
  info.code = kItemsLocationChanged;
  info.kind = kFolderItems;
  info.path = folderPath;
  SendItemsChanged(info, ItemsChangeDelivery::kBrowserThenViewers);
}
