// The explorer tree's context menu and the commands it adds to the base's:
// new tag folder, clearing the search results, revealing a folder in the
// system's file browser, refreshing a folder.
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <string>

#include "app/application.h"
#include "app/core/system_services.h"
#include "app/desktop/file_manager.h"
#include "app/files/file_operations.h"
#include "app/items/item_list.h"
#include "app/items/shell_paths.h"
#include "app/tags/tag_catalog.h"
#include "ui/items/explorertree/explorer_tree.h"
#include "seams/seams.h"
#include "ui/items/foldertree/tree_util.h"

namespace {

// Fills a context menu to suit the node it was opened on and carries out some of its commands. The
// node's kind picks the entries, and the handlers work on m_contextNode, a member they share with
// the rest of the tree. A new tag folder goes into the catalogue first, then into the tree, and
// ends with the rename command being sent; with no node at all, a collection is made from a
// dialog's path instead. A handler that sets handled to FALSE lets ATL pass the command on. The
// shell launch and the dialog are reached through two replaceable function pointers.
ExplorerTreeShellExecute g_shellExecute = [](HWND owner, const wchar_t* verb, const wchar_t* file,
                                             const wchar_t* parameters, const wchar_t* directory, int show) {
  return ShellExecuteW(owner, verb, file, parameters, directory, show);
};

// Null until a dialog is installed; NewCollection then creates nothing and only clears the context
// node.
ExplorerTreeCollectionDialog g_collectionDialog = nullptr;

void AppendCommand(HMENU menu, UINT id, const std::wstring& text) {
  AppendMenuW(menu, MF_STRING, id, text.c_str());
}

void AppendText(HMENU menu, UINT id, const wchar_t* key) { AppendCommand(menu, id, theApp.GetLocalizedText(key)); }

void AppendSeparator(HMENU menu) { AppendMenuW(menu, MF_SEPARATOR, 0, nullptr); }

// A drive's root that holds a DVD's video folder.
bool IsVideoDiscRoot(const wchar_t* path) {
  return PathIsRootW(path) && foldertree::IsDirectory(foldertree::Join(path, L"VIDEO_TS").c_str());
}

}  // namespace

// Null leaves the launcher as it is, so g_shellExecute can be called without a test. The previous
// launcher is returned so that a caller can put it back.
ExplorerTreeShellExecute SetExplorerTreeShellExecute(ExplorerTreeShellExecute hook) {
  ExplorerTreeShellExecute previous = g_shellExecute;
  if (hook) g_shellExecute = hook;
  return previous;
}

// Null is accepted here, unlike for the launcher, and removes the dialog; NewCollection therefore
// tests the pointer before calling it.
ExplorerTreeCollectionDialog SetExplorerTreeCollectionDialog(ExplorerTreeCollectionDialog dialog) {
  ExplorerTreeCollectionDialog previous = g_collectionDialog;
  g_collectionDialog = dialog;
  return previous;
}

// Returns true on every path, also when nothing was added, as for a null menu or a folder whose
// path is gone.
bool CExplorerTreeViewCtrl::BuildContextMenu(HMENU menu, CFolderTreeItemData* data) {
  if (!menu || !data) return true;
  if (data->kind == kSearchItems) {
    AppendText(menu, ID_EXPLORERTREE_CLEAR, L"ID_CLEAR");
    return true;
  }
  if (data->kind == kTagItems) {
    AppendText(menu, ID_FOLDERTREE_NEWFOLDER, L"ID_EXPLORER_TREE_VIEW_CTRL_STRING5");
    AppendSeparator(menu);
    AppendText(menu, ID_FOLDERTREE_PASTE, L"ID_PASTE");
    AppendSeparator(menu);
    AppendText(menu, ID_FOLDERTREE_DELETE, L"ID_DELETE");
    AppendText(menu, ID_FOLDERTREE_RENAME, L"ID_RENAME");
    return true;
  }
  wchar_t path[MAX_PATH] = {};
  // The order of the tests matters: the id list is asked for only once the node is known to be a
  // folder. A virtual folder has no file system path, so SHGetPathFromIDListW fails and it gets no
  // entries.
  if (data->kind != kFolderItems || !SHGetPathFromIDListW(data->IdList(), path) || !foldertree::Exists(path)) {
    return true;
  }
  const std::wstring reveal = theApp.GetLocalizedLabel(L"ID_REVEAL_IN_EXPLORER");
  if (PathIsRootW(path)) {
    // For a disc the play entry is the whole menu; the return keeps the root's other entries out.
    if (IsVideoDiscRoot(path)) {
      AppendText(menu, ID_EXPLORERTREE_PLAYDVD, L"ID_PLAY_PLAYDVD");
      return true;
    }
    AppendText(menu, ID_FOLDERTREE_NEWFOLDER, L"ID_FILE_NEW_FOLDER");
    // A root can be deleted only if it was itself added as a collection. Roots get no cut, rename
    // or refresh entry either.
    if (theApp.IsCollection(path)) AppendText(menu, ID_FOLDERTREE_DELETE, L"ID_DELETE");
    AppendText(menu, ID_FOLDERTREE_COPY, L"ID_COPY");
    AppendText(menu, ID_FOLDERTREE_PASTE, L"ID_PASTE");
    AppendCommand(menu, ID_EXPLORERTREE_REVEAL, reveal);
    return true;
  }
  AppendText(menu, ID_FOLDERTREE_NEWFOLDER, L"ID_FILE_NEW_FOLDER");
  AppendText(menu, ID_EXPLORERTREE_REFRESH, L"ID_REFRESH");
  AppendText(menu, ID_FOLDERTREE_DELETE, L"ID_DELETE");
  AppendText(menu, ID_FOLDERTREE_RENAME, L"ID_RENAME");
  AppendText(menu, ID_FOLDERTREE_CUT, L"ID_CUT");
  AppendText(menu, ID_FOLDERTREE_COPY, L"ID_COPY");
  AppendText(menu, ID_FOLDERTREE_PASTE, L"ID_PASTE");
  AppendCommand(menu, ID_EXPLORERTREE_REVEAL, reveal);
  return true;
}

