// CMainFrame: the folder tree as the browser's navigator (what its selection
// shows), the address bar and the window title following the location, a
// typed address, back, forward and up, and the item changes the application
// core reports for the shown lists.
#include <windows.h>
#include <shellapi.h>
#include <shlwapi.h>

#include <algorithm>

#include "app/application.h"
#include "app/changes/items_change.h"
#include "app/core/wait_cursor.h"
#include "app/items/item_list.h"
#include "app/items/shell_paths.h"
#include "app/tags/tag_catalog.h"
#include "app/tags/tag_item_files.h"
#include "seams/seams.h"
#include "ui/browser/itemsview/text_filler.h"
#include "ui/browser/main_frame.h"
#include "ui/items/items.h"
#include "ui/skin/skin_wnd.h"

namespace {
constexpr int kNoItemsKind = 7;
constexpr size_t kTitleChars = 310;

std::wstring NodeText(CFoldersTreeViewCtrl& tree, HTREEITEM node, size_t limit) {
  std::wstring text(limit, L'\0');
  TVITEMW item = {};
  item.mask = TVIF_TEXT;
  item.hItem = node;
  item.pszText = text.data();
  item.cchTextMax = int(limit);
  if (!tree.GetItem(&item)) return L"";
  text.resize(wcslen(text.c_str()));
  return text;
}
}  // namespace

// ---------------------------------------------------------------------------
// Title and address bar

void CMainFrame::UpdateTitle() {
  if ((owner && owner->IsFullScreen()) || !folderTree.m_hWnd) return;
  HTREEITEM selected = folderTree.GetSelectedItem();
  if (!selected) return;
  std::wstring name = NodeText(folderTree, selected, kTitleChars);
  SetTitle(FormatTitle(name.c_str()).c_str());
}

// Language texts are data: the filler checks their placeholders.
std::wstring CMainFrame::FormatTitle(const wchar_t* name) const {
  int viewers = theApp.GetViewerCount();
  if (viewers == 0) return name;
  if (viewers == 1) return FillLanguageText(theApp.GetLocalizedText(L"ID_MAINFRAME_TITLE_1"), {name});
  return FillLanguageText(theApp.GetLocalizedText(L"ID_MAINFRAME_TITLE_2"), {name, std::to_wstring(viewers)});
}

void CMainFrame::SetTitle(const wchar_t* text) {
  if (m_hWnd) SetWindowTextW(m_hWnd, text);
  if (owner && owner->m_hWnd) {
    owner->SetTitle(text, false);
    owner->RedrawCaption();
  }
}

void CMainFrame::UpdateAddressBar() {
  HTREEITEM selected = folderTree.m_hWnd ? folderTree.GetSelectedItem() : nullptr;
  if (!selected) return;
  CFolderTreeItemData* data = folderTree.GetNodeData(selected);
  std::wstring text;
  if (data && data->kind == kFolderItems) {
    wchar_t path[MAX_PATH] = {};
    folderTree.GetSelectedFolderPath(path);
    text = path;
    SHFILEINFOW info = {};
    if (data->IdList() && SHGetFileInfoW(reinterpret_cast<const wchar_t*>(data->IdList()), 0, &info, sizeof(info),
                                         SHGFI_ICON | SHGFI_PIDL | SHGFI_SMALLICON)) {
      itemsPane.SetIcon(info.hIcon);
    }
  } else if (data && data->kind == kZipItems && data->ZipKey()) {
    text = data->ZipKey();
    text = text.substr(0, text.find(L'|'));
  }
  if (text.empty()) text = NodeText(folderTree, selected, MAX_PATH);
  if (addressBar.m_hWnd) SetWindowTextW(addressBar.m_hWnd, text.c_str());
}

// ---------------------------------------------------------------------------
// The tree's selection

void CMainFrame::ClearView() {
  DropPreloadedImage();
  ShowPreviewImage(nullptr, false);
  if (itemsView.m_hWnd) itemsView.RemoveAllItems();
}

