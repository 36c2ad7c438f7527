// CItemsCache: the application-wide array of open item lists, so that every
// view, tree and worker showing one location shares one list.
//
// The array holds no reference of its own: a list stays in it from the
// moment the application core appends it (after loading) until the release
// that deletes it goes through Release, which runs under the cache lock so
// that no Find can hand out a list being deleted. Walkers by index (count,
// then GetAt per index) tolerate lists vanishing between calls: GetAt past
// the end gives null.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

class CItems;
class CTagCatalog;

class CItemsCache {
 public:
  CItemsCache();
  ~CItemsCache();  // frees the array and the lock, releases no list
  CItemsCache(const CItemsCache&) = delete;
  CItemsCache& operator=(const CItemsCache&) = delete;

  // The first open list of the location, with one reference added; null when none.
  CItems* Find(int32_t kind, const void* key, const CTagCatalog* catalog);
  CItems* FindFolderByPath(const wchar_t* path);
  CItems* FindSearchResults(int32_t number);
  // The list at `index` with one reference added; null outside [0, count).
  CItems* GetAt(int index);
  int GetCount();
  // CItems::Release under the cache lock, dropping a deleted list from the
  // array; the references left (0 for null).
  LONG Release(CItems* list);
  // Appends a list the application core has just made and loaded.
  void Append(CItems* list);
  // A new, uncached search-results list with the next search number.
  CItems* NewSearchResults();

  CRITICAL_SECTION* GetLock() { return &m_lock; }

 private:
  CRITICAL_SECTION m_lock;
  std::vector<CItems*> m_lists;  // no references of their own
  int32_t m_nextSearchNumber = 0;
};
