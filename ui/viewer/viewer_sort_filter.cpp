// CImageFrame: the sort and filter commands on the viewer's item list.
#include "app/application.h"
#include "app/core/wait_cursor.h"
#include "app/items/item_list.h"
#include "ui/viewer/frame_sort_filter.h"
#include "ui/viewer/viewer_frame.h"

void CImageFrame::OnSortCommand(UINT id) {
  if (id < kSortCommandFirst || id > kSortCommandLast) return;
  CItems* list = GetFirstItems();
  if (!MaySortOrFilter(list, m_hWnd)) return;
  WaitCursor wait;
  int order = ApplySortCommandSetting(id);
  int direction = theApp.Settings().sortOrder;
  if (list->sortBy == order && list->sortOrder == direction) return;
  if (list->sortBy == kSortByCustomOrder) SaveListCustomOrder(list);
  SetListOrder(list, order, direction);
  ReloadKeepingCurrent(list);
}

void CImageFrame::OnFilterCommand(UINT id) {
  if (id < kFilterCommandFirst || id > kFilterCommandLast) return;
  CItems* list = GetFirstItems();
  if (!MaySortOrFilter(list, m_hWnd)) return;
  WaitCursor wait;
  ApplyFilterCommandSetting(id);
  ReloadKeepingCurrent(list);
}

// The refilled list shows the same file again at its new place; a file the
// filter took away gives the first item.
void CImageFrame::ReloadKeepingCurrent(CItems* list) {
  wchar_t path[MAX_PATH] = {};
  if (currentIndex >= 0) GetItemPath(path, MAX_PATH, currentIndex);
  if (!theApp.LoadItems(list, true)) return;
  theApp.NotifyItemsReloaded(list);
  int index = path[0] ? list->FindItem(path) : -1;
  if (index < 0 && list->GetCount() > 0) index = 0;
  viewableCount = theApp.CountViewableItems(list);
  currentIndex = index;
  currentPosition = index >= 0 ? theApp.GetViewableIndex(list, index) : -1;
  ShowCurrentItem(false);
}