void CMainFrame::OnTreeSelChanged(const NMTREEVIEWW* info) {
  HTREEITEM node = info ? info->itemNew.hItem : nullptr;
  if (!node) return;
  // In compact mode the tree is dropped down from the items pane: a chosen
  // location closes the drop-down (its loop ends when the tree is hidden).
  if (!IsFullMode()) {
    if (HWND swapped = itemsPane.GetDropDownWindow()) ShowWindow(swapped, SW_HIDE);
  }
  // The folder preview and its hover belong to the tree as it was.
  folderTree.CancelFolderPreview();
  PromptSaveImage();
  // The list being left needs no more thumbnails.
  if (itemsView.m_hWnd) itemsView.StopThumbnailWork();
  StopPreloading();
  WaitCursor wait;
  UpdateTitle();
  UpdateAddressBar();
  CFolderTreeItemData* data = folderTree.GetNodeData(node);
  int kind = data ? data->kind : kNoItemsKind;
  hasLocation = kind != kNoItemsKind;
  if (kind == kNoItemsKind) {
    hasLocation = false;
    ClearView();
    UpdatePropertiesPane();
    // An item that lists nothing itself still shows its subfolders' groups.
    if (theApp.Settings().thumbnailPaneShowSubfolder) StartPreloadingTreeItems(node);
    return;
  }
  wchar_t folder[MAX_PATH] = {};
  CItems* list = nullptr;
  switch (kind) {
    case kFolderItems:
      GetPathFromIdList(data->IdList(), folder);
      // Its first thumbnails are read from the catalog while it is listed.
      if (itemsView.m_hWnd && folder[0])
        itemsView.ReadAheadFolder(folder, theApp.Settings().sortBy, theApp.Settings().sortOrder);
      list = theApp.OpenItems(kFolderItems, data->IdList(), nullptr);
      break;
    case kTagItems:
      folderTree.Expand(node, TVE_EXPAND);
      list = theApp.OpenItems(kTagItems, data->data, static_cast<CTagCatalog*>(data->third));
      break;
    case kZipItems:
      list = theApp.OpenItems(kZipItems, data->ZipKey(), nullptr);
      break;
    case kSearchItems:
      list = searchResults;
      if (list) list->AddRef();
      break;
    default:
      break;
  }
  if (!list) {
    ClearView();
    UpdateStatusText();
    return;
  }
  ClearView();
  // The item the player holds is not in the new list: its media closes with
  // the pane (hidden first, the content switch below would leave it playing).
  StopPlayer();
  if (!IsPrintOrDiscViewOpen()) ShowContentView(0);
  if (kind == kFolderItems && folder[0] && !list->IsEmpty()) {
    addressHistory.Remove(folder);
    addressHistory.Add(folder, 0);
  }
  if (kind == kTagItems) AddTagSubfolderItems(int(ItemsKeyNumber(data->data)), static_cast<CTagCatalog*>(data->third));
  itemsView.AddItems(list);
  theApp.ItemsCache().Release(list);
  // A DVD in a drive plays at once in the top pane when it is shown; the
  // focus stays where it was.
  if (kind == kFolderItems && IsDvdRoot(folder) && innerSplit.m_hWnd && innerSplit.GetSinglePaneMode() == -1) {
    previewView.SetImage(nullptr, false, false);
    previewView.EnableMarquee(false);
    ShowConfirmButtons(-1);
    ShowContentView(1);
    playerView.PlayDvd(folder);
    UpdateStatusText();
    return;
  }
  if (itemsView.GetItemCount() == 0) {
    PreviewItem(&itemsView, itemsView.GetFocusItem(), true);
  } else {
    itemsView.SetFocusItem(0, false, false);
  }
  FocusPendingFile();
  UpdateStatusText();
  if (theApp.Settings().thumbnailPaneShowSubfolder) StartPreloadingTreeItems(node);
}

void CMainFrame::AddTagSubfolderItems(int tagFolderId, CTagCatalog* catalog) {
  if (!catalog) return;
  CTagFolder folder;
  if (!catalog->GetFolder(tagFolderId, &folder)) return;
  for (int32_t id : folder.subfolderIds) {
    if (CItems* list = theApp.OpenItems(kTagItems, ItemsKeyFromNumber(id), catalog)) {
      itemsView.AddItems(list);
      theApp.ItemsCache().Release(list);
    }
    AddTagSubfolderItems(id, catalog);
  }
}

// ---------------------------------------------------------------------------
// The address bar

