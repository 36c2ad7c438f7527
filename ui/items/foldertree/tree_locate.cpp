// Finding a location in the tree and selecting it; the back-and-forward
// history of selected nodes.
#include <windows.h>
#include <shlwapi.h>

#include <algorithm>

#include "app/application.h"
#include "app/core/wait_cursor.h"
#include "app/items/item_list.h"
#include "app/items/shell_paths.h"
#include "ui/items/foldertree/folders_tree.h"
#include "ui/items/foldertree/tree_util.h"

using namespace foldertree;

namespace {

// Finds the node for a path, an item ID list or an archive, opening branches on the way, and keeps
// the history of selected nodes. SelectItem turns a path into an ID list and passes it to
// SelectNetworkFolder for UNC paths or to FindFolderInRoots for others; archives are looked up
// among the nodes already in the tree. Selecting a node raises the selection notification, which
// adds it to the history, and GoBack and GoForward undo that addition. Paths are compared without
// regard to case, and an empty path equals nothing, so that virtual folders do not match each
// other.
bool SamePath(const wchar_t* a, const wchar_t* b) { return a[0] && b[0] && _wcsicmp(a, b) == 0; }

// `ancestor` is a folder above `path`: path begins with it and goes on
// after a backslash.
bool IsProperAncestor(const wchar_t* ancestor, const wchar_t* path) {
  // The boundary check keeps "C:\Work" (n = 7) from counting as above "C:\Workshop", where path[7]
  // is "s", but accepts "C:\Work\Src". A root such as "C:\" ends in its own backslash.
  size_t n = wcslen(ancestor);
  if (n == 0 || wcslen(path) <= n || _wcsnicmp(ancestor, path, n) != 0) return false;
  return ancestor[n - 1] == L'\\' || path[n] == L'\\';
}

// Cuts a key at the bar: "C:\a.zip|docs" gives "C:\a.zip", and a key without a bar is returned
// whole.
std::wstring ArchiveOf(const wchar_t* key) {
  const wchar_t* bar = wcschr(key, L'|');
  return bar ? std::wstring(key, bar) : std::wstring(key);
}

}  // namespace

// The newest selection sits at index 0, so going back means a higher index. A node selected
// several times appears several times.
void CFoldersTreeViewCtrl::HistoryInsert(HTREEITEM node) { m_history.insert(m_history.begin(), node); }

void CFoldersTreeViewCtrl::HistoryRemove(HTREEITEM node) {
  auto first = std::find(m_history.begin(), m_history.end(), node);
  if (first == m_history.end()) return;
  const int firstRemoved = int(first - m_history.begin());
  // Removes each occurrence of the node, since no entry may outlive its handle.
  m_history.erase(std::remove(m_history.begin(), m_history.end(), node), m_history.end());
  // Entries behind the removed one move forward, and the cursor follows: in [C, B, A] with the
  // cursor at 2, removing B leaves [C, A] and the cursor at 1, still on A.
  if (m_historyCursor >= firstRemoved && m_historyCursor != 0) m_historyCursor--;
  const int last = int(m_history.size()) - 1;
  // For an empty history last is -1; the upper bound is then raised to 0, because clamp needs
  // bounds in order.
  m_historyCursor = std::clamp(m_historyCursor, 0, std::max(last, 0));
}

// The cursor moves before the selection: from [C, B, A] at 0 it goes to 1 and selects B, the
// notification makes the list [B, C, B, A], and erasing the front restores [C, B, A] with the
// cursor still on B.
void CFoldersTreeViewCtrl::GoBack() {
  if (m_history.empty() || m_historyCursor >= int(m_history.size()) - 1) return;
  m_historyCursor++;
  const size_t before = m_history.size();
  WTL::CTreeViewCtrlEx::SelectItem(m_history[size_t(m_historyCursor)]);
  // The selection put the node in front again: navigating does not grow the history.
  if (m_history.size() > before) m_history.erase(m_history.begin());
}

