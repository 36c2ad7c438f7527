// Adding and removing lists and items. Invariant: the item count equals the
// sum of the shown lists' counts, and each per-item array has one entry per
// running index. The thumbnail threads read the arrays concurrently, so
// every structural change is made under the item lock, one at a time, never
// across a call that paints or notifies.
#include <shlwapi.h>

#include <algorithm>
#include <string>

#include "app/application.h"
#include "app/items/item_list.h"
#include "ui/browser/itemsview/items_view.h"
#include "ui/browser/itemsview/shell_icons.h"
#include "ui/browser/itemsview/thumbnails/thumbnail_shared.h"

// Leaves m_itemCount alone, so a caller has to set the count inside the same hold of the item
// lock, as ReloadItems and RemoveAllItems do.
void CItemsViewCtrl::ResetItemArrays() {
  m_states.clear();
  m_sizes.clear();
  m_labels.clear();
}

// Appends at the tail only, which is right for a list added last or for a full rebuild. The caller
// holds the item lock and raises m_itemCount by the same number. A count of zero adds nothing.
void CItemsViewCtrl::AppendItemEntries(int count) {
  for (int i = 0; i < count; i++) {
    m_states.push_back(0);
    m_sizes.push_back(0);
    m_labels.push_back(RECT{});
  }
}

// An index outside the arrays is ignored, but the callers lower m_itemCount regardless, so they
// must pass an index that has an entry.
void CItemsViewCtrl::RemoveItemEntry(int index) {
  if (index < 0 || size_t(index) >= m_states.size()) return;
  m_states.erase(m_states.begin() + index);
  m_sizes.erase(m_sizes.begin() + index);
  m_labels.erase(m_labels.begin() + index);
}

// A set releaseCallback takes the place of the application's release; the two are never both run
// for one list.
void CItemsViewCtrl::ReleaseList(CItems* list) {
  if (releaseCallback) {
    releaseCallback(list, callbackUser);
  } else {
    theApp.ReleaseItems(list);
  }
}

// An earlier read-ahead is ended even when the new folder is then refused, so at most one folder
// is being read ahead. Only name order in the two thumbnail-like modes with a real cell size
// qualifies.
void CItemsViewCtrl::ReadAheadFolder(const wchar_t* folder, int32_t sortBy, int32_t sortOrder) {
  m_shared->readAhead.End();
  if (!folder || !folder[0] || sortBy != kSortByName || (layout.style & IVS_FITALL) ||
      (layout.mode != IVM_THUMBNAILS && layout.mode != IVM_TILES) || layout.cellWidth <= 0 || layout.cellHeight <= 0)
    return;
  // The cells a long list alone in the view shows at the top.
  constexpr int kMostCells = 256;
  // The layout is copied so that a pretended single list of 256 items can be measured without
  // disturbing the counts of the view's own lists.
  CItemsLayout alone = layout;
  alone.counts.assign(1, kMostCells);
  size_t count = 0;
  for (int i = 0, x, y; i < kMostCells && alone.GetItemPosition(i, &x, &y); i++) {
    if (!alone.Horizontal() && y >= alone.clientHeight) break;
    // A cell counts by its top left corner, so one cut off by the right or bottom edge is still
    // read ahead. A horizontal layout gets no early break and tests the positions up to the limit.
    if (x < alone.clientWidth && y < alone.clientHeight) count++;
  }
  m_shared->readAhead.Start(folder, layout.boxWidth, layout.boxHeight, count, sortOrder != kSortAscending);
}

