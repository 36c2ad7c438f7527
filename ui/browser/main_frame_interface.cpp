// CMainFrame: the frame interface shared with the viewer. The operations work
// on the items view (or the print list view while that is the active pane)
// and on the preview view.
#include <windows.h>
#include <shlwapi.h>

#include <algorithm>

#include "app/application.h"
#include "app/items/item_list.h"
#include "imaging/image.h"
#include "ui/browser/main_frame.h"
#include "ui/items/items.h"

CItems* CMainFrame::FindItems(int index) { return itemsView.Lists().LockItemsContaining(index); }

// Changes *index from a position in the whole view to one inside the returned list. Pass a copy,
// as GetItemPath does, when the original is still needed.
CItems* CMainFrame::LockItems(int* index) { return itemsView.Lists().LockItemsAt(*index, nullptr); }

// Leaves the buffer untouched when there is no list, so callers should set it to an empty string
// first. While the print list is active, the index counts in printItems instead.
void CMainFrame::GetItemPath(wchar_t* buffer, int length, int index) {
  if (PrintListActive()) {
    if (printItems) printItems->GetItemPath(buffer, length, index);
    return;
  }
  int local = index;
  CItems* list = LockItems(&local);
  if (!list) return;
  list->GetItemPath(buffer, length, local);
  list->Release();
}

// Appends to the vector without clearing it. The return value counts the source's slots, including
// null ones that were skipped, so it can exceed the number of lists added.
int CMainFrame::CollectItemLists(std::vector<CItems*>& lists) {
  CLockedItemsList& source = PrintListActive() ? printListView.Lists() : itemsView.Lists();
  int count = source.GetCount();
  for (int i = 0; i < count; i++) {
    if (CItems* list = source.GetAt(i)) lists.push_back(list);
  }
  return count;
}

int CMainFrame::GetItemsType() { return itemsView.Lists().GetKind(); }

int CMainFrame::GetViewableCount() {
  int count = 0;
  CLockedItemsList& lists = itemsView.Lists();
  for (int i = 0, n = lists.GetCount(); i < n; i++) count += theApp.CountViewableItems(lists.GetAt(i));
  return count;
}

bool CMainFrame::IsPreloadEnabled() const { return theApp.Settings().explorerPreload; }

// A null image empties the view. Without keepZoom the view starts afresh: the browser's zoom mode
// is restored, the marquee goes, and the confirm buttons follow the new image's modified flag.
bool CMainFrame::ShowPreviewImage(CImage* image, bool keepZoom) {
  if (!keepZoom) previewView.zoomMode = previewZoomMode;
  // Read before SetImage, because the toolbar is laid out again only when a picture appears or
  // disappears, not when one replaces another.
  bool hadPicture = GetImage() != nullptr;
  previewView.SetImage(image, theApp.Settings().explorerCacheBehind, keepZoom);
  // The strip's picture group comes and goes with the picture.
  if (hadPicture != (GetImage() != nullptr)) LayoutToolbar();
  if (!keepZoom) {
    previewView.EnableMarquee(false);
    ShowConfirmButtons(image && image->modified ? 5 : -1);
  }
  return UpdatePropertiesPane();
}

void CMainFrame::PreviewItem(CItemsViewCtrl* view, int index, bool askToSave) {
  // Must come before the picture is replaced, while the edited one is still there to be saved.
  if (askToSave) PromptSaveImage();
  int viewable = view == &itemsView ? GetViewableCount() : view->GetItemCount();
  if (viewable > 0) {
    // An index outside the view is pulled in: among 12 items, 20 becomes 11 and -1 becomes 0, so a
    // missing focus item previews the first one.
    index = std::clamp(index, 0, view->GetItemCount() - 1);
  } else {
    index = -1;
  }
  if (index < 0) {
    previewView.ClearUndoImage();
    ShowPreviewImage(nullptr, theApp.Settings().explorerCacheBehind);
    UpdatePropertiesPane();
    return;
  }
  // These values stand when the preview is hidden and has no zoom to report.
  int width = 1, height = 1;
  double factor = 0;
  if (previewView.GetHwnd() && IsWindowVisible(previewView.GetHwnd())) previewView.GetZoom(&width, &height, &factor);
  int local = index;
  CItems* list = view->Lists().LockItemsAt(local, nullptr);
  if (!list) return;
  CImage* image = theApp.OpenItemImage(list, local, width, height, factor, true, false, true);
  ShowPreviewImage(image, false);  // the view takes the reference over
  theApp.ItemsCache().Release(list);
}

void CMainFrame::GetSelectedIndices(std::vector<int>& indices) {
  (PrintListActive() ? printListView : itemsView).GetSelectedItems(indices);
}

// A folder is selected in the tree; a file is focused in the items view. False means that the path
// could not be reached.
bool CMainFrame::OpenLocation(const wchar_t* path) {
  HideFolderPreview();
  if (!path || !folderTree.m_hWnd) return false;
  if (PathIsDirectoryW(path)) {
    folderTree.SelectFolder(path, false);
    return true;
  }
  wchar_t folder[MAX_PATH];
  lstrcpynW(folder, path, MAX_PATH);
  PathRemoveFileSpecW(folder);
  // The lists on view are searched first, so a file found there, even in search results, does not
  // change the folder. Otherwise its parent is selected and the search is repeated.
  int index = itemsView.Lists().FindItem(path);
  if (index < 0) {
    if (!folder[0] || !PathIsDirectoryW(folder)) return false;
    folderTree.SelectFolder(folder, false);
    index = itemsView.Lists().FindItem(path);
  }
  if (index < 0) return false;
  SetFocus(itemsView.m_hWnd);
  itemsView.DeselectAll(-1);
  itemsView.SetFocusItem(index, true, false);
  return true;
}

void CMainFrame::SelectFile(const wchar_t* path) {
  if (!path) return;
  // Paths are compared without regard to case, and a picture already on view is not opened again.
  CImage* shown = GetImage();
  if (shown && lstrcmpiW(shown->path, path) == 0) return;
  wchar_t folder[MAX_PATH], selected[MAX_PATH] = {};
  lstrcpynW(folder, path, MAX_PATH);
  PathRemoveFileSpecW(folder);
  folderTree.GetSelectedFolderPath(selected);
  if (lstrcmpiW(folder, selected) != 0) {
    OpenLocation(folder);
    itemsView.ClearItemState(0, IIS_SELECTED, true);
  }
  int focus = itemsView.GetFocusItem();
  if (focus >= 0) itemsView.SetItemState(focus, IIS_SELECTED, true);
  PreviewItem(&itemsView, focus, false);
}
