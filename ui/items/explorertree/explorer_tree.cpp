// The explorer tree's nodes: tag catalogues and their folders, the search
// results, collections; selecting tag folders; renaming and deleting them.
#include "ui/items/explorertree/explorer_tree.h"

#include <shlobj.h>
#include <shlwapi.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/application.h"
#include "app/core/wait_cursor.h"
#include "app/items/file_kinds.h"
#include "app/items/item_list.h"
#include "app/items/shell_paths.h"
#include "app/tags/tag_catalog.h"
#include "seams/seams.h"
#include "ui/items/foldertree/tree_util.h"

namespace {

// A tag folder and every folder under it (each once, whatever the records
// say), read before the catalogue deletes them.
void CollectTagFolders(CTagCatalog* catalog, int32_t folderId, std::vector<int32_t>* ids) {
  // This stops the recursion if the records form a loop: if 5 lists 7 and 7 lists 5, starting at 5
  // collects 5, then 7, and ends.
  if (std::find(ids->begin(), ids->end(), folderId) != ids->end()) return;
  ids->push_back(folderId);
  CTagFolder folder;
  // The id was added before this test, so a folder whose record cannot be read is still in the
  // result.
  if (!catalog->GetFolder(folderId, &folder)) return;
  for (int32_t child : folder.subfolderIds) CollectTagFolders(catalog, child, ids);
}

}  // namespace

// A tag node keeps its folder id as a number in the pointer-sized data field. The root's id is 0
// and -1 stands for no record. The kind is not tested, so callers must know that they have a tag
// node.
int32_t CExplorerTreeViewCtrl::TagFolderId(const CFolderTreeItemData* data) {
  return data ? int32_t(reinterpret_cast<intptr_t>(data->data)) : -1;
}

// A null node is allowed and gives false, so callers can pass a context node without testing it.
bool CExplorerTreeViewCtrl::IsTagNode(HTREEITEM node) const {
  CFolderTreeItemData* data = node ? GetNodeData(node) : nullptr;
  return data && data->kind == kTagItems;
}

bool CExplorerTreeViewCtrl::IsSearchResultsNode(HTREEITEM node) const {
  CFolderTreeItemData* data = node ? GetNodeData(node) : nullptr;
  return data && data->kind == kSearchItems;
}

bool CExplorerTreeViewCtrl::CanCopyItem(HTREEITEM node) const {
  return !IsCollectionsParent(node) && !IsSearchResultsNode(node) && !IsTagNode(node);
}

void CExplorerTreeViewCtrl::SetActivePane(bool active) {
  if (m_activePane == active) return;
  m_activePane = active;
  // The control goes through its handling of lost focus even if the keyboard focus itself has not
  // moved. The early return above keeps this to real changes.
  if (!active && m_hWnd) SendMessage(WM_KILLFOCUS, 0, 0);
}

HTREEITEM CExplorerTreeViewCtrl::InsertTagCatalogItem(CTagCatalog* catalog) {
  CTagFolder root;
  // A catalogue whose root cannot be read gets no node, and the caller gets null.
  if (!catalog || !catalog->GetRootFolder(&root)) return nullptr;
  TVINSERTSTRUCTW insert = {};
  insert.hParent = TVI_ROOT;
  insert.hInsertAfter = TVI_LAST;
  insert.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_CHILDREN | TVIF_PARAM;
  insert.item.pszText = root.name.data();
  insert.item.iImage = insert.item.iSelectedImage = kTagIconIndex;
  insert.item.cChildren = root.subfolderIds.empty() ? 0 : 1;
  // The record is made before the node, with folder id 0 for the root. Once the node is in,
  // OnDeleteItem frees the record.
  insert.item.lParam = LPARAM(CreateItemData(kTagItems, const_cast<void*>(ItemsKeyFromNumber(0)), catalog));
  HTREEITEM node = InsertItem(&insert);
  if (!node) {
    // Without a node there will be no delete notification, so the record has to be freed here.
    delete reinterpret_cast<CFolderTreeItemData*>(insert.item.lParam);
    return nullptr;
  }
  // SelectTagFolder looks through these nodes to find the one that belongs to a catalogue.
  m_catalogNodes.push_back(node);
  return node;
}