// The view takes its own reference before offering the list to the set, and gives it back if the
// set refuses. On success that reference stays with the view until the list is removed. An empty
// list is still added; it just brings no entries.
void CItemsViewCtrl::AddItems(CItems* list) {
  if (!list) return;
  m_thumbnailsWanted = false;
  StopScrollAnimation();
  list->AddRef();
  // Must be read before Add, since afterwards the count is no longer zero. It decides whether the
  // repaint, or the scroll position while redraw is off, starts afresh.
  bool first = m_lists.GetCount() == 0;
  if (!m_lists.Add(list)) {
    // The set keeps one kind; callers add only lists of that kind.
    theApp.ItemsCache().Release(list);
    return;
  }
  {
    CriticalSectionLock hold(m_shared->itemLock);
    m_allDone = false;
    int n = list->GetCount();
    if (n > 0) {
      m_itemCount += n;
      AppendItemEntries(n);
    }
  }
  SyncLayoutCounts();
  // The header's icon is asked now, not by the paints that draw it (its
  // worker starts after the first paint).
  if (layout.HasHeader(m_lists.GetCount() - 1) && !groupTitleCallback) AskGroupHeaderIcon(list);
  // Only a view without a focus gets one here, so adding a further list does not move the user's
  // place. The details and path list modes get the anchor but no focused item.
  if (m_focus < 0 && m_itemCount > 0) {
    m_anchor = 0;
    if (layout.mode != IVM_DETAILS && layout.mode != IVM_PATHLIST) SetFocusItem(0, true, false);
  }
  if (m_redraw) {
    RepaintBuffer(first);
    // The first paint took what was read ahead for it.
    m_shared->readAhead.End();
    if (m_hWnd) {
      InvalidateRect(m_hWnd, nullptr, FALSE);
      UpdateWindow(m_hWnd);
    }
    StartHeaderIconAsks();
    Notify(IVN_ITEMSCHANGED, 0, 0);
    UpdateVisibleRange();
    StartThumbnailThread();
  } else {
    StartHeaderIconAsks();
    if (first) m_scrollX = m_scrollY = 0;
  }
}

// Keeps the lists and rebuilds everything derived from them: entries, count, layout and visible
// range. Focus, anchor and item states are lost, because running indices from before may no longer
// name the same items.
void CItemsViewCtrl::ReloadItems(int scrollX, int scrollY) {
  m_thumbnailsWanted = false;
  m_shared->kept.Clear();
  StopScrollAnimation();
  m_scrollX = scrollX;
  m_scrollY = scrollY;
  m_focus = -1;
  m_expandedLabel = {};
  m_slowClick = -1;
  m_anchor = -1;
  m_bufferOrigin = 0;
  m_visibleFirst = -1;
  m_visibleLast = m_paintedFirst = m_paintedLast = -1;
  m_allDone = false;
  m_repaintPending = false;
  {
    CriticalSectionLock hold(m_shared->itemLock);
    m_itemCount = 0;
    ResetItemArrays();
    // The total is taken from the lists as they are now, not from the old m_itemCount, so this
    // also puts the count right after lists were taken out, as in RemoveExtraItems.
    int total = 0;
    for (int i = 0, n = m_lists.GetCount(); i < n; i++) {
      if (CItems* list = m_lists.GetAt(i)) total += list->GetCount();
    }
    try {
      m_states.reserve(size_t(total));
      m_sizes.reserve(size_t(total));
      m_labels.reserve(size_t(total));
    } catch (const std::bad_alloc&) {
      // Appended one by one below.
    }
    AppendItemEntries(total);
    m_itemCount = total;
  }
  SyncLayoutCounts();
  if (m_redraw) {
    RepaintBuffer(true);
    if (m_hWnd) {
      InvalidateRect(m_hWnd, nullptr, FALSE);
      UpdateWindow(m_hWnd);
    }
  }
  UpdateVisibleRange();
  StartThumbnailThread();
}

void CItemsViewCtrl::RemoveAllItems() {
  m_thumbnailsWanted = false;
  m_shared->kept.Clear();
  StopScrollAnimation();
  // The pointers are copied out first because RemoveAll empties the set, while the releases have
  // to wait until the set, the header icons and the arrays no longer refer to the lists.
  std::vector<CItems*> lists;
  for (int i = 0, n = m_lists.GetCount(); i < n; i++) lists.push_back(m_lists.GetAt(i));
  m_lists.RemoveAll();
  m_headerIcons->Clear();
  {
    CriticalSectionLock hold(m_shared->itemLock);
    ResetItemArrays();
    m_itemCount = 0;
  }
  // With IVS_NOTOWNER the lists are dropped from the view without being released; whoever owns
  // them keeps that duty.
  if (!(layout.style & IVS_NOTOWNER)) {
    for (CItems* list : lists) ReleaseList(list);
  }
  SyncLayoutCounts();
  m_focus = -1;
  m_expandedLabel = {};
  m_slowClick = -1;
  m_anchor = -1;
  m_focusList = 0;
  m_bufferOrigin = 0;
  m_scrollX = m_scrollY = 0;
  m_visibleFirst = -1;
  m_visibleLast = m_paintedFirst = m_paintedLast = -1;
  m_allDone = false;
  m_repaintPending = false;
  if (m_redraw && m_hWnd) {
    RepaintBuffer(true);
    InvalidateRect(m_hWnd, nullptr, FALSE);
    UpdateWindow(m_hWnd);
  }
  UpdateVisibleRange();
}

