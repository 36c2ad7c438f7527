// The disc view's answers to the notifications of its project list and
// project tree: cell texts and icons, keys, renaming in place, opening a
// folder, context menus, selection, sorting and the start of drags.
#include "views/disc_view.h"

#include <shellapi.h>

#include <algorithm>
#include <string>

#include "app/application.h"
#include "core/text.h"
#include "model/project_controller.h"
#include "model/project_tree.h"
#include "settings/burn_setup.h"

namespace {

// Gives null for a negative row, which is what a search for the selected row returns when there is
// none, and for a row the list does not have. The item stays the project's; callers just borrow
// it.
CProjectItem* ItemOfRow(HWND list, int row) {
  LVITEMW l{};
  l.mask = LVIF_PARAM;
  l.iItem = row;
  if (row < 0 || !ListView_GetItem(list, &l)) return nullptr;
  return reinterpret_cast<CProjectItem*>(l.lParam);
}

// The tree's counterpart of ItemOfRow: null for no entry or one that the tree cannot read.
CProjectNode* NodeOfEntry(HWND tree, HTREEITEM entry) {
  TVITEMW t{};
  t.mask = TVIF_PARAM;
  t.hItem = entry;
  if (!entry || !TreeView_GetItem(tree, &t)) return nullptr;
  return reinterpret_cast<CProjectNode*>(t.lParam);
}

// The size counts the terminator, so a buffer of 5 turns "Folder" into "Fold". Longer text is cut
// without notice.
void CopyCut(wchar_t* buffer, int size, const std::wstring& text) {
  if (!buffer || size <= 0) return;
  const size_t n = std::min(text.size(), size_t(size - 1));
  text.copy(buffer, n);
  buffer[n] = 0;
}

int SystemIconIndex(const std::wstring& name, bool folder) {
  SHFILEINFOW info{};
  // With SHGFI_USEFILEATTRIBUTES the shell goes by the name and these attributes and does not look
  // for the file, so the bare name of an item is enough.
  const DWORD attributes = folder ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
  if (!SHGetFileInfoW(folder ? L"" : name.c_str(), attributes, &info, sizeof info,
                      SHGFI_SYSICONINDEX | SHGFI_USEFILEATTRIBUTES))
    return -1;
  return info.iIcon;
}

// The menu text of a key in the program's language; the key itself without one.
std::wstring LocalizedText(const wchar_t* key) { return theApp.GetLocalizedMenuText(key); }

// The text is null when an edit was cancelled. Slashes are refused because folder paths in the
// project are built with a backslash between names.
bool CleanName(const wchar_t* text) { return text && *text && !wcspbrk(text, L"\\/"); }

}  // namespace

std::wstring ListCellText(const CProjectItem& item, int subItem, int row, bool audio) {
  wchar_t text[64] = {};
  if (audio) {
    // GetTrackData is not const, so the cast lets this reading function call it.
    CProjectTrackData* track = const_cast<CProjectItem&>(item).GetTrackData();
    switch (subItem) {
      // The number is the row's place in the list, so tracks are renumbered by themselves when
      // rows move.
      case 0: swprintf(text, 64, L"%d", row + 1); return text;
      case 1: return track->title.empty() ? item.GetFileName() : track->title;
      case 2: {
        // The length is in milliseconds: 3725000 gives 1 hour, 62 % 60 = 2 minutes and 3725 % 60 =
        // 5 seconds, shown as 01:02:05.
        const uint64_t ms = track->length;
        swprintf(text, 64, L"%.2d:%.2d:%.2d", int(ms / 3600000), int(ms / 60000 % 60), int(ms / 1000 % 60));
        return text;
      }
      case 3: return item.fullPath;
    }
    return std::wstring();
  }
  switch (subItem) {
    case 0: return item.GetFileName();
    case 1:
      if (item.IsFolder()) return std::wstring();
      swprintf(text, 64, L"%llu", (unsigned long long)item.size);
      return text;
    case 2: return item.typeName;
    case 3:
      // Unpacks the DOS formats. The date holds years since 1980, month and day in 7, 4 and 5
      // bits; the time holds hours, minutes and two-second steps in 5, 6 and 5 bits. A time of
      // 0x6C0F is 13, 32 and 15, shown as 13:32:30.
      swprintf(text, 64, L"%04u-%02u-%02u %02u:%02u:%02u", unsigned((item.dosDate >> 9) + 1980),
               unsigned((item.dosDate >> 5) & 15), unsigned(item.dosDate & 31), unsigned(item.dosTime >> 11),
               unsigned((item.dosTime >> 5) & 63), unsigned((item.dosTime & 31) * 2));
      return text;
    case 4: return item.GetFilePath();
  }
  return std::wstring();
}

