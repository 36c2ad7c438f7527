// The item-list side of the file-change processing: an added file joins the
// open list of its folder, a removed one leaves the open lists, a renamed one
// is renamed in them, a modified one gets its size and time anew; and the
// announcements of list changes that other parts of the program make.
//
// Open lists are walked by index through the item-list cache (a reference
// taken per list, given back through the cache), and each list is changed
// under its own lock, one list at a time.
#include <shlwapi.h>

#include <algorithm>
#include <string>

#include "app/application.h"
#include "app/items/item_list.h"
#include "app/items/item_list_cache.h"
#include "app/items/shell_paths.h"
#include "app/tags/tag_catalog.h"
#include "app/tags/tag_item_files.h"

namespace {

// Calls `change(list)` for every open list of the cache.
template <typename Change>
void ForEachOpenList(CItemsCache& cache, Change change) {
  int count = cache.GetCount();
  for (int i = 0; i < count; i++) {
    CItems* list = cache.GetAt(i);
    if (!list) continue;
    change(list);
    cache.Release(list);
  }
}

}  // namespace

bool CApplication::OnFileAdded(int32_t kind, const wchar_t* path, INT_PTR key, int32_t itemId) {
  wchar_t folder[MAX_PATH] = {}, name[MAX_PATH] = {};
  SplitPath(folder, name, path);
  const void* location = kind == kFolderPathLookup ? static_cast<const void*>(folder)
                                                   : reinterpret_cast<const void*>(key);
  CItems* list = FindCachedItems(kind, location, nullptr);
  if (!list) return false;  // nothing shows that location
  if (!IsFileShown(path, PathIsDirectoryW(path) != FALSE)) {
    ReleaseItems(list);
    return false;
  }
  if (list->GetKind() != kTagItems) {
    if (m_changeWindows) m_changeWindows->InsertIntoItemsView(path, kind, key, itemId);
    ItemsLock hold(list);
    if (list->FindItem(path) == -1) list->AddFile(path, -1);
  }
  ReleaseItems(list);
  return true;
}

void CApplication::RemoveChangedFileFromLists(int32_t kind, const wchar_t* path, INT_PTR key, INT_PTR value) {
  ForEachOpenList(m_itemsCache, [&](CItems* list) {
    if (list->GetKind() == kTagItems) return;
    bool concerned = list->GetKind() == kFolderItems ||
                     list->Matches(kind, reinterpret_cast<const void*>(key), reinterpret_cast<const CTagCatalog*>(value));
    if (!concerned) return;
    ItemsLock hold(list);
    int index = list->FindItem(path);
    if (index >= 0) list->RemoveAt(index);
  });
}

void CApplication::RenameChangedFileInLists(const wchar_t* oldPath, const wchar_t* newPath) {
  ForEachOpenList(m_itemsCache, [&](CItems* list) {
    ItemsLock hold(list);
    int index = list->FindItem(oldPath);
    if (index >= 0) list->RenameItem(newPath, index);
  });
}

void CApplication::RefreshChangedFileInLists(const wchar_t* path) {
  ForEachOpenList(m_itemsCache, [&](CItems* list) {
    if (list->GetKind() != kFolderItems) return;
    auto* folder = static_cast<CFolderItemsData*>(list);
    ItemsLock hold(list);
    int index = list->FindItem(path);
    if (index < 0 || size_t(index) >= folder->sizes.size()) return;
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path, GetFileExInfoStandard, &data)) return;  // vanished meanwhile
    folder->sizes[size_t(index)] = int64_t((uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
    folder->times[size_t(index)] = data.ftLastWriteTime;
  });
}

void CApplication::NotifyListLocationChanged(CItems* list) {
  if (!list) return;
  CItemsChangeInfo info;
  info.code = kItemsLocationChanged;
  info.kind = list->GetKind();
  info.location = reinterpret_cast<INT_PTR>(list);
  SendItemsChanged(info, ItemsChangeDelivery::kBrowserThenViewers);
}