// Only the last node inserted this way is remembered, so the tree is meant to hold one;
// OnDeleteItem forgets it again.
HTREEITEM CExplorerTreeViewCtrl::InsertSearchResultsItem() {
  std::wstring text = theApp.GetLocalizedMenuText(L"ID_SEARCHRESULT");
  TVINSERTSTRUCTW insert = {};
  insert.hParent = TVI_ROOT;
  insert.hInsertAfter = TVI_LAST;
  insert.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_CHILDREN | TVIF_PARAM;
  insert.item.pszText = text.data();
  insert.item.iImage = insert.item.iSelectedImage = kSearchIconIndex;
  insert.item.cChildren = 0;
  insert.item.lParam = LPARAM(CreateItemData(kSearchItems, nullptr, nullptr));
  HTREEITEM node = InsertItem(&insert);
  if (!node) {
    delete reinterpret_cast<CFolderTreeItemData*>(insert.item.lParam);
    return nullptr;
  }
  m_searchResultsNode = node;
  return node;
}

void CExplorerTreeViewCtrl::InsertTagFolderItem(HTREEITEM* out, HTREEITEM parent, const CTagFolder& folder,
                                                CTagCatalog* catalog) {
  *out = nullptr;
  std::wstring text = folder.name;
  TVINSERTSTRUCTW insert = {};
  insert.hParent = parent;
  insert.hInsertAfter = TVI_LAST;
  insert.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_CHILDREN | TVIF_PARAM;
  insert.item.pszText = text.data();
  insert.item.iImage = insert.item.iSelectedImage = kTagIconIndex;
  // This gives the node its expand button without inserting anything below it. OnItemExpanding
  // fills in the subfolders at the first opening.
  insert.item.cChildren = folder.subfolderIds.empty() ? 0 : 1;
  insert.item.lParam =
      LPARAM(CreateItemData(kTagItems, const_cast<void*>(ItemsKeyFromNumber(folder.id)), catalog));
  *out = InsertItem(&insert);
  // On failure the caller finds null in out, and the record no node took over is freed.
  if (!*out) delete reinterpret_cast<CFolderTreeItemData*>(insert.item.lParam);
}

// Makes sure that the collections hold a node for the path, and moves the selection there only if
// asked. False means that the path is empty or missing, is not a folder, or got no node.
bool CExplorerTreeViewCtrl::SelectFolderPath(const wchar_t* path, bool select) {
  if (!path || !*path || GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES) return false;
  IShellFolder* desktop = GetDesktopShellFolder();
  LPITEMIDLIST list = nullptr;
  // Works in both directions: it names the attribute to ask about, and the shell returns it set
  // only if the path is a folder. The path of an ordinary file is thus refused below.
  ULONG attributes = SFGAO_FOLDER;
  if (!desktop || FAILED(desktop->ParseDisplayName(nullptr, nullptr, const_cast<wchar_t*>(path), nullptr, &list,
                                                   &attributes)) ||
      !list || !(attributes & SFGAO_FOLDER)) {
    FreeIdList(list);
    return false;
  }
  HTREEITEM node = nullptr;
  InsertFolderItem(&node, m_collectionsParent ? m_collectionsParent : TVI_ROOT, list, true);
  // The shell allocated the id list for this method, so it is freed on the failing path above as
  // well as here.
  FreeIdList(list);
  if (!node) return false;
  if (select) WTL::CTreeViewCtrlEx::SelectItem(node);
  return true;
}

// Walks the siblings from first onwards and never goes down a level; SelectTagFolder calls it once
// for each level.
HTREEITEM CExplorerTreeViewCtrl::FindChildWithFolderId(HTREEITEM first, int32_t folderId) {
  for (HTREEITEM node = first; node; node = GetNextSiblingItem(node)) {
    CFolderTreeItemData* data = GetNodeData(node);
    if (data && data->kind == kTagItems && TagFolderId(data) == folderId) return node;
  }
  return nullptr;
}

