// The subfolders' groups: with "ThumbnailPaneShowSubfolder" on, the lists of
// a folder's subfolders join the items view together once the last one is
// read, the browser busy until then (a zip archive among
// the children skipped), drive roots are never opened, a folder switch while
// the worker opens a list discards that list, and turning the setting off
// takes the groups away at once. The worker's open goes through the
// preloader's seam, which counts and can hold it.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <string>
#include <vector>

#include "app/application.h"
#include "app/items/item_list.h"
#include "browser_test_support.h"

namespace {

using namespace browsertest;

struct WorkerLog {
  std::atomic<int> opened{0};
  std::atomic<bool> holdUntilCancelled{false};
  std::atomic<CItems*> heldList{nullptr};
  CSubfolderPreloader* preloader = nullptr;
};
WorkerLog g_log;

CItems* CountingOpen(int32_t kind, LPCITEMIDLIST idList) {
  g_log.opened++;
  CItems* list = theApp.OpenItems(kind, idList, nullptr);
  if (g_log.holdUntilCancelled.exchange(false)) {
    uint32_t start = g_log.preloader->Generation();
    while (g_log.preloader->Generation() == start) SwitchToThread();  // the UI thread is cancelling
    g_log.heldList = list;
  }
  return list;
}

class BrowserPreloadTest : public BrowserTest {
 protected:
  void SetUp() override {
    BrowserTest::SetUp();
    g_log.opened = 0;
    g_log.heldList = nullptr;
    oldOpen = CSubfolderPreloader::openList;
    CSubfolderPreloader::openList = CountingOpen;
    for (const wchar_t* sub : {L"sub1", L"sub2"}) {
      ASSERT_TRUE(CreateDirectoryW(dir.File(sub).c_str(), nullptr));
      WriteBmp(dir.File(std::wstring(sub) + L"\\e.bmp"), 10, 10, RGB(1, 2, 3));
    }
    ASSERT_TRUE(WriteZip(dir.File(L"arch.zip")));
    theApp.Settings().thumbnailPaneShowSubfolder = true;
  }
  void TearDown() override {
    theApp.Settings().thumbnailPaneShowSubfolder = false;
    BrowserTest::TearDown();
    CSubfolderPreloader::openList = oldOpen;
  }
  // Opens the test folder: its eight items, then the three subfolder groups.
  void OpenWithGroups() {
    ASSERT_NE(nullptr, Open(dir.path().c_str()));
    g_log.preloader = &browser->subfolderPreloader;
    ASSERT_TRUE(PumpUntil([&] { browser->OnIdle();  // the waiting lists join at idle time
      return browser->itemsView.GetListCount() == 4; }))
        << browser->itemsView.GetListCount();
  }
  CItems* (*oldOpen)(int32_t, LPCITEMIDLIST) = nullptr;
};

TEST_F(BrowserPreloadTest, SubfolderGroupsJoinAndLeaveWithTheSetting) {
  OpenWithGroups();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(3, g_log.opened.load()) << "album, sub1 and sub2; the zip archive is skipped";
  CLockedItemsList& lists = browser->itemsView.Lists();
  const wchar_t* kGroups[] = {L"album", L"sub1", L"sub2"};
  for (int i = 0; i < 3; i++) {
    auto* group = static_cast<CFolderItemsData*>(lists.GetAt(i + 1));
    EXPECT_EQ(dir.File(kGroups[i]), group->folderPath) << i;
  }
  ASSERT_TRUE(PumpUntil([&] { return !browser->subfolderPreloader.IsTimerRunning(); }));
  EXPECT_FALSE(browser->subfolderPreloader.IsWorkerRunning());
  int own = lists.GetAt(0)->GetCount();

  SendMessageW(browser->GetHwnd(), WM_COMMAND, 230, 0);
  EXPECT_FALSE(theApp.Settings().thumbnailPaneShowSubfolder);
  EXPECT_EQ(1, browser->itemsView.GetListCount()) << "the groups go at once";
  EXPECT_EQ(own, Items());

  SendMessageW(browser->GetHwnd(), WM_COMMAND, 230, 0);
  EXPECT_TRUE(theApp.Settings().thumbnailPaneShowSubfolder);
  EXPECT_TRUE(PumpUntil([&] { browser->OnIdle();  // the waiting lists join at idle time
      return browser->itemsView.GetListCount() == 4; }));
}

// The groups were added at every idle pass, one by one as each subfolder
// was read; they join together once no further folder is to be read, and
// the browser shows itself busy while the worker reads.
TEST_F(BrowserPreloadTest, GroupsJoinOnceTheLastSubfolderIsRead) {
  ASSERT_NE(nullptr, Open(dir.path().c_str()));
  g_log.preloader = &browser->subfolderPreloader;
  bool partial = false, idleWhileReading = false;
  ASSERT_TRUE(PumpUntil([&] {
    if (browser->subfolderPreloader.IsWorkerRunning() && browser->itemsView.AllThumbnailsDone() &&
        !browser->IsBusy())
      idleWhileReading = true;
    browser->OnIdle();
    int lists = browser->itemsView.GetListCount();
    if (lists > 1 && lists < 4) partial = true;
    return lists == 4;
  })) << browser->itemsView.GetListCount();
  EXPECT_FALSE(partial) << "groups joined before the last subfolder was read";
  EXPECT_FALSE(idleWhileReading) << "not busy while the subfolders were read";
}

TEST_F(BrowserPreloadTest, DriveRootsAreNeverOpened) {
  OpenWithGroups();
  ASSERT_FALSE(HasFatalFailure());
  theApp.Settings().thumbnailPaneShowSubfolder = false;  // selecting C:\ itself preloads nothing
  ASSERT_TRUE(browser->folderTree.SelectFolder(L"C:\\", false));
  Pump();
  g_log.opened = 0;
  HTREEITEM drive = browser->folderTree.GetSelectedItem();
  HTREEITEM computer = browser->folderTree.GetParentItem(drive);
  ASSERT_NE(nullptr, computer);
  browser->StartPreloadingTreeItems(computer);
  EXPECT_FALSE(browser->subfolderPreloader.IsWorkerRunning());
  Pump();
  EXPECT_EQ(0, g_log.opened.load());
  EXPECT_TRUE(PumpUntil([&] { return !browser->subfolderPreloader.IsTimerRunning(); }))
      << "no candidate: the first step stops the timer";
  browser->StopPreloading();
}

// A tree item of the tree's own, which lists nothing itself (no record),
// shows its subfolders' groups all the same.
TEST_F(BrowserPreloadTest, TheTreesOwnItemShowsItsSubfoldersGroups) {
  OpenWithGroups();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(PumpUntil([&] { return !browser->subfolderPreloader.IsTimerRunning(); }));
  HWND tree = browser->folderTree.m_hWnd;
  TVINSERTSTRUCTW insert = {};
  insert.hParent = TVI_ROOT;
  insert.hInsertAfter = TVI_LAST;
  insert.item.mask = TVIF_TEXT | TVIF_PARAM;
  insert.item.pszText = const_cast<wchar_t*>(L"own");
  HTREEITEM own = TreeView_InsertItem(tree, &insert);
  ASSERT_NE(nullptr, own);
  LPITEMIDLIST sub1 = ILCreateFromPathW(dir.File(L"sub1").c_str());
  ASSERT_NE(nullptr, sub1);
  insert.hParent = own;
  insert.item.pszText = const_cast<wchar_t*>(L"sub1");
  insert.item.lParam = LPARAM(CFoldersTreeViewCtrl::CreateItemData(kFolderItems, sub1, nullptr));
  ASSERT_NE(nullptr, TreeView_InsertItem(tree, &insert));
  g_log.opened = 0;
  TreeView_SelectItem(tree, own);
  EXPECT_TRUE(PumpUntil([&] { browser->OnIdle();
    return browser->itemsView.GetListCount() == 1; })) << browser->itemsView.GetListCount();
  EXPECT_EQ(1, g_log.opened.load());
  if (browser->itemsView.GetListCount() == 1) {
    auto* group = static_cast<CFolderItemsData*>(browser->itemsView.Lists().GetAt(0));
    EXPECT_EQ(dir.File(L"sub1"), group->folderPath);
  }
}

TEST_F(BrowserPreloadTest, FolderSwitchDiscardsTheWorkersList) {
  g_log.holdUntilCancelled = true;
  ASSERT_NE(nullptr, Open(dir.path().c_str()));
  g_log.preloader = &browser->subfolderPreloader;
  ASSERT_TRUE(browser->subfolderPreloader.IsWorkerRunning());
  // Another folder is selected while the worker opens "album".
  ASSERT_TRUE(browser->OpenLocation(dir.File(L"sub1").c_str()));
  EXPECT_FALSE(browser->subfolderPreloader.IsWorkerRunning());
  CItems* late = g_log.heldList.load();
  ASSERT_NE(nullptr, late) << "the worker's list came after the switch";
  Pump();
  // The list cache keeps one list a folder: when the held list is sub1's own,
  // it is the new location's list itself, never a group of it.
  EXPECT_LE(browser->itemsView.Lists().Find(late), 0) << "not shown as a group in the new location";
  EXPECT_EQ(1, browser->itemsView.GetListCount()) << "sub1 has no subfolders";
  EXPECT_TRUE(PumpUntil([&] { return Items() == 1; })) << Items();
}

}  // namespace