void CFoldersTreeViewCtrl::GoForward() {
  if (m_history.empty() || m_historyCursor <= 0) return;
  m_historyCursor--;
  // The size is compared because selecting the node that is already selected adds no entry, and
  // erasing the front would then lose a real one.
  const size_t before = m_history.size();
  WTL::CTreeViewCtrlEx::SelectItem(m_history[size_t(m_historyCursor)]);
  if (m_history.size() > before) m_history.erase(m_history.begin());
}

void CFoldersTreeViewCtrl::SelectParentItem() {
  HTREEITEM selected = GetSelectedItem();
  if (!selected) return;
  if (HTREEITEM parent = GetParentItem(selected)) WTL::CTreeViewCtrlEx::SelectItem(parent);
}

bool CFoldersTreeViewCtrl::SelectFolder(const wchar_t* path, bool visibleOnly) {
  return SelectItem(kFolderItems, path, nullptr, visibleOnly);
}

// For folders only path is read; for zip items third points to the location string and path is
// ignored. Other kinds return false.
bool CFoldersTreeViewCtrl::SelectItem(int32_t kind, const wchar_t* path, const void* third, bool visibleOnly) {
  WaitCursor wait;
  if (kind == kFolderItems) {
    if (!path || !*path) return false;
    const bool unc = PathIsUNCW(path) != FALSE;
    wchar_t folder[MAX_PATH];
    lstrcpynW(folder, path, MAX_PATH);
    std::wstring extension;
    // "C:\Work\a.zip" becomes the folder "C:\Work" with the extension ".zip". A real directory
    // named "x.zip" keeps an empty extension and is handled as a folder. UNC paths skip the disk
    // tests here and below.
    if (!unc && !IsDirectory(path)) {
      // A file inside a folder (a zip archive among them) stands for its folder.
      wchar_t parent[MAX_PATH];
      lstrcpynW(parent, path, MAX_PATH);
      if (PathRemoveFileSpecW(parent) && IsDirectory(parent)) {
        extension = PathFindExtensionW(path);
        lstrcpynW(folder, parent, MAX_PATH);
      }
    }
    const bool zip = _wcsicmp(extension.c_str(), L".zip") == 0;
    auto selectZipNode = [&]() {
      std::vector<HTREEITEM> nodes;
      CollectItems(GetRootItem(), nodes);
      for (HTREEITEM node : nodes) {
        CFolderTreeItemData* data = GetNodeData(node);
        // Nodes for folders inside an archive are passed over; only the archive's own node will
        // do.
        if (!data || data->kind != kZipItems || wcschr(data->ZipKey(), L'|')) continue;
        size_t n = wcslen(data->ZipKey());
        if (_wcsnicmp(data->ZipKey(), path, n) != 0) continue;
        EnsureVisible(node);
        if (!visibleOnly) WTL::CTreeViewCtrlEx::SelectItem(node);
        return true;
      }
      return false;
    };
    wchar_t selectedPath[MAX_PATH];
    if (GetNodePath(GetSelectedItem(), selectedPath) && SamePath(selectedPath, folder)) {
      if (!zip) return true;
      // The archive's node exists only once its folder has been filled, so the folder is opened
      // before the search. The folder being selected already counts as success, whether or not the
      // archive is found.
      Expand(GetSelectedItem(), TVE_EXPAND);
      selectZipNode();
      return true;
    }
    if (!unc && !Exists(folder)) return false;
    LPITEMIDLIST list = nullptr;
    // Goes in as the attribute being asked for and comes back with the bit kept only if the parsed
    // item is a folder.
    ULONG attributes = SFGAO_FOLDER;
    IShellFolder* desktop = GetDesktopShellFolder();
    if (!desktop || FAILED(desktop->ParseDisplayName(nullptr, nullptr, folder, nullptr, &list, &attributes)) ||
        !list || !(attributes & SFGAO_FOLDER)) {
      FreeIdList(list);
      return false;
    }
    // A folder found is selected even when only its reveal was asked: the
    // flag holds back the selection of zip nodes alone.
    bool found = unc ? SelectNetworkFolder(list, false) : FindFolderInRoots(list, false);
    FreeIdList(list);
    if (found && zip) {
      Expand(GetSelectedItem(), TVE_EXPAND);
      selectZipNode();
    }
    return found;
  }
  if (kind == kZipItems) {
    const wchar_t* location = static_cast<const wchar_t*>(third);
    if (!location || !*location) return false;
    const std::wstring archive = ArchiveOf(location);
    CFolderTreeItemData* selected = GetNodeData(GetSelectedItem());
    // A selection anywhere inside the same archive is good enough and is left where it is.
    if (selected && selected->kind == kZipItems && _wcsicmp(ArchiveOf(selected->ZipKey()).c_str(), archive.c_str()) == 0) {
      return true;
    }
    std::vector<HTREEITEM> nodes;
    CollectItems(GetRootItem(), nodes);
    for (HTREEITEM node : nodes) {
      CFolderTreeItemData* data = GetNodeData(node);
      if (!data || data->kind != kZipItems || _wcsicmp(ArchiveOf(data->ZipKey()).c_str(), archive.c_str()) != 0) {
        continue;
      }
      EnsureVisible(node);
      if (!visibleOnly) WTL::CTreeViewCtrlEx::SelectItem(node);
      return true;
    }
    return false;
  }
  return false;
}

