/*
 * Keeps folders as lists of item ids and the item texts in a separate map, so a reader gets the
 * folder first and then looks up each id. One counter numbers both folders and items, so no id is
 * shared or reused. The deferred flags have no effect here.
 */
#include "app/tag_catalog.h"

#include <shlwapi.h>

#include <algorithm>

int32_t CTagCatalog::AddFolder() {
  int32_t id = m_nextId++;
  // Indexing the map is what creates the folder, with an empty list.
  m_folders[id];
  return id;
}

bool CTagCatalog::GetFolder(int32_t folderId, CTagFolder& folder) const {
  auto it = m_folders.find(folderId);
  if (it == m_folders.end()) return false;
  folder.id = folderId;
  folder.itemIds = it->second;
  return true;
}

bool CTagCatalog::GetItem(int32_t itemId, std::wstring* text) const {
  auto it = m_items.find(itemId);
  if (it == m_items.end()) return false;
  *text = it->second;
  return true;
}

int32_t CTagCatalog::AddItem(int32_t folderId, const wchar_t* path, bool) {
  auto folder = m_folders.find(folderId);
  if (folder == m_folders.end() || !path || !*path) return -1;
  int32_t id = m_nextId++;
  // With embedding on, C:\a\b.jpg is stored as "| b.jpg"; otherwise the path is kept whole.
  m_items[id] = m_embedsFiles ? std::wstring(L"| ") + PathFindFileNameW(path) : std::wstring(path);
  folder->second.push_back(id);
  return id;
}

bool CTagCatalog::RemoveItem(int32_t folderId, int32_t itemId, bool) {
  auto folder = m_folders.find(folderId);
  if (folder == m_folders.end() || !m_items.erase(itemId)) return false;
  std::erase(folder->second, itemId);
  return true;
}
