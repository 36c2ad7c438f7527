// The application's policy over item lists: which open list is reused,
// when a list is (re)loaded, which order and filter a new list gets, the
// held slot that keeps the list given back last, and the short preview
// lists of a location.
#include <shlwapi.h>

#include <algorithm>

#include "app/application.h"
#include "app/catalog/folder_index.h"
#include "app/items/file_kinds.h"
#include "app/items/item_list.h"
#include "app/items/item_list_cache.h"
#include "app/items/search_state.h"
#include "app/items/shell_paths.h"
#include "app/items/zip_archive.h"
#include "app/tags/tag_catalog.h"
#include "imaging/image_format.h"

namespace {

// The custom-order record's first byte for a folder; -1 when there is none.
int ReadCustomOrderFlag(const wchar_t* folder) {
  nDB::Stream value;
  if (!folder[0] || !theApp.GetCustomOrder(2, theApp.FolderIndex().FindFolder(folder), value)) return -1;
  return value.GetSize() > 0 ? value.GetData()[0] : -1;
}

}  // namespace

CItems* CApplication::FindCachedItems(int32_t kind, const void* key, CTagCatalog* catalog) {
  CItems* list = m_itemsCache.Find(kind, key, catalog);
  if (list) {
    CriticalSectionLock hold(m_itemsCache.GetLock());
    // The caller's reference replaces the held slot's.
    if (list == m_heldItems) {
      // Find has already added the caller's reference, so this release cannot reach 0: a list that
      // only the slot kept goes from 1 to 2 and back to 1.
      m_heldItems = nullptr;
      list->Release();
    }
  }
  return list;
}

// Reuses an open list or makes, loads and appends a new one. The caller gets one reference either
// way and gives it back through ReleaseItems.
CItems* CApplication::OpenItems(int32_t kind, const void* key, CTagCatalog* catalog) {
  if (CItems* list = FindCachedItems(kind, key, catalog)) {
    if (list->style != m_settings.style) {
      // A list loaded with other listing flags may show the wrong entries, so it is loaded again
      // in place and everyone sharing it sees the result.
      LoadItems(list, true);
      list->style = m_settings.style;
    }
    return list;
  }
  CItems* list = CreateRegisteredItems(kind, key, catalog);
  if (!list) return nullptr;
  // Held until the append is done. A critical section is re-entrant, so Append can take it again
  // on this thread.
  CriticalSectionLock hold(m_itemsCache.GetLock());
  // These fields are filled before LoadItems runs, so that it finds them in place; search lists
  // are left as the factory made them.
  if (kind != kSearchItems) {
    list->sortBy = m_settings.sortBy;
    list->sortOrder = m_settings.sortOrder;
    list->style = m_settings.style;
    if (kind == kFolderItems) {
      int flag = ReadCustomOrderFlag(static_cast<CFolderItemsData*>(list)->folderPath.c_str());
      list->hasCustomOrder = flag >= 0;
      // SaveListCustomOrder writes 0 as the record's first byte, so a folder saved that way
      // reopens in its custom order. With any other first byte the list is marked as having a
      // record but keeps the sort from the settings.
      if (flag == 0) list->sortBy = kSortByCustomOrder;
    }
  }
  if (!LoadItems(list, true)) {
    // Not appended yet, so the plain release is enough: there is no array entry to drop.
    list->Release();
    return nullptr;
  }
  if (kind == kFolderItems) WatchFolderOfList(static_cast<CFolderItemsData*>(list));
  m_itemsCache.Append(list);
  return list;
}

// Parks the caller's reference in the held slot and releases the list that was there, so the list
// given back last stays open and a quick return to it needs no new load. Null just empties the
// slot. Image lists skip the slot and are released at once.
void CApplication::ReleaseItems(CItems* list) {
  if (list && list->GetKind() == kImageItems) {
    list->Release();
    return;
  }
  CItems* previous = nullptr;
  {
    CriticalSectionLock hold(m_itemsCache.GetLock());
    previous = m_heldItems;
    m_heldItems = list;
    // The order is saved before the release below, which may delete the list.
    if (previous && previous->GetKind() == kFolderItems && previous->sortBy == kSortByCustomOrder)
      SaveListCustomOrder(static_cast<CFolderItemsData*>(previous));
    if (previous) m_itemsCache.Release(previous);
  }
}

// Reloads an open folder list in place; false means no list with that path is open. Giving the
// lookup's reference back through ReleaseItems also makes this the held list, pushing out the one
// held before.
bool CApplication::ReloadItems(const wchar_t* path) {
  CItems* list = m_itemsCache.FindFolderByPath(path);
  if (!list) return false;
  LoadItems(list, true);
  NotifyItemsReloaded(list);
  ReleaseItems(list);
  return true;
}

namespace {
SearchRunningSource g_searchSource = nullptr;
void* g_searchOwner = nullptr;
}  // namespace

void SetSearchRunningSource(SearchRunningSource source, void* owner) {
  g_searchSource = source;
  g_searchOwner = owner;
}

// False until a source has been set.
bool CApplication::IsSearchRunning() { return g_searchSource && g_searchSource(g_searchOwner); }