// Finds the folder's ancestors in the catalogue, then opens the tree from the top down, since the
// nodes of a level exist only after the one above has been expanded. With keepSelection the branch
// is opened but nothing is selected.
bool CExplorerTreeViewCtrl::SelectTagFolder(int32_t folderId, CTagCatalog* catalog, bool keepSelection) {
  HTREEITEM catalogNode = nullptr;
  for (HTREEITEM node : m_catalogNodes) {
    CFolderTreeItemData* data = GetNodeData(node);
    if (data && data->third == catalog) {
      catalogNode = node;
      break;
    }
  }
  if (!catalogNode || !catalog) return false;
  // Has to come before GetChildItem below, which finds nothing in a node that was never opened.
  Expand(catalogNode, TVE_EXPAND);
  // The id 0 is the catalogue's root, which the catalogue node itself stands for.
  if (folderId == 0) {
    if (!keepSelection) WTL::CTreeViewCtrlEx::SelectItem(catalogNode);
    return true;
  }
  // The chain of folder ids from below the root down to the folder.
  std::vector<int32_t> chain;
  CTagFolder folder;
  if (!catalog->GetFolder(folderId, &folder)) return false;
  chain.push_back(folderId);
  // A damaged catalogue could loop: the chain cannot be longer than the folders.
  for (int guard = 0; folder.parentId != 0; guard++) {
    const int32_t parent = folder.parentId;
    if (parent < 0 || guard > 100000 || !catalog->GetFolder(parent, &folder)) return false;
    // Parents go in at the front. For folder 9 inside 4 inside 2, the chain grows from 9 to 4, 9
    // and then 2, 4, 9, and ends because the parent of 2 is the root, 0.
    chain.insert(chain.begin(), parent);
  }
  HTREEITEM node = nullptr;
  HTREEITEM first = GetChildItem(catalogNode);
  for (size_t i = 0; i < chain.size(); i++) {
    node = FindChildWithFolderId(first, chain[i]);
    // The levels opened so far stay open when a folder of the chain has no node.
    if (!node) return false;
    // The last folder of the chain is expanded too, so its own subfolders show.
    Expand(node, TVE_EXPAND);
    if (i + 1 < chain.size()) first = GetChildItem(node);
  }
  if (!keepSelection) WTL::CTreeViewCtrlEx::SelectItem(node);
  return true;
}

bool CExplorerTreeViewCtrl::SelectItem(int32_t kind, const wchar_t* path, const void* third, bool visibleOnly) {
  if (kind == kTagItems) {
    // For tags the path parameter carries a folder id cast to a pointer; it must not be read as
    // text.
    const int32_t folderId = int32_t(reinterpret_cast<intptr_t>(path));
    SelectTagFolder(folderId, static_cast<CTagCatalog*>(const_cast<void*>(third)), visibleOnly);
    return CFoldersTreeViewCtrl::SelectItem(kTagItems, path, nullptr, visibleOnly);
  }
  if (kind == kSearchItems) {
    if (m_searchResultsNode) Expand(m_searchResultsNode, TVE_EXPAND);
    return true;
  }
  // The kind -1 asks for no particular place: the first top-level node is opened and selected. An
  // empty tree still gives true.
  if (kind == -1) {
    if (HTREEITEM first = GetRootItem()) {
      Expand(first, TVE_EXPAND);
      WTL::CTreeViewCtrlEx::SelectItem(first);
    }
    return true;
  }
  return CFoldersTreeViewCtrl::SelectItem(kind, path, third, visibleOnly);
}

bool CExplorerTreeViewCtrl::IsDropTargetItem(HTREEITEM node) {
  return IsTagNode(node) || CFoldersTreeViewCtrl::IsDropTargetItem(node);
}

bool CExplorerTreeViewCtrl::CanRemoveItem(HTREEITEM node) {
  return IsTagNode(node) || CFoldersTreeViewCtrl::CanRemoveItem(node);
}

// More than a getter: the selection it falls back on is stored as the context node, and later
// steps of the same command rely on that.
HTREEITEM CExplorerTreeViewCtrl::ContextOrSelected() {
  if (!m_contextNode) m_contextNode = GetSelectedItem();
  return m_contextNode;
}

