// Following the file system: the change queue's rules, its drain on timer 2
// by the clock, the tree's change messages, and drives arriving, changing
// and leaving through WM_DEVICECHANGE.
#include <gtest/gtest.h>
#include <windows.h>
#include <dbt.h>
#include <shlobj.h>

#include <algorithm>

#include "app/items/shell_paths.h"
#include "app/tests/mapped_drive.h"
#include "support/qmtest.h"
#include "ui/items/foldertree/tests/tree_test_support.h"

namespace {

// Timer 2's tick, as the window gets it.
void Tick(TreeFixture& f) { f.tree.SendMessage(WM_TIMER, kFolderTreeQueueTimer); }

void* Self(TreeFixture& f) { return static_cast<void*>(&f.tree); }

bool Names(const CFolderChangeRecord& record, UINT code, const std::wstring& path) {
  return record.code == code && (path == record.path || path == record.secondPath);
}

// Waits until the watcher has queued the change (`path` is either path of a
// rename): the watcher posts the window a message when the queue starts. One
// change can reach the queue as several reports, from the drive's watch and
// a folder's, in any order, so the first record need not be this one.
bool WaitForQueuedChange(TreeFixture& f, UINT code, const std::wstring& path) {
  const ULONGLONG deadline = GetTickCount64() + 60000;  // a slow, busy machine
  for (;;) {
    const std::vector<CFolderChangeRecord> queue = f.tree.QueuedChanges();
    if (std::any_of(queue.begin(), queue.end(), [&](const CFolderChangeRecord& r) { return Names(r, code, path); })) {
      return true;
    }
    ULONGLONG now = GetTickCount64();
    if (now >= deadline) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, DWORD(deadline - now), QS_ALLINPUT);
    f.Pump();
  }
}

}  // namespace

TEST(FolderTreeChanges, QueuedChangesArriveAtTheFirstTickOnceTheyAreOld) {
  qmtest::TempDir dir;
  MakeFolder(dir.File(L"b"));
  ManualClock clock;
  TreeFixture f;
  // The test reports the changes itself: the tree's watcher is stopped.
  f.tree.RemoveAllDrives();
  HTREEITEM root = f.AddRoot(dir.path());
  f.Expand(root);
  ASSERT_EQ(f.ChildTexts(root), std::vector<std::wstring>{L"b"});

  // Made by another program: the watcher reports it.
  MakeFolder(dir.File(L"a"));
  CFoldersTreeViewCtrl::OnFileAdded(dir.File(L"a").c_str(), Self(f));
  f.Pump();
  Tick(f);
  EXPECT_EQ(f.ChildTexts(root), std::vector<std::wstring>{L"b"}) << "younger than one clock unit: waits";
  ManualClock::Advance(1);
  Tick(f);
  EXPECT_EQ(f.ChildTexts(root), (std::vector<std::wstring>{L"b", L"a"})) << "added at the end, unsorted";
  EXPECT_EQ(f.tree.QueuedChangeCount(), 0u);

  // Reported twice before the drain: the second report cancels the first.
  MakeFolder(dir.File(L"c"));
  CFoldersTreeViewCtrl::OnFileAdded(dir.File(L"c").c_str(), Self(f));
  CFoldersTreeViewCtrl::OnFileAdded(dir.File(L"c").c_str(), Self(f));
  ManualClock::Advance(1);
  Tick(f);
  EXPECT_EQ(f.Child(root, L"c"), nullptr);

  // Removed, then another folder renamed onto its name: only the renamed
  // folder's old node goes.
  ASSERT_TRUE(RemoveDirectoryW(dir.File(L"b").c_str()));
  ASSERT_TRUE(MoveFileW(dir.File(L"a").c_str(), dir.File(L"b").c_str()));
  CFoldersTreeViewCtrl::OnFileRemoved(dir.File(L"b").c_str(), Self(f));
  CFoldersTreeViewCtrl::OnFileRenamed(dir.File(L"a").c_str(), dir.File(L"b").c_str(), Self(f));
  ASSERT_EQ(f.tree.QueuedChangeCount(), 1u);
  ManualClock::Advance(1);
  Tick(f);
  EXPECT_EQ(f.ChildTexts(root), std::vector<std::wstring>{L"b"});
  EXPECT_EQ(f.PathOf(f.Child(root, L"b")), dir.File(L"b"));

  // A plain rename rebinds the node and sorts it among its siblings.
  MakeFolder(dir.File(L"m"));
  CFoldersTreeViewCtrl::OnFileAdded(dir.File(L"m").c_str(), Self(f));
  ManualClock::Advance(1);
  Tick(f);
  ASSERT_TRUE(MoveFileW(dir.File(L"m").c_str(), dir.File(L"a2").c_str()));
  CFoldersTreeViewCtrl::OnFileRenamed(dir.File(L"m").c_str(), dir.File(L"a2").c_str(), Self(f));
  ManualClock::Advance(1);
  Tick(f);
  EXPECT_EQ(f.ChildTexts(root), (std::vector<std::wstring>{L"a2", L"b"}));
  EXPECT_EQ(f.PathOf(f.Child(root, L"a2")), dir.File(L"a2"));

  // Files that are neither folders nor archives do not make nodes.
  MakeFile(dir.File(L"note.txt"), 3);
  CFoldersTreeViewCtrl::OnFileAdded(dir.File(L"note.txt").c_str(), Self(f));
  ManualClock::Advance(1);
  Tick(f);
  EXPECT_EQ(f.ChildTexts(root).size(), 2u);
}

