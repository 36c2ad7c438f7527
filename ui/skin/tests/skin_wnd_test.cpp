// The skinned window as a host of panes: creation in either order, layout,
// focus, menu, the routing order, what reaches the hidden window,
// "OptionsChanged", closing, and full screen.
#include <gtest/gtest.h>

#include <algorithm>

#include "skin_test_support.h"
#include "test_pane.h"
#include "ui/skin/skin_wnd.h"

namespace {

constexpr DWORD kFrameStyle = WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;

// Records the commands and notifications that reach the hidden window.
LRESULT CALLBACK HiddenProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COMMAND) {
    // The command is kept in the window's user data and answered with 5, which DefWindowProcW
    // would not return for it, so a test can tell both that the command arrived and that the
    // answer came back.
    SetWindowLongPtrW(window, GWLP_USERDATA, LONG_PTR(wParam));
    return 5;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

class SkinWndTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host.loaded);
    WNDCLASSW wc = {};
    wc.lpfnWndProc = HiddenProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"qmTestHidden";
    // The class outlives the test, so from the second test on this call fails and the existing
    // class serves.
    RegisterClassW(&wc);
    host.hidden = CreateWindowExW(0, L"qmTestHidden", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  }
  void TearDown() override {
    // Tests that closed the window set `window` to null. The frame goes before the hidden window
    // it forwards commands to, and the pump comes last to handle what is left in the queue.
    if (window && IsWindow(hwnd)) DestroyWindow(hwnd);
    DestroyWindow(host.hidden);
    loop.Pump();
  }
  // A window with panes a (main) and b appended before creation.
  void CreateWithTwoPanes() {
    window = new CSkinWnd;
    a = new TestPane(&log, L"a");
    b = new TestPane(&log, L"b");
    a->menuKeys = {L"ID_FILE", L"ID_EDIT"};
    b->menuKeys = {L"ID_NEVER"};
    // Filled before Create, so Create itself has to make the pane windows, the menu and the
    // layout. The first entry is the main pane.
    window->m_panes = {a, b};
    RECT r = {100, 100, 600, 450};
    hwnd = window->Create(nullptr, &r, L"", kFrameStyle, 0);
    ASSERT_TRUE(hwnd);
  }
  size_t Count(const std::wstring& entry) const { return size_t(std::count(log.begin(), log.end(), entry)); }

  // Members are destroyed from last to first: `log` goes before `loop`, whose destructor pumps,
  // and `host` goes last. Panes that write to `log` must be gone by then, so windows are destroyed
  // in TearDown.
  TestSkinHost host;
  TestLoop loop;
  std::vector<std::wstring> log;
  CSkinWnd* window = nullptr;
  HWND hwnd = nullptr;
  TestPane* a = nullptr;
  TestPane* b = nullptr;
};

TEST_F(SkinWndTest, PanesShareTheClientAreaAndTheMainPaneGivesMenuAndFocus) {
  CreateWithTwoPanes();
  RECT client;
  GetClientRect(hwnd, &client);
  EXPECT_TRUE(EqualRect(&a->bounds, &client));
  EXPECT_TRUE(EqualRect(&b->bounds, &client));
  EXPECT_EQ(Count(L"a:CreateMenuBar"), 1u);
  EXPECT_EQ(Count(L"b:CreateMenuBar"), 0u);
  // The two items are ID_FILE and ID_EDIT of pane a; b's ID_NEVER must not show up.
  EXPECT_EQ(GetMenuItemCount(GetMenu(hwnd)), 2);
  log.clear();
  SendMessageW(hwnd, WM_SETFOCUS, 0, 0);
  SendMessageW(hwnd, WM_KILLFOCUS, 0, 0);
  EXPECT_EQ(Count(L"a:Focus(true)"), 1u);
  EXPECT_EQ(Count(L"a:Focus(false)"), 1u);
  EXPECT_EQ(Count(L"b:Focus(true)"), 0u);
  SendMessageW(hwnd, WM_INITMENU, WPARAM(GetMenu(hwnd)), 0);
  EXPECT_EQ(Count(L"a:FillMenus"), 1u);
  EXPECT_EQ(Count(L"b:FillMenus"), 0u);
  // Sizing lays the panes out again.
  SetWindowPos(hwnd, nullptr, 0, 0, 420, 300, SWP_NOMOVE | SWP_NOZORDER);
  // SetWindowPos sends the size message before it returns, so no pumping is needed.
  GetClientRect(hwnd, &client);
  EXPECT_TRUE(EqualRect(&b->bounds, &client));
}