bool CItemsViewCtrl::RemoveItemsAt(int listIndex) {
  CItems* list = m_lists.GetAt(listIndex);
  if (listIndex < 0 || !list) return false;
  m_thumbnailsWanted = false;
  StopScrollAnimation();
  // Both numbers are needed after the list has left the set, so they are read before RemoveAt.
  // With lists of 3, 4 and 2 items, removing the second gives before = 3 and n = 4, and entries 3
  // to 6 are erased.
  int before = CountBefore(listIndex);
  int n = list->GetCount();
  m_lists.RemoveAt(listIndex);
  m_headerIcons->Remove(list);
  {
    CriticalSectionLock hold(m_shared->itemLock);
    size_t from = std::min(m_states.size(), size_t(before));
    size_t to = std::min(m_states.size(), size_t(before + n));
    m_states.erase(m_states.begin() + from, m_states.begin() + to);
    m_sizes.erase(m_sizes.begin() + from, m_sizes.begin() + to);
    m_labels.erase(m_labels.begin() + from, m_labels.begin() + to);
    m_itemCount = int(m_states.size());
  }
  // Indices past the removed block move down, those inside it are cleared, and lower ones stay.
  // With before = 3 and n = 4, a focus of 8 becomes 4, a focus of 5 becomes -1 and a focus of 2 is
  // kept.
  if (m_focus >= before + n) {
    m_focus -= n;
  } else if (m_focus >= before) {
    m_focus = -1;
  }
  if (m_anchor >= before + n) {
    m_anchor -= n;
  } else if (m_anchor >= before) {
    m_anchor = -1;
  }
  m_expandedLabel = {};
  // Comes last among the uses of the pointer, since the list may be gone once the view's reference
  // is given back.
  theApp.ItemsCache().Release(list);
  SyncLayoutCounts();
  bool wasOn = m_redraw;
  m_redraw = false;
  if (wasOn) {
    SetRedraw(true, true);
  } else {
    m_redraw = wasOn;
  }
  return true;
}

void CItemsViewCtrl::RemoveExtraItems(bool keep) {
  if (keep || m_lists.GetCount() < 2) return;
  // Runs from the back so that each removal leaves the indices still to be visited unchanged. The
  // first list stays, and the reload afterwards brings arrays and count into line.
  for (int i = m_lists.GetCount() - 1; i >= 1; i--) {
    CItems* list = m_lists.GetAt(i);
    m_lists.RemoveAt(i);
    m_headerIcons->Remove(list);
    theApp.ItemsCache().Release(list);
  }
  ReloadItems(0, 0);
}

// Returns the new item's running index, or -1 when no list matches, the path is already in the
// matching list or AddFile refuses it. Only the first matching list is tried. The reference taken
// on each list is given back on every way out of the loop body.
int CItemsViewCtrl::InsertItem(const wchar_t* path, int32_t kind, const void* location, const CTagCatalog* value,
                               int position, bool startLoader) {
  int before = 0;
  for (int i = 0, n = m_lists.GetCount(); i < n; i++) {
    CItems* list = m_lists.GetAt(i);
    if (!list) break;
    list->AddRef();
    bool match;
    if (list->GetKind() == kFolderItems) {
      std::wstring folder = path;
      size_t slash = folder.find_last_of(L'\\');
      // The path up to its last backslash: C:\a\b.jpg gives C:\a. A path without a backslash gives
      // an empty folder.
      folder = slash == std::wstring::npos ? std::wstring() : folder.substr(0, slash);
      // Folder lists answer Matches only for their own kind; the folder's
      // path is what a file change names.
      match = static_cast<CFolderItemsData*>(list)->folderPath == folder;
    } else {
      match = list->Matches(kind, location, value);
    }
    if (!match) {
      before += list->GetCount();
      theApp.ItemsCache().Release(list);
      continue;
    }
    int result = -1;
    if (list->FindItem(path) < 0) {
      int local = list->AddFile(path, position);
      if (local >= 0) {
        OnItemInserted(list, local, startLoader);
        if (m_redraw) Notify(IVN_ITEMSCHANGED, 0, 0);
        result = local + before;
      }
    }
    theApp.ItemsCache().Release(list);
    return result;
  }
  return -1;
}