// Three ways out: no node makes a collection, a tag node gets a subfolder, and for another node
// handled becomes FALSE so that the command travels on.
LRESULT CExplorerTreeViewCtrl::OnNewFolderCommand(WORD, WORD, HWND, BOOL& handled) {
  HTREEITEM node = ContextOrSelected();
  if (!node) {
    NewCollection();
    return 0;
  }
  if (!IsTagNode(node)) {
    handled = FALSE;
    return 0;
  }
  NewTagFolder(node);
  return 0;
}

// The node must be a tag node with a record, since data is used without a test; OnNewFolderCommand
// makes sure of it with IsTagNode.
void CExplorerTreeViewCtrl::NewTagFolder(HTREEITEM node) {
  CFolderTreeItemData* data = GetNodeData(node);
  auto* catalog = static_cast<CTagCatalog*>(data->third);
  // Its existing subfolders first, so the new one is not listed twice.
  TVITEMW item = {};
  item.mask = TVIF_CHILDREN;
  item.hItem = node;
  // A folder without subfolders was inserted with cChildren 0, which the control takes for a leaf.
  // The mark has to be set before the node is expanded.
  item.cChildren = 1;
  SetItem(&item);
  Expand(node, TVE_EXPAND);
  CTagFolder parent;
  if (!catalog || !catalog->GetFolder(TagFolderId(data), &parent)) return;
  wchar_t name[MAX_PATH] = {};
  GetNewFolderName(name, MAX_PATH, 0);
  // Several new folders of one parent may carry the same name.
  const int32_t id = catalog->AddFolder(parent.id, name);
  CTagFolder folder;
  // A negative id means that nothing was added. The record is read back so that the node shows
  // what the catalogue holds.
  if (id < 0 || !catalog->GetFolder(id, &folder)) return;
  HTREEITEM inserted = nullptr;
  InsertTagFolderItem(&inserted, node, folder, catalog);
  if (!inserted) return;
  // The new node becomes the context node before the rename command goes out, so that the command
  // finds it there instead of the parent.
  m_contextNode = inserted;
  WTL::CTreeViewCtrlEx::SelectItem(inserted);
  EnsureVisible(inserted);
  SendMessage(WM_COMMAND, ID_FOLDERTREE_RENAME);
}

void CExplorerTreeViewCtrl::NewCollection() {
  wchar_t path[MAX_PATH] = {};
  // The dialog writes its choice into path, which has room for MAX_PATH characters with the ending
  // null. An accepted dialog that leaves it empty counts as no choice.
  if (g_collectionDialog && g_collectionDialog(GetActiveWindow(), theApp.Settings().collectionsFolder, path) &&
      path[0]) {
    // Makes the last level only. It fails when the folder exists already or its parent is missing,
    // and both cases end in the message below.
    if (CreateDirectoryW(path, nullptr)) {
      if (theApp.AddCollection(path, mirrorCollections)) SelectFolderPath(path, true);
    } else {
      wchar_t caption[512] = L"Quillmarten";
      theApp.GetResourceString(L"APP", caption, 512);
      const std::wstring text =
          FillPlaceholders(theApp.GetLocalizedText(L"ID_EXPLORER_TREE_VIEW_CTRL_MSG1"), {path});
      qm::seams::ShowMessageBox(m_hWnd, text.c_str(), caption, MB_ICONERROR);
    }
  }
  // Selecting the new node made it the context node.
  m_contextNode = nullptr;
}

LRESULT CExplorerTreeViewCtrl::OnClear(WORD, WORD, HWND, BOOL&) {
  theApp.ClearItems(0);
  return 0;
}

LRESULT CExplorerTreeViewCtrl::OnReveal(WORD, WORD, HWND, BOOL& handled) {
  HTREEITEM node = m_contextNode;
  wchar_t path[MAX_PATH];
  // The buffer is not initialised, so it may be read only after GetNodePath has succeeded.
  if (node && GetNodePath(node, path)) {
    std::wstring program = FileManagerProgram();
    if (!program.empty()) {
      g_shellExecute(m_hWnd, L"open", program.c_str(), FileManagerSelectParameters(path).c_str(), nullptr,
                     SW_SHOWNORMAL);
    }
  }
  // Set on every path, after a launch too, so the command still goes on to the handlers that
  // follow.
  handled = FALSE;
  return 0;
}
