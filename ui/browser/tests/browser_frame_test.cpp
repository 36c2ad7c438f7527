// The browser window's creation (every pane with its id, class, style and
// parent; one mode switch; the tree's roots; the focus), its minimum sizes
// and the order of its message map.
#include <windows.h>
#include <commctrl.h>

#include "app/tags/tag_catalog.h"
#include "browser_test_support.h"
#include "ui/skin/skin_wnd.h"

namespace browsertest {
namespace {

// Opens the browser window through the shared fixture and compares the live windows with literal
// expectations. A test first sets what creation has to read, such as a splitter position or a tag
// catalogue, and calls Open; the checks then go through the fixture's browser pointer. Two
// observers on the frame show what happened inside it: modeSwitches counts the mode changes, and
// lastRoute holds where the message map last sent a message. Settings belong to theApp and not to
// the window, so the layout test can change them on an open browser and ask for a new layout. The
// two small helpers turn window handles into strings for the comparisons.
std::wstring ClassOf(HWND window) {
  wchar_t name[128] = {};
  GetClassNameW(window, name, 128);
  return name;
}
// The buffer starts zeroed, so a window without text, or a failed call, gives an empty string; a
// text longer than 127 characters comes back cut.
std::wstring TextOf(HWND window) {
  wchar_t text[128] = {};
  GetWindowTextW(window, text, 128);
  return text;
}

class FullModeTest : public BrowserTest {};
// The number handed to the fixture is the only difference from FullModeTest. With it the tests
// below expect compact mode, a window 400 wide instead of 900, and views without the 0x4000 style
// bit.
class CompactModeTest : public BrowserTest {
 protected:
  CompactModeTest() : BrowserTest(0x7E) {}
};

TEST_F(FullModeTest, CreationMakesEveryPaneWithItsIdClassStyleAndParent) {
  // An assertion and not an expectation, because everything below goes through browser and would
  // fail on a null pointer.
  ASSERT_NE(nullptr, Open(nullptr));
  CMainFrame& f = *browser;
  EXPECT_EQ(L"Quillmarten", TextOf(f.GetHwnd()));
  EXPECT_EQ(L"mainframe", ClassOf(f.GetHwnd()));
  EXPECT_EQ(10000, GetDlgCtrlID(f.GetHwnd()));
  EXPECT_EQ(f.owner->m_hWnd, GetParent(f.GetHwnd()));
  struct Pane {
    const char* what;
    HWND window;
    int id;
    HWND parent;
    DWORD style;  // 0: not checked
    // Null means not checked, while L"" demands that the window has no text.
    const wchar_t* text;
    bool visible;
  } panes[] = {
      {"outer split", f.outerSplit.m_hWnd, 0, f.GetHwnd(), 0x56000000, L"", true},
      {"inner split", f.innerSplit.m_hWnd, 0, f.outerSplit.m_hWnd, 0x56000000, L"", true},
      {"left pane", f.leftPane.m_hWnd, 10016, f.outerSplit.m_hWnd, 0x56000000, L"", true},
      {"preview", f.previewView.GetHwnd(), 126, f.innerSplit.m_hWnd, 0x56000000, nullptr, true},
      {"items pane", f.itemsPane.m_hWnd, 10019, f.innerSplit.m_hWnd, 0x56000000, nullptr, true},
      {"address bar", f.addressBar.m_hWnd, 10015, f.itemsPane.m_hWnd, 0, nullptr, true},
      {"items view", f.itemsView.m_hWnd, 10003, f.itemsPane.m_hWnd, 0, L"ItemsView", true},
      {"folder tree", f.folderTree.m_hWnd, 10002, f.leftPane.m_hWnd, 0x560106AF, L"Folders", true},
      {"properties", f.propertiesList.m_hWnd, 10014, f.leftPane.m_hWnd, 0, L"PropertiesMain", false},
      {"print list", f.printListView.m_hWnd, 10006, f.GetHwnd(), 0, nullptr, false},
      {"player", f.playerView.GetHwnd(), 110, f.innerSplit.m_hWnd, 0, nullptr, false},
  };
  for (const Pane& p : panes) {
    SCOPED_TRACE(p.what);
    // Ends the test at a pane that was not created; the calls below would only report misleading
    // values for a dead handle.
    ASSERT_TRUE(IsWindow(p.window));
    EXPECT_EQ(p.id, GetDlgCtrlID(p.window));
    EXPECT_EQ(p.parent, GetParent(p.window));
    // The scroll-bar bits come and go with a control's content and size, so they are masked out: a
    // tree at 0x562106AF, with its vertical bar shown, still matches the expected 0x560106AF.
    if (p.style) EXPECT_EQ(p.style, DWORD(GetWindowLongW(p.window, GWL_STYLE)) & ~WS_VSCROLL & ~WS_HSCROLL);
    if (p.text) EXPECT_EQ(p.text, TextOf(p.window));
    // IsWindowVisible also needs every ancestor to be visible, so a pane expected as true proves
    // the chain up to the top window is shown too.
    EXPECT_EQ(p.visible, IsWindowVisible(p.window) != FALSE);
    // Two extended bits are tolerated, any other one fails the pane.
    EXPECT_EQ(0, GetWindowLongW(p.window, GWL_EXSTYLE) & ~WS_EX_NOPARENTNOTIFY & ~WS_EX_CLIENTEDGE);
  }
  EXPECT_EQ(L"TagsContainer", ClassOf(f.leftPane.m_hWnd));
  // The frame lays out this one window, and both splits with their panes lie inside it. The layout
  // test below therefore only has to measure clientWindow.
  EXPECT_EQ(f.outerSplit.m_hWnd, f.clientWindow);
  // The arrangement: left pane | inner split; preview / items pane.
  EXPECT_EQ(f.leftPane.m_hWnd, f.outerSplit.GetSplitterPane(0));
  EXPECT_EQ(f.innerSplit.m_hWnd, f.outerSplit.GetSplitterPane(1));
  EXPECT_EQ(f.previewView.GetHwnd(), f.innerSplit.GetSplitterPane(0));
  EXPECT_EQ(f.itemsPane.m_hWnd, f.innerSplit.GetSplitterPane(1));
  // The focus in the items view; the shadow setting gives style 0x14000.
  EXPECT_EQ(f.itemsView.m_hWnd, GetFocus());
  EXPECT_EQ(0x14000u, f.itemsView.GetViewStyle() & 0x14000);
  // The mask picks out the bits under test, and here each of them must be set. The compact test
  // expects 0x191000 under the same mask, so 0x4000 is the one bit that differs.
  EXPECT_EQ(0x195000u, f.printListView.GetViewStyle() & 0x195000);
  // The caption's mode button and the window title.
  ASSERT_NE(nullptr, f.modeButton);
  EXPECT_EQ(1u, f.modeButton->id);
  EXPECT_EQ(f.GetHwnd(), f.modeButton->notifyWindow);
}

TEST_F(FullModeTest, TreeRootsAreTheDesktopThenTheSearchResults) {
  ASSERT_NE(nullptr, Open(nullptr));
  HWND tree = browser->folderTree.m_hWnd;
  HTREEITEM first = TreeView_GetRoot(tree);
  ASSERT_NE(nullptr, first);
  EXPECT_EQ(browser->folderTree.GetDesktopItem(), first);
  HTREEITEM second = TreeView_GetNextSibling(tree, first);
  ASSERT_NE(nullptr, second);
  EXPECT_EQ(L"Search Results", NodeText(tree, second));
  EXPECT_EQ(kSearchItems, browser->folderTree.GetNodeData(second)->kind);
  // No third root: with no catalogue open the list ends here, so a stray extra node fails the
  // test.
  EXPECT_EQ(nullptr, TreeView_GetNextSibling(tree, second));
}

// An open tag catalogue comes first, as the explorer tree's node: it shows
// its folders when opened.
TEST_F(FullModeTest, TagCatalogueRootComesFirstAndOpensOntoItsFolders) {
  // The catalogue and its folder exist before the browser does, so it is the creation of the tree
  // that has to place the new root ahead of the desktop.
  ASSERT_TRUE(theApp.OpenTagCatalog(dir.File(L"tags.db").c_str(), true, L"Tags"));
  theApp.TagCatalogs().back()->AddFolder(0, L"Holiday");
  ASSERT_NE(nullptr, Open(nullptr));
  HWND tree = browser->folderTree.m_hWnd;
  HTREEITEM first = TreeView_GetRoot(tree);
  EXPECT_EQ(L"Tags", NodeText(tree, first));
  EXPECT_TRUE(browser->folderTree.IsTagNode(first));
  EXPECT_EQ(std::vector<HTREEITEM>{first}, browser->folderTree.CatalogNodes());
  EXPECT_EQ(browser->folderTree.GetDesktopItem(), TreeView_GetNextSibling(tree, first));
  EXPECT_NE(nullptr, browser->folderTree.SearchResultsNode());
  TreeView_Expand(tree, first, TVE_EXPAND);
  HTREEITEM holiday = TreeView_GetChild(tree, first);
  ASSERT_NE(nullptr, holiday);
  EXPECT_EQ(L"Holiday", NodeText(tree, holiday));
  // The hover preview follows the mode's setting and its command.
  EXPECT_EQ(theApp.Settings().explorerFolderPreviewFull, browser->folderTree.HoverPreview());
  // Read first and put back at the end, so the check works whichever way the setting starts.
  const bool before = browser->folderTree.HoverPreview();
  browser->SetFolderPreviewSetting(!before);
  EXPECT_EQ(!before, browser->folderTree.HoverPreview());
  browser->SetFolderPreviewSetting(before);
  // The tree's nodes point at the catalogue: the browser goes first.
  DestroyWindow(theApp.GetMainFrameSkinWnd()->m_hWnd);
  // The window is gone, so the pointer is cleared before anything can use it. Pump then lets
  // messages still queued run out before the catalogue is closed.
  browser = nullptr;
  Pump();
  theApp.CloseTagCatalogs();
}

// One mode switch at creation, into the stored mode, without saving a layout.
TEST_F(FullModeTest, StoredFullModeIsEnteredWithOneSwitch) {
  theApp.Settings().explorerMainPaneSplitterPos = 230;
  ASSERT_NE(nullptr, Open(nullptr));
  EXPECT_EQ(1, browser->modeSwitches);
  EXPECT_TRUE(browser->IsFullMode());
  // -1 means both panes of the split are shown; the compact test expects 1, where only pane 1, the
  // inner split, remains.
  EXPECT_EQ(-1, browser->outerSplit.GetSinglePaneMode());
  EXPECT_EQ(230, browser->outerSplit.GetSplitterPos());
  // Had the first switch stored the layout it was leaving, the splitter's position from before the
  // restore would have replaced 230 here.
  EXPECT_EQ(230, theApp.Settings().explorerMainPaneSplitterPos) << "the first switch saves nothing";
  RECT window;
  GetWindowRect(browser->owner->m_hWnd, &window);
  EXPECT_EQ(900, window.right - window.left);
}

TEST_F(CompactModeTest, StoredCompactModeIsEnteredWithOneSwitchAndHidesTheLeftPane) {
  ASSERT_NE(nullptr, Open(nullptr));
  EXPECT_EQ(1, browser->modeSwitches);
  EXPECT_FALSE(browser->IsFullMode());
  EXPECT_EQ(1, browser->outerSplit.GetSinglePaneMode());
  EXPECT_FALSE(IsWindowVisible(browser->leftPane.m_hWnd));
  RECT window;
  GetWindowRect(browser->owner->m_hWnd, &window);
  EXPECT_EQ(400, window.right - window.left) << "the compact rectangle";
  EXPECT_EQ(browser->itemsView.m_hWnd, GetFocus());
  // Without thumbnail shadows the views' styles.
  EXPECT_EQ(0x10000u, browser->itemsView.GetViewStyle() & 0x14000);
  EXPECT_EQ(0x191000u, browser->printListView.GetViewStyle() & 0x195000);
}

TEST_F(FullModeTest, SizingKeepsTheMinimumOfEachModeFromTheFixedEdge) {
  ASSERT_NE(nullptr, Open(nullptr));
  // The cases imply a minimum of 500 x 400 in full mode and 250 x 500 in compact mode. The dragged
  // edge gives way and the opposite one stays: from the left, 300 to 700 is 400 wide, so left
  // moves to 200; from the bottom left, 100 to 300 is 200 wide and 300 high, so left moves to 50
  // and bottom to 500. The last case, 260 x 520, is large enough and stays as it is.
  struct Case {
    bool full;
    WPARAM edge;
    RECT proposed;
    RECT expected;
  } cases[] = {
      {true, WMSZ_LEFT, {300, 100, 700, 600}, {200, 100, 700, 600}},
      {true, WMSZ_RIGHT, {300, 100, 700, 600}, {300, 100, 800, 600}},
      {true, WMSZ_TOPLEFT, {300, 300, 700, 600}, {200, 200, 700, 600}},
      {true, WMSZ_BOTTOM, {0, 0, 600, 300}, {0, 0, 600, 400}},
      {false, WMSZ_TOP, {0, 200, 300, 600}, {0, 100, 300, 600}},
      {false, WMSZ_BOTTOMLEFT, {100, 0, 300, 300}, {50, 0, 300, 500}},
      {false, WMSZ_RIGHT, {0, 0, 260, 520}, {0, 0, 260, 520}},
  };
  for (const Case& c : cases) {
    // Bit 1 of the application's style selects the mode whose minimum applies, set for full and
    // cleared for compact.
    theApp.ModifyStyle(c.full ? 1 : 0, 1);
    RECT r = c.proposed;
    LRESULT result = 0;
    // The rectangle is corrected in place through lParam although the message counts as unhandled,
    // so the return value and the rectangle are checked separately.
    EXPECT_FALSE(browser->ProcessWindowMessage(browser->owner->m_hWnd, WM_SIZING, c.edge, LPARAM(&r), result, 0))
        << "left to the skinned window";
    EXPECT_TRUE(EqualRect(&r, &c.expected)) << c.full << " edge " << c.edge << ": " << r.left << "," << r.top << ","
                                            << r.right << "," << r.bottom;
  }
  // The last cases cleared the bit; it is set again to match the full mode this browser was opened
  // in.
  theApp.ModifyStyle(1, 1);
}

TEST_F(FullModeTest, LayoutGivesTheClientWindowWhatTheBarsLeave) {
  ASSERT_NE(nullptr, Open(nullptr));
  AppSettings& s = theApp.Settings();
  RECT client;
  GetClientRect(browser->GetHwnd(), &client);
  struct Case {
    bool toolbar, status;
  } cases[] = {{true, true}, {false, true}, {true, false}, {false, false}};
  for (const Case& c : cases) {
    s.explorerShowToolbar = c.toolbar;
    s.explorerShowStatusBar = c.status;
    browser->UpdateLayout();
    RECT inner;
    GetWindowRect(browser->clientWindow, &inner);
    // GetWindowRect gives screen coordinates. Mapped to the frame, inner.top is directly the space
    // taken by the toolbar.
    MapWindowPoints(nullptr, browser->GetHwnd(), reinterpret_cast<POINT*>(&inner), 2);
    int top = c.toolbar ? browser->ToolbarHeight() : 0;
    int bottom = c.status ? browser->StatusBarHeight() : 0;
    EXPECT_EQ(top, inner.top);
    // With a client area 600 high, a toolbar of 40 and a status bar of 20, for example, 540 must
    // remain.
    EXPECT_EQ(client.bottom - top - bottom, inner.bottom - inner.top);
    // Without this a bar reporting height 0 would pass the checks above while taking no space.
    if (c.toolbar) EXPECT_GT(top, 0);
    if (c.status) EXPECT_GT(bottom, 0);
  }
  // While the layout is off, nothing moves; the next layout places everything.
  s.explorerShowToolbar = s.explorerShowStatusBar = true;
  // The last case left both bars off, so the client window fills the frame. With the settings now
  // on, a layout that ran despite the flag would shrink it.
  browser->layoutEnabled = false;
  browser->UpdateLayout();
  RECT inner;
  GetWindowRect(browser->clientWindow, &inner);
  EXPECT_EQ(client.bottom, inner.bottom - inner.top);
  browser->layoutEnabled = true;
  browser->UpdateLayout();
  GetWindowRect(browser->clientWindow, &inner);
  EXPECT_EQ(client.bottom - browser->ToolbarHeight() - browser->StatusBarHeight(), inner.bottom - inner.top);
  // A minimised size lays nothing out: the toolbar's space stays.
  s.explorerShowToolbar = false;
  SendMessageW(browser->GetHwnd(), WM_SIZE, SIZE_MINIMIZED, 0);
  RECT kept;
  GetWindowRect(browser->clientWindow, &kept);
  EXPECT_EQ(inner.bottom - inner.top, kept.bottom - kept.top);
  // Both WM_SIZE messages carry a size of 0 x 0 in lParam, so the right height can only come from
  // the frame's real client area.
  SendMessageW(browser->GetHwnd(), WM_SIZE, SIZE_RESTORED, 0);
  GetWindowRect(browser->clientWindow, &kept);
  EXPECT_EQ(client.bottom - browser->StatusBarHeight(), kept.bottom - kept.top);
  s.explorerShowToolbar = true;
}

// The map's order as a table: each message, what it was routed to, whether
// it counted as handled, and its result.
TEST_F(CompactModeTest, MessageMapRoutesByItsOrder) {
  ASSERT_NE(nullptr, Open(dir.path().c_str()));
  HWND frame = browser->GetHwnd();
  HWND skin = browser->owner->m_hWnd;
  ASSERT_FALSE(browser->IsFullMode());
  LRESULT result = -7;

  // SC_MAXIMIZE in compact mode switches to full mode and is left unhandled.
  int switches = browser->modeSwitches;
  EXPECT_FALSE(browser->ProcessWindowMessage(skin, WM_SYSCOMMAND, SC_MAXIMIZE, 0, result, 0));
  EXPECT_EQ(BrowserRoute::kSwitchToFull, browser->lastRoute);
  EXPECT_TRUE(browser->IsFullMode());
  EXPECT_EQ(switches + 1, browser->modeSwitches);
  // In full mode it is left alone.
  browser->lastRoute = BrowserRoute::kNone;
  EXPECT_FALSE(browser->ProcessWindowMessage(skin, WM_SYSCOMMAND, SC_MAXIMIZE, 0, result, 0));
  EXPECT_EQ(BrowserRoute::kNone, browser->lastRoute);
  EXPECT_EQ(switches + 1, browser->modeSwitches);
  // 483 toggles, 473 in full mode changes nothing.
  SendMessageW(frame, WM_COMMAND, BrowserCmd::kModeFull, 0);
  // The SC_MAXIMIZE above already brought the frame into full mode, so the count must not move.
  EXPECT_EQ(switches + 1, browser->modeSwitches);
  SendMessageW(frame, WM_COMMAND, BrowserCmd::kModeToggle, 0);
  EXPECT_FALSE(browser->IsFullMode());
  SendMessageW(frame, WM_COMMAND, BrowserCmd::kModeToggle, 0);
  EXPECT_TRUE(browser->IsFullMode());

  struct Row {
    const char* what;
    HWND window;
    UINT message;
    WPARAM wParam;
    // For WM_HSCROLL this value decides the route: kBrowserSliderId leads to the slider, the
    // handle of a real window to the other scroll route.
    LPARAM lParam;
    bool handled;
    LRESULT result;
    BrowserRoute route;
  } rows[] = {
      {"erase", frame, WM_ERASEBKGND, 0, 0, true, 1, BrowserRoute::kEraseBackground},
      {"system move", frame, WM_SYSCOMMAND, SC_MOVE, 0, true, 0, BrowserRoute::kSystemMoveSize},
      {"system size", frame, WM_SYSCOMMAND, SC_SIZE, 0, true, 0, BrowserRoute::kSystemMoveSize},
      {"adjustment 478", frame, WM_COMMAND, 478, 0, true, 0, BrowserRoute::kImageAdjustment},
      {"prepare adjustment 120", frame, 120, 0, 0, true, 0, BrowserRoute::kImageAdjustment},
      {"arrange 479", frame, WM_COMMAND, 479, 0, true, 0, BrowserRoute::kArrangeViewers},
      {"arrange 482", frame, WM_COMMAND, 482, 0, true, 0, BrowserRoute::kArrangeViewers},
      {"slider", frame, WM_HSCROLL, SB_ENDSCROLL, kBrowserSliderId, true, 0, BrowserRoute::kHScrollSlider},
      {"real scroll bar", frame, WM_HSCROLL, SB_LINEDOWN, LPARAM(browser->addressBar.m_hWnd), true, 0,
       BrowserRoute::kHScrollOther},
  };
  for (const Row& r : rows) {
    browser->lastRoute = BrowserRoute::kNone;
    // A marker that no row expects: a handler that claims the message but never writes its result
    // is caught by the comparison with 0 or 1.
    result = -7;
    // The map is called directly because SendMessage would return only the result and hide whether
    // the message counted as handled.
    bool handled = browser->ProcessWindowMessage(r.window, r.message, r.wParam, r.lParam, result, 0);
    EXPECT_EQ(r.handled, handled) << r.what;
    EXPECT_EQ(r.result, result) << r.what;
    // Compared as integers so that a failure prints readable route numbers.
    EXPECT_EQ(int(r.route), int(browser->lastRoute)) << r.what;
  }
  // Arrangement commands go to the viewers before the folder tree is asked.
  SetFocus(browser->folderTree.m_hWnd);
  browser->lastRoute = BrowserRoute::kNone;
  SendMessageW(frame, WM_COMMAND, 480, 0);
  EXPECT_EQ(BrowserRoute::kArrangeViewers, browser->lastRoute);
  // A command the tree knows reaches it while it has the focus, and not otherwise
  // (arranging opened the selection in viewers, which took the focus).
  SetFocus(browser->folderTree.m_hWnd);
  browser->lastRoute = BrowserRoute::kNone;
  SendMessageW(frame, WM_COMMAND, ID_FOLDERTREE_RENAME, 0);
  EXPECT_EQ(BrowserRoute::kFolderTree, browser->lastRoute);
  // The rename command leaves a label edit open; TRUE cancels it, so the tree's text stays
  // unchanged and no edit box lingers when the focus moves on.
  SendMessageW(browser->folderTree.m_hWnd, TVM_ENDEDITLABELNOW, TRUE, 0);
  SetFocus(browser->itemsView.m_hWnd);
  browser->lastRoute = BrowserRoute::kNone;
  SendMessageW(frame, WM_COMMAND, ID_FOLDERTREE_RENAME, 0);
  EXPECT_EQ(BrowserRoute::kNone, browser->lastRoute);
  // Code 2 from the items view is the selection change, not a preload.
  NotifyFromItemsView(IVN_SELCHANGED, 0, 0);
  // The route was still kNone after the check above, so this value can only come from the
  // notification just sent.
  EXPECT_EQ(BrowserRoute::kItemsViewSelection, browser->lastRoute);
  // Only map 0 is served.
  EXPECT_FALSE(browser->ProcessWindowMessage(frame, WM_ERASEBKGND, 0, 0, result, 1));
}

}  // namespace
}  // namespace browsertest