TEST_F(SkinWndTest, PanesAddedAfterCreationEndTheSame) {
  window = new CSkinWnd;
  RECT r = {100, 100, 600, 450};
  hwnd = window->Create(nullptr, &r, L"", kFrameStyle, 0);
  ASSERT_TRUE(hwnd);
  EXPECT_EQ(GetMenu(hwnd), nullptr);
  a = new TestPane(&log, L"a");
  a->menuKeys = {L"ID_FILE"};
  window->m_panes.push_back(a);
  // On an existing window the caller does these steps itself. The layout comes after SetMenu
  // because a menu bar takes height from the client area.
  a->CreateInSkinWindow(hwnd);
  SetMenu(hwnd, a->CreateMenuBar());
  window->UpdateLayout();
  RECT client;
  GetClientRect(hwnd, &client);
  EXPECT_TRUE(EqualRect(&a->bounds, &client));
  EXPECT_EQ(GetMenuItemCount(GetMenu(hwnd)), 1);
  EXPECT_EQ(GetParent(a->GetHwnd()), hwnd);
}

TEST_F(SkinWndTest, MessagesGoToThePanesInOrderUntilOneHandlesThem) {
  CreateWithTwoPanes();
  // WM_USER is 1024, which gives the 1074 in the log entries.
  const UINT message = WM_USER + 50;
  b->handles = message;
  b->handledResult = 42;
  log.clear();
  EXPECT_EQ(SendMessageW(hwnd, message, 0, 0), 42);
  EXPECT_EQ(log, (std::vector<std::wstring>{L"a:message 1074", L"b:message 1074"}));
  a->handles = message;
  a->handledResult = 7;
  log.clear();
  EXPECT_EQ(SendMessageW(hwnd, message, 0, 0), 7);
  EXPECT_EQ(log, (std::vector<std::wstring>{L"a:message 1074"}));
  // Creation, destruction and context menus are not offered to the panes.
  log.clear();
  SendMessageW(hwnd, WM_CONTEXTMENU, WPARAM(hwnd), 0);
  EXPECT_TRUE(log.empty());
  // A command nobody handles reaches the hidden window, whose answer is the result.
  EXPECT_EQ(SendMessageW(hwnd, WM_COMMAND, 4321, 0), 5);
  EXPECT_EQ(GetWindowLongPtrW(host.hidden, GWLP_USERDATA), 4321);
  // 273 is WM_COMMAND: both panes were asked before the hidden window got it.
  EXPECT_EQ(log, (std::vector<std::wstring>{L"a:message 273", L"b:message 273"}));
}

TEST_F(SkinWndTest, OptionsChangedZeroHandsThePaneColourToEveryPane) {
  CreateWithTwoPanes();
  log.clear();
  SendMessageW(hwnd, OptionsChangedMessage(), 10, 0);
  EXPECT_TRUE(log.empty());
  SendMessageW(hwnd, OptionsChangedMessage(), 0, 0);
  EXPECT_EQ(log, (std::vector<std::wstring>{L"a:ApplySkinColors", L"b:ApplySkinColors"}));
  EXPECT_EQ(a->background, host.paneBackground);
  EXPECT_EQ(b->background, host.paneBackground);
}

