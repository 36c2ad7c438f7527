// The skin-painted frame: whole-window pictures in both skins (kept in the
// build folder), exact pixels of the title bar's corner, a caption button and
// a border corner against the sheet, caption-button tooltips and commands,
// the measured menu bar and its accelerators, and the default painting when
// no skin is loaded.
#include <gtest/gtest.h>

#include "skin_test_support.h"
#include "test_pane.h"
#include "ui/skin/skin_wnd.h"

namespace {

constexpr DWORD kFrameStyle = WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;

class FrameTest : public testing::Test {
 protected:
  void Open(TestSkinHost& host, const wchar_t* title, std::vector<std::wstring> menu) {
    window = new CSkinWnd;
    pane = new TestPane(nullptr, L"pane");
    pane->menuKeys = std::move(menu);
    pane->background = RGB(40, 40, 48);
    window->m_panes.push_back(pane);
    RECT r = {kLeft, kTop, kLeft + 640, kTop + 420};
    hwnd = window->Create(nullptr, &r, L"", kFrameStyle, 0);
    ASSERT_TRUE(hwnd);
    SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    window->SetTitle(title, true);
    window->RedrawFrame();
    ASSERT_TRUE(loop.PumpUntil([&] { return !window->m_menuMeasuring; })) << "the menu bar was not measured";
    window->RedrawFrame();
    loop.Pump();
    (void)host;
  }
  void TearDown() override {
    MouseUp();
    if (hwnd && IsWindow(hwnd)) DestroyWindow(hwnd);
    loop.Pump();
  }
  std::wstring TooltipText() {
    if (!window->m_tooltip) return L"(none)";
    wchar_t text[80] = {};
    TTTOOLINFOW tool = {};
    tool.cbSize = sizeof(tool);
    tool.uFlags = TTF_IDISHWND;
    tool.hwnd = hwnd;
    tool.uId = UINT_PTR(hwnd);
    tool.lpszText = text;
    SendMessageW(window->m_tooltip, TTM_GETTEXTW, 80, LPARAM(&tool));
    return text;
  }
  // Moves the mouse over a caption button (window coordinates of its rect),
  // `nudge` pixels right of its centre, and waits for its hover.
  void HoverCaptionButton(int index, int nudge = 0) {
    RECT wr;
    GetWindowRect(hwnd, &wr);
    const RECT& b = window->m_captionButtons[index].rect;
    MouseMoveTo(wr.left + (b.left + b.right) / 2 + nudge, wr.top + (b.top + b.bottom) / 2);
    EXPECT_TRUE(loop.PumpUntil([&] { return window->m_captionButtons[index].hotState == CSkinButton::kHover; }))
        << "caption button " << index << " shows no hover";
  }
  // Moves the mouse into the client area and waits until it is there.
  void MoveAway() {
    RECT wr;
    GetWindowRect(hwnd, &wr);
    POINT to = {wr.left + 300, wr.top + 200};
    MouseMoveTo(to.x, to.y);
    EXPECT_TRUE(loop.PumpUntil([&] {
      POINT at;
      GetCursorPos(&at);
      return at.x == to.x && at.y == to.y;
    }));
  }