// The list must already hold the new item; this brings the view's entries, count, layout and focus
// into step. With lists of 3 and 5 items, local index 2 in the second becomes running index 5, and
// a focus on 5 moves to 6 to stay on its item.
void CItemsViewCtrl::OnItemInserted(CItems* list, int localIndex, bool startLoader) {
  int position = m_lists.Find(list);
  if (position < 0) return;
  int index = CountBefore(position) + localIndex;
  {
    CriticalSectionLock hold(m_shared->itemLock);
    m_itemCount++;
    size_t at = std::min(size_t(std::max(index, 0)), m_states.size());
    m_states.insert(m_states.begin() + at, 0);
    m_sizes.insert(m_sizes.begin() + at, 0);
    m_labels.insert(m_labels.begin() + at, RECT{});
  }
  SyncLayoutCounts();
  if (m_itemCount == 1) {
    m_anchor = 0;
    SetFocusItem(0, true, false);
  } else if (m_focus >= index) {
    m_focus++;
  }
  if (m_redraw) {
    RepaintBuffer(true);
    if (m_hWnd) {
      InvalidateRect(m_hWnd, nullptr, FALSE);
      UpdateWindow(m_hWnd);
    }
  }
  m_allDone = false;
  if (startLoader) {
    UpdateVisibleRange();
    StartThumbnailThread();
  }
}

void CItemsViewCtrl::DeleteItemOf(CItems* list, int localIndex) {
  int position = m_lists.Find(list);
  if (position < 0) return;
  // A tag list's owner takes the entry out of the list first (the view never
  // changes a tag list), so that the repaint below shows the list as it now
  // is: the list holds one entry less than the view.
  bool alreadyOut = list->GetKind() == kTagItems;
  // For a tag list the removed entry is added back to the count, so that the range check and the
  // last-item test work on the view's numbering. If 4 entries remain, count is 5 and local index 4
  // is still accepted as the last.
  int count = list->GetCount() + (alreadyOut ? 1 : 0);
  if (localIndex < 0 || localIndex >= count) return;
  int r = CountBefore(position) + localIndex;
  bool lastOfList = localIndex == count - 1;
  {
    CriticalSectionLock hold(m_shared->itemLock);
    RemoveItemEntry(r);
    m_itemCount--;
  }
  if (!alreadyOut) list->RemoveAt(localIndex);
  SyncLayoutCounts();
  if (m_anchor > r) m_anchor--;
  // Redraw is held off while the focus moves, so that a single SetRedraw afterwards shows the
  // finished state.
  bool wasOn = m_redraw;
  m_redraw = false;
  if (list->GetCount() == 0) {
    m_anchor = -1;
    m_visibleFirst = -1;
    m_visibleLast = -1;
    // An emptied list clears the focus even if other lists still have items.
    SetFocusItem(-1, false, true);
  } else if (m_focus > r || (m_focus == r && lastOfList)) {
    int target = std::max(0, m_focus - 1);
    m_focus = -1;
    SetFocusItem(std::min(target, m_itemCount - 1), true, true);
  } else if (m_focus >= 0) {
    int target = std::min(m_focus, m_itemCount - 1);
    m_focus = -1;
    SetFocusItem(target, true, true);
  }
  if (wasOn) SetRedraw(true, true);
  UpdateVisibleRange();
  Notify(IVN_ITEMSCHANGED, 0, 0);
}