LRESULT CDiscRecordViewCtrl::OnListNotify(NMHDR* header, bool* handled) {
  *handled = true;
  switch (header->code) {
    case LVN_GETDISPINFOW: return OnListGetDispInfo(reinterpret_cast<NMLVDISPINFOW*>(header));
    case LVN_KEYDOWN: return OnListKeyDown(reinterpret_cast<NMLVKEYDOWN*>(header));
    case LVN_BEGINLABELEDITW: {
      // The item usually comes with the notification; the row is looked up when it does not. TRUE
      // stops the edit, so a locked item keeps its name.
      CProjectItem* item = reinterpret_cast<CProjectItem*>(reinterpret_cast<NMLVDISPINFOW*>(header)->item.lParam);
      if (!item) item = ItemOfRow(list_.m_hWnd, reinterpret_cast<NMLVDISPINFOW*>(header)->item.iItem);
      return item && item->IsLocked() ? TRUE : FALSE;
    }
    case LVN_ENDLABELEDITW: return OnListEndLabelEdit(reinterpret_cast<NMLVDISPINFOW*>(header));
    case NM_DBLCLK: return OnListDoubleClick();
    case NM_RCLICK: return OnListContextMenu();
    case LVN_ITEMCHANGED:
      // Reported just while the list has the focus, so that row changes made from elsewhere do not
      // replace what the controller knows of the tree's selection.
      if (GetFocus() == list_.m_hWnd) g_projectController.OnListSelectionChanged(ListView_GetSelectedCount(list_.m_hWnd));
      return 0;
    // A row on its way out counts as no selection, whichever window has the focus.
    case LVN_DELETEITEM: g_projectController.OnListSelectionChanged(0); return 0;
    case LVN_BEGINDRAG: DragSelectedRows(list_.m_hWnd); return 0;
    case LVN_COLUMNCLICK: {
      const int column = reinterpret_cast<NMLISTVIEW*>(header)->iSubItem;
      // In the audio view column 0 is the track number, which follows the row's place, so there is
      // nothing to sort by.
      if (!(g_projectController.GetViewMode() == 1 && column == 0)) header_.ToggleSort(column);
      return 0;
    }
  }
  *handled = false;
  return 0;
}

// The list stores no cell texts or icons of its own for these cells; it asks here when it draws
// them, and the answer comes from the project item.
LRESULT CDiscRecordViewCtrl::OnListGetDispInfo(NMLVDISPINFOW* info) {
  LVITEMW& cell = info->item;
  CProjectItem* item = reinterpret_cast<CProjectItem*>(cell.lParam);
  if (!item) item = ItemOfRow(list_.m_hWnd, cell.iItem);
  if (!item) return 0;
  LVCOLUMNW column{};
  column.mask = LVCF_SUBITEM;
  int subItem = cell.iSubItem;
  // The notification names the column by index, and the column itself knows which data it shows.
  // If it cannot be read, the index serves as the sub-item.
  if (ListView_GetColumn(list_.m_hWnd, cell.iSubItem, &column)) subItem = column.iSubItem;
  if (cell.mask & LVIF_IMAGE) {
    int icon = SystemIconIndex(item->GetFileName(), item->IsFolder());
    // On failure the field is left as the list set it.
    if (icon >= 0) cell.iImage = icon;
  }
  if ((cell.mask & LVIF_TEXT) && cell.pszText)
    CopyCut(cell.pszText, cell.cchTextMax,
            ListCellText(*item, subItem, cell.iItem, g_projectController.GetViewMode() == 1));
  return 0;
}

LRESULT CDiscRecordViewCtrl::OnListKeyDown(NMLVKEYDOWN* key) {
  // The keys take the same route as the context menu, through WM_COMMAND to the controller.
  if (key->wVKey == VK_DELETE) SendCommand(CProjectController::kRemoveCommand);
  if (key->wVKey == VK_F2) SendCommand(CProjectController::kRenameCommand);
  return 0;
}

LRESULT CDiscRecordViewCtrl::OnListEndLabelEdit(NMLVDISPINFOW* info) {
  CProjectItem* item = ItemOfRow(list_.m_hWnd, info->item.iItem);
  // A cancelled edit, an empty name or one with a slash leaves the item as it was. The current
  // node is the folder whose contents the list shows.
  if (item && !cancelingListEdit_ && CleanName(info->item.pszText))
    if (RenameProjectItem(g_projectTree.GetCurrentNode(), item, info->item.pszText)) list_.Repaint();
  // The row's text always comes from the item.
  return TRUE;
}

