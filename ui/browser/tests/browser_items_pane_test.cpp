// The browser's items pane: the address bar in its header, the history
// dropping down from the address bar's Down key and an entry chosen there
// opening, the tree dropping down in compact mode and handed back in full
// mode, and the address bar switched off taking the header away.
#include <windows.h>

#include "browser_test_support.h"
#include "seams/seams.h"

namespace browsertest {
namespace {

class ItemsPaneTest : public BrowserTest {
 protected:
  // Runs the drop-down loops for real for the scope.
  struct RealLoops {
    RealLoops() : previous(qm::seams::SetModalHook(nullptr)) {}
    ~RealLoops() { qm::seams::SetModalHook(previous); }
    qm::seams::ModalHook previous;
  };

  RECT InPane(HWND window) {
    RECT r;
    GetWindowRect(window, &r);
    MapWindowPoints(nullptr, browser->itemsPane.m_hWnd, reinterpret_cast<POINT*>(&r), 2);
    return r;
  }
};

TEST_F(ItemsPaneTest, TheHistoryDropsDownFromTheAddressBarAndAChosenEntryOpens) {
  OpenFolder();
  CItemsPane& pane = browser->itemsPane;
  EXPECT_EQ(&browser->addressBar, pane.GetEdit());
  int header = pane.GetHeaderRect().bottom;
  EXPECT_GT(header, 0);
  EXPECT_EQ(header, InPane(browser->itemsView.m_hWnd).top) << "the view lies below the header";
  EXPECT_LT(InPane(browser->addressBar.m_hWnd).bottom, header + 1);

  // Into the album and back: the history holds the folder, then the album.
  ASSERT_TRUE(browser->OpenLocation(dir.File(L"album").c_str()));
  ASSERT_TRUE(PumpUntil([&] { return Items() == 1; }));
  ASSERT_TRUE(browser->OpenLocation(dir.path().c_str()));
  ASSERT_TRUE(PumpUntil([&] { return Items() == 5; }));
  ASSERT_EQ(1, browser->addressHistory.Find(dir.File(L"album").c_str()));

  // Without a test driving it the loop is answered and the view takes the focus.
  int loops = qmtest::Ui().modalLoops;
  SendMessageW(browser->addressBar.m_hWnd, WM_KEYDOWN, VK_DOWN, 0);
  EXPECT_EQ(loops + 1, qmtest::Ui().modalLoops);
  EXPECT_EQ(browser->itemsView.m_hWnd, GetFocus());

  // Down in the address bar opens the list; Down twice and Enter choose the
  // album, which opens.
  {
    RealLoops real;
    SetFocus(browser->addressBar.m_hWnd);
    for (int i = 0; i < 3; i++) PostMessageW(browser->addressBar.m_hWnd, WM_KEYDOWN, VK_DOWN, 0);
    PostMessageW(browser->addressBar.m_hWnd, WM_KEYDOWN, VK_RETURN, 0);
    Pump();
  }
  EXPECT_EQ(nullptr, pane.GetDropDownList());
  EXPECT_TRUE(PumpUntil([&] { return Items() == 1 && AddressText() == dir.File(L"album"); }));
  EXPECT_EQ(browser->itemsView.m_hWnd, GetFocus());

  // The address bar switched off takes the header away.
  browser->ShowAddressBar(false);
  EXPECT_EQ(nullptr, pane.GetEdit());
  EXPECT_FALSE(IsWindowVisible(browser->addressBar.m_hWnd));
  EXPECT_EQ(0, InPane(browser->itemsView.m_hWnd).top);
  browser->ShowAddressBar(true);
  EXPECT_EQ(header, InPane(browser->itemsView.m_hWnd).top);
}

TEST_F(ItemsPaneTest, CompactModeDropsTheTreeDownAndFullModeTakesItBack) {
  OpenFolder();
  HWND tree = browser->folderTree.m_hWnd;
  HWND treeParent = GetParent(tree);
  SendMessageW(browser->GetHwnd(), WM_COMMAND, BrowserCmd::kModeCompact, 0);
  EXPECT_EQ(tree, browser->itemsPane.GetDropDownWindow());
  EXPECT_FALSE(GetWindowLongW(tree, GWL_STYLE) & WS_VISIBLE);
  // The scroll-bar bits are the control's own, following its size.
  auto style = [&] { return GetWindowLongW(tree, GWL_STYLE) & ~(WS_VSCROLL | WS_HSCROLL); };
  LONG before = style();
  {
    RealLoops real;
    PostMessageW(browser->GetHwnd(), WM_COMMAND, kAddressHistoryCommand, 0);
    PostMessageW(tree, WM_KEYDOWN, VK_ESCAPE, 0);
    Pump();
  }
  EXPECT_EQ(treeParent, GetParent(tree)) << "given back after the drop-down";
  EXPECT_EQ(before, style());
  EXPECT_EQ(browser->itemsView.m_hWnd, GetFocus());
  SendMessageW(browser->GetHwnd(), WM_COMMAND, BrowserCmd::kModeFull, 0);
  EXPECT_EQ(nullptr, browser->itemsPane.GetDropDownWindow());
  EXPECT_TRUE(IsWindowVisible(tree));
}

// A location chosen in the dropped-down tree closes the drop-down at once:
// a key posted after the choice is still waiting when the loop has ended.
TEST_F(ItemsPaneTest, ChoosingInTheDroppedDownTreeClosesIt) {
  OpenFolder();
  HWND tree = browser->folderTree.m_hWnd;
  SendMessageW(browser->GetHwnd(), WM_COMMAND, BrowserCmd::kModeCompact, 0);
  ASSERT_EQ(tree, browser->itemsPane.GetDropDownWindow());
  HTREEITEM folder = TreeView_GetSelection(tree);
  TreeView_Expand(tree, folder, TVE_EXPAND);
  HTREEITEM album = TreeView_GetChild(tree, folder);
  ASSERT_NE(nullptr, album);
  bool keyLeft = false;
  {
    RealLoops real;
    PostMessageW(browser->GetHwnd(), WM_COMMAND, kAddressHistoryCommand, 0);
    PostMessageW(tree, TVM_SELECTITEM, TVGN_CARET, LPARAM(album));
    PostMessageW(tree, WM_KEYDOWN, VK_ESCAPE, 0);  // ends the loop should the choice not
    // The first message runs the whole drop-down.
    MSG msg;
    ASSERT_TRUE(PeekMessageW(&msg, browser->GetHwnd(), WM_COMMAND, WM_COMMAND, PM_REMOVE));
    DispatchMessageW(&msg);
    keyLeft = PeekMessageW(&msg, tree, WM_KEYDOWN, WM_KEYDOWN, PM_REMOVE);
  }
  EXPECT_TRUE(keyLeft) << "the drop-down stayed open after the choice";
  EXPECT_FALSE(GetWindowLongW(tree, GWL_STYLE) & WS_VISIBLE);
  EXPECT_TRUE(PumpUntil([&] { return Items() == 1 && AddressText() == dir.File(L"album"); }));
}

}  // namespace
}  // namespace browsertest
