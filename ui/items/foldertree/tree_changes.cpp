// Following the file system: the change queue the watcher thread fills, its
// drain on timer 2, the tree's own change messages and volume events.
#include <windows.h>
#include <dbt.h>
#include <shlwapi.h>

#include <algorithm>
#include <unordered_set>

#include "app/application.h"
#include "app/core/critical_section_lock.h"
#include "app/items/item_list.h"
#include "app/items/shell_paths.h"
#include "seams/seams.h"
#include "ui/items/foldertree/folders_tree.h"
#include "ui/items/foldertree/tree_util.h"

using namespace foldertree;

namespace {

CFoldersTreeViewCtrl* Self(void* self) { return static_cast<CFoldersTreeViewCtrl*>(self); }

// Gives the oldest matching record, or end(). The iterator holds only until the queue changes, so
// the callers use it under the same queue lock.
template <class Match>
std::vector<CFolderChangeRecord>::iterator FindRecord(std::vector<CFolderChangeRecord>& queue, Match match) {
  return std::find_if(queue.begin(), queue.end(), match);
}

}  // namespace

// Appends one record with its time and, for the first one, wakes the window. The strings are
// copied into the record, cut to MAX_PATH - 1 characters, so the caller's buffers may go away.
void CFoldersTreeViewCtrl::QueueChange(UINT code, const wchar_t* path, const wchar_t* secondPath) {
  // Caller holds the queue lock.
  CFolderChangeRecord record;
  lstrcpynW(record.path, path, MAX_PATH);
  if (secondPath) lstrcpynW(record.secondPath, secondPath, MAX_PATH);
  record.time = qm::seams::NowMs();
  record.code = code;
  m_queue.push_back(record);
  // One post starts the timer for a whole series of changes, and the flag holds back further posts
  // until DrainChanges clears it. It is a post because a window's timer has to be set on the
  // window's own thread, and because a sent message could block here with the lock held. Without a
  // window the flag stays false, so a later change tries again.
  if (!m_queueTimerSet && m_hWnd) {
    m_queueTimerSet = true;
    ::PostMessageW(m_hWnd, WM_FOLDERQUEUESTARTED, 0, 0);
  }
}

void CFoldersTreeViewCtrl::OnFileAdded(const wchar_t* path, void* self) {
  CFoldersTreeViewCtrl* tree = Self(self);
  CriticalSectionLock hold(tree->m_queueLock);
  auto same = FindRecord(tree->m_queue, [&](const CFolderChangeRecord& r) {
    return r.code == WM_FOLDERCREATED && wcscmp(r.path, path) == 0;
  });
  if (same != tree->m_queue.end()) {
    tree->m_queue.erase(same);
    return;
  }
  tree->QueueChange(WM_FOLDERCREATED, path, nullptr);
}

// A creation of the same path that is still waiting is pointless now and is dropped. The removal
// is queued all the same, because the tree may show an older node of that name: a queue of
// [created A] becomes [removed A].
void CFoldersTreeViewCtrl::OnFileRemoved(const wchar_t* path, void* self) {
  CFoldersTreeViewCtrl* tree = Self(self);
  CriticalSectionLock hold(tree->m_queueLock);
  auto created = FindRecord(tree->m_queue, [&](const CFolderChangeRecord& r) {
    return r.code == WM_FOLDERCREATED && wcscmp(r.path, path) == 0;
  });
  if (created != tree->m_queue.end()) tree->m_queue.erase(created);
  tree->QueueChange(WM_FOLDERREMOVED, path, nullptr);
}

void CFoldersTreeViewCtrl::OnFileRenamed(const wchar_t* oldPath, const wchar_t* newPath, void* self) {
  CFoldersTreeViewCtrl* tree = Self(self);
  CriticalSectionLock hold(tree->m_queueLock);
  // Example: with a removal of C:\x\a waiting, a rename of C:\x\t to C:\x\a leaves one record, the
  // removal of C:\x\t.
  auto removed = FindRecord(tree->m_queue, [&](const CFolderChangeRecord& r) {
    return r.code == WM_FOLDERREMOVED && wcscmp(r.path, newPath) == 0;
  });
  if (removed != tree->m_queue.end()) {
    // Something was deleted and another item renamed onto its name: the
    // node of the new name stays, the renamed item's old node goes.
    tree->m_queue.erase(removed);
    tree->QueueChange(WM_FOLDERREMOVED, oldPath, nullptr);
    return;
  }
  tree->QueueChange(WM_FOLDERRENAMED, oldPath, newPath);
}

