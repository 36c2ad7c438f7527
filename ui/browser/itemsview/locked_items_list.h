// CLockedItemsList: the item lists one window shows together, addressed as
// one list. A running index runs through the first list's items, then the
// second's, and so on. Every list of a set has the same kind.
//
// The set holds no references: the owner takes one before Add and gives it
// back (CItemsCache::Release) after removing the list. Operations that hand a
// list out take a reference for the caller, unless said otherwise.
//
// Any thread may resolve running indexes while the owner's thread adds and
// removes lists: the set's lock guards the array and the kind, and is held
// while the lists count and look up items (they take their own locks
// inside), never while a caller works with a list it was handed.
#pragma once

#include <windows.h>
#include <shlobj.h>

#include <cstdint>
#include <vector>

#include "app/items/item_list.h"
#include "atl/atl_base.h"

class CLockedItemsList {
 public:
  CLockedItemsList() = default;
  CLockedItemsList(const CLockedItemsList&) = delete;
  CLockedItemsList& operator=(const CLockedItemsList&) = delete;

  // Appends a list; false (nothing added) when its kind differs from the
  // set's. The first list of an empty set fixes the kind.
  bool Add(CItems* items);
  void RemoveAt(int position);
  // Empties the set; any kind may follow.
  void RemoveAll();
  int GetCount();
  bool IsEmpty();
  // The list at a position (no reference taken), null past the end.
  CItems* GetAt(int position);
  int Find(CItems* items);
  // -1 while the set is empty.
  int32_t GetKind();

  // The list holding running index `index`, with a reference for the caller,
  // and `index` made local to it; `position` (optional) receives the list's
  // place. Null when no list holds it (the index is then reduced by the
  // total item count). A negative index is the first list's: the caller
  // checks the local index it gets back.
  CItems* LockItemsAt(int& index, int* position = nullptr);
  // The place of the list holding a running index, -1 when none; no reference.
  int FindCollectionOf(int index);
  // The list holding a running index, with a reference; the index is kept.
  CItems* LockItemsContaining(int index);
  // The full path of an item by running index; false when no list holds it.
  bool GetItemPathAt(wchar_t* buffer, int bufferChars, int index);
  // The shell id list of an item by running index (the list's own), or null.
  LPCITEMIDLIST GetItemIdListAt(int index);
  // The running index of an item by path or name, -1 when no list has it.
  int FindItem(const wchar_t* pathOrName);

 private:
  // The place of the list holding `index`, made local to it; -1 when none.
  // Under the lock.
  int WalkUnlocked(int& index);

  CComAutoCriticalSection m_lock;
  std::vector<CItems*> m_collections;  // not owned: see above
  int32_t m_kind = -1;
};