// Makes a short list that is never appended to the cache, so the caller holds its only reference
// and later lookups do not find a partly filled list.
CItems* CApplication::GetPreviewItems(int32_t kind, int count, const void* key, CTagCatalog* catalog) {
  CItems* list = CreateRegisteredItems(kind, key, catalog);
  if (!list) return nullptr;
  const uint32_t flags = m_settings.style;
  if (kind == kFolderItems) {
    auto* folder = static_cast<CFolderItemsData*>(list);
    // "C:\" becomes "C:\*" and "C:\Pics" becomes "C:\Pics\*". An empty path, for a folder outside
    // the file system, skips the search below.
    std::wstring pattern = folder->folderPath + (folder->folderPath.empty() || folder->folderPath.back() == L'\\'
                                                     ? L"*"
                                                     : L"\\*");
    WIN32_FIND_DATAW data;
    HANDLE find = folder->folderPath.empty() ? INVALID_HANDLE_VALUE : FindFirstFileW(pattern.c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
      do {
        // `continue` jumps to the loop condition, so a skipped entry still moves on to the next
        // file without lowering `count`.
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        bool picture = (flags & kShowPictures) && GetImageFormatFromPath(data.cFileName) != kFormatNone;
        bool video = (flags & kShowVideos) && IsVideoFile(data.cFileName);
        if (!picture && !video) continue;
        // The high half is widened before the shift, as shifting a 32-bit value by 32 is
        // undefined. High 1 and low 5 give 4294967301.
        int64_t size = int64_t(uint64_t(data.nFileSizeHigh) << 32 | data.nFileSizeLow);
        folder->AppendEntry(data.cFileName, nullptr, size, data.ftLastWriteTime, false);
        count--;
      } while (count > 0 && FindNextFileW(find, &data));
      FindClose(find);
    }
  } else if (kind == kZipItems) {
    auto* zip = static_cast<CZipItemsData*>(list);
    CSharedZipArchive* archive = zip->archive;
    // An entry lies directly in the folder when it starts with the folder's path and has as many
    // backslashes: for "a\b\" that is 2, so "a\b\c.jpg" fits and "a\b\d\e.jpg", with 3, does not.
    const auto slashes = std::count(zip->innerFolder.begin(), zip->innerFolder.end(), L'\\');
    // The archive can be shared with other lists, so its lock covers the whole walk, including the
    // use of each entry pointer.
    CriticalSectionLock hold(&archive->lock);
    int files = archive->GetCount();
    for (int i = 0; i < archive->GetCount() && count > 0 && files > 0; i++) {
      const ZipEntryInfo* e = archive->GetEntry(i);
      if (e->isDirectory) continue;
      if (StrCmpNIW(e->path.c_str(), zip->innerFolder.c_str(), int(zip->innerFolder.size())) == 0 &&
          std::count(e->path.begin(), e->path.end(), L'\\') == slashes &&
          GetImageFormatFromPath(e->path.c_str()) != kFormatNone)
        list->InsertItem(e->path.substr(e->path.find_last_of(L'\\') + 1).c_str(), -1);
      count--;
      files--;
    }
  } else if (kind == kTagItems) {
    auto* tag = static_cast<CTagItemsData*>(list);
    CTagFolder folder;
    if (tag->catalog && tag->catalog->GetFolder(tag->folderId, folder)) {
      for (int32_t id : folder.itemIds) {
        if (count-- <= 0) break;
        std::wstring text;
        // An id the catalogue cannot resolve is skipped but has already used up one of `count`.
        if (!tag->catalog->GetItem(id, &text)) continue;
        list->InsertItem(text.c_str(), -1);
        tag->itemIds.push_back(id);
      }
    }
  }
  return list;
}

IShellFolder* CApplication::GetShellFolder(LPCITEMIDLIST idList) {
  IShellFolder* desktop = GetDesktopShellFolder();
  if (!desktop) return nullptr;
  // An empty id list means the desktop itself. The added reference matches the one BindToObject
  // returns, so the caller releases the result in both cases.
  if (!idList || GetIdListItemCount(idList) == 0) {
    desktop->AddRef();
    return desktop;
  }
  IShellFolder* folder = nullptr;
  if (FAILED(desktop->BindToObject(idList, nullptr, IID_IShellFolder, reinterpret_cast<void**>(&folder))))
    return nullptr;
  return folder;
}

LPITEMIDLIST CApplication::GetPidlFromPath(const wchar_t* path) {
  IShellFolder* desktop = GetDesktopShellFolder();
  if (!desktop || !path) return nullptr;
  // ParseDisplayName takes a writable string, hence the copy, which cuts the path at MAX_PATH - 1
  // characters. The id list returned belongs to the caller.
  wchar_t copy[MAX_PATH];
  lstrcpynW(copy, path, MAX_PATH);
  LPITEMIDLIST idList = nullptr;
  if (FAILED(desktop->ParseDisplayName(nullptr, nullptr, copy, nullptr, &idList, nullptr))) return nullptr;
  return idList;
}