void CMainFrame::OnAddressEnter() {
  wchar_t text[MAX_PATH] = {};
  if (addressBar.m_hWnd) GetWindowTextW(addressBar.m_hWnd, text, MAX_PATH);
  if (OpenLocation(text)) {
    wchar_t folder[MAX_PATH] = {};
    if (folderTree.GetSelectedFolderPath(folder) && folder[0]) SetWindowTextW(addressBar.m_hWnd, folder);
    if (itemsView.m_hWnd) SetFocus(itemsView.m_hWnd);
    return;
  }
  wchar_t caption[512] = L"Quillmarten";
  theApp.GetResourceString(L"APP", caption, 512);
  qm::seams::ShowMessageBox(m_hWnd, theApp.GetLocalizedText(L"ID_PATHNOTFOUND").c_str(), caption,
                            MB_ICONINFORMATION);
}

void CMainFrame::OnAddressCancel() {
  if (!addressBar.m_hWnd) return;
  wchar_t folder[MAX_PATH] = {};
  folderTree.GetSelectedFolderPath(folder);
  SetWindowTextW(addressBar.m_hWnd, folder);
  SendMessageW(addressBar.m_hWnd, EM_SETSEL, 0, -1);
  SendMessageW(addressBar.m_hWnd, EM_SCROLLCARET, 0, 0);
}

void CMainFrame::OnAddressGo() {
  wchar_t leaving[MAX_PATH] = {};
  if (folderTree.GetSelectedFolderPath(leaving) && leaving[0]) {
    addressHistory.Remove(leaving);
    addressHistory.Add(leaving, 0);
  }
  wchar_t text[MAX_PATH] = {};
  if (addressBar.m_hWnd) GetWindowTextW(addressBar.m_hWnd, text, MAX_PATH);
  folderTree.SelectFolder(text, false);
}

void CMainFrame::OnGoBackForwardUp(UINT id) {
  if (!folderTree.m_hWnd) return;
  if (id == BrowserCmd::kUp) {
    folderTree.SelectParentItem();
    return;
  }
  if (id == BrowserCmd::kBack) {
    folderTree.GoBack();
  } else {
    folderTree.GoForward();
  }
  if (itemsView.m_hWnd) SetFocus(itemsView.m_hWnd);
}

// ---------------------------------------------------------------------------
// Changes of the shown lists

// An entry put into a tag list from outside the view (a drop onto a tag
// folder, a move between tags): told before the list has it, the browser
// adds it to the list itself and the view takes it at its place. A file
// joins the shown list it belongs to.
void CMainFrame::OnItemsEntryAdded(const CItemsChangeInfo& info, bool shown) {
  if (info.kind == kTagItems) {
    if (!shown) return;
    auto* tags = static_cast<CTagItemsData*>(info.list);
    ItemsLock hold(info.list);
    int at = AddTagListEntry(tags, tags->catalog, int32_t(info.entry), info.index);
    if (at >= 0) itemsView.OnItemInserted(info.list, at, itemsView.IsRedrawOn());
    return;
  }
  if (!info.path) return;
  int index = itemsView.InsertItem(info.path, info.kind, reinterpret_cast<const void*>(info.location),
                                   reinterpret_cast<const CTagCatalog*>(info.entry), info.index, true);
  if (index < 0) return;
  if (itemsView.GetFocusItem() < 0) {
    itemsView.SetFocusItem(0, false, false);
  } else {
    UpdatePropertiesPane();
  }
}