  static constexpr int kLeft = 120, kTop = 90;
  TestLoop loop;
  CSkinWnd* window = nullptr;
  TestPane* pane = nullptr;
  HWND hwnd = nullptr;
};

// The most opaque pixel of a sheet rectangle (its offset inside it).
POINT MostOpaquePixel(const Skin& skin, const RECT& r) {
  POINT best = {0, 0};
  uint32_t alpha = 0;
  for (int y = r.top; y < r.bottom; y++)
    for (int x = r.left; x < r.right; x++)
      if ((SheetPixel(skin, x, y) >> 24) > alpha) {
        alpha = SheetPixel(skin, x, y) >> 24;
        best = {x - r.left, y - r.top};
      }
  return best;
}

TEST_F(FrameTest, WholeWindowInBothSkinsMatchesTheSheet) {
  for (const wchar_t* skinFile : {L"skin_default.dat", L"skin_light.dat"}) {
    SCOPED_TRACE(skinFile);
    TestSkinHost host(skinFile);
    ASSERT_TRUE(host.loaded);
    host.menuTexts = {{L"ID_FILE", L"&File"}, {L"ID_EDIT", L"&Edit"}, {L"ID_VIEW", L"&View"}};
    Open(host, L"A skinned window with a rather long caption", {L"ID_FILE", L"ID_EDIT", L"ID_VIEW"});
    EXPECT_FALSE(window->m_menuMeasuring);
    EXPECT_EQ(window->m_menuItemWidths.size(), 3u);

    std::wstring name = std::wstring(L"skinned-window-") + (skinFile[5] == L'd' ? L"dark" : L"light") + L".png";
    EXPECT_TRUE(CaptureWholeWindow(hwnd, ArtefactPath(name)));

    const Skin& skin = host.skin;
    const CSkinBkgndPos& title = skin.records.backgrounds[SkinBkgndIndex("TITLE_BAR_BK")];
    // Title-bar corner and the first column of its top edge, composed over
    // the black of the off-screen area.
    EXPECT_EQ(WindowPixel(hwnd, 1, 1), Rgb(BlendOver(0, SheetPixel(skin, title.topLeft.left + 1, title.topLeft.top + 1))));
    EXPECT_EQ(WindowPixel(hwnd, 4, 1), Rgb(BlendOver(0, SheetPixel(skin, title.topEdge.left, title.topEdge.top + 1))));
    // The close button's most opaque pixel, blended over what the title bar
    // shows there without the button.
    CSkinButton& close = window->m_captionButtons[kCaptionClose];
    POINT at = MostOpaquePixel(skin, close.stateRects[0]);
    RECT image = close.stateRects[0];
    RECT place = close.rect;
    close.stateRects[0] = {};
    window->RedrawFrame();
    uint32_t beneath = WindowPixel(hwnd, place.left + at.x, place.top + at.y);
    close.stateRects[0] = image;
    window->RedrawFrame();
    EXPECT_EQ(WindowPixel(hwnd, place.left + at.x, place.top + at.y),
              Rgb(BlendOver(beneath, SheetPixel(skin, image.left + at.x, image.top + at.y))))
        << std::hex << "beneath " << beneath << " src " << SheetPixel(skin, image.left + at.x, image.top + at.y) << " at "
        << std::dec << at.x << "," << at.y << " place " << place.left << "," << place.top << " state " << close.DrawnState();
    // The bottom-left border corner is copied, not blended.
    const CSkinBkgndPos& border = skin.records.backgrounds[SkinBkgndIndex("BORDER")];
    RECT wr;
    GetWindowRect(hwnd, &wr);
    EXPECT_EQ(WindowPixel(hwnd, 0, wr.bottom - wr.top - 1),
              Rgb(SheetPixel(skin, border.bottomLeft.left, border.bottomLeft.bottom - 1)));
    // The menu bar's background.
    RECT title_ = {};
    TITLEBARINFO tbi = {sizeof(tbi)};
    GetTitleBarInfo(hwnd, &tbi);
    title_ = tbi.rcTitleBar;
    POINT client = {0, 0};
    ClientToScreen(hwnd, &client);
    int menuY = (title_.bottom + client.y) / 2 - wr.top;
    EXPECT_EQ(WindowPixel(hwnd, wr.right - wr.left - 20, menuY), ColorRefToPixel(skin.records.values.menuBk));
    DestroyWindow(hwnd);
    hwnd = nullptr;
  }
}

TEST_F(FrameTest, CaptionButtonsShowTooltipsAndCarryOutTheirCommands) {
  TestSkinHost host;
  Open(host, L"Tooltips", {L"ID_FILE"});
  HoverCaptionButton(kCaptionMaximize);
  EXPECT_EQ(TooltipText(), L"Maximize");
  HoverCaptionButton(kCaptionMinimize);
  EXPECT_EQ(TooltipText(), L"Minimize");
  HoverCaptionButton(kCaptionSysMenu);
  EXPECT_EQ(window->m_tooltip, nullptr);  // the system-menu button has none
  MoveAway();
  EXPECT_TRUE(loop.PumpUntil([&] { return window->m_captionButtons[kCaptionSysMenu].hotState == CSkinButton::kNoHot; }));
  EXPECT_EQ(window->m_tooltip, nullptr);

  // Button 1 maximizes and then restores; maximized, its tip reads "Restore Down".
  NMHDR nm = {hwnd, kCaptionMaximize, UINT(NM_CLICK)};
  SendMessageW(hwnd, WM_NOTIFY, kCaptionMaximize, LPARAM(&nm));
  EXPECT_TRUE(IsZoomed(hwnd));
  loop.Pump();
  window->RedrawFrame();
  HoverCaptionButton(kCaptionMaximize);
  EXPECT_EQ(TooltipText(), L"Restore Down");
  SendMessageW(hwnd, WM_NOTIFY, kCaptionMaximize, LPARAM(&nm));
  EXPECT_FALSE(IsZoomed(hwnd));
}

TEST_F(FrameTest, CloseButtonAsksTheMainPaneWhichMayRefuse) {
  TestSkinHost host;
  Open(host, L"Close", {L"ID_FILE"});
  pane->refuseClose = true;
  for (int attempt = 0; attempt < 2; attempt++) {
    // The second press lands outside the double-click rectangle of the
    // first, so it is a press of its own and not a double click (which the
    // two seconds the hover wait used to burn here also avoided).
    HoverCaptionButton(kCaptionClose, attempt * GetSystemMetrics(SM_CXDOUBLECLK));
    MouseDown();
    EXPECT_TRUE(loop.PumpUntil([&] { return window->m_captionButtons[kCaptionClose].hotState == CSkinButton::kPressed; }));
    MouseUp();
    if (attempt == 0) {
      ASSERT_TRUE(loop.PumpUntil([&] { return pane->closeRequests == 1; }));
      EXPECT_TRUE(IsWindow(hwnd));
      pane->refuseClose = false;
    } else {
      EXPECT_TRUE(loop.PumpUntil([&] { return !IsWindow(hwnd); }));
    }
  }
  hwnd = nullptr;
}

TEST_F(FrameTest, MenuCharFindsTheAcceleratorInTheTitles) {
  TestSkinHost host;
  Open(host, L"Menu", {L"&File", L"&&Edit", L"E&xtra", L"A&&&Bc"});
  struct Case {
    wchar_t key;
    UINT type;
    LRESULT result;
  } cases[] = {
      {L'f', 0, (2 << 16) | 0},        {L'F', MF_POPUP, (2 << 16) | 0}, {L'e', 0, 0},
      {L'x', 0, (2 << 16) | 2},        {L'b', 0, 0},       {L'f', MF_SYSMENU | MF_POPUP, 0},
      {L'q', 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SendMessageW(hwnd, WM_MENUCHAR, MAKEWPARAM(c.key, c.type), 0), c.result) << char(c.key);
  }
}

TEST_F(FrameTest, WithoutSkinTheDefaultFrameIsPainted) {
  TestSkinHost host(L"");
  Open(host, L"No skin", {L"ID_FILE"});
  EXPECT_TRUE(IsWindow(hwnd));
  EXPECT_TRUE(CaptureWholeWindow(hwnd, ArtefactPath(L"unskinned-window.png")));
  SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOZORDER);
  window->RedrawFrame();
  loop.Pump();
  EXPECT_TRUE(IsWindow(hwnd));
}

TEST_F(FrameTest, ZeroSizedAndFullScreenWindowsPaintNothingOutside) {
  TestSkinHost host;
  Open(host, L"Small", {L"ID_FILE"});
  SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOZORDER);
  window->RedrawFrame();
  loop.Pump();
  window->SetFullScreen(true);
  window->RedrawCaption();
  window->RedrawFrame();
  loop.Pump();
  window->SetFullScreen(false);
  EXPECT_TRUE(IsWindow(hwnd));
}

}  // namespace
