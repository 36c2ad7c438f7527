// The hover previews of the items view: a folder's first thumbnails in a
// pop-up beside the cursor (left of or above it near the monitor's edges), a
// picture large in the other pop-up, the Ctrl key inverting the switch as
// the settings say, each mode's own switches, and both pop-ups gone when the
// mouse leaves the items.
#include <windows.h>

#include "browser_test_support.h"
#include "ui/skin/skin_wnd.h"

namespace browsertest {
namespace {

bool g_ctrl = false;
POINT g_cursor = {100, 100};
bool FakeCtrl() { return g_ctrl; }
bool FakeCursor(POINT* point) {
  *point = g_cursor;
  return true;
}

class HoverTest : public BrowserTest {
 protected:
  void SetUp() override {
    BrowserTest::SetUp();
    oldCtrl_ = CMainFrame::ctrlKeyHook;
    oldCursor_ = CMainFrame::cursorHook;
    CMainFrame::ctrlKeyHook = FakeCtrl;
    CMainFrame::cursorHook = FakeCursor;
    g_ctrl = false;
    g_cursor = {100, 100};
    OpenFolder();
    AppSettings& s = theApp.Settings();
    s.imagePreviewActivate = true;
    s.imagePreviewCtrlActivate = true;
    s.explorerFolderPreviewFull = s.explorerImagePreviewFull = true;
    s.folderPreviewThumbnails = 4;
  }
  void TearDown() override {
    CMainFrame::ctrlKeyHook = oldCtrl_;
    CMainFrame::cursorHook = oldCursor_;
    BrowserTest::TearDown();
  }
  void Hover(int index) { NotifyFromItemsView(IVN_HOVER, index, 0); }
  bool FolderShown() { return browser->folderPopup.m_hWnd && IsWindowVisible(browser->folderPopup.m_hWnd); }
  bool PictureShown() { return browser->itemPopup.m_hWnd && IsWindowVisible(browser->itemPopup.m_hWnd); }
  RECT FolderRect() {
    RECT r = {};
    GetWindowRect(browser->folderPopup.m_hWnd, &r);
    return r;
  }
  bool (*oldCtrl_)() = nullptr;
  bool (*oldCursor_)(POINT*) = nullptr;
};

TEST_F(HoverTest, FolderAndPicturePopupsFollowTheHoveredItem) {
  int album = IndexOf(L"album"), a = IndexOf(L"a.bmp"), notes = IndexOf(L"notes.txt");
  Hover(album);
  EXPECT_TRUE(FolderShown());
  EXPECT_FALSE(PictureShown());
  EXPECT_EQ(album, browser->folderPreviewIndex);
  EXPECT_EQ(1, browser->folderPopup.View().GetItemCount()) << "the folder's one picture";
  EXPECT_EQ(110, FolderRect().left) << "10 right of the cursor";
  EXPECT_EQ(110, FolderRect().top);
  // Near the right and bottom edges: left of and above the cursor.
  MONITORINFO info = {sizeof(info)};
  GetMonitorInfoW(MonitorFromWindow(browser->owner->m_hWnd, MONITOR_DEFAULTTOPRIMARY), &info);
  g_cursor = {info.rcMonitor.right - 5, info.rcMonitor.bottom - 5};
  Hover(album);
  RECT r = FolderRect();
  EXPECT_EQ(g_cursor.x, r.right);
  EXPECT_EQ(g_cursor.y, r.bottom);
  // A picture: the folder pop-up goes, the picture comes.
  Hover(a);
  EXPECT_FALSE(FolderShown());
  EXPECT_EQ(a, browser->itemPreviewIndex);
  EXPECT_TRUE(PumpUntil([&] { return PictureShown(); }));
  // Neither for a text file; off the items, nothing.
  Hover(notes);
  EXPECT_FALSE(FolderShown());
  Hover(-1);
  EXPECT_FALSE(FolderShown());
  EXPECT_FALSE(PictureShown());
  EXPECT_EQ(-1, browser->itemPreviewIndex);
}

TEST_F(HoverTest, CtrlInvertsTheSwitchAndEachModeHasItsOwn) {
  int album = IndexOf(L"album");
  struct Case {
    bool activate, ctrlActivate, ctrl, shown;
  } cases[] = {{true, true, false, true},  {true, true, true, false},   {false, true, true, true},
               {false, true, false, false}, {true, false, true, true},   {false, false, true, false}};
  for (const Case& c : cases) {
    Hover(-1);
    theApp.Settings().imagePreviewActivate = c.activate;
    theApp.Settings().imagePreviewCtrlActivate = c.ctrlActivate;
    g_ctrl = c.ctrl;
    Hover(album);
    EXPECT_EQ(c.shown, FolderShown()) << c.activate << c.ctrlActivate << c.ctrl;
  }
  theApp.Settings().imagePreviewActivate = true;
  g_ctrl = false;
  Hover(-1);
  theApp.Settings().explorerFolderPreviewFull = false;
  theApp.Settings().explorerFolderPreviewCompact = true;
  Hover(album);
  EXPECT_FALSE(FolderShown()) << "full mode's switch is off";
}

}  // namespace
// A smooth scroll takes the hovered item away from under the picture pop-up:
// the next idle pass hides it.
TEST_F(HoverTest, APicturePopupGoesWhenTheViewScrolls) {
  // Thumbnails large enough for the five items to overflow the view.
  browser->itemsView.SetThumbnailSize(400, 400);
  Pump();
  ASSERT_GT(browser->itemsView.GetScrollMax(), 0) << "too few items to scroll";
  int a = IndexOf(L"a.bmp");
  Hover(a);
  ASSERT_TRUE(PumpUntil([&] { return PictureShown(); }));
  SendMessageW(browser->itemsView.m_hWnd, WM_MOUSEWHEEL, MAKEWPARAM(0, WORD(-120)), 0);
  ASSERT_TRUE(browser->itemsView.IsScrolling());
  browser->OnIdle();
  EXPECT_FALSE(PictureShown());
  EXPECT_EQ(-1, browser->itemPreviewIndex);
  EXPECT_EQ(nullptr, browser->itemPopup.View().GetImage());
  PumpUntil([&] { return !browser->itemsView.IsScrolling(); });
}

}  // namespace browsertest