size_t CFoldersTreeViewCtrl::QueuedChangeCount() {
  CriticalSectionLock hold(m_queueLock);
  return m_queue.size();
}

// Returns a copy made under the lock, so the caller can walk it while new changes come in.
std::vector<CFolderChangeRecord> CFoldersTreeViewCtrl::QueuedChanges() {
  CriticalSectionLock hold(m_queueLock);
  return m_queue;
}

// Runs on the window's thread, where the timer belongs. The timer repeats until DrainChanges finds
// the queue empty.
LRESULT CFoldersTreeViewCtrl::OnQueueStarted(UINT, WPARAM, LPARAM, BOOL&) {
  SetTimer(kFolderTreeQueueTimer, kFolderTreeQueueDelay);
  return 0;
}

// Splits the queue by age, then hands the due records to the tree's own message handlers in the
// order they arrived. The lock is held to the end, so a change reported meanwhile from another
// thread waits until this pass is done.
void CFoldersTreeViewCtrl::DrainChanges() {
  CriticalSectionLock hold(m_queueLock);
  // One time for the whole pass. At 100, a record stamped 100 waits; at 101 it is due.
  const uint64_t now = qm::seams::NowMs();
  std::vector<CFolderChangeRecord> waiting;
  std::vector<CFolderChangeRecord> due;
  for (const CFolderChangeRecord& record : m_queue) {
    // At least one clock unit old: a burst of events settles into one pass.
    (now > record.time ? due : waiting).push_back(record);
  }
  // The queue is replaced before anything is sent, so a due record cannot be handled a second
  // time.
  m_queue = std::move(waiting);
  for (const CFolderChangeRecord& record : due) {
    if (record.code == WM_FOLDERRENAMED) {
      // A rename carries two full paths, while the other codes carry a folder and a name. These
      // are pointers into local storage, so the messages must be sent and not posted.
      SendMessage(WM_FOLDERRENAMED, reinterpret_cast<WPARAM>(record.path),
                  reinterpret_cast<LPARAM>(record.secondPath));
    } else {
      wchar_t folder[MAX_PATH], name[MAX_PATH];
      SplitPath(folder, name, record.path);
      SendMessage(record.code, reinterpret_cast<WPARAM>(folder), reinterpret_cast<LPARAM>(name));
    }
  }
  // While records still wait, the timer keeps running for them. Once the queue is empty the flag
  // is cleared under the same lock, so the next change is sure to post a new start.
  if (m_queue.empty()) {
    KillTimer(kFolderTreeQueueTimer);
    m_queueTimerSet = false;
  }
}

LRESULT CFoldersTreeViewCtrl::OnTimer(UINT, WPARAM id, LPARAM, BOOL& handled) {
  if (id == kFolderTreeQueueTimer) {
    DrainChanges();
    return 0;
  }
  if (id == kFolderTreeHoverTimer) {
    // The hover timer fires once per start; left running, it would reopen a node that the user
    // closes again.
    KillTimer(kFolderTreeHoverTimer);
    HTREEITEM node = m_contextNode;
    if (node) {
      TVITEMW item = {};
      item.mask = TVIF_CHILDREN | TVIF_STATE;
      item.hItem = node;
      item.stateMask = TVIS_EXPANDED;
      // Expands only a closed node that has a button. The context node may already be null if the
      // drag has left.
      if (GetItem(&item) && item.cChildren && !(item.state & TVIS_EXPANDED)) Expand(node, TVE_EXPAND);
    }
    return 0;
  }
  // Other timers are passed on to the control.
  handled = FALSE;
  return 0;
}