bool CFoldersTreeViewCtrl::FindFolderInRoots(LPCITEMIDLIST target, bool visibleOnly) {
  // A walk that goes down a wrong branch does not climb back up, so each root gets its own
  // attempt.
  for (HTREEITEM root = GetRootItem(); root; root = GetNextSiblingItem(root)) {
    if (FindFolderBelow(target, root, visibleOnly)) return true;
  }
  return false;
}

// Walks down from start, comparing each node with the target by path and by ID list. Level is the
// number of IDs in the lists at the current depth, and the matching prefix is at index level - 1.
bool CFoldersTreeViewCtrl::FindFolderBelow(LPCITEMIDLIST target, HTREEITEM start, bool visibleOnly) {
  CFolderTreeItemData* startData = GetNodeData(start);
  if (!target || !startData || startData->kind != kFolderItems) return false;
  wchar_t targetPath[MAX_PATH] = {};
  if (!GetPathFromIdList(target, targetPath)) targetPath[0] = 0;
  const int count = GetIdListItemCount(target);
  std::vector<LPITEMIDLIST> prefixes;
  std::vector<std::wstring> prefixPaths;
  // Prefix k holds the first k IDs. For a target of three IDs standing for the computer, "C:\" and
  // "Work", index 1 holds the first two and the path "C:\".
  for (int k = 1; k <= count; k++) {
    LPITEMIDLIST prefix = CloneIdListPrefix(target, k);
    wchar_t prefixPath[MAX_PATH] = {};
    if (!prefix || !GetPathFromIdList(prefix, prefixPath)) prefixPath[0] = 0;
    // A prefix that could not be cloned is stored as well, with an empty path, so both lists stay
    // in step with level.
    prefixes.push_back(prefix);
    prefixPaths.emplace_back(prefixPath);
  }
  auto freePrefixes = [&] {
    for (LPITEMIDLIST prefix : prefixes) FreeIdList(prefix);
  };

  int level = 1;
  HTREEITEM node = start;
  // Where the walk begins: past the desktop and past virtual folders.
  while (node) {
    CFolderTreeItemData* data = GetNodeData(node);
    if (node == m_desktopNode) {
      Expand(node, TVE_EXPAND);
      node = GetChildItem(node);
      continue;
    }
    wchar_t path[MAX_PATH];
    if (!GetNodePath(node, path)) {
      node = GetNextSiblingItem(node);
      continue;
    }
    // The comparison below starts at level 1, so the first node with a path must have a list of
    // one ID; otherwise this root is given up.
    if (!data || GetIdListItemCount(data->IdList()) != level) {
      Expand(node, TVE_EXPAND);
      freePrefixes();
      return false;
    }
    break;
  }
  HTREEITEM found = nullptr;
  while (node && !found) {
    CFolderTreeItemData* data = GetNodeData(node);
    if (!data || data->kind != kFolderItems) {
      node = GetNextSiblingItem(node);
      continue;
    }
    wchar_t path[MAX_PATH];
    GetNodePath(node, path);
    if (SamePath(path, targetPath)) {
      Expand(node, TVE_EXPAND);
      if (!visibleOnly) WTL::CTreeViewCtrlEx::SelectItem(node);
      found = node;
      break;
    }
    // A folder above the target by path is entered even if its ID list is no prefix of the
    // target's. Level is then taken from the node's own list: two IDs there mean children at level
    // 3.
    if (path[0] && targetPath[0] && IsProperAncestor(path, targetPath)) {
      Expand(node, TVE_EXPAND);
      level = GetIdListItemCount(data->IdList()) + 1;
      node = GetChildItem(node);
      continue;
    }
    // Deeper than the target there is no prefix left to compare, and the index below would run
    // past the end.
    if (level > count) break;
    const std::wstring& prefixPath = prefixPaths[size_t(level - 1)];
    // Nodes with a path can match by it; virtual folders have none and are matched by their ID
    // lists.
    const bool pathMatches = path[0] && SamePath(path, prefixPath.c_str());
    if (!pathMatches && !IdListsEqual(data->IdList(), prefixes[size_t(level - 1)])) {
      node = GetNextSiblingItem(node);
      continue;
    }
    // Opening the node fills it, so that GetChildItem below has children to return.
    Expand(node, TVE_EXPAND);
    if (level == count) {
      if (!visibleOnly) WTL::CTreeViewCtrlEx::SelectItem(node);
      found = node;
      break;
    }
    level++;
    node = GetChildItem(node);
  }
  if (found) EnsureVisible(found);
  freePrefixes();
  return found != nullptr;
}

