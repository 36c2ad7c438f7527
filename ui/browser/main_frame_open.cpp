// CMainFrame: what becomes of an item of the item panes when it is focused,
// activated (double click or Enter) or sent to viewers: previewed in the
// content area, entered as a folder, opened in viewers, opened through the
// shell, or ignored.
#include <windows.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <algorithm>

#include "app/application.h"
#include "app/core/wait_cursor.h"
#include "app/items/file_kinds.h"
#include "app/items/item_list.h"
#include "app/items/shell_paths.h"
#include "imaging/image.h"
#include "imaging/image_format.h"
#include "ui/browser/main_frame.h"
#include "ui/items/items.h"
#include "ui/skin/skin_wnd.h"

namespace {
// The path must not be null, since its first character is read; an empty one, as left by a failed
// lookup, counts as no directory.
bool IsDirectory(const wchar_t* path) { return path[0] && PathIsDirectoryW(path); }

// The first field after a notification's header (the items view's record).
int NotifiedIndex(const NMHDR* header) { return reinterpret_cast<const NMITEMSVIEW*>(header)->item; }
}  // namespace

// Index -1 in the items view means that no item is left to show, so the preview is emptied.
// Otherwise a folder to be opened is entered through the tree, and everything else goes to
// OpenItem, including a folder that was merely focused.
void CMainFrame::ActivateItem(CItemsViewCtrl* pane, int index, bool openFolders) {
  if (index == -1 && pane == &itemsView) {
    previewView.SetImage(nullptr, false, false);
    previewView.EnableMarquee(false);
    ShowConfirmButtons(-1);
    if (!IsPrintOrDiscViewOpen()) ShowContentView(0);
    UpdatePropertiesPane();
    return;
  }
  wchar_t path[MAX_PATH] = {};
  pane->Lists().GetItemPathAt(path, MAX_PATH, index);
  if (openFolders && IsDirectory(path)) {
    folderTree.SelectFolder(path, false);
    return;
  }
  OpenItem(pane, index, path, pane->Lists().GetItemIdListAt(index), openFolders);
}

// Resolves the item to a real path, then takes the first branch that fits: picture, video or
// audio, folder or zip archive to enter, other file, and last whatever remains. With open false it
// only changes the preview, and leaves an open print or disc view in place.
void CMainFrame::OpenItem(CItemsViewCtrl* pane, int index, const wchar_t* itemPath, LPCITEMIDLIST idList, bool open) {
  // Switching views or selecting a folder can move the focus and lead back here through
  // ActivateItem; such a nested call is dropped. The flag is cleared only at the end, so an early
  // return added in between would block every later call.
  if (openingItem) return;
  openingItem = true;
  wchar_t path[MAX_PATH] = {};
  lstrcpynW(path, itemPath ? itemPath : L"", MAX_PATH);
  // A path from the id list wins over itemPath. Shell items without a file system path make the
  // call fail, and itemPath stays.
  if (idList) {
    wchar_t fromList[MAX_PATH] = {};
    if (SHGetPathFromIDListW(idList, fromList)) lstrcpyW(path, fromList);
  }
  // A shortcut is judged by its target, so one to a picture is previewed as that picture. If it
  // cannot be resolved, the .lnk file itself is handled.
  if (lstrcmpiW(PathFindExtensionW(path), L".lnk") == 0) {
    wchar_t target[MAX_PATH] = {};
    if (SUCCEEDED(ResolveShortcut(path, target)) && target[0]) lstrcpyW(path, target);
  }
  bool isFile = !IsDirectory(path) && PathFileExistsW(path);
  auto clearPreview = [this] {
    previewView.SetImage(nullptr, false, false);
    previewView.EnableMarquee(false);
    ShowConfirmButtons(-1);
  };
  if (GetImageFormatFromPath(path) != kFormatNone) {
    if (open) {
      // The viewers get the pane's whole selection, not just the path examined here.
      OpenSelectedInViewers(false);
    } else if (!IsPrintOrDiscViewOpen()) {
      ShowContentView(0);
      PreviewItem(pane, index, true);
    }
  } else if (IsVideoFile(path) || IsAudioFile(path)) {
    if (open) {
      PausePlayerIfLoaded();
      OpenSelectedInViewers(false);
    } else if (!IsPrintOrDiscViewOpen()) {
      clearPreview();
      // Playback starts only while the split shows both panes, which is what -1 stands for.
      if (innerSplit.GetSinglePaneMode() == -1) {
        ShowContentView(1);
        playerView.PlayFile(path);
      }
    }
  } else if (open && (!isFile || lstrcmpiW(PathFindExtensionW(path), L".zip") == 0)) {
    if (isFile) {
      // A zip archive is listed among its folder's files: looked for as a
      // file, it would only be found there and focused. It is entered
      // through its node in the tree, as a folder is.
      HideFolderPreview();
      folderTree.SelectFolder(path, false);
    } else {
      OpenLocation(path);
    }
    if (itemsView.m_hWnd) SetFocus(itemsView.m_hWnd);
  } else if (isFile) {
    clearPreview();
    if (open) {
      theApp.ShellExecuteVerb(L"open", path);
    } else if (!IsPrintOrDiscViewOpen()) {
      ShowContentView(0);
    }
  } else {
    clearPreview();
    if (!IsPrintOrDiscViewOpen()) ShowContentView(0);
    UpdatePropertiesPane();
  }
  UpdateLayout();
  // EndChangeBatch compares this with the focused item's path to avoid activating the same item
  // again.
  lstrcpynW(lastActivatedPath, path, MAX_PATH);
  openingItem = false;
}