// Opens a folder by selecting its entry in the tree. The tree's selection notification then makes
// OnTreeSelChanged show the contents, so the tree and the list stay together.
LRESULT CDiscRecordViewCtrl::OnListDoubleClick() {
  CProjectItem* item = ItemOfRow(list_.m_hWnd, ListView_GetNextItem(list_.m_hWnd, -1, LVNI_SELECTED));
  if (!item || !item->IsFolder()) return 0;
  HWND tree = tree_.m_hWnd;
  HTREEITEM selected = TreeView_GetSelection(tree);
  // The walk below steps through visible entries, and the children are visible once their parent
  // is expanded.
  TreeView_Expand(tree, selected, TVE_EXPAND);
  // Starts at the first child but does not stop at siblings: entries under an expanded child are
  // visited too. The match is by the item's address, so a folder of the same name elsewhere is not
  // mistaken for it.
  for (HTREEITEM entry = TreeView_GetChild(tree, selected); entry; entry = TreeView_GetNextVisible(tree, entry)) {
    CProjectNode* node = NodeOfEntry(tree, entry);
    if (node && &node->item == item) {
      TreeView_SelectItem(tree, entry);
      break;
    }
  }
  return 0;
}

LRESULT CDiscRecordViewCtrl::OnListContextMenu() {
  HMENU menu = CreatePopupMenu();
  // With rows selected the menu acts on them; with none it offers a new folder.
  if (ListView_GetSelectedCount(list_.m_hWnd) > 0) {
    AppendMenuW(menu, MF_STRING, CProjectController::kRenameCommand, LocalizedText(L"ID_RENAME").c_str());
    AppendMenuW(menu, MF_STRING, CProjectController::kRemoveCommand, LocalizedText(L"ID_REMOVE").c_str());
  } else {
    AppendMenuW(menu, MF_STRING, CProjectController::kNewFolderCommand, LocalizedText(L"ID_FILE_NEW_FOLDER").c_str());
  }
  UINT command = TrackMenu(menu, m_hWnd, MenuPoint());
  DestroyMenu(menu);
  // Zero means that the menu was dismissed. The menu is destroyed before the command runs, as the
  // command may open windows of its own.
  if (command) SendCommand(command);
  return 0;
}

LRESULT CDiscRecordViewCtrl::OnTreeNotify(NMHDR* header, bool* handled) {
  *handled = true;
  switch (header->code) {
    case TVN_KEYDOWN: {
      const WORD key = reinterpret_cast<NMTVKEYDOWN*>(header)->wVKey;
      if (key == VK_DELETE) SendCommand(CProjectController::kRemoveCommand);
      if (key == VK_F2) SendCommand(CProjectController::kRenameCommand);
      return 0;  // the key goes on to the incremental search
    }
    case TVN_GETDISPINFOW: {
      TVITEMW& entry = reinterpret_cast<NMTVDISPINFOW*>(header)->item;
      auto* node = reinterpret_cast<CProjectNode*>(entry.lParam);
      // Entries that leave their text to this callback show the item's current name, so a rename
      // needs no change to the entry.
      if ((entry.mask & TVIF_TEXT) && node) CopyCut(entry.pszText, entry.cchTextMax, node->item.GetFileName());
      return 0;
    }
    case TVN_SELCHANGINGW: {
      auto* node = reinterpret_cast<CProjectNode*>(reinterpret_cast<NMTREEVIEWW*>(header)->itemNew.lParam);
      // A nonzero answer refuses the selection: in a mixed project the root cannot be selected.
      return g_projectController.GetProjectType() == CProjectController::kMixed && node && node->item.IsRoot();
    }
    case TVN_SELCHANGEDW: return OnTreeSelChanged(reinterpret_cast<NMTREEVIEWW*>(header));
    case TVN_BEGINLABELEDITW: {
      auto* node = reinterpret_cast<CProjectNode*>(reinterpret_cast<NMTVDISPINFOW*>(header)->item.lParam);
      if (!node) node = NodeOfEntry(tree_.m_hWnd, reinterpret_cast<NMTVDISPINFOW*>(header)->item.hItem);
      if (!node) return TRUE;
      // In a mixed project the audio folder keeps its name, as locked items do. TRUE refuses the
      // edit.
      const bool mixedAudio = g_projectController.GetProjectType() == CProjectController::kMixed &&
                              node == g_projectController.GetMixAudioNode();
      return mixedAudio || node->item.IsLocked();
    }
    case TVN_ENDLABELEDITW: return OnTreeEndLabelEdit(reinterpret_cast<NMTVDISPINFOW*>(header));
    case TVN_BEGINDRAGW: DragTreeFolder(tree_.m_hWnd, reinterpret_cast<NMTREEVIEWW*>(header)->itemNew.hItem); return 0;
    case NM_RCLICK: return OnTreeContextMenu();
  }
  *handled = false;
  return 0;
}

