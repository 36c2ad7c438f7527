// CMainFrame: showing and hiding the panes and bars (each mode remembers its
// own), the left pane's two tabs, the view mode of the items view with its
// details columns, and the small notices through which the items views hand
// over the active look and pass on their keys.
#include <windows.h>

#include "app/application.h"
#include "ui/browser/main_frame.h"

namespace {
constexpr UINT kUndo = 57643;
constexpr int kDetailsHeaderHeight = 20;
constexpr uint32_t kCaptionStyle = 0x1;
// The bit is the inverse of the showFileExtensions setting: set in itemsView.options it hides the
// extensions, cleared it shows them.
constexpr uint32_t kHideExtensionOption = 0x2;
}  // namespace

// True means the id belongs here, even when nothing happened, as for kViewLeftPane in compact
// mode; false leaves the id to other handlers. Where a choice is stored, IsFullMode picks between
// the full and the compact setting, so toggling a bar in one mode leaves the other mode's choice
// alone.
bool CMainFrame::OnPaneCommand(UINT id) {
  AppSettings& settings = theApp.Settings();
  bool full = IsFullMode();
  switch (id) {
    case kTagsTabCommand0:
    case kTagsTabCommand1:
      OnShowLeftPaneTab(id);
      return true;
    case BrowserCmd::kViewFoldersPane:
    case BrowserCmd::kViewPropertiesPane:
      // Compact mode has no left pane: its folders show in the floating
      // folders window (command 414), the properties nowhere.
      if (!full) {
        if (id == BrowserCmd::kViewFoldersPane) OnBrowseForFolder();
        return true;
      }
      // Mode -1 shows both panes. The left pane has to be back before one of its tabs is chosen,
      // or the tab would change out of sight.
      if (outerSplit.m_hWnd) outerSplit.SetSinglePaneMode(-1);
      SendMessageW(m_hWnd, WM_COMMAND, id == BrowserCmd::kViewFoldersPane ? kTagsTabCommand0 : kTagsTabCommand1, 0);
      return true;
    case BrowserCmd::kViewLeftPane:
      if (full && outerSplit.m_hWnd) outerSplit.SetSinglePaneMode(outerSplit.GetSinglePaneMode() == -1 ? 1 : -1);
      return true;
    case BrowserCmd::kShowTopPane:
    case BrowserCmd::kShowTopPaneButton:
      OnViewTopPane();
      return true;
    case BrowserCmd::kViewStatusBar:
      (full ? settings.explorerShowStatusBar : settings.explorerCompactShowStatusBar) = !IsStatusBarVisible();
      UpdateLayout();
      return true;
    case BrowserCmd::kViewToolbar:
    case BrowserCmd::kViewToolbarButton:
      (full ? settings.explorerShowToolbar : settings.explorerCompactShowToolbar) = !IsToolbarVisible();
      UpdateLayout();
      return true;
    case BrowserCmd::kViewAddressBar: {
      // The edit control's existence is the bar's state: no edit means hidden, so show becomes
      // true. It is read before ShowAddressBar changes it.
      bool show = itemsPane.GetEdit() == nullptr;
      ShowAddressBar(show);
      (full ? settings.explorerShowAddressBar : settings.explorerCompactShowAddressBar) = show;
      UpdateLayout();
      return true;
    }
    case BrowserCmd::kClearPrintList:
      if (printListView.m_hWnd) {
        // Clearing is done through the selection, so everything must be selected before the
        // delete.
        printListView.SelectAll();
        printListView.DeleteSelectedItems();
      }
      return true;
    default:
      return false;
  }
}

