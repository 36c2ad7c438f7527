// The browser's panes and bars (each mode remembering its own), the left
// pane's tabs with the properties list rebuilt only while it shows, the
// view modes with their details columns, and the items views' notices.
#include <windows.h>

#include <string>
#include <vector>

#include "browser_test_support.h"
#include "ui/items/items.h"
#include "ui/skin/skin_wnd.h"

namespace browsertest {
namespace {

class PanesTest : public BrowserTest {
 protected:
  explicit PanesTest(uint32_t style = 0x7F) : BrowserTest(style) {}
  // An entry in the player's playlist, as a video opened in the preview leaves it.
  void QueueInPlayer() {
    CPlaylistItem entry;
    entry.files.push_back(dir.File(L"clip.avi"));
    browser->playerView.playlist.Append(entry);
  }
  size_t PlayerEntries() { return browser->playerView.playlist.GetCount(); }
  void Command(UINT id) { SendMessageW(browser->GetHwnd(), WM_COMMAND, id, 0); }
  bool Shown(HWND window) { return window && IsWindowVisible(window); }
  // Every row of the properties list, groups in order.
  std::vector<std::wstring> Rows() {
    std::vector<std::wstring> rows;
    CLockedItemsList& lists = browser->propertiesList.Lists();
    for (int i = 0; i < lists.GetCount(); i++) {
      auto* group = static_cast<CListItems*>(lists.GetAt(i));
      rows.insert(rows.end(), group->texts.begin(), group->texts.end());
    }
    return rows;
  }
  void Focus(const wchar_t* name) {
    browser->itemsView.SetFocusItem(IndexOf(name), true, true);
    Pump();
  }
};

class CompactPanesTest : public PanesTest {
 protected:
  CompactPanesTest() : PanesTest(0x7E) {}
};

TEST_F(PanesTest, BarsAndPanesFlipTheSettingsOfTheMode) {
  OpenFolder();
  AppSettings& s = theApp.Settings();
  struct Case {
    UINT command;
    bool* setting;
  } cases[] = {{59393, &s.explorerShowStatusBar},
               {59392, &s.explorerShowToolbar},
               {128, &s.explorerShowToolbar},
               {154, &s.explorerShowAddressBar}};
  for (const Case& c : cases) {
    bool before = *c.setting;
    Command(c.command);
    EXPECT_EQ(!before, *c.setting) << c.command;
    Command(c.command);
    EXPECT_EQ(before, *c.setting) << c.command;
  }
  // The compact mode's values are not touched from full mode.
  EXPECT_TRUE(s.explorerCompactShowStatusBar && s.explorerCompactShowToolbar && s.explorerCompactShowAddressBar);
  Command(154);
  EXPECT_EQ(nullptr, browser->itemsPane.GetEdit());
  EXPECT_FALSE(IsWindowVisible(browser->addressBar.m_hWnd));
  Command(154);
  EXPECT_NE(nullptr, browser->itemsPane.GetEdit());
  // Without a status bar the status text has no rectangle.
  Command(59393);
  RECT rect;
  EXPECT_EQ(nullptr, browser->GetStatusTextRect(&rect));
  Command(59393);

  // The left pane: F7 hides and shows it; F9 and F10 always show it.
  Command(226);
  EXPECT_EQ(1, browser->outerSplit.GetSinglePaneMode());
  Command(224);
  EXPECT_EQ(-1, browser->outerSplit.GetSinglePaneMode());
  EXPECT_TRUE(Shown(browser->propertiesList.m_hWnd));
  Command(226);
  Command(225);
  EXPECT_EQ(-1, browser->outerSplit.GetSinglePaneMode());
  EXPECT_TRUE(Shown(browser->folderTree.m_hWnd));
  EXPECT_FALSE(Shown(browser->propertiesList.m_hWnd));
}

TEST_F(PanesTest, HidingTheTopPaneStopsThePlayerAndShowingItPreviewsTheFocusAgain) {
  OpenFolder();
  Focus(L"b.bmp");
  ASSERT_TRUE(PumpUntil([&] { return browser->GetImage() != nullptr; }));
  QueueInPlayer();
  Command(222);
  EXPECT_EQ(1, browser->innerSplit.GetSinglePaneMode());
  EXPECT_EQ(0u, PlayerEntries()) << "the player's media closed";
  EXPECT_FALSE(IsWindowVisible(browser->playerView.GetHwnd()));
  EXPECT_FALSE(theApp.Settings().explorerShowTopPanel);
  EXPECT_EQ(browser->itemsView.m_hWnd, GetFocus());
  browser->ShowPreviewImage(nullptr, false);
  QueueInPlayer();
  Command(118);  // the toolbar's button
  EXPECT_EQ(-1, browser->innerSplit.GetSinglePaneMode());
  EXPECT_TRUE(theApp.Settings().explorerShowTopPanel);
  ASSERT_TRUE(PumpUntil([&] { return browser->GetImage() != nullptr; }));
  EXPECT_NE(std::wstring::npos, std::wstring(browser->GetImage()->path).find(L"b.bmp"));
  EXPECT_EQ(1u, PlayerEntries()) << "showing the pane again closes nothing";
}

TEST_F(CompactPanesTest, LeftPaneCommandDoesNothingInCompactMode) {
  OpenFolder();
  int before = browser->outerSplit.GetSinglePaneMode();
  Command(226);
  EXPECT_EQ(before, browser->outerSplit.GetSinglePaneMode());
  Command(59393);
  EXPECT_FALSE(theApp.Settings().explorerCompactShowStatusBar);
  EXPECT_TRUE(theApp.Settings().explorerShowStatusBar);
}

TEST_F(PanesTest, DetailsColumnsTakeTheWidthsOfTheMode) {
  OpenFolder();
  AppSettings& s = theApp.Settings();
  s.explorerListHeader1 = 401;
  s.explorerListHeader2 = 81;
  s.explorerListHeader3 = 201;
  Command(532);
  auto& columns = browser->itemsView.columns;
  ASSERT_EQ(3u, columns.size());
  const struct {
    const wchar_t* title;
    const wchar_t* key;
    int width, format;
  } expected[] = {{L"Name", L"name", 401, 0}, {L"Size", L"size", 81, 1}, {L"Date Modified", L"modified", 201, 0}};
  for (size_t i = 0; i < 3; i++) {
    EXPECT_EQ(expected[i].title, columns[i]->title);
    EXPECT_EQ(expected[i].key, columns[i]->key);
    EXPECT_EQ(expected[i].width, columns[i]->width);
    EXPECT_EQ(expected[i].format, columns[i]->format);
  }
  EXPECT_EQ(IVM_DETAILS, browser->itemsView.GetViewMode());
  EXPECT_EQ(IVM_DETAILS, s.explorerMode);
  EXPECT_EQ(20, browser->itemsView.layout.detailsHeaderHeight);
  EXPECT_EQ(5, Items());
  Command(531);
  EXPECT_TRUE(columns.empty());
  EXPECT_EQ(IVM_TILES, s.explorerMode);
  EXPECT_EQ(100, browser->itemsView.layout.boxWidth);
}

TEST_F(CompactPanesTest, DetailsColumnsTakeTheCompactWidths) {
  OpenFolder();
  AppSettings& s = theApp.Settings();
  s.explorerListHeaderCompact1 = 200;
  s.explorerListHeaderCompact2 = 50;
  s.explorerListHeaderCompact3 = 100;
  Command(532);
  ASSERT_EQ(3u, browser->itemsView.columns.size());
  EXPECT_EQ(200, browser->itemsView.columns[0]->width);
  EXPECT_EQ(50, browser->itemsView.columns[1]->width);
  EXPECT_EQ(100, browser->itemsView.columns[2]->width);
  Command(530);
  EXPECT_EQ(60, browser->itemsView.layout.boxWidth);
}

TEST_F(PanesTest, PropertiesAreRebuiltOnlyWhileShown) {
  OpenFolder();
  Focus(L"notes.txt");
  EXPECT_TRUE(Rows().empty()) << "hidden: nothing built";
  SetFocus(browser->folderTree.m_hWnd);
  Command(224);
  EXPECT_EQ(browser->itemsView.m_hWnd, GetFocus()) << "the tree had the focus";
  EXPECT_EQ(CSkinTabButton::kSelected, browser->leftPane.tabs[1].selection);
  EXPECT_EQ(CSkinTabButton::kNotSelected, browser->leftPane.tabs[0].selection);
  std::vector<std::wstring> rows = Rows();
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(L"Name\tnotes.txt", rows[0]);

  // A picture shown in the preview gives its own rows, its size among them
  // once the decoder has told the frame it is known (the picture is shown
  // before its decoder has read that far).
  Focus(L"a.bmp");
  auto hasDimensions = [&] {
    rows = Rows();
    for (const auto& row : rows)
      if (row == L"Dimensions\t40 x 30") return true;
    return false;
  };
  EXPECT_TRUE(PumpUntil(hasDimensions));
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(L"Name\ta.bmp", rows[0]);

  // Decoded: a picture of one frame keeps its rows; size known rebuilds them.
  browser->propertiesList.RemoveAllItems();
  SendMessageW(browser->GetHwnd(), WM_USER + 111, 0, 0);
  EXPECT_TRUE(Rows().empty());
  SendMessageW(browser->GetHwnd(), WM_USER + 112, 0, 0);
  EXPECT_FALSE(Rows().empty());

  // No preview and no focus item.
  browser->ShowPreviewImage(nullptr, false);
  browser->itemsView.SetFocusItem(-1, false, true);
  browser->UpdatePropertiesPane();
  EXPECT_EQ((std::vector<std::wstring>{L"No item is selected."}), Rows());

  // The tree's tab empties the list; nothing is rebuilt while it is hidden.
  Command(10000);
  EXPECT_TRUE(Rows().empty());
  EXPECT_EQ(CSkinTabButton::kSelected, browser->leftPane.tabs[0].selection);
  Focus(L"c.bmp");
  SendMessageW(browser->GetHwnd(), WM_USER + 110, 0, 0);
  EXPECT_TRUE(Rows().empty());
}

TEST_F(PanesTest, ItemsViewNoticesHandOverTheActiveLookAndTheKeys) {
  OpenFolder();
  NMITEMSVIEW record = {};
  record.hdr.hwndFrom = browser->printListView.m_hWnd;
  record.hdr.idFrom = kBrowserPrintListId;
  record.hdr.code = IVN_SETFOCUS;
  SendMessageW(browser->GetHwnd(), WM_NOTIFY, kBrowserPrintListId, LPARAM(&record));
  EXPECT_TRUE(browser->printListView.IsActive());
  EXPECT_FALSE(browser->itemsView.IsActive());
  NotifyFromItemsView(IVN_SETFOCUS, -1, 0);
  EXPECT_TRUE(browser->itemsView.IsActive());
  EXPECT_FALSE(browser->printListView.IsActive());

  // The rename key in a folder list starts the rename command.
  SetForegroundWindow(browser->owner->m_hWnd);
  SetFocus(browser->itemsView.m_hWnd);
  Focus(L"a.bmp");
  NotifyFromItemsView(IVN_BEGINRENAME, IndexOf(L"a.bmp"), 0);
  EXPECT_TRUE(browser->itemsView.IsEditingLabel());
  SendMessageW(browser->itemsView.m_hWnd, WM_USER, 0, 0);
  Pump();
}

// The browser's window taking the focus hands it to the active pane: the
// items view, or the folder tree when the tree was the last to have it.
TEST_F(PanesTest, TheFocusGoesBackToTheActivePane) {
  OpenFolder();
  HWND tree = browser->folderTree.m_hWnd;
  SetForegroundWindow(browser->owner->m_hWnd);
  SetFocus(tree);
  Pump();
  ASSERT_TRUE(browser->folderTree.IsActivePane());
  ASSERT_FALSE(browser->itemsView.IsActive());
  SetFocus(browser->addressBar.m_hWnd);
  SendMessageW(browser->owner->m_hWnd, WM_SETFOCUS, 0, 0);
  EXPECT_EQ(tree, GetFocus());
  NotifyFromItemsView(IVN_SETFOCUS, -1, 0);
  SetFocus(browser->addressBar.m_hWnd);
  SendMessageW(browser->owner->m_hWnd, WM_SETFOCUS, 0, 0);
  EXPECT_EQ(browser->itemsView.m_hWnd, GetFocus());
}

}  // namespace
}  // namespace browsertest