TEST(FolderTreeChanges, ChangesInABusyFolderFindTheirNodesWithoutAskingEveryNode) {
  // A folder of 300 subfolders, 30 of them open, and 80 files coming and
  // going: each change must find its nodes by path. Asking every node for
  // its path (a shell call of milliseconds under Wine) stalled the window
  // for seconds a change.
  qmtest::TempDir dir;
  const std::wstring big = dir.File(L"big");
  MakeFolder(big);
  auto sub = [&](int i) {
    wchar_t name[8];
    swprintf(name, 8, L"d%03d", i);
    return big + L"\\" + name;
  };
  for (int i = 0; i < 300; i++) {
    MakeFolder(sub(i));
    if (i < 30) MakeFolder(sub(i) + L"\\inner");
  }
  for (int i = 0; i < 80; i++) MakeFile(big + L"\\file" + std::to_wstring(i) + L".txt", 3);
  ManualClock clock;
  TreeFixture f;
  f.tree.RemoveAllDrives();
  HTREEITEM root = f.AddRoot(dir.path());
  f.Expand(root);
  HTREEITEM bigNode = f.Child(root, L"big");
  f.Expand(bigNode);
  ASSERT_EQ(f.ChildTexts(bigNode).size(), 300u);
  for (int i = 0; i < 30; i++) f.Expand(f.Child(bigNode, sub(i).substr(big.size() + 1)));
  ASSERT_EQ(f.ChildTexts(f.Child(bigNode, L"d029")), std::vector<std::wstring>{L"inner"});

  const size_t before = FolderTreeShellPathLookups();
  for (int i = 0; i < 80; i++) {
    const std::wstring file = big + L"\\file" + std::to_wstring(i) + L".txt";
    ASSERT_TRUE(DeleteFileW(file.c_str()));
    CFoldersTreeViewCtrl::OnFileRemoved(file.c_str(), Self(f));
  }
  MakeFolder(sub(5) + L"\\new");
  CFoldersTreeViewCtrl::OnFileAdded((sub(5) + L"\\new").c_str(), Self(f));
  ASSERT_TRUE(RemoveDirectoryW((sub(10) + L"\\inner").c_str()));
  ASSERT_TRUE(RemoveDirectoryW(sub(10).c_str()));
  CFoldersTreeViewCtrl::OnFileRemoved(sub(10).c_str(), Self(f));
  ASSERT_TRUE(MoveFileW(sub(20).c_str(), (big + L"\\e020").c_str()));
  CFoldersTreeViewCtrl::OnFileRenamed(sub(20).c_str(), (big + L"\\e020").c_str(), Self(f));
  ManualClock::Advance(1);
  Tick(f);
  // The new node's path and the renamed node's and its child's: nothing
  // for the other changes.
  EXPECT_LE(FolderTreeShellPathLookups() - before, 3u);

  EXPECT_EQ(f.ChildTexts(f.Child(bigNode, L"d005")), (std::vector<std::wstring>{L"inner", L"new"}));
  EXPECT_EQ(f.Child(bigNode, L"d010"), nullptr);
  EXPECT_EQ(f.Child(bigNode, L"d020"), nullptr);
  HTREEITEM renamed = f.Child(bigNode, L"e020");
  ASSERT_NE(renamed, nullptr);
  EXPECT_EQ(f.tree.GetNextSiblingItem(renamed), nullptr) << "sorted after d299";
  EXPECT_EQ(f.PathOf(f.Child(renamed, L"inner")), big + L"\\e020\\inner");
  EXPECT_EQ(f.ChildTexts(bigNode).size(), 299u);
  // The renamed nodes are found under their new paths, their old ones gone.
  CFoldersTreeViewCtrl::OnFileRemoved((big + L"\\e020\\inner").c_str(), Self(f));
  CFoldersTreeViewCtrl::OnFileRemoved(sub(20).c_str(), Self(f));
  ManualClock::Advance(1);
  Tick(f);
  EXPECT_EQ(f.tree.GetChildItem(renamed), nullptr);
  EXPECT_EQ(f.ChildTexts(bigNode).size(), 299u);
}

