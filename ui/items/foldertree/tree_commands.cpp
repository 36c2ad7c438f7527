// Expansion, selection, the context menu, keys and the folder commands
// (rename, new folder, delete, refresh).
#include <windows.h>
#include <shlwapi.h>

#include <cwctype>

#include "app/application.h"
#include "app/core/system_services.h"
#include "app/core/wait_cursor.h"
#include "app/items/item_list.h"
#include "app/items/shell_paths.h"
#include "app/items/zip_archive.h"
#include "seams/seams.h"
#include "ui/items/foldertree/folders_tree.h"
#include "ui/items/foldertree/tree_util.h"
#include "ui/items/items.h"

using namespace foldertree;

// Handles the folder tree's notifications and commands: expanding and collapsing nodes, following
// the selection, and renaming, creating, deleting and refreshing folders. The handlers share
// m_contextNode, which a right click or a new selection sets and which commands prefer to the drop
// node and the selection. Rename and new folder both lead to a label edit, whose text is checked
// here before the shell renames anything. After a disk change the tree first gets a WM_FOLDER
// message to update itself, then Notify announces the change. OnDeleteItem drops the stored
// handles of a node that goes away.
bool IsAcceptableFolderName(const wchar_t* text) {
  if (!text || !*text) return false;
  std::wstring name = text;
  if (name == L"." || name == L"..") return false;
  for (wchar_t c : name) {
    // Control characters are refused along with the separators and wildcards, because a backslash
    // or slash would turn the name into a longer path once it is joined to the parent.
    if (c < 32 || wcschr(L"\\/:*?\"<>|", c)) return false;
  }
  // The file system drops trailing dots and spaces: "x." would be "x".
  if (name.back() == L'.' || name.back() == L' ') return false;
  // Reserved device names, also with an extension ("nul.txt").
  std::wstring stem = name.substr(0, name.find(L'.'));
  while (!stem.empty() && stem.back() == L' ') stem.pop_back();
  // Device names are reserved in any letter case, so the stem is upper-cased before the
  // comparisons: "nul .txt" gives the stem "nul ", then "nul", then "NUL", and is refused.
  for (wchar_t& c : stem) c = wchar_t(towupper(c));
  static const wchar_t* const kReserved[] = {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"};
  for (const wchar_t* reserved : kReserved) {
    if (stem == reserved) return false;
  }
  // Only four-character stems count as ports: "com1.log" has the stem "COM1" and is refused, while
  // "COM10" has five characters and passes.
  if (stem.size() == 4 && (stem.compare(0, 3, L"COM") == 0 || stem.compare(0, 3, L"LPT") == 0) &&
      stem[3] >= L'0' && stem[3] <= L'9') {
    return false;
  }
  return true;
}

// Picks the node a command acts on without storing it; handlers whose later steps read
// m_contextNode must assign the result themselves.
HTREEITEM CFoldersTreeViewCtrl::CommandItem() {
  if (m_contextNode) return m_contextNode;
  if (m_dropNode) return m_dropNode;
  return GetSelectedItem();
}

// The result is true even without a selected folder; callers recognise that case by the empty
// string in path.
bool CFoldersTreeViewCtrl::GetSelectedFolderPath(wchar_t* path) {
  if (!GetNodePath(GetSelectedItem(), path)) path[0] = 0;
  return true;
}

// Unlike GetSelectedFolderPath, this fails for zip nodes and for an empty selection. True means
// only that a folder node is selected, as the result of GetNodePath is not passed on.
bool CFoldersTreeViewCtrl::QuerySelectedFolderPath(wchar_t* path) {
  CFolderTreeItemData* data = GetNodeData(GetSelectedItem());
  path[0] = 0;
  if (!data || data->kind != kFolderItems) return false;
  GetNodePath(GetSelectedItem(), path);
  return true;
}

// Stores the choice, so later calls keep the same node until m_contextNode is reset. A root node
// is stored too, but the result is false for it.
bool CFoldersTreeViewCtrl::PickContextItem() {
  if (!m_contextNode) {
    m_contextNode = m_dropNode ? m_dropNode : GetSelectedItem();
  }
  return m_contextNode && GetParentItem(m_contextNode) != nullptr;
}

bool CFoldersTreeViewCtrl::BuildContextMenu(HMENU, CFolderTreeItemData*) { return false; }

bool CFoldersTreeViewCtrl::IsDropTargetItem(HTREEITEM node) {
  wchar_t path[MAX_PATH];
  return GetNodePath(node, path) && Exists(path);
}

// Judges m_contextNode, not the node passed in, so callers have to set m_contextNode first. Root
// nodes have no parent and are refused.
bool CFoldersTreeViewCtrl::CanRemoveItem(HTREEITEM) {
  return m_contextNode && GetParentItem(m_contextNode) != nullptr;
}

LRESULT CFoldersTreeViewCtrl::OnItemExpanding(int, LPNMHDR header, BOOL&) {
  auto* info = reinterpret_cast<NMTREEVIEWW*>(header);
  HTREEITEM node = info->itemNew.hItem;
  // The low two bits hold the action itself; flags such as TVE_COLLAPSERESET lie above them, so
  // 0x8001 & 3 gives 1, TVE_COLLAPSE.
  if ((info->action & 0x0003) == TVE_EXPAND) {
    // Wine's control may announce an expansion of a node that is open:
    // listing it anew would replace its children's nodes (and drop them
    // from the history).
    if ((GetItemState(node, TVIS_EXPANDED) & TVIS_EXPANDED) && GetChildItem(node)) return FALSE;
    WaitCursor wait;
    SetRedraw(FALSE);
    // Children are listed when a node opens, which is why code that looks for a child calls Expand
    // on the parent first.
    UpdateChildItems(node, false);
    // Nothing inside: the button goes (the shell under Wine says every
    // folder has subfolders, so empty folders get one).
    if (!GetChildItem(node)) {
      TVITEMW item = {};
      item.mask = TVIF_CHILDREN;
      item.hItem = node;
      item.cChildren = 0;
      SetItem(&item);
    }
    SetRedraw(TRUE);
    return FALSE;
  }
  if ((info->action & 0x0003) == TVE_COLLAPSE) {
    // Only the node's own minus button collapses it.
    DWORD position = GetMessagePos();
    // The position is in screen coordinates and can be negative on a monitor left of or above the
    // main one. The cast to short keeps the sign: a low word of 0xFF38 becomes -200, not 65336.
    POINT point = {short(LOWORD(position)), short(HIWORD(position))};
    ScreenToClient(&point);
    UINT flags = 0;
    HTREEITEM hit = HitTest(point, &flags);
    if (hit == node && (flags & TVHT_ONITEMBUTTON)) return FALSE;
    // Remembered for OnItemExpanded, which reopens the node if the control collapses it despite
    // the TRUE returned here.
    m_refusedCollapse = node;
    return TRUE;
  }
  return FALSE;
}

LRESULT CFoldersTreeViewCtrl::OnItemExpanded(int, LPNMHDR header, BOOL&) {
  auto* info = reinterpret_cast<NMTREEVIEWW*>(header);
  HTREEITEM node = info->itemNew.hItem;
  // Wine's control collapses a node whose collapse was refused: open it
  // again (it was filled before, so nothing is listed anew).
  if ((info->action & 0x0003) == TVE_COLLAPSE && node && node == m_refusedCollapse) {
    // Cleared before Expand, so that notifications raised by the reopening do not find the mark
    // still set.
    m_refusedCollapse = nullptr;
    Expand(node, TVE_EXPAND);
  }
  m_refusedCollapse = nullptr;
  return 0;
}

LRESULT CFoldersTreeViewCtrl::OnSelChanged(int, LPNMHDR header, BOOL&) {
  auto* info = reinterpret_cast<NMTREEVIEWW*>(header);
  HTREEITEM node = info->itemNew.hItem;
  // With no new node the selection was only cleared; the history and m_contextNode stay as they
  // are.
  if (!node) return 0;
  EnsureVisible(node);
  HistoryInsert(node);
  CFolderTreeItemData* data = GetNodeData(node);
  // A key without a bar names the archive itself; nodes for folders inside it carry
  // "archive|folder" and skip this step.
  if (data && data->kind == kZipItems && !wcschr(data->ZipKey(), L'|')) {
    if (CItems* list = theApp.OpenItems(kZipItems, data->ZipKey(), nullptr)) {
      CSharedZipArchive* archive = static_cast<CZipItemsData*>(list)->archive;
      bool hasFolders = false;
      // One directory entry is enough, so the scan stops at the first. A null archive skips the
      // loop and counts as having no folders.
      for (int i = 0; archive && i < archive->GetCount() && !hasFolders; i++) {
        const ZipEntryInfo* entry = archive->GetEntry(i);
        hasFolders = entry && entry->isDirectory;
      }
      if (hasFolders) {
        TVITEMW item = {};
        item.mask = TVIF_CHILDREN;
        item.hItem = node;
        // The node needs its child count set before Expand, so that the control treats it as
        // having something to open.
        item.cChildren = 1;
        SetItem(&item);
        Expand(node, TVE_EXPAND);
      }
      // The list obtained from OpenItems is handed back only here, after the last use of the
      // archive that was reached through it.
      theApp.ItemsCache().Release(list);
    }
  }
  m_contextNode = node;
  return 0;
}

LRESULT CFoldersTreeViewCtrl::OnDeleteItem(int, LPNMHDR header, BOOL&) {
  auto* info = reinterpret_cast<NMTREEVIEWW*>(header);
  HTREEITEM node = info->itemOld.hItem;
  // A handle left in the history would later be passed to the control by GoBack or GoForward,
  // although its node no longer exists.
  HistoryRemove(node);
  StopWatching(node);
  if (m_contextNode == node) m_contextNode = nullptr;
  if (m_desktopNode == node) m_desktopNode = nullptr;
  if (m_dropNode == node) m_dropNode = nullptr;
  if (m_refusedCollapse == node) m_refusedCollapse = nullptr;
  auto* record = reinterpret_cast<CFolderTreeItemData*>(info->itemOld.lParam);
  // The record is freed only while m_liveData still lists it, which keeps an already freed one
  // from being freed again. UnindexNode comes first because it still takes the record.
  if (record && m_liveData.count(record)) {
    UnindexNode(node, record);
    FreeItemData(record);
  }
  return 0;
}

LRESULT CFoldersTreeViewCtrl::OnCustomDraw(int, LPNMHDR header, BOOL&) {
  auto* draw = reinterpret_cast<NMTVCUSTOMDRAW*>(header);
  // The control sends the per-item stage handled below only if this first stage asks for it.
  if (draw->nmcd.dwDrawStage == CDDS_PREPAINT) return CDRF_NOTIFYITEMDRAW;
  if (draw->nmcd.dwDrawStage != CDDS_ITEMPREPAINT) return CDRF_DODEFAULT;
  auto node = reinterpret_cast<HTREEITEM>(draw->nmcd.dwItemSpec);
  const UINT state = GetItemState(node, TVIS_SELECTED | TVIS_DROPHILITED);
  // A selected node is drawn in button colours while the tree lacks the focus, so the selection
  // stays visible; a drop highlight keeps its own colours.
  if ((state & TVIS_SELECTED) && !(state & TVIS_DROPHILITED) && ::GetFocus() != m_hWnd) {
    draw->clrTextBk = ::GetSysColor(COLOR_BTNFACE);
    draw->clrText = ::GetSysColor(COLOR_BTNTEXT);
  }
  return CDRF_DODEFAULT;
}

LRESULT CFoldersTreeViewCtrl::OnRightClick(int, LPNMHDR, BOOL&) {
  DWORD position = GetMessagePos();
  POINT screen = {short(LOWORD(position)), short(HIWORD(position))};
  POINT point = screen;
  ScreenToClient(&point);
  UINT flags = 0;
  HTREEITEM node = HitTest(point, &flags);
  if (!node) return 0;
  // The clicked node becomes the target of the menu's commands without being selected.
  m_contextNode = node;
  HMENU menu = CreatePopupMenu();
  if (!menu) return 0;
  if (BuildContextMenu(menu, GetNodeData(node))) {
    INT_PTR answer = 0;
    // AnswerModal can supply the menu's answer in place of a real menu. TrackPopupMenu sends the
    // chosen command to this window itself, so only a supplied answer has to be posted, and zero
    // means nothing was chosen.
    if (!qm::seams::AnswerModal(L"TrackPopupMenu", m_hWnd, &answer)) {
      TrackPopupMenu(menu, TPM_RIGHTBUTTON, screen.x, screen.y, 0, m_hWnd, nullptr);
    } else if (answer) {
      PostMessage(WM_COMMAND, WPARAM(answer));
    }
  }
  DestroyMenu(menu);
  return 1;
}

LRESULT CFoldersTreeViewCtrl::OnKeyDown(UINT, WPARAM key, LPARAM, BOOL& handled) {
  const bool control = GetKeyState(VK_CONTROL) < 0;
  if (control && (key == 'C' || key == 'V' || key == 'X')) {
    SendMessage(WM_COMMAND, key == 'C' ? ID_FOLDERTREE_COPY : key == 'V' ? ID_FOLDERTREE_PASTE : ID_FOLDERTREE_CUT);
    return 0;
  }
  if (key == VK_F5) {
    RefreshContextItem();
    return 0;
  }
  // Keys not used here go on to the control, which needs them for moving around the tree.
  handled = FALSE;
  return 0;
}

void CFoldersTreeViewCtrl::RefreshContextItem() {
  HTREEITEM node = m_contextNode ? m_contextNode : GetSelectedItem();
  if (!node) return;
  WaitCursor wait;
  SetRedraw(FALSE);
  // The old children go first, so the node is filled anew instead of being merged with outdated
  // entries. Each deletion passes through OnDeleteItem and leaves the history.
  DeleteChildren(node);
  UpdateChildItems(node, false);
  SetRedraw(TRUE);
}

LRESULT CFoldersTreeViewCtrl::OnRename(WORD, WORD, HWND, BOOL&) {
  HTREEITEM node = CommandItem();
  // Has to come before CanRemoveItem, which reads m_contextNode; OnBeginLabelEdit asks the same
  // question again when EditLabel starts.
  m_contextNode = node;
  if (node && CanRemoveItem(node)) {
    SetFocus();
    EditLabel(node);
  } else {
    m_contextNode = nullptr;
  }
  return 0;
}

LRESULT CFoldersTreeViewCtrl::OnBeginLabelEdit(int, LPNMHDR header, BOOL&) {
  auto* info = reinterpret_cast<NMTVDISPINFOW*>(header);
  // TRUE cancels the edit, so labels of root nodes cannot be changed.
  return CanRemoveItem(info->item.hItem) ? FALSE : TRUE;
}

LRESULT CFoldersTreeViewCtrl::OnEndLabelEdit(int, LPNMHDR header, BOOL&) {
  auto* info = reinterpret_cast<NMTVDISPINFOW*>(header);
  HTREEITEM node = info->item.hItem;
  const wchar_t* text = info->item.pszText;
  // Wine's control ends an edit a second time when the edit it hides loses
  // the focus: one end per edit window.
  HWND edit = GetEditControl();
  if (edit && edit == m_endedEdit) return FALSE;
  m_endedEdit = edit;
  // The text is null when the user cancels the edit; an empty name is treated the same way and
  // leaves the folder alone.
  if (!text || !*text) return FALSE;
  wchar_t oldPath[MAX_PATH];
  if (!GetNodePath(node, oldPath)) return FALSE;
  if (!IsAcceptableFolderName(text)) {
    // The text is joined to the parent folder: it must stay one name there.
    qm::seams::ShowMessageBox(m_hWnd, L"A folder name cannot contain any of the characters \\ / : * ? \" < > |, "
                                      L"cannot be \".\" or \"..\" and cannot be a device name such as CON or NUL.",
                              L"Rename", MB_ICONWARNING | MB_OK);
    // Posted, not sent, so the new edit starts only after the control has finished ending this
    // one.
    PostMessage(TVM_EDITLABELW, 0, reinterpret_cast<LPARAM>(node));
    return FALSE;
  }
  wchar_t parentFolder[MAX_PATH], oldName[MAX_PATH];
  SplitPath(parentFolder, oldName, oldPath);
  std::wstring newPath = Join(parentFolder, text);
  std::wstring newName = text;
  Notify(FTN_BEGINOPERATION, oldPath);
  bool done = RunShellOperation(nullptr, FO_RENAME, oldPath, newPath.c_str(), 0);
  if (done) {
    // The tree rebinds its nodes to the new path before others hear of the rename through
    // FTN_FOLDERRENAMED.
    SendMessage(WM_FOLDERRENAMED, reinterpret_cast<WPARAM>(oldPath), reinterpret_cast<LPARAM>(newPath.c_str()));
    Notify(FTN_FOLDERRENAMED, parentFolder, oldName, newName.c_str());
  } else {
    // Let the user correct the name.
    PostMessage(TVM_EDITLABELW, 0, reinterpret_cast<LPARAM>(node));
  }
  // Closes the FTN_BEGINOPERATION above on success and failure alike, with the path under which
  // the folder now exists.
  Notify(FTN_ENDOPERATION, done ? newPath.c_str() : oldPath);
  // The text changes only through the rebinding.
  return FALSE;
}

LRESULT CFoldersTreeViewCtrl::OnNewFolder(WORD, WORD, HWND, BOOL&) {
  HTREEITEM node = CommandItem();
  wchar_t folder[MAX_PATH];
  if (!node || !GetNodePath(node, folder) || !Exists(folder)) return 0;
  m_contextNode = node;
  TVITEMW item = {};
  item.mask = TVIF_CHILDREN;
  item.hItem = node;
  // An empty folder may have lost its button in OnItemExpanding; the count is restored so that
  // Expand has an effect.
  item.cChildren = 1;
  SetItem(&item);
  // Opened before the folder is created, so the listing does not already contain it when
  // InsertFolderItem adds its node.
  Expand(node, TVE_EXPAND);
  wchar_t created[MAX_PATH] = {};
  if (!CreateUniqueNewFolder(folder, created)) return 0;
  LPITEMIDLIST list = theApp.GetPidlFromPath(created);
  if (!list) return 0;
  HTREEITEM inserted = nullptr;
  InsertFolderItem(&inserted, node, list, false);
  FreeIdList(list);
  if (inserted) {
    SetFocus();
    SortChildren(node);
    // Selecting the node makes it m_contextNode through OnSelChanged, and OnBeginLabelEdit then
    // lets EditLabel begin.
    SelectItem(inserted);
    EnsureVisible(inserted);
    EditLabel(inserted);
  }
  wchar_t parent[MAX_PATH], name[MAX_PATH];
  SplitPath(parent, name, created);
  SendMessage(WM_FOLDERCREATED, reinterpret_cast<WPARAM>(parent), reinterpret_cast<LPARAM>(name));
  Notify(FTN_FOLDERCREATED, parent, name);
  return 0;
}

LRESULT CFoldersTreeViewCtrl::OnDelete(WORD, WORD, HWND, BOOL&) {
  HTREEITEM node = CommandItem();
  if (!node) return 0;
  if (!GetParentItem(node)) {
    m_contextNode = nullptr;
    return 0;
  }
  CFolderTreeItemData* data = GetNodeData(node);
  wchar_t path[MAX_PATH] = {};
  if (data && data->kind == kFolderItems) {
    GetNodePath(node, path);
  } else if (data && data->kind == kZipItems && !wcschr(data->ZipKey(), L'|')) {
    // The archive itself; a folder inside it is nothing the shell can delete.
    lstrcpynW(path, data->ZipKey(), MAX_PATH);
  }
  // An empty path means there is nothing on disk to delete, as for a folder inside an archive, and
  // no operation is announced.
  if (!path[0]) return 0;
  Notify(FTN_BEGINOPERATION, path);
  // FOF_ALLOWUNDO lets the shell move the item to the Recycle Bin where it can. If the operation
  // fails or is cancelled, the node and m_contextNode remain.
  if (RunShellOperation(m_hWnd, FO_DELETE, path, nullptr, FOF_ALLOWUNDO)) {
    wchar_t parent[MAX_PATH], name[MAX_PATH];
    SplitPath(parent, name, path);
    SendMessage(WM_FOLDERREMOVED, reinterpret_cast<WPARAM>(parent), reinterpret_cast<LPARAM>(name));
    Notify(FTN_FOLDERDELETED, parent, name);
    m_contextNode = nullptr;
  }
  Notify(FTN_ENDOPERATION, path);
  return 0;
}
