// The browser's context menus (preview, items view by kind and by what was
// clicked, print list), the items view's answers (header clicks sorting,
// column widths stored per mode, drops refused while the print list tracks a
// press, search tooltips), the sort and filter commands with the items
// pane's drop-downs, and the folder a move up goes to. The modal seam answers
// for the menus and sees each while it is shown.
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "app/application.h"
#include "app/items/item_list.h"
#include "browser_test_support.h"
#include "seams/seams.h"
#include "ui/viewer/frame_context_menu.h"

namespace {

using namespace browsertest;
using Menu = std::vector<std::string>;

// The popup as a list: ids, "-" for separators, "[n:first]" for a submenu of
// n items whose first id is `first`.
Menu Describe(HMENU menu) {
  Menu out;
  for (int i = 0, n = GetMenuItemCount(menu); i < n; i++) {
    // The size field must be filled in before the call, as GetMenuItemInfoW uses it to tell which
    // form of the structure it was given.
    MENUITEMINFOW item = {sizeof(item)};
    item.fMask = MIIM_ID | MIIM_SUBMENU | MIIM_FTYPE;
    GetMenuItemInfoW(menu, UINT(i), TRUE, &item);
    // Tested before the separator and the plain id, so an entry that opens a submenu is shown by
    // its contents: three entries starting with 530 become "[3:530]".
    if (item.hSubMenu) {
      out.push_back("[" + std::to_string(GetMenuItemCount(item.hSubMenu)) + ":" +
                    std::to_string(GetMenuItemID(item.hSubMenu, 0)) + "]");
    } else if (item.fType & MFT_SEPARATOR) {
      out.push_back("-");
    } else {
      out.push_back(std::to_string(item.wID));
    }
  }
  return out;
}

// Carries data both ways between a test and AnswerMenu: shown, items and point record the last
// menu, while answer is the command the menu returns, 0 for none chosen. whileOpen runs before the
// answer is given, so it sees state that exists only while the menu is up.
struct MenuSeen {
  int shown = 0;
  Menu items;
  POINT point = {};
  UINT answer = 0;
  std::function<void()> whileOpen;
};
MenuSeen g_seen;

// Handles popup menus only; for other modal windows it returns false and leaves the result alone.
// The menu is turned into text here, while it is shown, so the tests need no menu handle
// afterwards.
bool AnswerMenu(const wchar_t* what, HWND, INT_PTR* result) {
  if (std::wstring(what) != L"TrackPopupMenu") return false;
  g_seen.shown++;
  g_seen.items = Describe(ShownContextMenu());
  g_seen.point = ShownContextMenuPoint();
  if (g_seen.whileOpen) g_seen.whileOpen();
  *result = g_seen.answer;
  return true;
}

class BrowserContextTest : public BrowserTest {
 protected:
  void SetUp() override {
    BrowserTest::SetUp();
    g_seen = {};
    oldHook = qm::seams::SetModalHook(AnswerMenu);
    // A reference to the application's own settings, which other tests change. Both sort values
    // are fixed before a test opens its folder.
    AppSettings& s = theApp.Settings();
    s.sortBy = 1;
    s.sortOrder = 1;
  }
  void TearDown() override {
    qm::seams::SetModalHook(oldHook);
    BrowserTest::TearDown();
  }
  // Item -1 stands for a click on empty space. Pump afterwards lets messages that the chosen entry
  // has left in the queue run before the test looks at the result.
  void RightClickItems(int item, UINT answer = 0) {
    g_seen.answer = answer;
    NotifyFromItemsView(int(NM_RCLICK), item, 0);
    Pump();
  }
  qm::seams::ModalHook oldHook = nullptr;
};

TEST_F(BrowserContextTest, FolderMenusOnEmptySpaceAndOnAnItem) {
  OpenFolder();
  RightClickItems(-1, 532);
  ASSERT_EQ(1, g_seen.shown);
  EXPECT_EQ((Menu{"[3:530]", "[8:266]", "[8:273]", "-", "57637", "59395", "-", "32848", "-", "230", "294", "-",
                   "484"}),
            g_seen.items);
  EXPECT_EQ(IVM_DETAILS, browser->itemsView.GetViewMode()) << "the View submenu's entry ran";

  int focus = IndexOf(L"b.bmp");
  browser->itemsView.SetFocusItem(focus, false, false);
  // Neither an item index nor the -1 for no highlight, so the check fails if whileOpen never ran.
  int highlightWhileOpen = -2;
  g_seen.whileOpen = [&] { highlightWhileOpen = browser->itemsView.GetDropHighlight(); };
  RightClickItems(focus);
  EXPECT_EQ((Menu{"168", "-", "235", "234", "-", "57635", "57634", "57637", "-", "106", "32798", "-", "[7:475]",
                   "[3:32820]", "193", "-", "484"}),
            g_seen.items);
  EXPECT_EQ(focus, highlightWhileOpen);
  EXPECT_EQ(-1, browser->itemsView.GetDropHighlight());
}

TEST_F(BrowserContextTest, PreviewMenuOnlyOverThePreviewWithAPicture) {
  OpenFolder();
  HWND preview = browser->previewView.GetHwnd();
  // The browser tells the panes apart by the window in wParam; the point is the same in all three
  // messages of this test.
  SendMessageW(browser->GetHwnd(), WM_CONTEXTMENU, WPARAM(preview), MAKELPARAM(50, 50));
  EXPECT_EQ(0, g_seen.shown) << "nothing previewed yet";
  browser->PreviewItem(&browser->itemsView, IndexOf(L"a.bmp"), false);
  ASSERT_TRUE(PumpUntil([&] { return browser->GetImage() != nullptr; }));
  SendMessageW(browser->GetHwnd(), WM_CONTEXTMENU, WPARAM(browser->itemsView.m_hWnd), MAKELPARAM(50, 50));
  EXPECT_EQ(0, g_seen.shown) << "not over the preview";
  SendMessageW(browser->GetHwnd(), WM_CONTEXTMENU, WPARAM(preview), MAKELPARAM(50, 50));
  ASSERT_EQ(1, g_seen.shown);
  EXPECT_EQ((Menu{"32783", "32784", "32785", "32788", "-", "118"}), g_seen.items) << "one page: no page entries";
}

TEST_F(BrowserContextTest, HeaderClickedTwiceSortsAscendingThenDescending) {
  // Starts on another key, so the first click on column 0 changes the key to 1 in ascending order.
  // The second click finds that key in use and turns the order from 1 to 2.
  theApp.Settings().sortBy = 2;
  OpenFolder();
  NotifyFromItemsView(IVN_COLUMNCLICK, -1, 0);
  Pump();
  EXPECT_EQ(1, theApp.Settings().sortBy);
  EXPECT_EQ(1, theApp.Settings().sortOrder);
  CItems* first = browser->itemsView.Lists().GetAt(0);
  ASSERT_NE(nullptr, first);
  // The setting and the list each hold an order, and the positions of a.bmp and c.bmp show that
  // the items were really sorted by it.
  EXPECT_EQ(1, first->sortOrder);
  EXPECT_LT(IndexOf(L"a.bmp"), IndexOf(L"c.bmp"));
  NotifyFromItemsView(IVN_COLUMNCLICK, -1, 0);
  Pump();
  EXPECT_EQ(2, theApp.Settings().sortOrder);
  EXPECT_EQ(2, browser->itemsView.Lists().GetAt(0)->sortOrder);
  EXPECT_GT(IndexOf(L"a.bmp"), IndexOf(L"c.bmp"));
  // Column 3 is not a sort key.
  NotifyFromItemsView(IVN_COLUMNCLICK, -1, 3);
  EXPECT_EQ(2, theApp.Settings().sortOrder);
}

TEST_F(BrowserContextTest, ColumnWidthsStoredForTheMode) {
  OpenFolder();
  SendMessageW(browser->GetHwnd(), WM_COMMAND, BrowserCmd::kViewDetails, 0);
  ASSERT_EQ(3u, browser->itemsView.columns.size());
  // Two widths are changed but the notification names only column 0. Both must be stored, so the
  // handler has to save more than the column it is told about.
  browser->itemsView.columns[0]->width = 321;
  browser->itemsView.columns[2]->width = 123;
  NotifyFromItemsView(IVN_COLUMNRESIZED, -1, 0);
  EXPECT_EQ(321, theApp.Settings().explorerListHeader1);
  EXPECT_EQ(123, theApp.Settings().explorerListHeader3);
}

TEST_F(BrowserContextTest, DropsAndTooltipsAskTheBrowser) {
  OpenFolder();
  EXPECT_TRUE(CMainFrame::AcceptsDragOver(&browser->itemsView));
  browser->printListView.SetDragArmed(true);
  EXPECT_FALSE(CMainFrame::AcceptsDragOver(&browser->itemsView)) << "a drag from the print list";
  EXPECT_TRUE(CMainFrame::AcceptsDragOver(&browser->printListView));
  // Disarmed again, since an armed print list makes the items view refuse drops.
  browser->printListView.SetDragArmed(false);
  wchar_t text[80] = {};
  EXPECT_FALSE(CMainFrame::GetSearchItemTooltip(0, text, 80, browser)) << "not a search result";
  // The print list's menu needs an entry under the click.
  NMITEMSVIEW record = {};
  // Filled in by hand because NotifyFromItemsView speaks for the items view; here the sender has
  // to be the print list.
  record.hdr.hwndFrom = browser->printListView.m_hWnd;
  record.hdr.idFrom = kBrowserPrintListId;
  record.hdr.code = UINT(NM_RCLICK);
  record.item = -1;
  SendMessageW(browser->GetHwnd(), WM_NOTIFY, kBrowserPrintListId, LPARAM(&record));
  EXPECT_EQ(0, g_seen.shown);
  record.item = 0;
  SendMessageW(browser->GetHwnd(), WM_NOTIFY, kBrowserPrintListId, LPARAM(&record));
  EXPECT_EQ((Menu{"196", "228"}), g_seen.items);
}

TEST_F(BrowserContextTest, PaneDropDownsActLikeTheViewMenu) {
  OpenFolder();
  // 267 is the second sort entry and selects sort key 2.
  g_seen.answer = 267;
  SendMessageW(browser->GetHwnd(), WM_COMMAND, CItemsPane::kSortCommand, 0);
  ASSERT_EQ(1, g_seen.shown);
  EXPECT_EQ((Menu{"266", "267", "268", "269", "270", "-", "271", "272"}), g_seen.items);
  RECT button = browser->itemsPane.GetButton(CItemsPane::kSortButton).rect;
  // The menu opens at the lower left corner of its button. The rectangle is relative to the pane
  // and the menu's point is on the screen, hence the conversion.
  POINT anchor = {button.left, button.bottom};
  ClientToScreen(browser->itemsPane.m_hWnd, &anchor);
  EXPECT_EQ(anchor.x, g_seen.point.x);
  EXPECT_EQ(anchor.y, g_seen.point.y);
  EXPECT_EQ(2, theApp.Settings().sortBy);
  EXPECT_EQ(2, browser->itemsView.Lists().GetAt(0)->sortBy);

  // Custom order leaves "SortBy"; descending from it sorts by "SortBy" again.
  SendMessageW(browser->GetHwnd(), WM_COMMAND, 270, 0);
  // Custom order changes only the list's own key and leaves the setting at 2. That is how command
  // 272 can return to key 2, now descending.
  EXPECT_EQ(2, theApp.Settings().sortBy);
  EXPECT_EQ(kSortByCustomOrder, browser->itemsView.Lists().GetAt(0)->sortBy);
  SendMessageW(browser->GetHwnd(), WM_COMMAND, 272, 0);
  EXPECT_EQ(2, browser->itemsView.Lists().GetAt(0)->sortBy);
  EXPECT_EQ(2, browser->itemsView.Lists().GetAt(0)->sortOrder);

  // The filter drop-down: pictures hidden leaves the text file and the folder.
  g_seen.answer = 274;
  SendMessageW(browser->GetHwnd(), WM_COMMAND, CItemsPane::kFilterCommand, 0);
  EXPECT_EQ((Menu{"273", "-", "274", "275", "276", "277", "278", "279"}), g_seen.items);
  Pump();
  EXPECT_EQ(0u, theApp.Settings().style & kShowPictures);
  // Of the five items three are pictures, so notes.txt and the album folder remain.
  EXPECT_EQ(2, Items());
  EXPECT_EQ(theApp.Settings().sortOrder, browser->itemsView.Lists().GetAt(0)->sortOrder) << "filtering resets the order";
  EXPECT_EQ(theApp.Settings().sortBy, browser->itemsView.Lists().GetAt(0)->sortBy);
  // 273 takes the filter off again, and all five items are back.
  SendMessageW(browser->GetHwnd(), WM_COMMAND, 273, 0);
  Pump();
  EXPECT_EQ(5, Items());
}

TEST(BrowserMoveUpTest, ParentFolderOfTheShownFolder) {
  // A trailing backslash does not count as a level: "C:\\Photos\\" has the same parent as
  // "C:\\Photos". A drive root and a network share are the top, and their empty result means there
  // is nowhere to move up to.
  const struct {
    const wchar_t* folder;
    const wchar_t* parent;
  } kCases[] = {
      {L"C:\\Photos\\2008", L"C:\\Photos"},
      {L"C:\\Photos", L"C:\\"},  // not "C:", the drive's current folder
      {L"C:\\Photos\\", L"C:\\"},
      {L"C:\\", L""},
      {L"C:", L""},
      {L"\\\\server\\share\\pictures", L"\\\\server\\share"},
      {L"\\\\server\\share", L""},
      {L"", L""},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(std::wstring(c.parent), CMainFrame::ParentFolderForMove(c.folder)) << c.folder;
  }
}

}  // namespace