// Tells the controller which kind of folder was chosen, shows its contents in the list and records
// the node. The kind is read from the entry's picture: 2 is an audio folder, and 3 changes neither
// the kind nor the shown folder.
LRESULT CDiscRecordViewCtrl::OnTreeSelChanged(NMTREEVIEWW* info) {
  HTREEITEM entry = info->itemNew.hItem;
  CProjectNode* node = NodeOfEntry(tree_.m_hWnd, entry);
  if (!node) return 0;
  TVITEMW image{};
  image.mask = TVIF_IMAGE;
  image.hItem = entry;
  TreeView_GetItem(tree_.m_hWnd, &image);
  if (image.iImage == 2)
    g_projectController.OnAudioFolderSelected();
  else if (image.iImage != 3)
    g_projectController.OnDataFolderSelected();
  // The kind is reported before this, since the cell texts depend on the controller's view mode.
  // The path is the item's own path, its name and a closing backslash: a path of "\" and the name
  // "Photos" give "\Photos\".
  if (image.iImage != 3) g_projectTree.ShowFolder(node->item.GetFilePath() + node->item.GetFileName() + L"\\");
  g_projectController.SetSelectedNode(node);
  // The node is recorded in any case, but the controller hears of a chosen folder just while the
  // tree has the focus.
  if (GetFocus() == tree_.m_hWnd) g_projectController.OnFolderSelected(node);
  return 0;
}

// An entry with a parent is a folder and is renamed as an item; the root carries the disc's label.
// The answer is FALSE on every path, so the tree does not store the typed text itself.
LRESULT CDiscRecordViewCtrl::OnTreeEndLabelEdit(NMTVDISPINFOW* info) {
  const wchar_t* text = info->item.pszText;
  if (cancelingTreeEdit_ || !CleanName(text)) return FALSE;
  CProjectNode* node = NodeOfEntry(tree_.m_hWnd, info->item.hItem);
  if (!node) return FALSE;
  if (node->parent) {
    // Another entry of the folder with this name would merge with it on the
    // disc and one of the two would be lost: the rename is refused.
    if (!RenameProjectItem(node->parent, &node->item, text)) return FALSE;
    // The renamed folder may also be a row in the list, which has to draw the new name.
    list_.Repaint();
    // A mixed project's disc takes its label from the data folder, so renaming that folder renames
    // the disc too.
    if (g_projectController.GetProjectType() == CProjectController::kMixed &&
        node == g_projectController.GetMixDataNode())
      burnproject::SetDiscLabel(text);
    return FALSE;  // the entry shows the item's name by itself
  }
  // The root names the disc.
  std::wstring label = std::wstring(text).substr(0, burnproject::kMaxLabelLength);
  // Just a pure data project passes the root's name on as the disc label; for other types the
  // entry's text alone changes.
  if (g_projectController.GetProjectType() == CProjectController::kData) burnproject::SetDiscLabel(label);
  // FALSE makes the tree put the old text back, so the shortened label is written into the entry
  // here.
  TVITEMW entry{};
  entry.mask = TVIF_TEXT;
  entry.hItem = info->item.hItem;
  entry.pszText = label.data();
  SendMessageW(tree_.m_hWnd, TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&entry));
  return FALSE;
}

LRESULT CDiscRecordViewCtrl::OnTreeContextMenu() {
  POINT at = MenuPoint();
  TVHITTESTINFO hit{};
  hit.pt = at;
  // The hit test wants client coordinates, while the menu is placed in screen coordinates, so the
  // point is kept in both.
  ScreenToClient(tree_.m_hWnd, &hit.pt);
  HTREEITEM entry = TreeView_HitTest(tree_.m_hWnd, &hit);
  // The click must be on the text itself; the icon, the button and the empty area open no menu.
  if (entry && (hit.flags & TVHT_ONITEMLABEL)) {
    CProjectNode* node = NodeOfEntry(tree_.m_hWnd, entry);
    // A right click does not move the tree's selection. The clicked folder is therefore given to
    // the controller first, so that the chosen command acts on it.
    g_projectController.SetSelectedNode(node);
    g_projectController.OnFolderSelected(node);
    HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING, CProjectController::kRenameCommand, LocalizedText(L"ID_RENAME").c_str());
    // Removal is offered just for a folder without subfolders in the tree.
    if (!TreeView_GetChild(tree_.m_hWnd, entry))
      AppendMenuW(menu, MF_STRING, CProjectController::kRemoveCommand, LocalizedText(L"ID_REMOVE").c_str());
    UINT command = TrackMenu(menu, m_hWnd, at);
    DestroyMenu(menu);
    if (command) SendCommand(command);
  }
  // Gives the controller back the folder that the tree really has selected. It is read again here
  // because the command may have changed the tree; with nothing selected the node is null.
  g_projectController.OnFolderSelected(NodeOfEntry(tree_.m_hWnd, TreeView_GetSelection(tree_.m_hWnd)));
  return 0;
}