LRESULT CExplorerTreeViewCtrl::OnItemExpanding(int, LPNMHDR header, BOOL& handled) {
  auto* info = reinterpret_cast<NMTREEVIEWW*>(header);
  HTREEITEM node = info->itemNew.hItem;
  // The low two bits hold the action, 1 to collapse and 2 to expand; further flags may be set
  // above them and would spoil a plain comparison.
  if ((info->action & 0x0003) != TVE_EXPAND) {
    handled = FALSE;
    return FALSE;
  }
  // Filled before: nothing is read again.
  if (GetChildItem(node)) return FALSE;
  CFolderTreeItemData* data = GetNodeData(node);
  if (!data || data->kind != kTagItems) {
    handled = FALSE;
    return FALSE;
  }
  auto* catalog = static_cast<CTagCatalog*>(data->third);
  WaitCursor wait;
  // Drawing is off while the nodes go in. No return may be added before it is switched on again,
  // or the tree would stay frozen.
  SetRedraw(FALSE);
  CTagFolder folder;
  if (catalog && catalog->GetFolder(TagFolderId(data), &folder) && !folder.subfolderIds.empty()) {
    TVITEMW item = {};
    item.mask = TVIF_CHILDREN;
    item.hItem = node;
    item.cChildren = 1;
    SetItem(&item);
    for (int32_t id : folder.subfolderIds) {
      CTagFolder sub;
      // A subfolder whose record cannot be read is left out; the others still appear.
      if (!catalog->GetFolder(id, &sub)) continue;
      HTREEITEM inserted = nullptr;
      InsertTagFolderItem(&inserted, node, sub, catalog);
    }
  }
  SetRedraw(TRUE);
  return FALSE;
}

LRESULT CExplorerTreeViewCtrl::OnEndLabelEdit(int, LPNMHDR header, BOOL& handled) {
  auto* info = reinterpret_cast<NMTVDISPINFOW*>(header);
  const wchar_t* text = info->item.pszText;
  if (!text) return FALSE;  // cancelled: the old label stays
  CFolderTreeItemData* data = GetNodeData(info->item.hItem);
  if (!data || data->kind != kTagItems) {
    handled = FALSE;
    return FALSE;
  }
  // An empty name is refused, and returning FALSE makes the control keep the old label.
  if (!*text) return FALSE;
  auto* catalog = static_cast<CTagCatalog*>(data->third);
  CTagFolder folder;
  // The whole record is read first, so that writing it back changes the name and keeps the rest.
  if (!catalog || !catalog->GetFolder(TagFolderId(data), &folder)) return FALSE;
  folder.name = text;
  // If the catalogue does not take the name, the tree must not show it either, so the label stays
  // as it was.
  if (!catalog->PutFolder(&folder)) return FALSE;
  // The node takes its name before the views are told (the control would
  // set it only after this returns), so that a title or an address read
  // from the selected node reads the new name.
  SetItemText(info->item.hItem, text);
  theApp.NotifyListReplaced(kTagItems, ItemsKeyFromNumber(TagFolderId(data)), catalog);
  return TRUE;
}

// Runs for each node that goes, with its subtree or alone, and frees the records of tag and search
// nodes, which this class makes itself.
LRESULT CExplorerTreeViewCtrl::OnDeleteItem(int, LPNMHDR header, BOOL& handled) {
  auto* info = reinterpret_cast<NMTREEVIEWW*>(header);
  auto* record = reinterpret_cast<CFolderTreeItemData*>(info->itemOld.lParam);
  HTREEITEM node = info->itemOld.hItem;
  if (node == m_searchResultsNode) m_searchResultsNode = nullptr;
  // The base forgets the node (history, context node) and frees its own records.
  handled = FALSE;
  if (record && (record->kind == kTagItems || record->kind == kSearchItems)) {
    // The notification goes on to the base afterwards. With the parameter cleared it finds no
    // record here and cannot free this one a second time.
    info->itemOld.lParam = 0;
    delete record;
  }
  return 0;
}

LRESULT CExplorerTreeViewCtrl::OnBeginDrag(int, LPNMHDR header, BOOL& handled) {
  auto* info = reinterpret_cast<NMTREEVIEWW*>(header);
  // For a tag node handled stays TRUE, so the base does not start a drag; other nodes go on to it.
  if (!IsTagNode(info->itemNew.hItem)) handled = FALSE;
  return 0;
}

