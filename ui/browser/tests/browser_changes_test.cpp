// The browser's reactions to drives and folders that change under it: the
// import offered for a new memory card with pictures (found depth first),
// folder notices passed to the collections and the tree, the tree's
// hover-preview question, files removed while shown, and pictures saved
// into the shown folder.
#include <windows.h>
#include <dbt.h>
#include <shlwapi.h>

#include <string>
#include <vector>

#include "app/changes/items_change.h"
#include "app/items/item_list.h"
#include "app/tags/tag_catalog.h"
#include "browser_test_support.h"
#include "catalog_util.h"
#include "imaging/image.h"
#include "mapped_drive.h"
#include "ui/items/foldertree/folders_tree.h"
#include "ui/skin/skin_wnd.h"

namespace browsertest {
namespace {

struct Offer {
  int drive;
  std::wstring folder;
};
std::vector<Offer> g_offers;
INT_PTR RecordOffer(HWND, int drive, const wchar_t* folder) {
  g_offers.push_back({drive, folder});
  return IDCANCEL;
}

class ChangesTest : public BrowserTest {
 protected:
  void SetUp() override {
    BrowserTest::SetUp();
    g_offers.clear();
    old_ = CMainFrame::importOfferHook;
    CMainFrame::importOfferHook = RecordOffer;
  }
  void TearDown() override {
    CMainFrame::importOfferHook = old_;
    theApp.Settings().explorerDetectNewDevice = true;
    BrowserTest::TearDown();
  }
  LRESULT TreeNotice(UINT code, const wchar_t* first, const wchar_t* second, const wchar_t* third, int drive) {
    CFolderTreeNotify notice = {};
    notice.hdr.hwndFrom = browser->folderTree.m_hWnd;
    notice.hdr.idFrom = kBrowserTreeId;
    notice.hdr.code = code;
    notice.first = first;
    notice.second = second;
    notice.third = third;
    notice.drive = drive;
    return SendMessageW(browser->GetHwnd(), WM_NOTIFY, kBrowserTreeId, LPARAM(&notice));
  }
  INT_PTR (*old_)(HWND, int, const wchar_t*) = nullptr;
};

void Write(const std::wstring& path) { ASSERT_TRUE(qmtest::WriteFileBytes(path, std::string("x"))); }

TEST_F(ChangesTest, FindsTheFirstFolderWithPicturesDepthFirst) {
  qmtest::TempDir card;
  wchar_t found[MAX_PATH] = {};
  EXPECT_FALSE(CMainFrame::FindFolderWithPictures(card.path().c_str(), L"*", found)) << "empty";
  ASSERT_TRUE(CreateDirectoryW(card.File(L"MISC").c_str(), nullptr));
  Write(card.File(L"MISC\\readme.txt"));
  Write(card.File(L"index.dat"));
  EXPECT_FALSE(CMainFrame::FindFolderWithPictures(card.path().c_str(), L"*", found)) << "no picture";
  ASSERT_TRUE(CreateDirectoryW(card.File(L"DCIM").c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW(card.File(L"DCIM\\100CANON").c_str(), nullptr));
  Write(card.File(L"DCIM\\100CANON\\IMG_0001.JPG"));
  ASSERT_TRUE(CMainFrame::FindFolderWithPictures(card.path().c_str(), L"*", found));
  EXPECT_EQ(card.File(L"DCIM\\100CANON"), found);
  Write(card.File(L"top.png"));
  ASSERT_TRUE(CMainFrame::FindFolderWithPictures(card.path().c_str(), L"*", found));
  EXPECT_EQ(card.path(), std::wstring(found).substr(0, card.path().size()));
  EXPECT_EQ(std::wstring::npos, std::wstring(found).find(L"DCIM")) << "the folder's own files first";
}

TEST_F(ChangesTest, NewMemoryCardOffersTheImportOfItsPictureFolder) {
  OpenFolder();
  MappedDrive card;
  ASSERT_TRUE(card.ok());
  int drive = int(towupper(card.Root()[0]) - L'A');
  // A stick without pictures offers nothing.
  Write(card.File(L"notes.txt"));
  TreeNotice(FTN_DRIVEADDED, nullptr, nullptr, nullptr, drive);
  EXPECT_TRUE(g_offers.empty());
  // Pictures two levels down: that folder is offered.
  ASSERT_TRUE(CreateDirectoryW(card.File(L"DCIM").c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW(card.File(L"DCIM\\101").c_str(), nullptr));
  Write(card.File(L"DCIM\\101\\P1.JPG"));
  TreeNotice(FTN_DRIVEADDED, nullptr, nullptr, nullptr, drive);
  ASSERT_EQ(1u, g_offers.size());
  EXPECT_EQ(drive, g_offers[0].drive);
  EXPECT_EQ(0, lstrcmpiW(card.File(L"DCIM\\101").c_str(), g_offers[0].folder.c_str()));
  EXPECT_FALSE(browser->busy) << "busy only while the offer runs";
  // The setting off: nothing is searched.
  theApp.Settings().explorerDetectNewDevice = false;
  TreeNotice(FTN_DRIVEADDED, nullptr, nullptr, nullptr, drive);
  EXPECT_EQ(1u, g_offers.size());
  // A volume leaving is answered and passed on.
  DEV_BROADCAST_VOLUME volume = {};
  volume.dbcv_size = sizeof(volume);
  volume.dbcv_devicetype = DBT_DEVTYP_VOLUME;
  volume.dbcv_unitmask = 1u << drive;
  EXPECT_EQ(TRUE, SendMessageW(browser->GetHwnd(), WM_DEVICECHANGE, DBT_DEVICEQUERYREMOVE, LPARAM(&volume)));
}

TEST_F(ChangesTest, TreeQuestionAndFolderRenameNotices) {
  OpenFolder();
  SetForegroundWindow(browser->owner->m_hWnd);
  SetFocus(browser->itemsView.m_hWnd);
  NMHDR query = {browser->folderTree.m_hWnd, kBrowserTreeId, 1148};
  EXPECT_EQ(1, SendMessageW(browser->GetHwnd(), WM_NOTIFY, kBrowserTreeId, LPARAM(&query)))
      << "no tree preview while the focus is elsewhere";
  SetFocus(browser->folderTree.m_hWnd);
  EXPECT_EQ(0, SendMessageW(browser->GetHwnd(), WM_NOTIFY, kBrowserTreeId, LPARAM(&query)));
  // Renamed in place from the items view (not the tree): the tree is told.
  ASSERT_TRUE(MoveFileW(dir.File(L"album").c_str(), dir.File(L"holiday").c_str()));
  CFolderTreeNotify notice = {};
  notice.hdr.hwndFrom = browser->itemsView.m_hWnd;
  notice.hdr.idFrom = kBrowserItemsViewId;
  notice.hdr.code = FTN_FOLDERRENAMED;
  std::wstring parent = dir.path();
  notice.first = parent.c_str();
  notice.second = L"album";
  notice.third = L"holiday";
  EXPECT_EQ(0, SendMessageW(browser->GetHwnd(), WM_NOTIFY, kBrowserItemsViewId, LPARAM(&notice)));
  Pump();
}

TEST_F(ChangesTest, RemovedFileLeavesTheViewAndThePreload) {
  theApp.Settings().explorerPreload = true;
  OpenFolder();
  browser->itemsView.SetFocusItem(IndexOf(L"a.bmp"), true, true);
  ASSERT_TRUE(PumpUntil([&] { return browser->previewView.PreloadImage() != nullptr; }));
  std::wstring next = browser->previewView.PreloadImage()->path;
  CItemsChangeInfo info;
  info.code = kItemsEntryRemoved;
  info.kind = kFolderItems;
  info.path = next.c_str();
  SendMessageW(browser->GetHwnd(), WM_ITEMSCHANGED, WPARAM(&info), 0);
  // The shown picture may already have asked for its new next one.
  CImage* left = browser->previewView.PreloadImage();
  EXPECT_TRUE(left == nullptr || lstrcmpiW(left->path, next.c_str()) != 0) << "the removed file stays preloaded";
  EXPECT_EQ(4, Items());
  EXPECT_LT(browser->itemsView.Lists().FindItem(next.c_str()), 0);
}

// A picture saved beside the others (a conversion, a Save As) is written to
// a temporary file that then takes the picture's name. With every file
// shown, the picture takes its place in the name order, not the temporary
// name's. F5 keeps the folder in name order: opened again in a new browser,
// as at the next start, it lists by name, and another picture saved there
// takes its place too.
TEST_F(ChangesTest, ASavedPictureTakesItsSortedPlaceAndF5KeepsTheOrder) {
  qmtest::TempDir catalogDir;  // where a custom order would be kept
  OpenCatalogForTest catalog(catalogDir.File(L"catalog.db"));
  ASSERT_TRUE(catalog.ok);
  OpenFolder();  // album, a.bmp, b.bmp, c.bmp, notes.txt: every file is shown
  auto names = [&] {
    std::vector<std::wstring> shown;
    for (int i = 0; i < Items(); i++) {
      wchar_t path[MAX_PATH] = {};
      browser->itemsView.Lists().GetItemPathAt(path, MAX_PATH, i);
      shown.push_back(PathFindFileNameW(path));
    }
    return shown;
  };
  auto save = [&](const wchar_t* name, size_t items) {
    CImage* image = theApp.OpenImage(dir.File(L"b.bmp").c_str(), -1, -1, 0.0, false, false, true);
    ASSERT_NE(nullptr, image);
    if (image->decodeThread) WaitForSingleObject(image->decodeThread, INFINITE);
    ASSERT_TRUE(theApp.SaveImage(dir.File(name).c_str(), image, false, false, nullptr));
    theApp.ReleaseImage(image);
    ASSERT_TRUE(PumpUntil([&] {
      theApp.ProcessFileChanges();
      return size_t(Items()) == items && IndexOf(name) >= 0;
    })) << Items();
  };
  save(L"a.png", 6);
  EXPECT_EQ(names(), (std::vector<std::wstring>{L"album", L"a.bmp", L"a.png", L"b.bmp", L"c.bmp", L"notes.txt"}));

  SetForegroundWindow(browser->owner->m_hWnd);
  SetFocus(browser->itemsView.m_hWnd);
  Press({VK_F5});
  ASSERT_TRUE(PumpUntil([&] { return Items() == 6; }));
  DestroyWindow(browser->owner->m_hWnd);
  browser = nullptr;
  Pump();
  theApp.ReleaseItems(nullptr);
  CItems* kept = theApp.ItemsCache().FindFolderByPath(dir.path().c_str());
  if (kept) theApp.ItemsCache().Release(kept);
  ASSERT_EQ(nullptr, kept) << "the folder's list outlived its browser";
  ASSERT_NE(nullptr, Open(dir.path().c_str()));
  ASSERT_TRUE(PumpUntil([&] { return Items() == 6; })) << Items();
  EXPECT_EQ(kSortByName, browser->GetFirstItems()->sortBy);
  save(L"b.png", 7);
  EXPECT_EQ(names(),
            (std::vector<std::wstring>{L"album", L"a.bmp", L"a.png", L"b.bmp", L"b.png", L"c.bmp", L"notes.txt"}));
  // The browser and its thumbnail workers end before the catalog closes.
  EXPECT_TRUE(PicturesRead());
  DestroyWindow(browser->owner->m_hWnd);
  browser = nullptr;
  Pump();
}

// An entry put into the shown tag list from outside the view (a drop onto
// the tag folder, a move between tags) joins the view with the list: the
// added entry had no handler, and view and list disagreed.
TEST_F(ChangesTest, AnEntryAddedToTheShownTagListJoinsTheView) {
  ASSERT_TRUE(theApp.OpenTagCatalog(dir.File(L"tags.db").c_str(), true, L"Tags"));
  CTagCatalog* catalog = theApp.TagCatalogs().front();
  const int32_t first = catalog->AddItem(0, dir.File(L"a.bmp").c_str(), false);
  ASSERT_GE(first, 0);
  ASSERT_NE(nullptr, Open(dir.path().c_str()));
  ASSERT_TRUE(browser->SelectTagFolder(0, catalog));
  ASSERT_TRUE(PumpUntil([&] { return browser->GetItemsType() == kTagItems && Items() == 1; })) << Items();
  CItems* list = browser->itemsView.Lists().GetAt(0);

  for (const wchar_t* name : {L"b.bmp", L"c.bmp"}) {
    const int32_t added = catalog->AddItem(0, dir.File(name).c_str(), false);
    ASSERT_GE(added, 0);
    theApp.AddToTagItems(added, -1, 0, catalog);
    EXPECT_EQ(list->GetCount(), Items()) << "view and list disagree after " << qmtest::Narrow(name);
    EXPECT_GE(browser->itemsView.Lists().FindItem(dir.File(name).c_str()), 0) << qmtest::Narrow(name);
  }
  EXPECT_EQ(3, Items());
  auto* tags = static_cast<CTagItemsData*>(list);
  EXPECT_EQ(tags->itemIds.size(), tags->texts.size());
  EXPECT_EQ(3u, tags->itemIds.size()) << "an entry was added twice";
  DestroyWindow(browser->owner->m_hWnd);
  browser = nullptr;
  Pump();
  theApp.CloseTagCatalogs();
}

}  // namespace
}  // namespace browsertest