// Adds a node for a new folder or archive under every node that shows its parent folder. The
// result is the last node inserted, or 0 when none was, so a sender can tell and use it.
LRESULT CFoldersTreeViewCtrl::OnFolderCreated(UINT, WPARAM wParam, LPARAM lParam, BOOL&) {
  const wchar_t* folder = reinterpret_cast<const wchar_t*>(wParam);
  const wchar_t* name = reinterpret_cast<const wchar_t*>(lParam);
  if (!folder || !name) return 0;
  const std::wstring full = Join(folder, name);
  const bool zip = IsZipFile(full.c_str());
  // The disk is asked now, not when the change happened: plain files, and items already gone
  // again, end here.
  if (!IsDirectory(full.c_str()) && !zip) return 0;
  if (zip && m_hideZip) return 0;
  HTREEITEM last = nullptr;
  for (HTREEITEM node : FindNodes(folder, false)) {
    TVITEMW item = {};
    item.mask = TVIF_CHILDREN | TVIF_STATE;
    item.hItem = node;
    item.stateMask = TVIS_EXPANDEDONCE;
    GetItem(&item);
    // Filled once: the control marks it, except when the filling found
    // nothing (an empty folder), which the node's folder watch still tells.
    if ((item.state & TVIS_EXPANDEDONCE) || m_watchedFolders.count(node)) {
      // The same creation can be reported more than once, for instance by the tree's own operation
      // and then by the folder watch. A parent that already has a child for this path is passed
      // over.
      const std::vector<HTREEITEM> same = FindNodes(full.c_str(), true);
      if (std::any_of(same.begin(), same.end(), [&](HTREEITEM n) { return GetParentItem(n) == node; })) continue;
      HTREEITEM inserted = nullptr;
      if (zip) {
        InsertZipItem(&inserted, node, full.c_str());
      } else if (LPITEMIDLIST list = theApp.GetPidlFromPath(full.c_str())) {
        InsertFolderItem(&inserted, node, list, false);
        FreeIdList(list);
      }
      if (inserted) {
        // The button is set after the insertion, because a parent that was empty until now has
        // none.
        last = inserted;
        item.mask = TVIF_CHILDREN;
        item.cChildren = 1;
        SetItem(&item);
      }
    } else if (!item.cChildren) {
      // A node that was not filled yet gets just the button; its children are read when it is
      // opened.
      item.mask = TVIF_CHILDREN;
      item.cChildren = 1;
      SetItem(&item);
    }
  }
  return reinterpret_cast<LRESULT>(last);
}

// Deletes the nodes of a vanished item and then takes the button from parents left without
// children. Nothing is checked on disk, so the sender must be sure of the removal.
LRESULT CFoldersTreeViewCtrl::OnFolderRemoved(UINT, WPARAM wParam, LPARAM lParam, BOOL&) {
  const wchar_t* folder = reinterpret_cast<const wchar_t*>(wParam);
  const wchar_t* name = reinterpret_cast<const wchar_t*>(lParam);
  if (!folder || !name) return 0;
  const std::wstring full = Join(folder, name);
  // Files of a busy folder come and go all the time: the nodes are found by
  // path, never by asking every node.
  const std::vector<HTREEITEM> matches = FindNodes(full.c_str(), true);
  // A set, since each match is compared with all of its ancestors below.
  const std::unordered_set<HTREEITEM> doomed(matches.begin(), matches.end());
  const std::vector<HTREEITEM> parents = FindNodes(folder, false);
  for (HTREEITEM node : matches) {
    // A node below another doomed node goes with it.
    bool inside = false;
    // Deleting a node deletes everything under it, so the handle of a doomed node further down
    // would already be invalid when its turn came. Only the topmost ones are deleted here.
    for (HTREEITEM up = GetParentItem(node); up && !inside; up = GetParentItem(up)) inside = doomed.count(up) > 0;
    if (!inside) DeleteItem(node);
  }
  for (HTREEITEM node : parents) {
    // A parent that was itself deleted must not be touched again.
    if (doomed.count(node)) continue;
    TVITEMW item = {};
    item.mask = TVIF_CHILDREN;
    item.hItem = node;
    if (!GetItem(&item) || !item.cChildren) continue;
    CFolderTreeItemData* data = GetNodeData(node);
    SHFILEINFOW info = {};
    // Only this attribute is asked for, which spares the shell from working out the others.
    info.dwAttributes = SFGAO_HASSUBFOLDER;
    SHGetFileInfoW(reinterpret_cast<LPCWSTR>(data->IdList()), 0, &info, sizeof(info),
                   SHGFI_PIDL | SHGFI_ATTRIBUTES | SHGFI_ATTR_SPECIFIED);
    // Both must agree that nothing is left: the shell may still know subfolders that the tree has
    // not loaded, and the tree may show child nodes, such as archives, that the shell does not
    // count.
    if (!(info.dwAttributes & SFGAO_HASSUBFOLDER) && !GetChildItem(node)) {
      item.cChildren = 0;
      SetItem(&item);
    }
  }
  return 0;
}