// Any id other than kTagsTabCommand1 selects the folder tree. Either window may not exist yet; the
// tabs and the hosted window are updated all the same.
void CMainFrame::OnShowLeftPaneTab(UINT id) {
  bool properties = id == kTagsTabCommand1;
  HWND shown = properties ? propertiesList.m_hWnd : folderTree.m_hWnd;
  HWND hidden = properties ? folderTree.m_hWnd : propertiesList.m_hWnd;
  // Read before the tree is hidden, because hiding the focused window can move the focus and the
  // test would then fail.
  bool treeHadFocus = properties && folderTree.m_hWnd && GetFocus() == folderTree.m_hWnd;
  if (hidden) ShowWindow(hidden, SW_HIDE);
  // The rows are rebuilt whenever the pane comes back; nothing is kept while it is hidden.
  if (!properties && propertiesList.m_hWnd) propertiesList.RemoveAllItems();
  if (shown) ShowWindow(shown, SW_SHOW);
  // Must come after ShowWindow: UpdatePropertiesPane returns early while the list is not visible,
  // which would leave it without rows.
  if (properties) UpdatePropertiesPane();
  for (int tab = 0; tab < 2; tab++) {
    // With properties false, tab 0 gives false == false and is selected, while tab 1 gives true ==
    // false and is not.
    int state = (tab == 1) == properties ? CSkinTabButton::kSelected : CSkinTabButton::kNotSelected;
    if (leftPane.tabs[tab].SetState(state) != state) leftPane.tabs[tab].Invalidate();
  }
  leftPane.SetHostedWindow(shown);
  if (treeHadFocus && itemsView.m_hWnd) SetFocus(itemsView.m_hWnd);
}

bool CMainFrame::IsPropertiesPaneShown() const {
  // IsWindowVisible is also false when a parent is hidden, so a list inside a hidden left pane
  // counts as not shown and is not rebuilt.
  return propertiesList.m_hWnd && IsWindowVisible(propertiesList.m_hWnd);
}

void CMainFrame::OnViewTopPane() {
  bool bothShown = innerSplit.m_hWnd && innerSplit.GetSinglePaneMode() == -1;
  if (bothShown) {
    // Playback ends before the split drops the pane, so no media goes on playing out of sight.
    StopPlayer();
    innerSplit.SetSinglePaneMode(1);
  } else if (innerSplit.m_hWnd) {
    innerSplit.SetSinglePaneMode(-1);
    if (itemsView.m_hWnd) ActivateItem(&itemsView, itemsView.GetFocusItem(), false);
  }
  if (itemsView.m_hWnd) SetFocus(itemsView.m_hWnd);
  // The stored value is read back from the split after the change, so it is false when there is no
  // inner split at all.
  AppSettings& settings = theApp.Settings();
  (IsFullMode() ? settings.explorerShowTopPanel : settings.explorerCompactShowTopPanel) =
      innerSplit.m_hWnd && innerSplit.GetSinglePaneMode() == -1;
}

// The player loses its media and hides: a hidden pane plays nothing.
// The player's media closes, its playlist empties and its seek bar goes back
// to the start.
void CMainFrame::ClosePlayerMedia() {
  playerView.CloseCurrentMedia();
  playerView.playlist.RemoveAll();
  playerView.seekSlider.SetPos(0);
}

void CMainFrame::StopPlayer() {
  ClosePlayerMedia();
  if (playerView.GetHwnd()) ShowWindow(playerView.GetHwnd(), SW_HIDE);
}

void CMainFrame::SetShowCaptions(bool show) {
  if (!show) {
    // The first argument holds the new bits, the second the mask of bits to change: 0 with mask 1
    // clears the captions and leaves other styles alone.
    if (itemsView.GetViewStyle() & kCaptionStyle) itemsView.SetViewStyle(0, kCaptionStyle);
  } else {
    // Settled before the captions are switched on. OnOptionsChanged relies on this branch too: it
    // passes the current caption state back in so that a changed extension setting takes effect.
    if (theApp.Settings().showFileExtensions) {
      itemsView.options &= ~kHideExtensionOption;
    } else {
      itemsView.options |= kHideExtensionOption;
    }
    itemsView.SetViewStyle(kCaptionStyle, kCaptionStyle);
  }
  AppSettings& settings = theApp.Settings();
  (IsFullMode() ? settings.explorerShowCaption : settings.explorerCompactShowCaption) = show;
}