LRESULT CExplorerTreeViewCtrl::OnKeyDown(UINT, WPARAM key, LPARAM, BOOL& handled) {
  PreviewKey(key, true);
  if (key == VK_DELETE) {
    // The key acts on the selected node, so a context node left from an earlier menu is replaced
    // first.
    m_contextNode = GetSelectedItem();
    // Only nodes below the top level send the command, which OnDeleteCommand receives. For the
    // others the context node is cleared and the key goes on.
    if (m_contextNode && GetParentItem(m_contextNode)) {
      SendMessage(WM_COMMAND, ID_FOLDERTREE_DELETE);
      return 0;
    }
    m_contextNode = nullptr;
  }
  handled = FALSE;
  return 0;
}

LRESULT CExplorerTreeViewCtrl::OnDeleteCommand(WORD, WORD, HWND, BOOL& handled) {
  // There is no fallback to the selection: without a context node nothing is deleted. OnKeyDown
  // sets it before it sends the command.
  HTREEITEM node = m_contextNode;
  if (!node) return 0;
  if (!GetParentItem(node)) {
    // Catalogues, collections, the desktop and the search results stay.
    m_contextNode = nullptr;
    return 0;
  }
  if (!IsTagNode(node)) {
    handled = FALSE;
    return 0;
  }
  DeleteTagFolder(node);
  return 0;
}

// The node must be a tag node, as OnDeleteCommand ensures. After the question the order is fixed:
// collect the ids, delete in the catalogue, tell the open lists, and remove the node last.
void CExplorerTreeViewCtrl::DeleteTagFolder(HTREEITEM node) {
  CFolderTreeItemData* data = GetNodeData(node);
  auto* catalog = static_cast<CTagCatalog*>(data->third);
  const int32_t folderId = TagFolderId(data);
  std::wstring text = theApp.GetLocalizedFirstLine(L"ID_TAG_FOLDER_REMOVE_CONFIRMATION");
  std::wstring caption = theApp.GetLocalizedText(L"ID_DELETE");
  // Anything but OK, closing the box included, leaves the catalogue and the tree as they were.
  if (qm::seams::ShowMessageBox(m_hWnd, text.c_str(), caption.c_str(), MB_ICONQUESTION | MB_OKCANCEL) != IDOK) return;
  if (!catalog) return;
  // The folders under it go with it: the open list of each (a group of the
  // browser's view) is told, so that it leaves the views that show it.
  std::vector<int32_t> gone;
  // Once the catalogue has deleted the folder, its subfolder ids can no longer be read from it.
  CollectTagFolders(catalog, folderId, &gone);
  catalog->DeleteFolder(folderId);
  for (int32_t id : gone) {
    if (CItems* list = theApp.FindCachedItems(kTagItems, ItemsKeyFromNumber(id), catalog)) {
      theApp.NotifyListLocationChanged(list);
      // A list found in the cache is held for this code until it is released. Folders without an
      // open list are passed over.
      theApp.ItemsCache().Release(list);
    }
  }
  // This takes the nodes below along, and OnDeleteItem frees their records, so data must not be
  // used after this call.
  DeleteItem(node);
}

LRESULT CExplorerTreeViewCtrl::OnRefresh(WORD, WORD, HWND, BOOL&) {
  HTREEITEM node = m_contextNode;
  wchar_t path[MAX_PATH];
  // The path serves only as a test: a node without one, such as a virtual folder, is not
  // refreshed.
  if (node && GetNodePath(node, path)) UpdateChildItems(node, true);
  return 0;
}

LRESULT CExplorerTreeViewCtrl::OnPlayDvd(WORD, WORD, HWND, BOOL& handled) {
  // The message carries no path. The tree only announces the command, and the parent has to find
  // out which drive is meant.
  NMHDR header = {m_hWnd, UINT_PTR(GetDlgCtrlID()), ETN_PLAYDVD};
  ::SendMessageW(GetParent(), WM_NOTIFY, header.idFrom, reinterpret_cast<LPARAM>(&header));
  handled = FALSE;
  return 0;
}

LRESULT CExplorerTreeViewCtrl::OnCopyOrCut(WORD, WORD, HWND, BOOL& handled) {
  // Tags, the search results and the collections' place cannot be copied.
  if (!CanCopyItem(ContextOrSelected())) return 0;
  handled = FALSE;
  return 0;
}