void CMainFrame::OnItemsChanged(const CItemsChangeInfo* info) {
  if (!info || !itemsView.m_hWnd) return;
  CLockedItemsList& lists = itemsView.Lists();
  bool shown = info->list && lists.Find(info->list) >= 0;
  // The picture decoded in advance goes when its file changes or goes.
  auto dropPreloadOf = [this](const wchar_t* path) {
    CImage* next = previewView.PreloadImage();
    if (path && next && lstrcmpiW(next->path, path) == 0) DropPreloadedImage();
  };
  switch (info->code) {
    case kItemsListReloaded:
      if (!shown) break;
      itemsView.ReloadItems(0, 0);
      if (CImage* image = GetImage()) {
        int index = lists.FindItem(image->path);
        if (index >= 0) itemsView.SetFocusItem(index, true, true);
      }
      break;
    case kItemsEntryAdded:
      OnItemsEntryAdded(*info, shown);
      break;
    case kItemsEntryRemoved:
      if (info->kind == kTagItems) {
        // Told before the entry leaves the list (a delete from the shown tag
        // list carries no path): the list loses it here (the core then finds
        // it gone), and then the view lets go of its item, so that the view
        // repaints the list as it now is and the preview shows the new focus
        // item, not the entry that went.
        if (shown && !info->path) {
          auto* tags = static_cast<CTagItemsData*>(info->list);
          int local = -1;
          {
            ItemsLock hold(info->list);
            auto at = std::find(tags->itemIds.begin(), tags->itemIds.end(), int32_t(info->entry));
            if (at != tags->itemIds.end()) {
              local = int(at - tags->itemIds.begin());
              info->list->RemoveAt(local);
            }
          }
          if (local >= 0) itemsView.DeleteItemOf(info->list, local);
          PreviewItem(&itemsView, itemsView.GetFocusItem(), true);
        }
        if (info->path) {
          itemsView.DeleteItem(info->path, reinterpret_cast<const void*>(info->location),
                               reinterpret_cast<const CTagCatalog*>(info->entry));
        }
        DropPreloadedImage();
        break;
      }
      if (!info->path) break;
      // A subfolder group whose folder went leaves the view with it.
      if (GetItemsType() == kFolderItems) {
        for (int i = 0; i < lists.GetCount(); i++) {
          CItems* list = lists.GetAt(i);
          if (list && list->GetKind() == kFolderItems &&
              lstrcmpiW(static_cast<CFolderItemsData*>(list)->folderPath.c_str(), info->path) == 0) {
            itemsView.RemoveItemsAt(i);
            break;
          }
        }
      }
      itemsView.DeleteItem(info->path, reinterpret_cast<const void*>(info->location),
                           reinterpret_cast<const CTagCatalog*>(info->entry));
      if (info->kind == kFolderItems && printListView.m_hWnd) printListView.DeleteItem(info->path, nullptr, nullptr);
      dropPreloadOf(info->path);
      break;
    case kItemsFileRenamed: {
      if (!info->path) break;
      int index = lists.FindItem(info->path);
      if (index >= 0) {
        itemsView.RefreshThumbnail(index);
        itemsView.RedrawItem(index, false);
        if (index == itemsView.GetFocusItem()) {
          CImage* image = GetImage();
          if (image && lstrcmpiW(image->path, info->path) != 0) image->SetPath(info->path);
          UpdatePropertiesPane();
        }
      }
      // A file renamed from a tag list: its catalogue entry follows, or the
      // tag would point at the old name.
      int focus = itemsView.GetFocusItem();
      if (focus >= 0 && GetItemsType() == kTagItems) {
        if (CItems* list = lists.LockItemsAt(focus, nullptr)) {
          if (list->GetKind() == kTagItems) RenameTagListItem(static_cast<CTagItemsData*>(list), focus, info->path);
          theApp.ItemsCache().Release(list);
        }
      }
      break;
    }
    case kItemsListRenamed:
      UpdateTitle();
      UpdateAddressBar();
      break;
    case kItemsLocationChanged:
      // A tag folder deleted from the tree: the notice carries its list as
      // the location. Its group leaves the view, which gives the list back.
      if (info->kind == kTagItems && GetItemsType() == kTagItems &&
          itemsView.RemoveItemsAt(lists.Find(reinterpret_cast<CItems*>(info->location)))) {
        itemsView.ReloadItems(0, 0);
      }
      PreviewItem(&itemsView, itemsView.GetFocusItem(), true);
      break;
    case kItemsFileModified: {
      if (!info->path) break;
      int index = lists.FindItem(info->path);
      if (index >= 0) {
        itemsView.RefreshThumbnail(index);
        if (index == itemsView.GetFocusItem()) PreviewItem(&itemsView, index, false);
      }
      dropPreloadOf(info->path);
      int printed = printListView.m_hWnd ? printListView.Lists().FindItem(info->path) : -1;
      if (printed >= 0) printListView.RefreshThumbnail(printed);
      break;
    }
    case kItemsListEmptied:
      itemsView.ReloadItems(0, 0);
      break;
    case kItemsListReplaced:
      if (!shown) break;
      itemsView.Refresh(true);
      // A renamed tag folder: the title and the address bar name it anew.
      UpdateTitle();
      UpdateAddressBar();
      break;
    default:
      break;
  }
  UpdateStatusText();
}
