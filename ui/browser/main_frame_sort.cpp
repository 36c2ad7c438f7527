// CMainFrame: sorting and filtering the lists the items view shows (the
// View menu's commands, the items pane's drop-downs and the details
// header), and moving the selected files one folder up.
#include <windows.h>
#include <shlwapi.h>

#include "app/application.h"
#include "app/core/wait_cursor.h"
#include "app/items/item_list.h"
#include "ui/browser/main_frame.h"
#include "ui/viewer/frame_context_menu.h"
#include "ui/viewer/frame_file_commands.h"
#include "ui/viewer/frame_sort_filter.h"

namespace {
// Every list the view shows, refilled in the order of the settings (or
// `order` when given), then the view told and the focus previewed again.
void ReloadShownLists(CMainFrame& browser, int order) {
  // No count is asked for: the first null from GetAt ends the loop.
  CLockedItemsList& lists = browser.itemsView.Lists();
  for (int i = 0;; i++) {
    CItems* list = lists.GetAt(i);
    if (!list) break;
    // The order goes into the list before LoadItems refills it, so callers that need the list's
    // old sortBy must read it before calling here.
    SetListOrder(list, order, theApp.Settings().sortOrder);
    theApp.LoadItems(list, true);
  }
  // The notification names the first list only and waits until every list is refilled. With no
  // lists it is skipped, while the preview call below still runs.
  if (CItems* first = lists.GetAt(0)) theApp.NotifyItemsReloaded(first);
  browser.PreviewItem(&browser.itemsView, browser.itemsView.GetFocusItem(), false);
}
}  // namespace

void CMainFrame::OnSortCommand(UINT id) {
  if (id < kSortCommandFirst || id > kSortCommandLast) return;
  CItems* list = GetFirstItems();
  if (!MaySortOrFilter(list, m_hWnd)) return;
  WaitCursor wait;
  // This comes before the comparison because the next line reads the direction back from the
  // settings.
  int order = ApplySortCommandSetting(id);
  // Choosing the order that the first list already has ends here, without a reload. Only that list
  // is compared, though a reload covers them all.
  if (list->sortBy == order && list->sortOrder == theApp.Settings().sortOrder) return;
  // list->sortBy still holds the old key at this point. A custom arrangement has to be stored now,
  // before the reload reorders the list.
  if (list->sortBy == kSortByCustomOrder) SaveListCustomOrder(list);
  ReloadShownLists(*this, order);
}

void CMainFrame::OnFilterCommand(UINT id) {
  if (id < kFilterCommandFirst || id > kFilterCommandLast) return;
  CItems* list = GetFirstItems();
  if (!MaySortOrFilter(list, m_hWnd)) return;
  WaitCursor wait;
  ApplyFilterCommandSetting(id);
  // Passing the current sortBy keeps the order while the filter changes. Unlike sorting, this
  // reloads even when the setting stays the same.
  ReloadShownLists(*this, theApp.Settings().sortBy);
}

// Column 0 sorts by name, 1 by size, 2 by date; the same column again turns
// the direction round.
void CMainFrame::OnItemsHeaderClick(int column) {
  static const int kKeys[] = {kSortByName, kSortBySize, kSortByDate};
  // This check also keeps the column within kKeys, which it indexes below.
  if (column < 0 || column > 2) return;
  AppSettings& s = theApp.Settings();
  int key = kKeys[column];
  // The comparison is with the setting, not with a list. With sortBy at size and sortOrder 1,
  // clicking column 1 gives 2 and clicking again gives 1; clicking column 2 then selects date and
  // starts at 1.
  if (key == s.sortBy) {
    s.sortOrder = s.sortOrder == 1 ? 2 : 1;
  } else {
    s.sortBy = key;
    s.sortOrder = 1;
  }
  WaitCursor wait;
  ReloadShownLists(*this, s.sortBy);
}

void CMainFrame::OnItemsPaneButton(UINT id) {
  if (id != CItemsPane::kSortCommand && id != CItemsPane::kFilterCommand) return;
  HMENU menu = CreatePopupMenu();
  if (!menu) return;
  bool sort = id == CItemsPane::kSortCommand;
  if (sort) {
    // The ids 266 to 279 are the ones UpdateCommandStates enables and checks, so a change here has
    // to be made there too.
    AppendLabelItem(menu, 266, L"ID_SORTBY_NAME");
    AppendLabelItem(menu, 267, L"ID_SORTBY_SIZE");
    AppendLabelItem(menu, 268, L"ID_SORTBY_TYPE");
    AppendLabelItem(menu, 269, L"ID_SORTBY_MODIFIED");
    AppendLabelItem(menu, 270, L"ID_SORTBY_CUSTOM");
    AppendMenuSeparator(menu);
    AppendLabelItem(menu, 271, L"ID_SORTBY_ASCENDING");
    AppendLabelItem(menu, 272, L"ID_SORTBY_DESCENDING");
  } else {
    AppendMenuTextItem(menu, 273, L"ID_FILTER_ALL");
    AppendMenuSeparator(menu);
    AppendMenuTextItem(menu, 274, L"ID_FILTER_IMAGE");
    AppendMenuTextItem(menu, 275, L"ID_FILTER_VIDEO");
    AppendMenuTextItem(menu, 276, L"ID_FILTER_AUDIO");
    AppendMenuTextItem(menu, 277, L"ID_FILTER_DOCUMENT");
    AppendMenuTextItem(menu, 278, L"ID_FILTER_FOLDER");
    AppendMenuTextItem(menu, 279, L"ID_FILTER_OTHERS");
  }
  const RECT& button = itemsPane.GetButton(sort ? CItemsPane::kSortButton : CItemsPane::kFilterButton).rect;
  // The button's rectangle is in the pane's client coordinates. Its lower left corner is converted
  // to screen coordinates so that the menu drops from the button.
  POINT anchor = {button.left, button.bottom};
  if (itemsPane.m_hWnd) ClientToScreen(itemsPane.m_hWnd, &anchor);
  UINT command = TrackContextMenu(menu, m_hWnd, anchor);
  // The choice is already held in command, so the menu can go before the command is sent.
  DestroyMenu(menu);
  SendChosenCommand(m_hWnd, command);
}

// Trailing backslashes go first, then the last component: "C:\Photos\Trip\" gives "C:\Photos", and
// "C:\Photos" gives "C:\". An empty result means there is no parent to move to.
std::wstring CMainFrame::ParentFolderForMove(const std::wstring& folder) {
  std::wstring path = folder;
  while (path.size() > 1 && path.back() == L'\\' && !PathIsRootW(path.c_str())) path.pop_back();
  if (path.empty() || PathIsRootW(path.c_str())) return L"";
  size_t slash = path.find_last_of(L'\\');
  if (slash == std::wstring::npos) return L"";
  std::wstring parent = path.substr(0, slash);
  // "C:" alone names the drive's current folder, not its root.
  if (parent.size() == 2 && parent[1] == L':') parent += L'\\';
  // A path such as "\Photos" has its only backslash at position 0, which leaves an empty parent.
  if (parent.empty() || parent == L"\\") return L"";
  return parent;
}

void CMainFrame::OnMoveToParentFolder() {
  FrameBusyGuard guard(*this);
  if (GetItemsType() != kFolderItems) return;
  std::vector<std::wstring> paths = frame_files::SelectedPaths(*this);
  if (paths.empty()) return;
  std::wstring destination = ParentFolderForMove(frame_files::FolderOfList(itemsView.Lists().GetAt(0)));
  if (destination.empty()) return;
  theApp.CopyOrMoveItems(m_hWnd, paths, destination.c_str(), false);
}