// Gives a node a new path by exchanging its record. When the new path has no id list it returns
// false and the node is as before; the children are left to RepointSubtree.
bool CFoldersTreeViewCtrl::RepointItem(HTREEITEM node, const wchar_t* newPath) {
  LPITEMIDLIST list = theApp.GetPidlFromPath(newPath);
  if (!list) return false;
  SetItemText(node, PathFindFileNameW(newPath));
  AddDrive(newPath, m_hWnd);
  // An expanded node's folder is watched under its new path.
  if (m_watchedFolders.count(node)) WatchFolder(node, newPath);
  CFolderTreeItemData* old = GetNodeData(node);
  CFolderTreeItemData* record = CreateItemData(kFolderItems, list, nullptr);
  // The order matters: the old record leaves the index while it still describes the node, the new
  // one is attached and adopted, and the old one is freed last, when the node no longer points to
  // it.
  UnindexNode(node, old);
  SetItemData(node, reinterpret_cast<DWORD_PTR>(record));
  AdoptRecord(node, record);
  FreeItemData(old);
  return true;
}

namespace {

// A zip key with its archive part replaced.
std::wstring RekeyZip(const wchar_t* key, const std::wstring& archive) {
  // The key C:\a.zip|in with the archive C:\b.zip becomes C:\b.zip|in. A key without a bar is the
  // archive itself and is replaced whole.
  const wchar_t* bar = wcschr(key, L'|');
  return bar ? archive + bar : archive;
}

}  // namespace

// Carries a rename down through the loaded nodes. Nodes inside an archive all receive the same
// archive path, while below a folder each child gets the new folder path joined with its own name.
void CFoldersTreeViewCtrl::RepointSubtree(HTREEITEM node, const wchar_t* newPath) {
  CFolderTreeItemData* data = GetNodeData(node);
  if (data && data->kind == kZipItems) {
    // Archives and their inner folders keep their kind; only the archive part of the key follows.
    std::wstring key = RekeyZip(data->ZipKey(), newPath);
    CFolderTreeItemData* record = CreateItemData(kZipItems, const_cast<wchar_t*>(key.c_str()), nullptr);
    UnindexNode(node, data);
    SetItemData(node, reinterpret_cast<DWORD_PTR>(record));
    AdoptRecord(node, record);
    // Only the archive's own node shows the file name; the folders inside keep their text.
    if (!wcschr(key.c_str(), L'|')) SetItemText(node, PathFindFileNameW(newPath));
    FreeItemData(data);
    for (HTREEITEM child = GetChildItem(node); child; child = GetNextSiblingItem(child)) {
      RepointSubtree(child, newPath);
    }
    return;
  }
  wchar_t oldPath[MAX_PATH];
  GetNodePath(node, oldPath);
  // If the folder itself cannot take the new path, its children keep theirs too.
  if (!RepointItem(node, newPath)) return;
  for (HTREEITEM child = GetChildItem(node); child; child = GetNextSiblingItem(child)) {
    wchar_t childPath[MAX_PATH];
    CFolderTreeItemData* childData = GetNodeData(child);
    const wchar_t* name = nullptr;
    // The child still answers with its old path, of which just the last part is used: C:\old\sub
    // under C:\new becomes C:\new\sub. An archive node that gives no path is named from its key
    // instead, and a child with neither is left alone.
    if (GetNodePath(child, childPath)) {
      name = PathFindFileNameW(childPath);
    } else if (childData && childData->kind == kZipItems && !wcschr(childData->ZipKey(), L'|')) {
      name = PathFindFileNameW(childData->ZipKey());
    }
    if (name) RepointSubtree(child, Join(newPath, name).c_str());
  }
}

