// CMainFrame: the subfolders' groups after the location's own items
// ("ThumbnailPaneShowSubfolder", command 230), opened in the background by
// the subfolder preloader and added to the items view at idle time.
#include "app/application.h"
#include "app/items/item_list.h"
#include "ui/browser/main_frame.h"

void CMainFrame::StartPreloadingTreeItems(HTREEITEM node) {
  subfolderPreloader.Start(&folderTree, node, m_hWnd);
}

void CMainFrame::StopPreloading() { subfolderPreloader.Stop(); }

void CMainFrame::AddPreloadedItems() {
  std::vector<CItems*> lists = subfolderPreloader.TakeLists();
  if (lists.empty() || !itemsView.m_hWnd) {
    for (CItems* list : lists) theApp.ItemsCache().Release(list);
    return;
  }
  int before = itemsView.GetItemCount();
  itemsView.SetRedraw(false, false);
  for (CItems* list : lists) {
    itemsView.AddItems(list);
    theApp.ItemsCache().Release(list);  // the view holds its own reference
  }
  itemsView.SetRedraw(true, true);
  if (before == 0 && itemsView.GetItemCount() > 0) itemsView.SetFocusItem(0, false, false);
  UpdateStatusText();
}

void CMainFrame::OnShowSubfolders() {
  AppSettings& settings = theApp.Settings();
  if (settings.thumbnailPaneShowSubfolder) {
    if (itemsView.m_hWnd) itemsView.RemoveExtraItems(false);
    StopPreloading();
  } else if (folderTree.m_hWnd) {
    StartPreloadingTreeItems(folderTree.GetSelectedItem());
  }
  settings.thumbnailPaneShowSubfolder = !settings.thumbnailPaneShowSubfolder;
}
