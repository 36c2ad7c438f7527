// CMainFrame: showing a tag folder (the favourites command opens the first
// catalogue's root), and preparing the preview before an adjustment dialog
// with live preview: the picture shown whole and decoded to its end.
#include <windows.h>
#include <commctrl.h>

#include "app/application.h"
#include "app/items/item_list.h"
#include "imaging/image.h"
#include "ui/browser/main_frame.h"

// The catalogue of the first catalogue node, in the order the roots were
// inserted; null without one.
CTagCatalog* CMainFrame::FirstTagCatalog() {
  const std::vector<HTREEITEM>& roots = folderTree.CatalogNodes();
  if (roots.empty()) return nullptr;
  CFolderTreeItemData* data = folderTree.GetNodeData(roots.front());
  return data && data->kind == kTagItems ? static_cast<CTagCatalog*>(data->third) : nullptr;
}

bool CMainFrame::SelectTagFolder(int32_t folderId, CTagCatalog* catalog) {
  if (!catalog) catalog = FirstTagCatalog();
  if (!catalog || !folderTree.SelectTagFolder(folderId, catalog, false)) return false;
  SetFocus(itemsView.m_hWnd);
  itemsView.DeselectAll(-1);
  itemsView.SetFocusItem(0, false, true);
  return true;
}

// Message 120, sent before an adjustment dialog opens.
LRESULT CMainFrame::OnBeginAdjustment() {
  if (innerSplit.m_hWnd && innerSplit.GetSinglePaneMode() != -1) {
    innerSplit.SetSinglePaneMode(-1);
    PreviewItem(&itemsView, itemsView.GetFocusItem(), true);
    // The dialog adjusts the whole picture: its decoder finishes first.
    if (CImage* image = GetImage(); image && image->decodeThread) WaitForSingleObject(image->decodeThread, INFINITE);
  }
  previewView.SetZoom(kZoomShrinkToFit, 1.0, nullptr);
  lastRoute = BrowserRoute::kImageAdjustment;
  return 0;
}
