// The browser's menus (the bar, the entries that depend on the mode and on
// the preview, refilling without duplicates, states applied as a popup
// opens), its command states, the accelerators through real keys (also from
// the address bar, never from a viewer), Escape and Tab, the toolbar strip's
// layout in both modes, full screen, always on top and the preview switches.
#include <windows.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "browser_test_support.h"
#include "burn/project/views/disc_view.h"
#include "imaging/image.h"
#include "shell_util.h"
#include "ui/skin/skin_wnd.h"
#include "ui/viewer/viewer_frame.h"

namespace browsertest {
namespace {

// A popup's entries: the id, or 0 with "-" for a separator and with the
// submenu's text for a submenu.
std::vector<std::pair<UINT, std::wstring>> Entries(HMENU menu) {
  std::vector<std::pair<UINT, std::wstring>> out;
  for (int i = 0, n = GetMenuItemCount(menu); i < n; i++) {
    wchar_t text[200] = {};
    MENUITEMINFOW info = {sizeof(info)};
    info.fMask = MIIM_ID | MIIM_FTYPE | MIIM_SUBMENU | MIIM_STRING;
    info.dwTypeData = text;
    info.cch = 200;
    GetMenuItemInfoW(menu, UINT(i), TRUE, &info);
    if (info.fType & MFT_SEPARATOR) {
      out.push_back({0, L"-"});
    } else if (info.hSubMenu) {
      out.push_back({0, text});
    } else {
      out.push_back({info.wID, text});
    }
  }
  return out;
}

std::vector<UINT> Ids(HMENU menu) {
  std::vector<UINT> ids;
  for (const auto& e : Entries(menu)) ids.push_back(e.first);
  return ids;
}

class CommandsTest : public BrowserTest {
 protected:
  explicit CommandsTest(uint32_t style = 0x7F) : BrowserTest(style) {}
  HMENU Bar() { return GetMenu(browser->owner->m_hWnd); }
  // Opens the bar as the system does: the frame refills its popups.
  void EnterMenu() { SendMessageW(browser->owner->m_hWnd, WM_INITMENU, WPARAM(Bar()), 0); }
  HMENU Popup(int i) { return GetSubMenu(Bar(), i); }
  void Preview(const wchar_t* name) {
    browser->itemsView.SetFocusItem(IndexOf(name), true, true);
    ASSERT_TRUE(PumpUntil([&] { return browser->GetImage() && browser->GetImage()->complete; })) << name;
  }
  void Focus(HWND window) {
    SetForegroundWindow(browser->owner->m_hWnd);
    SetFocus(window);
    Pump();
  }
};

class CompactCommandsTest : public CommandsTest {
 protected:
  CompactCommandsTest() : CommandsTest(0x7E) {}
};

TEST_F(CommandsTest, TheMenuBarHasEightPopupsAndRefillsWithoutDuplicates) {
  OpenFolder();
  HMENU bar = Bar();
  ASSERT_NE(nullptr, bar);
  ASSERT_EQ(8, GetMenuItemCount(bar));
  const wchar_t* keys[] = {L"ID_FILE", L"ID_EDIT", L"ID_VIEW", L"ID_IMAGE",
                           L"ID_PLAY", L"ID_TOOLS", L"ID_WINDOW", L"ID_HELP"};
  for (int i = 0; i < 8; i++) {
    MENUITEMINFOW info = {sizeof(info)};
    info.fMask = MIIM_FTYPE | MIIM_DATA | MIIM_SUBMENU;
    ASSERT_TRUE(GetMenuItemInfoW(bar, UINT(i), TRUE, &info));
    EXPECT_TRUE(info.fType & MFT_OWNERDRAW) << i;
    EXPECT_EQ(browser->popups[i], info.hSubMenu) << i;
    EXPECT_STREQ(keys[i], reinterpret_cast<const wchar_t*>(info.dwItemData));
  }
  CWideStringList titles;
  EXPECT_TRUE(browser->GetMenuTitles(&titles));
  EXPECT_EQ(8, titles.GetCount());
  EXPECT_TRUE(browser->GetMenuTitles(nullptr));

  EnterMenu();
  auto first = Entries(Popup(0));
  std::vector<int> counts;
  for (int i = 0; i < 8; i++) counts.push_back(GetMenuItemCount(Popup(i)));
  EnterMenu();
  EXPECT_EQ(first, Entries(Popup(0)));
  for (int i = 0; i < 8; i++) EXPECT_EQ(counts[i], GetMenuItemCount(Popup(i))) << i;

  // File in full mode: the compact switch, no always-on-top entry.
  std::vector<UINT> file = Ids(Popup(0));
  std::vector<UINT> tail(file.end() - 5, file.end());
  EXPECT_EQ((std::vector<UINT>{0, 474, 0, 484, 57665}), tail);
  EXPECT_EQ(file.end(), std::find(file.begin(), file.end(), 291u));
  // View without a picture: no page entries.
  std::vector<UINT> view = Ids(Popup(2));
  EXPECT_EQ((std::vector<UINT>{32792, 202, 0, 530, 531, 532, 0}), std::vector<UINT>(view.begin(), view.begin() + 7));
  // Window as in the viewer, between Tools and Help.
  EXPECT_EQ((std::vector<UINT>{173, 0, 479, 480, 481, 482, 0, 176}), Ids(Popup(6)));
  // Edit has the find and selection entries.
  std::vector<UINT> edit = Ids(Popup(1));
  EXPECT_EQ((std::vector<UINT>{57636, 0, 57642, 151}), std::vector<UINT>(edit.end() - 4, edit.end()));
  // Help's language submenu has one checked entry.
  HMENU help = Popup(7);
  HMENU languages = GetSubMenu(help, 3);
  ASSERT_NE(nullptr, languages);
  int checked = 0;
  for (int i = 0; i < GetMenuItemCount(languages); i++) {
    checked += (GetMenuState(languages, UINT(i), MF_BYPOSITION) & MF_CHECKED) != 0;
  }
  EXPECT_EQ(1, checked);
}

TEST_F(CompactCommandsTest, CompactFileMenuHasTheFullSwitchAndAlwaysOnTop) {
  OpenFolder();
  EnterMenu();
  std::vector<UINT> file = Ids(Popup(0));
  std::vector<UINT> tail(file.end() - 6, file.end());
  EXPECT_EQ((std::vector<UINT>{0, 473, 291, 0, 484, 57665}), tail);
}

TEST_F(CommandsTest, StatesFollowThePreviewTheSelectionAndTheMarquee) {
  OpenFolder();
  Pump();
  browser->UpdateCommandStates();
  struct Expect {
    UINT id;
    bool enabled;
  };
  auto check = [&](const char* when, std::initializer_list<Expect> expected) {
    browser->UpdateCommandStates();
    for (const Expect& e : expected) EXPECT_EQ(e.enabled, browser->IsCommandEnabled(e.id)) << when << ": " << e.id;
  };
  // A folder, nothing selected, no picture.
  browser->itemsView.DeselectAll(-1);
  check("no picture", {{473, false}, {474, true}, {57603, false}, {57604, false}, {164, false}, {475, false},
                       {226, true}, {57634, true}, {234, false}, {196, false}, {419, true},
                       {417, false}});
  EXPECT_EQ(CSkinButton::kDisabled, browser->buttons[17].state) << "delete's button follows its command";

  // A decoded picture, selected.
  Preview(L"b.bmp");
  check("picture", {{57604, true}, {57603, false}, {164, true}, {475, true}, {167, true}, {470, true},
                    {471, true}, {472, false}, {469, false}, {185, true}, {234, true}, {196, true}, {348, false},
                    {1201, true}, {200, false}, {203, false}});
  EXPECT_EQ(CSkinButton::kNormal, browser->buttons[17].state);
  // The view lists album, a, b, c and notes: b has pictures on both sides.
  check("in the middle", {{32792, true}, {202, true}});

  // The marquee: viewer commands, print and the edits off, crop on, OK only with a size.
  browser->previewView.EnableMarquee(true);
  browser->previewView.marquee = {};
  check("marquee", {{185, false}, {168, false}, {57607, false}, {164, false}, {475, false}, {348, true},
                    {1201, false}, {1192, true}});
  EXPECT_TRUE(browser->IsCommandChecked(195));
  browser->previewView.marquee = {1, 1, 10, 10};
  check("marquee with a size", {{1201, true}});
  browser->previewView.EnableMarquee(false);

  // WIA by the system version.
  {
    ScopedWindowsVersion vista(6, 0);
    check("6.0", {{161, false}});
  }
  {
    ScopedWindowsVersion xp(5, 1);
    check("5.1", {{161, true}});
  }

  // A popup as it opens takes the states: Back is grey, Save As is not.
  EnterMenu();
  SendMessageW(browser->owner->m_hWnd, WM_INITMENUPOPUP, WPARAM(Popup(0)), 0);
  EXPECT_FALSE(GetMenuState(Popup(0), 57604, MF_BYCOMMAND) & MF_GRAYED);
  EXPECT_TRUE(GetMenuState(Popup(0), 57603, MF_BYCOMMAND) & MF_GRAYED);
  EXPECT_TRUE(GetMenuState(Popup(0), 473, MF_BYCOMMAND) == UINT(-1)) << "no full switch in full mode";
}

TEST_F(CompactCommandsTest, CompactModeDisablesThePaneAndZoomCommands) {
  OpenFolder();
  Preview(L"a.bmp");
  browser->UpdateCommandStates();
  for (UINT id : {226u, 224u, 474u}) EXPECT_FALSE(browser->IsCommandEnabled(id)) << id;
  EXPECT_TRUE(browser->IsCommandEnabled(473));
  EXPECT_TRUE(browser->IsCommandEnabled(225)) << "Folders opens the floating folders window";
}

TEST_F(CommandsTest, TheAcceleratorTableHasEveryKeyOnce) {
  OpenFolder();
  ASSERT_NE(nullptr, browser->accelerators);
  std::vector<ACCEL> table(CopyAcceleratorTableW(browser->accelerators, nullptr, 0));
  ASSERT_EQ(68u, table.size());
  CopyAcceleratorTableW(browser->accelerators, table.data(), int(table.size()));
  std::set<std::pair<int, int>> keys;
  auto command = [&](BYTE flags, WORD key) -> int {
    for (const ACCEL& a : table) {
      if (a.fVirt == (FVIRTKEY | flags) && a.key == key) return a.cmd;
    }
    return -1;
  };
  for (const ACCEL& a : table) {
    EXPECT_TRUE(a.fVirt & FVIRTKEY);
    EXPECT_TRUE(keys.insert({a.fVirt, a.key}).second) << "twice: " << int(a.fVirt) << " " << a.key;
  }
  EXPECT_EQ(57636, command(FCONTROL, 'F'));
  EXPECT_EQ(57636, command(0, VK_F3));
  EXPECT_EQ(208, command(0, VK_F11));
  EXPECT_EQ(208, command(FCONTROL, VK_RETURN));
  EXPECT_EQ(202, command(FSHIFT, VK_SPACE));
  EXPECT_EQ(-1, command(0, VK_SPACE));
  EXPECT_EQ(483, command(FCONTROL | FALT, 'L'));
  EXPECT_EQ(211, command(0, VK_ESCAPE));
}

TEST_F(CommandsTest, KeysReachTheBrowserFromItsPanesButNotFromAViewer) {
  OpenFolder();
  // F11 from the address bar enters full screen; Esc leaves it.
  Focus(browser->addressBar.m_hWnd);
  Press({VK_F11});
  EXPECT_TRUE(browser->owner->IsFullScreen());
  EXPECT_EQ(1, browser->toolbarPoppedUp);
  Focus(browser->itemsView.m_hWnd);
  Press({VK_ESCAPE});
  EXPECT_FALSE(browser->owner->IsFullScreen());
  EXPECT_EQ(0, browser->toolbarPoppedUp);
  EXPECT_EQ(dir.path(), AddressText());

  // Esc in the address bar puts the folder back, all of it selected.
  Focus(browser->addressBar.m_hWnd);
  SetWindowTextW(browser->addressBar.m_hWnd, L"garbage");
  Press({VK_ESCAPE});
  EXPECT_EQ(dir.path(), AddressText());
  DWORD start = 0, end = 0;
  SendMessageW(browser->addressBar.m_hWnd, EM_GETSEL, WPARAM(&start), LPARAM(&end));
  EXPECT_EQ(0u, start);
  EXPECT_EQ(DWORD(dir.path().size()), end);

  // Tab: tree, address bar, items view, tree.
  Focus(browser->folderTree.m_hWnd);
  Press({VK_TAB});
  EXPECT_EQ(browser->addressBar.m_hWnd, GetFocus());
  Press({VK_TAB});
  EXPECT_EQ(browser->itemsView.m_hWnd, GetFocus());
  Press({VK_TAB});
  EXPECT_EQ(browser->folderTree.m_hWnd, GetFocus());

  // Ctrl+A selects every item, also from the address bar.
  Focus(browser->addressBar.m_hWnd);
  Press({VK_CONTROL, 'A'});
  EXPECT_EQ(5, browser->itemsView.GetSelectedCount());
  EXPECT_EQ(browser->itemsView.m_hWnd, GetFocus());

  // Ctrl+Alt+L switches the mode from the items view.
  Focus(browser->itemsView.m_hWnd);
  int switches = browser->modeSwitches;
  Press({VK_CONTROL, VK_MENU, 'L'});
  EXPECT_EQ(switches + 1, browser->modeSwitches);
  EXPECT_FALSE(browser->IsFullMode());

  // The same keys in a viewer are not the browser's. (Ctrl+A's selection
  // outlived the mode switch: a.bmp alone opens.)
  browser->itemsView.SetFocusItem(IndexOf(L"a.bmp"), true, true);
  browser->itemsView.DeselectAll(IndexOf(L"a.bmp"));
  Pump();
  browser->OpenSelectedInViewers(false);
  ASSERT_TRUE(PumpUntil([&] { return theApp.GetViewerCount() == 1; }));
  auto* viewer = dynamic_cast<CImageFrame*>(theApp.GetViewerAt(0));
  ASSERT_NE(nullptr, viewer);
  SetForegroundWindow(viewer->owner->m_hWnd);
  SetFocus(viewer->imageView.GetHwnd());
  Pump();
  switches = browser->modeSwitches;
  Press({VK_CONTROL, VK_MENU, 'L'});
  EXPECT_EQ(switches, browser->modeSwitches);
}

TEST_F(CommandsTest, EscapeEndsTheMarqueeFirst) {
  OpenFolder();
  Preview(L"c.bmp");
  browser->previewView.EnableMarquee(true);
  SendMessageW(browser->GetHwnd(), WM_COMMAND, BrowserCmd::kEscape, 0);
  EXPECT_FALSE(browser->previewView.IsMarqueeEnabled());
  EXPECT_EQ(dir.path(), AddressText());
}

// A name being typed in the disc view's project is dropped before anything
// else Escape does: the marquee stays until the next Escape.
TEST_F(CommandsTest, EscapeCancelsTheDiscViewsLabelEditBeforeTheMarquee) {
  OpenFolder();
  Preview(L"c.bmp");
  SendMessageW(browser->GetHwnd(), WM_COMMAND, BrowserCmd::kRecordDisc, 0);
  ASSERT_TRUE(browser->IsDiscViewOpen());
  browser->previewView.EnableMarquee(true);
  HWND tree = browser->discView->TreeView();
  HTREEITEM root = TreeView_GetRoot(tree);
  ASSERT_NE(nullptr, root);
  wchar_t before[100] = {};
  TVITEMW item = {TVIF_TEXT, root};
  item.pszText = before;
  item.cchTextMax = 100;
  TreeView_GetItem(tree, &item);
  SetFocus(tree);
  HWND edit = TreeView_EditLabel(tree, root);
  ASSERT_NE(nullptr, edit);
  SetWindowTextW(edit, L"typed");
  SendMessageW(browser->GetHwnd(), WM_COMMAND, BrowserCmd::kEscape, 0);
  Pump();
  EXPECT_FALSE(IsWindow(edit) && IsWindowVisible(edit));
  EXPECT_TRUE(browser->previewView.IsMarqueeEnabled());
  wchar_t after[100] = {};
  item.pszText = after;
  TreeView_GetItem(tree, &item);
  EXPECT_STREQ(before, after) << "the typed name is dropped";
  SendMessageW(browser->GetHwnd(), WM_COMMAND, BrowserCmd::kEscape, 0);
  EXPECT_FALSE(browser->previewView.IsMarqueeEnabled());
  SendMessageW(browser->GetHwnd(), WM_COMMAND, BrowserCmd::kConfirmCancel, 0);
}

// The strip in full mode: 7-9, 10-14, 15-17 touching from x = 2 with a
// separator gap after each group, 23-25 at the right edge, and the picture
// group after 17 only with a picture and only while it fits.
TEST_F(CommandsTest, ToolbarGroupsSeparatorsAndThePictureGroup) {
  OpenFolder();
  CMainFrame& f = *browser;
  auto shown = [&](int i) { return !IsRectEmpty(&f.buttons[i].rect); };
  RECT client;
  GetClientRect(f.GetHwnd(), &client);
  EXPECT_EQ(2, f.buttons[7].rect.left);
  for (int i : {8, 9, 11, 12, 13, 14, 16, 17}) EXPECT_EQ(f.buttons[i - 1].rect.right, f.buttons[i].rect.left) << i;
  EXPECT_EQ(f.buttons[9].rect.right + 3, f.buttons[10].rect.left);
  EXPECT_EQ(f.buttons[14].rect.right + 3, f.buttons[15].rect.left);
  EXPECT_EQ(client.right - 3, f.buttons[25].rect.right);
  EXPECT_EQ(f.buttons[25].rect.left - 3, f.buttons[24].rect.right);
  EXPECT_EQ(f.buttons[24].rect.left, f.buttons[23].rect.right);
  for (int i = 18; i <= 22; i++) EXPECT_FALSE(shown(i)) << i;
  EXPECT_EQ(4u, f.separators.size());
  EXPECT_EQ(f.buttons[17].rect.right + 3, f.leftButtonsEnd);

  Preview(L"a.bmp");
  for (int i = 18; i <= 22; i++) EXPECT_TRUE(shown(i)) << i;
  EXPECT_EQ(f.buttons[17].rect.right + 3, f.buttons[18].rect.left);
  EXPECT_EQ(5u, f.separators.size());
  int needed = f.buttons[22].rect.right + 3;

  // Narrower than the picture group needs: it goes, the other groups stay.
  int narrow = needed + (client.right - f.buttons[23].rect.left) - 1;
  SetWindowPos(f.GetHwnd(), nullptr, 0, 0, narrow, client.bottom, SWP_NOMOVE | SWP_NOZORDER);
  Pump();
  for (int i = 18; i <= 22; i++) EXPECT_FALSE(shown(i)) << i;
  for (int i : {7, 15, 17, 23, 25}) EXPECT_TRUE(shown(i)) << i;
  EXPECT_EQ(4u, f.separators.size());
  SetWindowPos(f.GetHwnd(), nullptr, 0, 0, narrow + 1, client.bottom, SWP_NOMOVE | SWP_NOZORDER);
  Pump();
  EXPECT_TRUE(shown(18));

  // Hiding the strip leaves no separators; no status bar, no status text rectangle.
  theApp.Settings().explorerShowToolbar = false;
  theApp.Settings().explorerShowStatusBar = false;
  f.UpdateLayout();
  EXPECT_TRUE(f.separators.empty());
  RECT text = {1, 2, 3, 4};
  EXPECT_EQ(nullptr, f.GetStatusTextRect(&text));
  EXPECT_EQ(1, text.left);
  theApp.Settings().explorerShowStatusBar = true;
  EXPECT_EQ(&text, f.GetStatusTextRect(&text));
  EXPECT_EQ(f.buttons[28].rect.left - 5, text.right);
}

TEST_F(CompactCommandsTest, CompactStripShowsOnlyItsButtons) {
  OpenFolder();
  Preview(L"b.bmp");
  CMainFrame& f = *browser;
  std::vector<int> shown;
  for (int i = 7; i <= 25; i++) {
    if (!IsRectEmpty(&f.buttons[i].rect)) shown.push_back(i);
  }
  EXPECT_EQ((std::vector<int>{7, 8, 9, 10, 11, 13, 14, 18, 19, 22}), shown);
  EXPECT_EQ(f.buttons[11].rect.right, f.buttons[13].rect.left);
  EXPECT_EQ(3u, f.separators.size());
}

// Each mode keeps which panes it shows and whether names stand under the
// thumbnails: a top pane hidden and names off in full mode are so again after
// a visit to compact mode, which shows its own.
TEST_F(CommandsTest, EachModeKeepsItsPanes) {
  theApp.Settings().explorerShowCaption = theApp.Settings().explorerCompactShowCaption = true;
  OpenFolder();
  browser->innerSplit.SetSinglePaneMode(1);
  browser->itemsView.SetViewStyle(0, 1);
  SendMessageW(browser->GetHwnd(), WM_COMMAND, BrowserCmd::kModeCompact, 0);
  EXPECT_FALSE(theApp.Settings().explorerShowTopPanel);
  EXPECT_TRUE(theApp.Settings().explorerShowLeftPanel);
  EXPECT_FALSE(theApp.Settings().explorerShowCaption);
  EXPECT_EQ(-1, browser->innerSplit.GetSinglePaneMode());
  EXPECT_EQ(1u, browser->itemsView.GetViewStyle() & 1) << "compact mode shows its own captions";
  SendMessageW(browser->GetHwnd(), WM_COMMAND, BrowserCmd::kModeFull, 0);
  EXPECT_EQ(1, browser->innerSplit.GetSinglePaneMode());
  EXPECT_EQ(-1, browser->outerSplit.GetSinglePaneMode());
  EXPECT_EQ(0u, browser->itemsView.GetViewStyle() & 1);
  EXPECT_TRUE(theApp.Settings().explorerCompactShowTopPanel);
  EXPECT_TRUE(theApp.Settings().explorerCompactShowCaption);
  theApp.Settings().explorerShowCaption = true;
}

TEST_F(CompactCommandsTest, AlwaysOnTopOnlyInCompactModeAndThePreviewSwitches) {
  OpenFolder();
  HWND window = browser->owner->m_hWnd;
  theApp.Settings().explorerAlwaysOnTop = false;
  SendMessageW(browser->GetHwnd(), WM_COMMAND, BrowserCmd::kAlwaysOnTop, 0);
  EXPECT_TRUE(theApp.Settings().explorerAlwaysOnTop);
  EXPECT_TRUE(GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_TOPMOST);
  browser->UpdateCommandStates();
  EXPECT_TRUE(browser->IsCommandChecked(291));
  SendMessageW(browser->GetHwnd(), WM_COMMAND, BrowserCmd::kAlwaysOnTop, 0);
  EXPECT_FALSE(theApp.Settings().explorerAlwaysOnTop);
  EXPECT_FALSE(GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_TOPMOST);

  // The previews flip the compact mode's own settings.
  AppSettings& s = theApp.Settings();
  s.explorerImagePreviewFull = s.explorerImagePreviewCompact = true;
  s.explorerFolderPreviewFull = s.explorerFolderPreviewCompact = true;
  SendMessageW(browser->GetHwnd(), WM_COMMAND, BrowserCmd::kImagePreview, 0);
  SendMessageW(browser->GetHwnd(), WM_COMMAND, BrowserCmd::kFolderPreview, 0);
  EXPECT_FALSE(s.explorerImagePreviewCompact);
  EXPECT_FALSE(s.explorerFolderPreviewCompact);
  EXPECT_TRUE(s.explorerImagePreviewFull);
  EXPECT_TRUE(s.explorerFolderPreviewFull);
  browser->UpdateCommandStates();
  EXPECT_FALSE(browser->IsCommandChecked(294));

  // In full mode always on top changes neither the window nor the setting;
  // the mode button's click switches back.
  NMHDR click = {browser->GetHwnd(), 1, UINT(NM_CLICK)};
  SendMessageW(browser->GetHwnd(), WM_NOTIFY, 1, LPARAM(&click));
  ASSERT_TRUE(browser->IsFullMode());
  SendMessageW(browser->GetHwnd(), WM_COMMAND, BrowserCmd::kAlwaysOnTop, 0);
  EXPECT_FALSE(theApp.Settings().explorerAlwaysOnTop);
  EXPECT_FALSE(GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_TOPMOST);
  SendMessageW(browser->GetHwnd(), WM_NOTIFY, 1, LPARAM(&click));
  EXPECT_FALSE(browser->IsFullMode());
}

}  // namespace
TEST_F(CompactCommandsTest, CommandFourFourteenOpensAndClosesTheFloatingFoldersWindow) {
  OpenFolder();
  HWND tree = browser->folderTree.m_hWnd;
  HWND home = GetParent(tree);
  theApp.Settings().explorerThumbnailShowFolderView = false;
  SendMessageW(browser->GetHwnd(), WM_COMMAND, BrowserCmd::kBrowseForFolder, 0);
  CSkinWnd* window = theApp.GetFoldersWindow();
  ASSERT_NE(nullptr, window);
  // A skinned window of its own beside the browser, owned by it, with the
  // browser's own tree in it, shown, and the command checked.
  EXPECT_TRUE(IsWindowVisible(window->m_hWnd));
  EXPECT_EQ(browser->owner->m_hWnd, GetWindow(window->m_hWnd, GW_OWNER));
  EXPECT_EQ(window->m_hWnd, GetParent(tree));
  EXPECT_TRUE(IsWindowVisible(tree));
  EXPECT_TRUE(theApp.Settings().explorerThumbnailShowFolderView);
  RECT frame, floating;
  GetWindowRect(browser->owner->m_hWnd, &frame);
  GetWindowRect(window->m_hWnd, &floating);
  RECT overlap;
  EXPECT_FALSE(IntersectRect(&overlap, &frame, &floating)) << "beside the browser, not over it";
  browser->UpdateCommandStates();
  EXPECT_TRUE(browser->IsCommandChecked(414));
  // Choosing a folder in it shows that folder in the browser.
  HTREEITEM shown = TreeView_GetSelection(tree);
  HTREEITEM parent = TreeView_GetParent(tree, shown);
  ASSERT_NE(nullptr, parent);
  TreeView_SelectItem(tree, parent);
  EXPECT_TRUE(PumpUntil([&] { return browser->GetItemsType() == kFolderItems && Items() != 5; })) << Items();
  TreeView_SelectItem(tree, shown);
  EXPECT_TRUE(PumpUntil([&] { return Items() == 5; })) << Items();

  // Folders (F9) closes it as 414 does: the tree is back in its pane, the
  // setting cleared.
  browser->UpdateCommandStates();
  EXPECT_TRUE(browser->IsCommandChecked(225));
  SendMessageW(browser->GetHwnd(), WM_COMMAND, BrowserCmd::kViewFoldersPane, 0);
  EXPECT_TRUE(PumpUntil([&] { return theApp.GetFoldersWindow() == nullptr; }));
  EXPECT_EQ(home, GetParent(tree));
  EXPECT_FALSE(theApp.Settings().explorerThumbnailShowFolderView);
  browser->UpdateCommandStates();
  EXPECT_FALSE(browser->IsCommandChecked(414));

  // Closing the window, its own close box (which asks the pane's window, the
  // lent tree, to close), and going to full mode all give the tree back.
  enum Way { kCloseMessage, kCloseBox, kFullMode };
  for (Way way : {kCloseMessage, kCloseBox, kFullMode}) {
    SendMessageW(browser->GetHwnd(), WM_COMMAND, BrowserCmd::kBrowseForFolder, 0);
    window = theApp.GetFoldersWindow();
    ASSERT_NE(nullptr, window) << way;
    if (way == kFullMode) {
      theApp.Settings().explorerShowLeftPanel = true;
      SendMessageW(browser->GetHwnd(), WM_COMMAND, BrowserCmd::kModeFull, 0);
      EXPECT_EQ(home, GetParent(tree));
      EXPECT_TRUE(IsWindowVisible(tree)) << "the left pane shows it";
    } else if (way == kCloseBox) {
      NMHDR click = {window->m_hWnd, UINT_PTR(kCaptionClose), UINT(NM_CLICK)};
      SendMessageW(window->m_hWnd, WM_NOTIFY, 0, LPARAM(&click));
    } else {
      SendMessageW(window->m_hWnd, WM_CLOSE, 0, 0);
    }
    EXPECT_TRUE(PumpUntil([&] { return theApp.GetFoldersWindow() == nullptr; })) << way;
    ASSERT_TRUE(IsWindow(tree)) << way;
    EXPECT_EQ(home, GetParent(tree)) << way;
  }
}

}  // namespace browsertest