void CMainFrame::PausePlayerIfLoaded() {
  if (playerView.QueryGraphState() != -1) playerView.PausePlayback();
}

void CMainFrame::OpenSelectedInViewers(bool newViewer) {
  // An edited preview is asked about first; unless it is saved, the preview
  // goes back to the file as stored, which is what the viewer opens.
  CImage* shown = previewView.GetImage();
  if (shown && shown->modified && !PromptSaveImage()) {
    ShowPreviewImage(theApp.OpenImage(shown->path, -1, -1, 0.0, false, false, true), false);
  }
  std::vector<int> selected;
  GetSelectedIndices(selected);
  if (selected.empty()) return;
  WaitCursor wait;
  // Three selected items with two viewers open make 5, so each new viewer gets a cell in a grid
  // for five. A single item without newViewer counts as 1 however many viewers are open, and takes
  // the branch that does not force a new window.
  int total = int(selected.size()) + theApp.GetViewerCount();
  if (selected.size() == 1 && !newViewer) total = 1;
  AppSettings& settings = theApp.Settings();
  bool fitBefore = settings.viewerResizeFitImage;
  if (total > 1) {
    // Switched off only while several viewers open and put back after the loop; a return from
    // inside the loop would leave the user's setting changed.
    settings.viewerResizeFitImage = false;
    if (owner && owner->IsFullScreen()) SetFullScreen(false);
  }
  bool printList = PrintListActive();
  for (size_t p = 0; p < selected.size(); p++) {
    int index = selected[p];
    CItems* list = nullptr;
    // Either way the list is held by a reference that the Release at the end of the pass gives
    // back. LockItems receives the address of index and may change it, so the request is filled in
    // afterwards.
    if (printList) {
      list = printItems;
      if (list) list->AddRef();
    } else {
      list = LockItems(&index);
    }
    if (!list) continue;
    CViewerRequest request;
    request.list = list;
    request.index = index;
    request.backgroundColour = settings.viewerBackgroundClr;
    if (total < 2) {
      request.fullScreen = (owner && owner->IsFullScreen()) || settings.viewerFullscreen;
      request.newWindow = newViewer;
      theApp.OpenViewer(request);
    } else {
      RECT cell = {};
      theApp.LayoutViewers(total, int(p), &cell, kArrangeGrid, 0);
      request.fullScreen = settings.viewerFullscreen;
      request.newWindow = true;
      // Points to a local of this pass, so it is valid only during the OpenViewer call.
      request.rect = &cell;
      theApp.OpenViewer(request);
    }
    list->Release();
  }
  settings.viewerResizeFitImage = fitBefore;
  // The loop placed only the new viewers; this lays out the ones that were already open with them.
  if (theApp.GetViewerCount() > 1) theApp.ArrangeViewers(kArrangeGrid, 0);
}

// Opens just the focused item, whatever else is selected. Returns null when nothing has the focus
// or its list cannot be locked; the list reference is held until OpenViewer returns.
CFrameBase* CMainFrame::OpenFocusedItemInViewer(bool fullScreen, COLORREF background, bool newViewer) {
  int index = itemsView.GetFocusItem();
  if (index < 0) return nullptr;
  CItems* list = itemsView.Lists().LockItemsAt(index, nullptr);
  if (!list) return nullptr;
  CViewerRequest request;
  request.list = list;
  request.index = index;
  request.fullScreen = fullScreen;
  request.backgroundColour = background;
  request.newWindow = newViewer;
  CFrameBase* viewer = theApp.OpenViewer(request);
  list->Release();
  return viewer;
}

bool CMainFrame::PrintListActive() {
  return printListView.m_hWnd && IsWindowVisible(printListView.m_hWnd) && printListView.IsActive();
}

// ---------------------------------------------------------------------------
// Handlers

void CMainFrame::OnOpenInViewer(UINT id) {
  PausePlayerIfLoaded();
  OpenSelectedInViewers(id == BrowserCmd::kOpenNewViewer);
  // The title contains the number of viewers, which may just have changed.
  UpdateTitle();
}

void CMainFrame::OnStepImage(bool next) {
  CItemsViewCtrl* view = nullptr;
  if (itemsView.IsActive()) {
    view = &itemsView;
  } else if (PrintListActive()) {
    view = &printListView;
  }
  if (!view || view->GetItemCount() == 0) return;
  int index = view->GetFocusItem() + (next ? 1 : -1);
  // Stops at the ends instead of wrapping: in a list of 5, next from 4 gives 5 and is held at 4.
  // With no focus, -1, both directions land on 0. The empty list was turned away above, as clamp
  // needs an upper bound not below the lower.
  index = std::clamp(index, 0, view->GetItemCount() - 1);
  view->DeselectAll(index);
  view->SetFocusItem(index, true, false);
}

