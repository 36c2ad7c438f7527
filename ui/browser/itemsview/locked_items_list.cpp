/*
 * Turns a running index into a list and a local index by subtracting item counts, and FindItem
 * turns a match back by summing them. Index lookups end in WalkUnlocked, which relies on its
 * caller holding m_lock. Counts are read afresh on every call, so an index kept across a removal
 * can come to mean another item.
 */
#include "ui/browser/itemsview/locked_items_list.h"

namespace {
using Lock = CComCritSecLock<CComAutoCriticalSection>;
}  // namespace

bool CLockedItemsList::Add(CItems* items) {
  Lock lock(m_lock);
  if (m_collections.empty()) {
    m_kind = items->GetKind();
  } else if (items->GetKind() != m_kind) {
    return false;
  }
  try {
    m_collections.push_back(items);
  } catch (const std::bad_alloc&) {
    // The kind was set before the append, so a failed first append must undo it.
    if (m_collections.empty()) m_kind = -1;
    return false;
  }
  return true;
}

void CLockedItemsList::RemoveAt(int position) {
  Lock lock(m_lock);
  if (position >= 0 && size_t(position) < m_collections.size()) {
    m_collections.erase(m_collections.begin() + position);
  }
}

void CLockedItemsList::RemoveAll() {
  Lock lock(m_lock);
  m_collections.clear();
  m_kind = -1;
}

int CLockedItemsList::GetCount() {
  Lock lock(m_lock);
  return int(m_collections.size());
}

bool CLockedItemsList::IsEmpty() { return GetCount() == 0; }

int32_t CLockedItemsList::GetKind() {
  Lock lock(m_lock);
  return m_kind;
}

CItems* CLockedItemsList::GetAt(int position) {
  Lock lock(m_lock);
  if (position < 0 || size_t(position) >= m_collections.size()) return nullptr;
  return m_collections[size_t(position)];
}

int CLockedItemsList::Find(CItems* items) {
  Lock lock(m_lock);
  for (size_t i = 0; i < m_collections.size(); ++i) {
    if (m_collections[i] == items) return int(i);
  }
  return -1;
}

// With lists of 3 and 5 items, index 4 becomes 4 - 3 = 1 and the result is 1. An empty list is
// passed over, since 0 < 0 fails.
int CLockedItemsList::WalkUnlocked(int& index) {
  for (size_t i = 0; i < m_collections.size(); ++i) {
    int count = m_collections[i]->GetCount();
    if (index < count) return int(i);
    index -= count;
  }
  return -1;
}

CItems* CLockedItemsList::LockItemsAt(int& index, int* position) {
  Lock lock(m_lock);
  int found = WalkUnlocked(index);
  if (found < 0) return nullptr;
  CItems* items = m_collections[size_t(found)];
  // Taken before m_lock is dropped, so a removal and release on another thread cannot free the
  // list first.
  items->AddRef();
  if (position) *position = found;
  return items;
}

int CLockedItemsList::FindCollectionOf(int index) {
  Lock lock(m_lock);
  return WalkUnlocked(index);
}

CItems* CLockedItemsList::LockItemsContaining(int index) { return LockItemsAt(index); }

bool CLockedItemsList::GetItemPathAt(wchar_t* buffer, int bufferChars, int index) {
  CItems* items = LockItemsAt(index);
  if (!items) return false;
  // LockItemsAt has already made index local to this list.
  items->GetItemPath(buffer, bufferChars, index);
  items->Release();
  return true;
}

LPCITEMIDLIST CLockedItemsList::GetItemIdListAt(int index) {
  CItems* items = LockItemsAt(index);
  if (!items) return nullptr;
  LPCITEMIDLIST idList = items->GetItemIdList(index);
  items->Release();
  return idList;
}

int CLockedItemsList::FindItem(const wchar_t* pathOrName) {
  Lock lock(m_lock);
  int sum = 0;
  for (CItems* items : m_collections) {
    if (!items) break;
    items->AddRef();
    int local = items->FindItem(pathOrName);
    int count = local >= 0 ? 0 : items->GetCount();
    items->Release();
    // A match at local 1 after a list of 3 gives 3 + 1 = 4.
    if (local >= 0) return sum + local;
    sum += count;
  }
  return -1;
}