// Keeps the nodes, with their expansion and children, and changes what they stand for. Every node
// showing the old path is handled.
LRESULT CFoldersTreeViewCtrl::OnFolderRenamed(UINT, WPARAM wParam, LPARAM lParam, BOOL&) {
  const wchar_t* oldPath = reinterpret_cast<const wchar_t*>(wParam);
  const wchar_t* newPath = reinterpret_cast<const wchar_t*>(lParam);
  if (!oldPath || !newPath) return 0;
  const bool zip = IsZipFile(newPath);
  // The new name is looked up on disk, so a rename that is already out of date changes nothing.
  if (!IsDirectory(newPath) && !zip) return 0;
  for (HTREEITEM node : FindNodes(oldPath, true)) {
    CFolderTreeItemData* data = GetNodeData(node);
    if (data && data->kind == kZipItems && !zip) {
      // An archive renamed to something that is no archive: a plain folder node.
      RepointItem(node, newPath);
      continue;
    }
    RepointSubtree(node, newPath);
    // A new name may belong elsewhere among its siblings.
    if (HTREEITEM parent = GetParentItem(node)) SortChildren(parent);
  }
  return 0;
}

// Treats a move as a removal followed by a creation, so the subtree is built anew at the new
// place. Both messages are sent, which is why the same two buffers can be filled again in between.
LRESULT CFoldersTreeViewCtrl::OnFolderMoved(UINT, WPARAM wParam, LPARAM lParam, BOOL&) {
  const wchar_t* oldPath = reinterpret_cast<const wchar_t*>(wParam);
  const wchar_t* newPath = reinterpret_cast<const wchar_t*>(lParam);
  if (!oldPath || !newPath) return 0;
  wchar_t folder[MAX_PATH], name[MAX_PATH];
  SplitPath(folder, name, oldPath);
  SendMessage(WM_FOLDERREMOVED, reinterpret_cast<WPARAM>(folder), reinterpret_cast<LPARAM>(name));
  SplitPath(folder, name, newPath);
  SendMessage(WM_FOLDERCREATED, reinterpret_cast<WPARAM>(folder), reinterpret_cast<LPARAM>(name));
  return 0;
}

// Notes volume events, and lets go of a drive that is about to be removed. TRUE is returned in
// every case, so a removal query is not refused here.
LRESULT CFoldersTreeViewCtrl::OnDeviceChange(UINT, WPARAM event, LPARAM lParam, BOOL&) {
  auto* header = reinterpret_cast<DEV_BROADCAST_HDR*>(lParam);
  if (!header || header->dbch_devicetype != DBT_DEVTYP_VOLUME) return TRUE;
  auto* volume = reinterpret_cast<DEV_BROADCAST_VOLUME*>(header);
  int drive = -1;
  // The lowest set bit gives the drive, counted from A: a mask of 4 is bit 2, drive C. Any further
  // bits are not looked at.
  for (int bit = 0; bit < 26; bit++) {
    if (volume->dbcv_unitmask & (1u << bit)) {
      drive = bit;
      break;
    }
  }
  if (drive < 0) return TRUE;
  wchar_t root[4] = {wchar_t(L'A' + drive), L':', L'\\', 0};
  switch (event) {
    case DBT_DEVICEARRIVAL:
      // Arrival and completed removal are just noted here. OnIdle later asks for the refresh,
      // which keeps slow shell calls out of the device message.
      m_arrivedDrive = drive;
      break;
    case DBT_DEVICEQUERYREMOVE:
      // An open watch would hold the volume.
      RemoveDrive(root);
      break;
    case DBT_DEVICEQUERYREMOVEFAILED:
      // The removal did not take place, so the watch given up for the query is put back.
      AddDrive(root, m_hWnd);
      break;
    case DBT_DEVICEREMOVECOMPLETE:
      m_removedDrive = drive;
      break;
    default:
      break;
  }
  return TRUE;
}

BOOL CFoldersTreeViewCtrl::OnIdle() {
  // Posts a forced refresh while a drive event is pending. RefreshComputerItem resets both numbers
  // to -1, which ends the posting.
  if (m_hWnd && (m_arrivedDrive >= 0 || m_removedDrive >= 0)) PostMessage(WM_REFRESHCOMPUTER, 1);
  return FALSE;
}

LRESULT CFoldersTreeViewCtrl::OnRefreshComputer(UINT, WPARAM force, LPARAM, BOOL&) {
  RefreshComputerItem(force != 0);
  return 0;
}