void CMainFrame::SetViewMode(int mode) {
  bool drawing = itemsView.m_hWnd != nullptr;
  if (drawing) itemsView.SetRedraw(false, false);
  const AppSettings& settings = theApp.Settings();
  bool full = IsFullMode();
  // Columns are dropped in every mode and rebuilt only for details, so none linger after a switch
  // to thumbnails and a repeated details call adds no duplicates.
  itemsView.columns.clear();
  if (mode == IVM_DETAILS) {
    itemsView.layout.detailsHeaderHeight = kDetailsHeaderHeight;
    const struct {
      const wchar_t* title;
      const wchar_t* key;
      int width;
      int format;
    } columns[] = {
        {L"Name", L"name", full ? settings.explorerListHeader1 : settings.explorerListHeaderCompact1, 0},
        {L"Size", L"size", full ? settings.explorerListHeader2 : settings.explorerListHeaderCompact2, 1},
        {L"Date Modified", L"modified", full ? settings.explorerListHeader3 : settings.explorerListHeaderCompact3,
         0}};
    for (const auto& c : columns) {
      auto column = std::make_unique<CItemsViewColumn>();
      column->title = c.title;
      column->key = c.key;
      column->width = c.width;
      column->format = c.format;
      itemsView.columns.push_back(std::move(column));
    }
  } else {
    itemsView.layout.boxWidth = full ? settings.explorerThumbnailWidth : settings.explorerCompactThumbnailWidth;
    itemsView.layout.boxHeight = full ? settings.explorerThumbnailHeight : settings.explorerCompactThumbnailHeight;
  }
  // The mode is applied after its columns or box size are in place, and before redraw is turned on
  // again.
  itemsView.SetViewMode(mode);
  if (drawing) itemsView.SetRedraw(true, true);
  // The view mode is one setting for both full and compact mode, unlike the column widths and box
  // sizes above.
  theApp.Settings().explorerMode = mode;
}

// Notices of the two items views (focus, rename, delete and undo keys, list
// changes); false for the ones other handlers take.
bool CMainFrame::OnItemsViewNotice(UINT id, const NMHDR* header) {
  bool main = id == kBrowserItemsViewId;
  if (!main && id != kBrowserPrintListId) return false;
  switch (int(header->code)) {
    case IVN_SETFOCUS:
      // One of the three keeps the active look: the tree loses it, the view that sent the notice
      // gains it and the other view loses it.
      folderTree.SetActivePane(false);
      (main ? itemsView : printListView).SetActive(true);
      (main ? printListView : itemsView).SetActive(false);
      return true;
    case IVN_BEGINRENAME:
      if (main) {
        OnRenameRequest();
      } else if (printListView.GetFocusItem() >= 0 && IsPrintViewOpen()) {
        printListView.EditLabel(0, -1);
      }
      return true;
    case IVN_DELETEKEY:
      // The command carries only its id, not which of the two views sent the key.
      SendMessageW(m_hWnd, WM_COMMAND, BrowserCmd::kDelete, 0);
      return true;
    case IVN_UNDOKEY:
      SendMessageW(m_hWnd, WM_COMMAND, kUndo, 0);
      return true;
    case IVN_ITEMSCHANGED:
      // Changes in the print list are taken as handled but lead to no action here.
      if (main) {
        // A list a drop reordered: the viewers showing it follow.
        if (CItems* list = reinterpret_cast<const NMITEMSVIEW*>(header)->list) theApp.NotifyListReloaded(list);
        UpdateStatusText();
      }
      return true;
    default:
      return false;
  }
}

// Folder items go through the rename command, tag, search and zip items ignore the key, and any
// other type edits the label in place.
void CMainFrame::OnRenameRequest() {
  switch (GetItemsType()) {
    case kFolderItems:
      SendMessageW(m_hWnd, WM_COMMAND, BrowserCmd::kRename, 0);
      break;
    case kTagItems:
    case kSearchItems:
    case kZipItems:
      break;
    default:
      itemsView.EditLabel(0, -1);
      break;
  }
}