// A flag and not a count, so batches must not be nested: the first EndChangeBatch ends them all.
void CMainFrame::BeginChangeBatch() { updating = true; }

// Replays at most one focus change, for the item focused now. If that is still the last activated
// path, nothing is redone; if no item is left, the preview is emptied.
void CMainFrame::EndChangeBatch() {
  updating = false;
  if (!focusChangeDeferred) return;
  focusChangeDeferred = false;
  int focus = itemsView.GetFocusItem();
  if (focus < 0 || itemsView.GetItemCount() == 0) {
    PreviewItem(&itemsView, -1, true);
    return;
  }
  wchar_t path[MAX_PATH] = {};
  if (!itemsView.Lists().GetItemPathAt(path, MAX_PATH, focus) || lstrcmpiW(path, lastActivatedPath) == 0) return;
  if (!busy && !IsPrintOrDiscViewOpen()) ActivateItem(&itemsView, focus, false);
  UpdatePropertiesPane();
}

void CMainFrame::OnFocusItemChanged(const NMHDR* header) {
  // A batch of file changes (another program deleting many shown files) moves
  // the focus once per file: showing each picture on the way, with its
  // properties, made every change cost a decode and the pane's rows.
  if (updating) {
    focusChangeDeferred = true;
    return;
  }
  int notified = NotifiedIndex(header);
  if (notified != -1 && itemsView.GetItemCount() > 0 && itemsView.Lists().GetKind() != -1) {
    if (!busy) {
      // The notified index is compared with the focus the view has now: 4 notified with the focus
      // at 5 gives 1, while 5 with the focus at 4 gives 0. The item activated is the view's focus,
      // not the notified one.
      browseDirection = notified < itemsView.GetFocusItem() ? 1 : 0;
      if (!IsPrintOrDiscViewOpen()) ActivateItem(&itemsView, itemsView.GetFocusItem(), false);
    }
    UpdatePropertiesPane();
    return;
  }
  PreviewItem(&itemsView, -1, true);
}

void CMainFrame::OnPrintListFocusChanged(const NMHDR* header) {
  int notified = NotifiedIndex(header);
  if (notified == -1 || printListView.GetItemCount() == 0 || !printListView.IsActive()) return;
  if (!busy) ActivateItem(&printListView, notified, false);
  UpdatePropertiesPane();
}

void CMainFrame::OnItemActivated(const NMHDR* header) {
  HideFolderPreview();
  const auto* record = reinterpret_cast<const NMITEMSVIEW*>(header);
  int group = record->second;
  // No item but a group above 0 means a subfolder group was activated: group 2 of 3 enters the
  // folder of list 2. Group 0 is the chosen location's own list, so it falls through to the
  // focused item.
  if (record->item == -1 && group != -1 && group != 0 && group < itemsView.GetListCount()) {
    CItems* list = itemsView.Lists().GetAt(group);
    wchar_t path[MAX_PATH] = {};
    if (list && list->GetKind() == kFolderItems &&
        GetPathFromIdList(static_cast<CFolderItemsData*>(list)->folderIdList, path)) {
      folderTree.SelectFolder(path, false);
    }
    return;
  }
  ActivateItem(&itemsView, itemsView.GetFocusItem(), true);
  // Entering a folder selects it in the tree, which may hold the keyboard focus; the items take it
  // over.
  if (folderTree.m_hWnd && GetFocus() == folderTree.m_hWnd && itemsView.m_hWnd) SetFocus(itemsView.m_hWnd);
}

void CMainFrame::OnItemDoubleClick(UINT id) {
  bool previewShown = GetImage() != nullptr;
  bool playerShown = playerView.GetHwnd() && IsWindowVisible(playerView.GetHwnd());
  if (!previewShown && !playerShown) return;
  const AppSettings& settings = theApp.Settings();
  if (((id == kBrowserPreviewId || id == kBrowserItemsViewId) && previewShown) || itemsView.IsActive() ||
      playerShown) {
    OpenFocusedItemInViewer(settings.viewerFullscreen, settings.viewerBackgroundClr, false);
  }
}

bool IsDvdRoot(const wchar_t* path) {
  if (!path || !path[0] || !PathIsRootW(path)) return false;
  wchar_t dvd[MAX_PATH];
  lstrcpynW(dvd, path, MAX_PATH);
  return PathAppendW(dvd, L"VIDEO_TS") && PathIsDirectoryW(dvd);
}

// Works on the node the context menu was opened for, which need not be the selected one. Returns 1
// once the disc was handed to a viewer, and 0 if the node has no path or is no DVD root.
LRESULT CMainFrame::OnOpenDvdFolder() {
  HTREEITEM node = folderTree.GetContextItem();
  wchar_t path[MAX_PATH] = {};
  if (!node || !folderTree.GetNodePath(node, path) || !IsDvdRoot(path)) return 0;
  theApp.OpenFileInViewer(path, true, 0, true);
  return 1;
}