TEST(FolderTreeChanges, ChangesOfAnotherProcessReachTheTreeThroughItsWatcher) {
  MappedDrive drive;
  ASSERT_TRUE(drive.ok());
  MakeFolder(drive.File(L"existing"));
  ManualClock clock;
  TreeFixture f;
  HTREEITEM root = f.AddRoot(drive.Root());
  ASSERT_NE(root, nullptr);
  f.Expand(root);
  ASSERT_EQ(f.ChildTexts(root), std::vector<std::wstring>{L"existing"});
  MakeFolder(drive.File(L"from outside"));
  // The watcher thread queues the change and wakes the window; the
  // delivery is by the clock.
  ASSERT_TRUE(WaitForQueuedChange(f, WM_FOLDERCREATED, drive.File(L"from outside")));
  EXPECT_EQ(f.tree.QueuedChangeCount(), 1u);
  ManualClock::Advance(1);
  Tick(f);
  EXPECT_EQ(f.ChildTexts(root), (std::vector<std::wstring>{L"existing", L"from outside"}));
  ASSERT_TRUE(RemoveDirectoryW(drive.File(L"from outside").c_str()));
  ASSERT_TRUE(WaitForQueuedChange(f, WM_FOLDERREMOVED, drive.File(L"from outside")));
  ManualClock::Advance(1);
  Tick(f);
  EXPECT_EQ(f.ChildTexts(root), std::vector<std::wstring>{L"existing"});

  // Inside a folder that existed before the watching began (the drive's
  // own watch can miss it under Wine): the expanded folder's watch reports
  // it, once (two reports of one new folder would cancel each other).
  HTREEITEM existing = f.Child(root, L"existing");
  f.Expand(existing);
  EXPECT_FALSE(f.HasButton(existing)) << "found empty";
  MakeFolder(drive.File(L"existing\\inside"));
  ASSERT_TRUE(WaitForQueuedChange(f, WM_FOLDERCREATED, drive.File(L"existing\\inside")));
  f.Pump();
  EXPECT_EQ(f.tree.QueuedChangeCount(), 1u);
  ManualClock::Advance(1);
  Tick(f);
  EXPECT_EQ(f.ChildTexts(existing), std::vector<std::wstring>{L"inside"});
  EXPECT_TRUE(f.HasButton(existing));
  // Expanded now, the folder lists its child once.
  f.Expand(existing);
  EXPECT_EQ(f.ChildTexts(existing), std::vector<std::wstring>{L"inside"});

  // Renamed from outside, the folder is watched under its new name.
  ASSERT_TRUE(MoveFileW(drive.File(L"existing").c_str(), drive.File(L"renamed").c_str()));
  ASSERT_TRUE(WaitForQueuedChange(f, WM_FOLDERRENAMED, drive.File(L"renamed")));
  ManualClock::Advance(1);
  Tick(f);
  ASSERT_EQ(f.ChildTexts(root), std::vector<std::wstring>{L"renamed"});
  EXPECT_EQ(f.tree.WatchedFolders(), (std::vector<std::wstring>{drive.Root(), drive.File(L"renamed")}));
  // Under Wine the drive's watch may report a change inside a renamed
  // folder under the folder's old name too, and before the folder's own
  // watch reports it (about one run in ten): that report names nothing and
  // must change nothing, and the wait is for the report of the change made.
  CFoldersTreeViewCtrl::OnFileAdded(drive.File(L"existing\\later").c_str(), Self(f));
  MakeFolder(drive.File(L"renamed\\later"));
  ASSERT_TRUE(WaitForQueuedChange(f, WM_FOLDERCREATED, drive.File(L"renamed\\later")));
  ManualClock::Advance(1);
  Tick(f);
  EXPECT_EQ(f.ChildTexts(root), std::vector<std::wstring>{L"renamed"});
  EXPECT_EQ(f.ChildTexts(f.Child(root, L"renamed")), (std::vector<std::wstring>{L"inside", L"later"}));

  // Collapsed and filled anew, or deleted: the nodes' watches end with them.
  f.tree.Expand(root, TVE_COLLAPSE | TVE_COLLAPSERESET);
  EXPECT_EQ(f.tree.WatchedFolders(), std::vector<std::wstring>{drive.Root()});
  f.tree.DeleteItem(root);
  EXPECT_TRUE(f.tree.WatchedFolders().empty());
}