// Searches the top level for the computer's node. On meeting the desktop's node it expands it and
// goes on among its children, without coming back to the top level. Returns null when no such node
// exists or the shell does not give the computer's id list.
HTREEITEM CFoldersTreeViewCtrl::FindComputerItem() {
  LPITEMIDLIST drives = nullptr, desktop = nullptr;
  SHGetSpecialFolderLocation(nullptr, CSIDL_DRIVES, &drives);
  SHGetSpecialFolderLocation(nullptr, CSIDL_DESKTOP, &desktop);
  HTREEITEM found = nullptr;
  HTREEITEM node = GetRootItem();
  while (node && drives) {
    CFolderTreeItemData* data = GetNodeData(node);
    if (data && data->kind == kFolderItems && IdListsEqual(data->IdList(), drives)) {
      found = node;
      break;
    }
    if (data && data->kind == kFolderItems && desktop && IdListsEqual(data->IdList(), desktop)) {
      // The children exist only after the expansion, so this must come before the step down.
      Expand(node, TVE_EXPAND);
      node = GetChildItem(node);
      continue;
    }
    node = GetNextSiblingItem(node);
  }
  FreeIdList(drives);
  FreeIdList(desktop);
  return found;
}

// Empties and closes a drive's node, then reads its text, icons and button again for the new
// medium. The children return when the node is next opened.
void CFoldersTreeViewCtrl::RefreshDriveNode(HTREEITEM node, int drive) {
  DeleteChildren(node);
  SetItemState(node, 0, TVIS_EXPANDED);
  wchar_t root[4] = {wchar_t(L'A' + drive), L':', L'\\', 0};
  // A CD-ROM drive needs a moment before its new medium can be read.
  if (GetDriveTypeW(root) == DRIVE_CDROM) qm::seams::SleepMs(3000);
  CFolderTreeItemData* data = GetNodeData(node);
  if (data && data->kind == kFolderItems) {
    CComPtr<IShellFolder> parentFolder;
    LPCITEMIDLIST relative = nullptr;
    // The relative list points into the record's own id list, so it must not be freed, and it is
    // valid as long as the record is.
    SHBindToParent(data->IdList(), IID_IShellFolder, reinterpret_cast<void**>(&parentFolder), &relative);
    wchar_t path[MAX_PATH];
    GetNodePath(node, path);
    TVITEMW item = {};
    item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_CHILDREN;
    item.hItem = node;
    FillFolderItem(item, parentFolder, data->IdList(), relative, false, path);
    SetItem(&item);
  }
  // Posted, so that the host hears of the change after this refresh has finished.
  PostMessage(WM_DRIVECHANGED, WPARAM(drive));
}

// Brings the drives under the computer's node up to date and settles the pending events.
void CFoldersTreeViewCtrl::RefreshComputerItem(bool force) {
  HTREEITEM computer = FindComputerItem();
  if (!computer) {
    // Nothing shows drives: the pending events have nothing to refresh.
    m_arrivedDrive = -1;
    m_removedDrive = -1;
    return;
  }
  // A computer node that was never opened has no children to correct. Without force the function
  // stops here and leaves the pending numbers as they are.
  if (!force && !(GetItemState(computer, TVIS_EXPANDEDONCE) & TVIS_EXPANDEDONCE)) return;
  Expand(computer, TVE_EXPAND);
  UpdateChildItems(computer, true);
  // An arrival the enumeration did not show is not retried at every idle time.
  m_arrivedDrive = -1;
  // The removal is announced after the children have been updated, and forgotten at once so that
  // it is reported a single time.
  if (m_removedDrive >= 0) {
    PostMessage(WM_DRIVEREMOVED, WPARAM(m_removedDrive));
    m_removedDrive = -1;
  }
}

// Turns the tree's drive messages into notifications for the host. The drive travels as a number,
// 0 for A, and the three path arguments stay null.
LRESULT CFoldersTreeViewCtrl::OnDriveMessage(UINT message, WPARAM drive, LPARAM, BOOL&) {
  UINT code = message == WM_DRIVEADDED ? FTN_DRIVEADDED : message == WM_DRIVEREMOVED ? FTN_DRIVEREMOVED
                                                                                     : FTN_DRIVECHANGED;
  Notify(code, nullptr, nullptr, nullptr, int32_t(drive));
  return 0;
}
