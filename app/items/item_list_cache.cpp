/*
 * Looks up, counts and gives back open item lists under one critical section. Find and GetAt add
 * their reference while still holding the lock, and Release counts down under the same lock, so a
 * lookup cannot meet a list halfway through a deletion made here. The array itself counts nothing,
 * so each pointer handed out needs its own release.
 */
#include "app/items/item_list_cache.h"

#include <shlwapi.h>

#include <algorithm>

#include "app/application.h"
#include "app/items/item_list.h"
#include "app/items/shell_paths.h"
#include "app/items/zip_archive.h"

CItemsCache::CItemsCache() { InitializeCriticalSection(&m_lock); }

CItemsCache::~CItemsCache() { DeleteCriticalSection(&m_lock); }

CItems* CItemsCache::Find(int32_t kind, const void* key, const CTagCatalog* catalog) {
  CriticalSectionLock hold(&m_lock);
  for (CItems* list : m_lists) {
    bool found = false;
    switch (kind) {
      case kFolderItems:
        found = list->GetKind() == kFolderItems &&
                IdListsEqual(static_cast<CFolderItemsData*>(list)->folderIdList, static_cast<LPCITEMIDLIST>(key));
        break;
      case kFolderPathLookup:
        // The text must match exactly, case included: a list for "C:\Pics" is not found by
        // "c:\pics".
        found = key && list->GetKind() == kFolderItems &&
                static_cast<CFolderItemsData*>(list)->folderPath == static_cast<const wchar_t*>(key);
        break;
      case kZipItems: {
        if (!key || list->GetKind() != kZipItems) break;
        wchar_t archive[MAX_PATH], inner[MAX_PATH];
        SplitArchivePath(static_cast<const wchar_t*>(key), archive, inner);
        auto* zip = static_cast<CZipItemsData*>(list);
        found = zip->archive && StrCmpNIW(zip->archive->path, archive, lstrlenW(archive)) == 0 &&
                lstrcmpiW(zip->innerFolder.c_str(), inner) == 0;
        break;
      }
      case kTagItems:
      case kSearchItems:
        found = list->GetKind() == kind && list->Matches(kind, key, catalog);
        break;
      default:
        // The remaining kinds are not looked up, so the first list met ends the search with null.
        return nullptr;
    }
    if (found) {
      list->AddRef();
      return list;
    }
  }
  return nullptr;
}

CItems* CItemsCache::FindFolderByPath(const wchar_t* path) { return Find(kFolderPathLookup, path, nullptr); }

CItems* CItemsCache::FindSearchResults(int32_t number) {
  return Find(kSearchItems, ItemsKeyFromNumber(number), nullptr);
}

CItems* CItemsCache::GetAt(int index) {
  CriticalSectionLock hold(&m_lock);
  if (index < 0 || size_t(index) >= m_lists.size()) return nullptr;
  CItems* list = m_lists[size_t(index)];
  list->AddRef();
  return list;
}

int CItemsCache::GetCount() {
  CriticalSectionLock hold(&m_lock);
  return int(m_lists.size());
}

LONG CItemsCache::Release(CItems* list) {
  if (!list) return 0;
  CriticalSectionLock hold(&m_lock);
  LONG left = list->Release();
  // The list is gone by now; its address is only compared, never followed.
  if (left == 0) std::erase(m_lists, list);
  return left;
}

void CItemsCache::Append(CItems* list) {
  CriticalSectionLock hold(&m_lock);
  m_lists.push_back(list);
}

CItems* CItemsCache::NewSearchResults() {
  CItems* list = CreateRegisteredItems(kSearchItems, ItemsKeyFromNumber(m_nextSearchNumber), nullptr);
  // The number is used up only when a list was made, so a failed creation leaves it for the next
  // try.
  if (list) m_nextSearchNumber++;
  return list;
}