TEST_F(SkinWndTest, CloseDestroysAtOnceAndDeletesThePanesInOrder) {
  CreateWithTwoPanes();
  CSkinWnd* seen = nullptr;
  host.onDestroyed = [&](CSkinWnd* w) {
    seen = w;
    log.push_back(L"host:destroyed");
  };
  log.clear();
  SendMessageW(hwnd, WM_CLOSE, 0, 0);
  // WM_CLOSE was sent, not posted, so the destruction is over without pumping.
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_EQ(seen, window);
  // Whether the window had the focus to lose depends on the desktop, so that entry is removed
  // before comparing.
  log.erase(std::remove(log.begin(), log.end(), L"a:Focus(false)"), log.end());
  EXPECT_EQ(log, (std::vector<std::wstring>{L"host:destroyed", L"a:deleted", L"b:deleted"}));
  window = nullptr;
}

TEST_F(SkinWndTest, TheApplicationMayTakeAPaneOutWhileTheWindowGoes) {
  CreateWithTwoPanes();
  TestPane* kept = a;
  // The host hears of the destruction before the panes are deleted, so a pane erased here is no
  // longer the window's to delete, and the test has to do it.
  host.onDestroyed = [&](CSkinWnd* w) { w->m_panes.erase(w->m_panes.begin()); };
  log.clear();
  SendMessageW(hwnd, WM_CLOSE, 0, 0);
  EXPECT_EQ(Count(L"a:deleted"), 0u);
  EXPECT_EQ(Count(L"b:deleted"), 1u);
  delete kept;
  window = nullptr;
}

TEST_F(SkinWndTest, FullScreenTwiceThenOffRestoresStyleRectangleAndMenu) {
  CreateWithTwoPanes();
  RECT before;
  GetWindowRect(hwnd, &before);
  LONG_PTR style = GetWindowLongPtrW(hwnd, GWL_STYLE);
  HMENU menu = GetMenu(hwnd);
  window->SetFullScreen(true);
  // The second call must not save the full-screen state over the one to restore; otherwise leaving
  // would bring back the screen-sized rectangle and no menu.
  window->SetFullScreen(true);
  EXPECT_TRUE(window->IsFullScreen());
  EXPECT_EQ(GetMenu(hwnd), nullptr);
  EXPECT_EQ(GetWindowLongPtrW(hwnd, GWL_STYLE) & (WS_CAPTION | WS_THICKFRAME), 0);
  EXPECT_TRUE(GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & WS_EX_TOPMOST);
  RECT full;
  GetWindowRect(hwnd, &full);
  EXPECT_EQ(full.right - full.left, GetSystemMetrics(SM_CXSCREEN));
  EXPECT_EQ(full.bottom - full.top, GetSystemMetrics(SM_CYSCREEN));
  window->SetFullScreen(false);
  RECT after;
  GetWindowRect(hwnd, &after);
  EXPECT_TRUE(EqualRect(&after, &before));
  EXPECT_EQ(GetWindowLongPtrW(hwnd, GWL_STYLE), style);
  // The same handle has to come back, so the menu may be detached meanwhile but not destroyed.
  EXPECT_EQ(GetMenu(hwnd), menu);
  EXPECT_FALSE(GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & WS_EX_TOPMOST);
  EXPECT_FALSE(window->IsFullScreen());
}

TEST_F(SkinWndTest, DefaultStyleAndClass) {
  window = new CSkinWnd;
  hwnd = window->Create(nullptr, nullptr, L"", 0, 0);
  ASSERT_TRUE(hwnd);
  wchar_t name[32] = {};
  GetClassNameW(hwnd, name, 32);
  EXPECT_STREQ(name, L"qmskin");
  // A style of 0 asks for the default. The mask allows further bits beside it.
  EXPECT_EQ(DWORD(GetWindowLongPtrW(hwnd, GWL_STYLE)) & CSkinWnd::kDefaultStyle, CSkinWnd::kDefaultStyle);
  // Without this class style Windows sends no client-area double-click messages.
  EXPECT_TRUE(GetClassLongPtrW(hwnd, GCL_STYLE) & CS_DBLCLKS);
}

}  // namespace