bool CItemsViewCtrl::DeleteItemByName(int listIndex, const wchar_t* name) {
  CItems* list = m_lists.GetAt(listIndex);
  if (listIndex < 0 || !list) return false;
  int local = list->FindItem(name);
  if (local < 0) return false;
  int r = CountBefore(listIndex) + local;
  {
    CriticalSectionLock hold(m_shared->itemLock);
    RemoveItemEntry(r);
    m_itemCount--;
  }
  list->RemoveAt(local);
  SyncLayoutCounts();
  if (m_anchor > r) m_anchor--;
  // The count is already lowered here. Of 5 items with the focus on 4, deleting the last leaves 4,
  // so 4 >= 4 holds and the focus goes to 3. A focused item deleted from the middle keeps its
  // index and so passes to its successor.
  if (m_focus > r || m_focus >= m_itemCount) {
    int target = std::max(0, m_focus - 1);
    m_focus = -1;
    if (m_itemCount > 0) SetFocusItem(std::min(target, m_itemCount - 1), true, true);
  }
  if (m_redraw) {
    RepaintBuffer(true);
    if (m_hWnd) {
      InvalidateRect(m_hWnd, nullptr, FALSE);
      UpdateWindow(m_hWnd);
    }
  }
  UpdateVisibleRange();
  Notify(IVN_ITEMSCHANGED, 0, 0);
  return true;
}

// In a view of folder lists the name alone decides, and Matches is not asked. Otherwise a list has
// to match location and value, unless both are -1, which accepts every list.
bool CItemsViewCtrl::DeleteItem(const wchar_t* name, const void* location, const CTagCatalog* value) {
  bool removed = false;
  bool folderLists = m_lists.GetKind() == kFolderItems;
  bool any = location == reinterpret_cast<const void*>(intptr_t(-1)) &&
             value == reinterpret_cast<const CTagCatalog*>(intptr_t(-1));
  for (int i = 0; i < m_lists.GetCount(); i++) {
    CItems* list = m_lists.GetAt(i);
    if (!list) break;
    if (!(folderLists || any || list->Matches(list->GetKind(), location, value))) continue;
    int local = list->FindItem(name);
    if (local < 0) continue;
    DeleteItemOf(list, local);
    removed = true;
    // A real location ends the search at the first removal. A location of -1 goes on, so the name
    // is taken out once from each accepted list that has it.
    if (location != reinterpret_cast<const void*>(intptr_t(-1))) break;
  }
  if (removed) {
    Notify(IVN_ITEMSCHANGED, 0, 0);
    Notify(IVN_FOCUSCHANGED, m_focus, 0);
  }
  return removed;
}

bool CItemsViewCtrl::DeleteSelectedItems() {
  // Goes from the last item to the first, since removing entry r shifts only the indices above it,
  // which have been dealt with.
  for (int r = m_itemCount - 1; r >= 0; r--) {
    if (!(GetItemState(r) & IIS_SELECTED)) continue;
    int local = r;
    int position = -1;
    // local goes in as the running index and is used afterwards as the index within the returned
    // list.
    CItems* list = m_lists.LockItemsAt(local, &position);
    if (list) {
      list->RemoveAt(local);
      theApp.ItemsCache().Release(list);
    }
    {
      CriticalSectionLock hold(m_shared->itemLock);
      RemoveItemEntry(r);
      m_itemCount--;
    }
    SyncLayoutCounts();
    if (m_anchor > r) m_anchor--;
    if (m_itemCount > 0) {
      // The focus follows its item, or passes to the successor if the item itself goes. Of 6 items
      // with 2 and 4 selected and the focus on 4, removing 4 leaves the focus on 4, the former
      // item 5; removing 2 then moves it to 3, still that item.
      if (m_focus > r) {
        int target = m_focus - 1;
        m_focus = -1;
        SetFocusItem(target, false, true);
      } else if (m_focus == r) {
        int target = std::min(r, m_itemCount - 1);
        m_focus = -1;
        SetFocusItem(target, false, true);
      }
    } else {
      m_anchor = -1;
      m_visibleFirst = -1;
    m_visibleLast = -1;
      SetFocusItem(-1, false, true);
    }
  }
  if (m_redraw) {
    RepaintBuffer(true);
    if (m_hWnd) {
      InvalidateRect(m_hWnd, nullptr, FALSE);
      UpdateWindow(m_hWnd);
    }
  }
  // The selected items are gone by now, so the focused one is selected in their place. This and
  // the notification also happen when nothing was selected.
  if (m_focus >= 0) SetItemState(m_focus, IIS_SELECTED, m_redraw);
  UpdateVisibleRange();
  Notify(IVN_ITEMSCHANGED, 0, 0);
  return true;
}