namespace {

void SendVolumeEvent(TreeFixture& f, WPARAM event, wchar_t letter) {
  DEV_BROADCAST_VOLUME volume = {};
  volume.dbcv_size = sizeof(volume);
  volume.dbcv_devicetype = DBT_DEVTYP_VOLUME;
  volume.dbcv_unitmask = 1u << (letter - L'A');
  EXPECT_EQ(f.tree.SendMessage(WM_DEVICECHANGE, event, reinterpret_cast<LPARAM>(&volume)), TRUE);
}

HTREEITEM ComputerNode(TreeFixture& f, HTREEITEM desktop) {
  LPITEMIDLIST drives = nullptr;
  SHGetSpecialFolderLocation(nullptr, CSIDL_DRIVES, &drives);
  HTREEITEM found = nullptr;
  for (HTREEITEM child = f.tree.GetChildItem(desktop); child && !found; child = f.tree.GetNextSiblingItem(child)) {
    CFolderTreeItemData* data = f.tree.GetNodeData(child);
    if (data && data->kind == 2 && IdListsEqual(data->IdList(), drives)) found = child;
  }
  FreeIdList(drives);
  return found;
}

std::vector<RecordedNotify> DriveNotices(TreeHost& host) {
  std::vector<RecordedNotify> notices;
  for (const RecordedNotify& n : host.notifications) {
    if (n.code >= FTN_DRIVEADDED && n.code <= FTN_DRIVECHANGED) notices.push_back(n);
  }
  return notices;
}

}  // namespace

TEST(FolderTreeChanges, DrivesArriveChangeAndLeaveOnDeviceEvents) {
  TreeFixture f;
  // Only the volume events count here: the watcher would add the folder
  // made on the drive below as a change of its own.
  f.tree.RemoveAllDrives();
  HTREEITEM desktop = nullptr;
  f.tree.InsertSpecialFolderItem(&desktop, CSIDL_DESKTOP, false);
  f.Expand(desktop);
  HTREEITEM computer = ComputerNode(f, desktop);
  ASSERT_NE(computer, nullptr);
  f.Expand(computer);

  auto mapped = std::make_unique<DefinedDrive>();
  ASSERT_TRUE(mapped->ok());
  ASSERT_NE(GetFileAttributesW(mapped->Root().c_str()), INVALID_FILE_ATTRIBUTES) << "the drive shows its folder";
  const wchar_t letter = mapped->Letter();
  const int number = letter - L'A';
  const std::wstring rootText = mapped->Root();
  auto driveNode = [&]() -> HTREEITEM {
    for (HTREEITEM child = f.tree.GetChildItem(computer); child; child = f.tree.GetNextSiblingItem(child)) {
      if (_wcsicmp(f.PathOf(child).c_str(), rootText.c_str()) == 0) return child;
    }
    return nullptr;
  };
  ASSERT_EQ(driveNode(), nullptr);

  // Arrival: acted on at the next idle time.
  SendVolumeEvent(f, DBT_DEVICEARRIVAL, letter);
  EXPECT_EQ(f.tree.PendingArrivedDrive(), number);
  f.tree.OnIdle();
  f.Pump();
  EXPECT_NE(driveNode(), nullptr);
  EXPECT_EQ(DriveNotices(f.host), (std::vector<RecordedNotify>{{FTN_DRIVEADDED, L"", L"", L"", number}}));
  EXPECT_EQ(f.tree.PendingArrivedDrive(), -1);

  // New media in a drive that is shown: its node is refreshed.
  f.host.notifications.clear();
  MakeFolder(mapped->File(L"card"));
  HTREEITEM node = driveNode();
  f.Expand(node);
  ASSERT_NE(f.tree.GetChildItem(node), nullptr);
  SendVolumeEvent(f, DBT_DEVICEARRIVAL, letter);
  f.tree.OnIdle();
  f.Pump();
  EXPECT_EQ(driveNode(), node);
  EXPECT_EQ(f.tree.GetChildItem(node), nullptr) << "collapsed and emptied until opened again";
  EXPECT_EQ(DriveNotices(f.host), (std::vector<RecordedNotify>{{FTN_DRIVECHANGED, L"", L"", L"", number}}));

  // Removal.
  f.host.notifications.clear();
  SendVolumeEvent(f, DBT_DEVICEQUERYREMOVE, letter);
  mapped.reset();
  SendVolumeEvent(f, DBT_DEVICEREMOVECOMPLETE, letter);
  f.tree.OnIdle();
  f.Pump();
  EXPECT_EQ(driveNode(), nullptr);
  EXPECT_EQ(DriveNotices(f.host), (std::vector<RecordedNotify>{{FTN_DRIVEREMOVED, L"", L"", L"", number}}));
  EXPECT_EQ(f.tree.PendingRemovedDrive(), -1);
}