void CApplication::NotifyListRenamed(const wchar_t* oldPath, const wchar_t* newPath) {
  CItems* list = m_itemsCache.FindFolderByPath(oldPath);
  if (!list) return;
  if (list->GetKind() == kFolderItems) {
    ItemsLock hold(list);
    static_cast<CFolderItemsData*>(list)->folderPath = newPath;
  }
  CItemsChangeInfo info;
  info.code = kItemsListRenamed;
  info.list = list;
  SendItemsChanged(info, ItemsChangeDelivery::kBrowserThenViewers);
  ReleaseItems(list);
}

void CApplication::NotifyListReplaced(int32_t kind, const void* key, CTagCatalog* catalog) {
  CItems* list = FindCachedItems(kind, key, catalog);
  if (!list) return;
  CItemsChangeInfo info;
  info.code = kItemsListReplaced;
  info.list = list;
  SendItemsChanged(info, ItemsChangeDelivery::kBrowserThenViewers);
  ReleaseItems(list);
}

void CApplication::ClearItems(int32_t searchNumber) {
  CItems* list = m_itemsCache.FindSearchResults(searchNumber);
  if (!list) return;
  {
    ItemsLock hold(list);
    list->RemoveAll();
    list->sortBy = 0;
    list->sortOrder = 0;
  }
  CItemsChangeInfo info;
  info.code = kItemsListEmptied;
  info.list = list;
  SendItemsChanged(info, ItemsChangeDelivery::kBrowserThenViewers);
  ReleaseItems(list);
}

namespace {
// The open list of a tag with a reference, or null when it is not open.
CItems* FindOpenTagItems(CApplication& app, int32_t tagKey, CTagCatalog* catalog) {
  CItems* list = app.FindCachedItems(kTagItems, ItemsKeyFromNumber(tagKey), catalog);
  if (list && list->GetKind() != kTagItems) {
    app.ReleaseItems(list);
    return nullptr;
  }
  return list;
}

CItemsChangeInfo TagEntryChange(int32_t code, int32_t tagKey, int32_t itemId, CItems* list, int32_t index) {
  CItemsChangeInfo info;
  info.code = code;
  info.kind = kTagItems;
  info.location = tagKey;
  info.entry = itemId;
  info.list = list;
  info.index = index;
  return info;
}
}  // namespace

void CApplication::AddToTagItems(int32_t itemId, int32_t index, int32_t tagKey, CTagCatalog* catalog) {
  CItems* list = FindOpenTagItems(*this, tagKey, catalog);
  if (!list) return;
  auto* tag = static_cast<CTagItemsData*>(list);
  CItemsChangeInfo info = TagEntryChange(kItemsEntryAdded, tagKey, itemId, list, index);
  SendItemsChanged(info, ItemsChangeDelivery::kBrowserOnly);
  {
    // The browser may have added it already, for its view.
    ItemsLock hold(list);
    AddTagListEntry(tag, catalog, itemId, index);
  }
  SendItemsChanged(info, ItemsChangeDelivery::kListViewersOnly);
  ReleaseItems(list);
}

void CApplication::RemoveFromTagItems(int32_t itemId, int32_t index, int32_t tagKey, CTagCatalog* catalog) {
  CItems* list = FindOpenTagItems(*this, tagKey, catalog);
  if (!list) return;
  auto* tag = static_cast<CTagItemsData*>(list);
  CItemsChangeInfo info = TagEntryChange(kItemsEntryRemoved, tagKey, itemId, list, index);
  SendItemsChanged(info, ItemsChangeDelivery::kBrowserOnly);
  {
    ItemsLock hold(list);
    auto at = std::find(tag->itemIds.begin(), tag->itemIds.end(), itemId);
    if (at != tag->itemIds.end()) list->RemoveAt(int(at - tag->itemIds.begin()));
  }
  SendItemsChanged(info, ItemsChangeDelivery::kListViewersOnly);
  ReleaseItems(list);
}

bool CApplication::RenameCollection(const wchar_t* oldPath, const wchar_t* newPath) {
  NotifyListRenamed(oldPath, newPath);
  return RenameCollectionKey(oldPath, newPath);
}