// Looks for the target directly below the network node, which must already be in the tree, and
// adds a node for it there if none matches.
bool CFoldersTreeViewCtrl::SelectNetworkFolder(LPCITEMIDLIST target, bool visibleOnly) {
  LPITEMIDLIST network = nullptr;
  if (FAILED(SHGetSpecialFolderLocation(nullptr, CSIDL_NETWORK, &network)) || !network) return false;
  std::vector<HTREEITEM> nodes;
  CollectItems(GetRootItem(), nodes);
  HTREEITEM networkNode = nullptr;
  for (HTREEITEM node : nodes) {
    CFolderTreeItemData* data = GetNodeData(node);
    if (data && data->kind == kFolderItems && IdListsEqual(data->IdList(), network)) {
      networkNode = node;
      break;
    }
  }
  FreeIdList(network);
  if (!networkNode) return false;
  // The listed children have to be in place before the search, or a node would be added for a
  // folder that the listing itself provides.
  Expand(networkNode, TVE_EXPAND);
  wchar_t targetPath[MAX_PATH] = {};
  if (!GetPathFromIdList(target, targetPath)) targetPath[0] = 0;
  for (HTREEITEM child = GetChildItem(networkNode); child; child = GetNextSiblingItem(child)) {
    CFolderTreeItemData* data = GetNodeData(child);
    if (!data || data->kind != kFolderItems) continue;
    wchar_t path[MAX_PATH];
    GetNodePath(child, path);
    // Either match is enough, since the same share may have an ID list that differs from the
    // parsed one.
    if (SamePath(path, targetPath) || IdListsEqual(data->IdList(), target)) {
      if (!visibleOnly) WTL::CTreeViewCtrlEx::SelectItem(child);
      EnsureVisible(child);
      return true;
    }
  }
  HTREEITEM inserted = nullptr;
  InsertFolderItem(&inserted, networkNode, target, false);
  if (!inserted) return false;
  if (!visibleOnly) WTL::CTreeViewCtrlEx::SelectItem(inserted);
  Expand(inserted, TVE_EXPAND);
  EnsureVisible(inserted);
  return true;
}
