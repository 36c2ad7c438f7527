// The strip's buttons: the command each click sends and the command whose
// state each button shows; the "OptionsChanged" codes the browser follows;
// the full-screen strip's pop-down timer; the welcome wizard's mode buttons.
#include <windows.h>
#include <prsht.h>

#include <map>
#include <string>
#include <vector>

#include "browser_test_support.h"
#include "dialog_test_support.h"
#include "app/pictures/skin_image_decoder.h"
#include "app/skin/skin_loader.h"
#include "ui/dialogs/options_sheet.h"
#include "ui/dialogs/welcome_wizard.h"
#include "ui/skin/skin_wnd.h"
#include "ui/viewer/image_view.h"

namespace browsertest {
namespace {

// WM_COMMAND ids sent to the browser while the recorder is on; they are
// kept from the browser so that no dialog opens.
std::vector<UINT> g_commands;
WNDPROC g_browserProc = nullptr;
LRESULT CALLBACK RecordCommands(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COMMAND) {
    g_commands.push_back(LOWORD(wParam));
    return 0;
  }
  return CallWindowProcW(g_browserProc, window, message, wParam, lParam);
}

POINT g_cursor = {};
bool FakeCursor(POINT* point) {
  *point = g_cursor;
  return true;
}

std::map<UINT_PTR, UINT> g_timers;
void RecordTimer(HWND, UINT_PTR id, UINT period) { g_timers[id] = period; }

class ButtonsOptionsTest : public BrowserTest {
 protected:
  void Click(int position) {
    NMHDR header = {browser->GetHwnd(), UINT_PTR(position), UINT(NM_CLICK)};
    SendMessageW(browser->GetHwnd(), WM_NOTIFY, WPARAM(position), LPARAM(&header));
  }
  void Options(WPARAM code) { theApp.SendToMainFrame(WM_OPTIONSCHANGED, code, 0); }
  std::wstring ItemText(const wchar_t* name) {
    wchar_t text[MAX_PATH] = {};
    browser->itemsView.GetItemText(IndexOf(name), text, MAX_PATH);
    return text;
  }
};

TEST_F(ButtonsOptionsTest, EachButtonSendsItsCommandAndShowsItsCommandsState) {
  OpenFolder();
  HWND window = browser->GetHwnd();
  g_commands.clear();
  g_browserProc = WNDPROC(SetWindowLongPtrW(window, GWLP_WNDPROC, LONG_PTR(RecordCommands)));
  const std::map<int, UINT> sent = {
      {1, 474},    {2, 1201}, {3, 1192}, {4, 61696}, {5, 57603}, {6, 61697}, {9, 419},   {10, 57607},
      {11, 197},   {12, 155}, {13, 207}, {14, 193},  {15, 235},  {16, 234},  {17, 196},  {18, 477},
      {19, 476},   {20, 195}, {21, 164}, {22, 163},  {23, 226},  {24, 222},  {25, 208},  {28, 532},
      {29, 531},   {30, 530}, {31, 294}};
  for (const auto& [position, command] : sent) {
    g_commands.clear();
    Click(position);
    EXPECT_EQ(std::vector<UINT>{command}, g_commands) << "button " << position;
  }
  // Back, forward and the size buttons act without a command; 0 does nothing.
  for (int position : {0, 7, 8, 26, 27}) {
    g_commands.clear();
    Click(position);
    EXPECT_TRUE(g_commands.empty()) << "button " << position;
  }
  SetWindowLongPtrW(window, GWLP_WNDPROC, LONG_PTR(g_browserProc));

  // The mode button sends the other mode's switch.
  Click(1);
  EXPECT_FALSE(browser->IsFullMode());
  Click(1);
  EXPECT_TRUE(browser->IsFullMode());

  // States: a button shows its command's, the pane buttons the "hidden" commands'.
  struct State {
    UINT command;
    int position;
  } states[] = {{196, 17}, {57607, 10}, {417, 7}, {530, 30}};
  for (const State& s : states) {
    browser->EnableCommand(s.command, false);
    EXPECT_EQ(CSkinButton::kDisabled, browser->buttons[s.position].state) << s.command;
    EXPECT_FALSE(browser->IsCommandEnabled(s.command)) << s.command;
    browser->EnableCommand(s.command, true);
    EXPECT_EQ(CSkinButton::kNormal, browser->buttons[s.position].state) << s.command;
  }
  browser->CheckCommand(227, true, false);
  EXPECT_EQ(CSkinButton::kChecked, browser->buttons[23].state);
  browser->CheckCommand(226, false, false);
  EXPECT_EQ(CSkinButton::kChecked, browser->buttons[23].state) << "226 has no button of its own";
  browser->CheckCommand(227, false, false);
  EXPECT_EQ(CSkinButton::kNormal, browser->buttons[23].state);
  // A command without a button changes the menus only.
  std::vector<int> before;
  for (const CSkinButton& b : browser->buttons) before.push_back(b.state);
  browser->buttonStatesChanged = false;
  browser->EnableCommand(205, false);
  std::vector<int> after;
  for (const CSkinButton& b : browser->buttons) after.push_back(b.state);
  EXPECT_EQ(before, after);
  EXPECT_FALSE(browser->buttonStatesChanged);
  EXPECT_FALSE(browser->IsCommandEnabled(205));
  EXPECT_EQ(nullptr, browser->FindCommandButton(205));
  EXPECT_EQ(&browser->buttons[24], browser->FindCommandButton(223));
}

// An idle pass that changes no state repaints nothing (the strip and the
// status bar were invalidated at every pass, an uncheck request answering
// "changed" for a button that was not checked); Print and Record Disc show
// checked while their views are open.
TEST_F(ButtonsOptionsTest, IdlePassesRepaintOnlyWhatChangedAndShowTheOpenView) {
  OpenFolder();
  ASSERT_TRUE(IsWindowVisible(browser->m_hWnd)) << "an idle pass of a hidden browser does nothing";
  ASSERT_TRUE(PumpUntil([&] { return browser->itemsView.AllThumbnailsDone() && !browser->IsBusy(); }));
  browser->OnIdle();
  browser->OnIdle();
  ValidateRect(browser->m_hWnd, nullptr);
  browser->OnIdle();
  RECT dirty = {};
  EXPECT_FALSE(GetUpdateRect(browser->m_hWnd, &dirty, FALSE))
      << "repainted without a change: " << dirty.left << "," << dirty.top << "," << dirty.right << "," << dirty.bottom;

  struct View {
    UINT command;
    int button;
  } const views[] = {{BrowserCmd::kPrint, 10}, {BrowserCmd::kRecordDisc, 12}};
  auto oldPrinter = CMainFrame::ensurePrinterHook;
  CMainFrame::ensurePrinterHook = [](HWND) { return true; };  // the test's Wine has no printer
  for (const View& v : views) {
    SendMessageW(browser->GetHwnd(), WM_COMMAND, v.command, 0);
    Pump();
    ASSERT_TRUE(browser->IsPrintViewOpen() || browser->IsDiscViewOpen()) << v.command;
    browser->OnIdle();
    EXPECT_TRUE(browser->IsCommandChecked(v.command)) << v.command;
    EXPECT_EQ(CSkinButton::kChecked, browser->buttons[v.button].state) << v.command;
    SendMessageW(browser->GetHwnd(), WM_COMMAND, v.command, 0);  // asked again, the view closes
    Pump();
    browser->OnIdle();
    EXPECT_FALSE(browser->IsCommandChecked(v.command)) << v.command;
    EXPECT_NE(CSkinButton::kChecked, browser->buttons[v.button].state) << v.command;
  }
  CMainFrame::ensurePrinterHook = oldPrinter;
}

TEST_F(ButtonsOptionsTest, OptionsChangedCodesReReadTheirSettings) {
  OpenFolder();
  AppSettings& s = theApp.Settings();
  SkinValues& skin = theApp.GetSkin().records.values;
  const SkinValues savedSkin = skin;

  // 0: the preview's background.
  s.explorerPreviewBackgroundColor = RGB(1, 2, 3);
  Options(0);
  EXPECT_EQ(RGB(1, 2, 3), browser->previewView.background);
  // 1: the skin's item colours in both views.
  skin.itemsText = RGB(10, 20, 30);
  skin.trayBk = RGB(40, 50, 60);
  Options(1);
  EXPECT_EQ(RGB(10, 20, 30), browser->itemsView.colorText);
  EXPECT_EQ(RGB(10, 20, 30), browser->printListView.colorText);
  EXPECT_EQ(RGB(40, 50, 60), browser->printListView.colorBackground);
  skin = savedSkin;
  // 2: a size set in the options is kept, and the slider follows it.
  s.explorerThumbnailWidth = s.explorerThumbnailHeight = 110;
  Options(2);
  EXPECT_EQ(110, s.explorerThumbnailHeight);
  EXPECT_EQ(60u, browser->zoomSlider.position);
  // 3: the spacing.
  s.explorerThumbnailXSpace = 7;
  s.explorerThumbnailYSpace = 9;
  Options(3);
  EXPECT_EQ(7, browser->itemsView.layout.hSpacing);
  EXPECT_EQ(9, browser->itemsView.layout.vSpacing);
  // 4: the file extensions of the captions.
  for (bool shown : {true, false}) {
    s.showFileExtensions = shown;
    Options(4);
    EXPECT_EQ(shown ? L"a.bmp" : L"a", ItemText(L"a.bmp"));
  }
  // 5: the folder pop-up is dropped.
  browser->folderPreviewIndex = 3;
  Options(5);
  EXPECT_EQ(-1, browser->folderPreviewIndex);
  // 7 and 8 are the viewers'.
  const COLORREF background = browser->previewView.background;
  s.explorerPreviewBackgroundColor = RGB(9, 9, 9);
  Options(7);
  Options(8);
  EXPECT_EQ(background, browser->previewView.background);
  // 9 and 10: the left pane's tabs take their titles again; 10 the skin's colours.
  browser->leftPane.tabs[0].caption = L"stale";
  Options(9);
  EXPECT_EQ(theApp.GetLocalizedText(L"ID_MAINFRAME_FOLDERTITLE"), browser->leftPane.tabs[0].caption);
  browser->leftPane.tabs[1].caption = L"stale";
  browser->itemsView.colorText = RGB(1, 1, 1);
  Options(10);
  EXPECT_EQ(theApp.GetLocalizedText(L"ID_MAINFRAME_PROPERTIESTITLE"), browser->leftPane.tabs[1].caption);
  EXPECT_EQ(skin.itemsText, browser->itemsView.colorText);
  EXPECT_EQ(CSkinTabButton::kSelected, browser->leftPane.tabs[0].selection) << "the tree's tab stays current";
}

// A skin switch ("OptionsChanged" 10 after the skin is loaded, as choosing a
// skin does) repaints the browser in the new skin: the empty part of the items
// view takes the light skin's background. The screenshot in the light skin is
// kept; the dark skin comes back at the end.
TEST_F(ButtonsOptionsTest, SkinSwitchRepaintsInTheLightSkin) {
  OpenFolder();
  auto loadSkin = [](const wchar_t* file) {
    return LoadSkinFile(std::wstring(QM_APP_DIR) + L"\\" + file, theApp.GetSkin(), ProgramSkinImageSource());
  };
  auto emptyCorner = [&] {
    RECT client;
    GetClientRect(browser->itemsView.m_hWnd, &client);
    HDC dc = GetDC(browser->itemsView.m_hWnd);
    COLORREF pixel = GetPixel(dc, client.right - 30, client.bottom - 4);
    ReleaseDC(browser->itemsView.m_hWnd, dc);
    return pixel;
  };
  const COLORREF dark = theApp.GetSkin().records.values.itemsBk;
  EXPECT_EQ(dark, emptyCorner());

  ASSERT_TRUE(loadSkin(L"skin_light.dat"));
  const COLORREF light = theApp.GetSkin().records.values.itemsBk;
  ASSERT_NE(dark, light) << "the two skins differ in the items' background";
  Options(10);
  Pump();
  EXPECT_EQ(light, browser->itemsView.colorBackground);
  EXPECT_EQ(light, emptyCorner());
  EXPECT_TRUE(qmtest::CaptureWindowToPng(theApp.GetMainFrameSkinWnd()->m_hWnd,
                                         qmtest::Widen(QM_TEST_ARTEFACTS) + L"\\browser-light-skin.png"));

  ASSERT_TRUE(loadSkin(L"skin_default.dat"));
  Options(10);
  Pump();
  EXPECT_EQ(dark, emptyCorner());
}

BOOL CALLBACK MatchWizard(HWND window, LPARAM found) {
  if (!IsWindowVisible(window) || !PropSheet_GetCurrentPageHwnd(window)) return TRUE;
  *reinterpret_cast<HWND*>(found) = window;
  return FALSE;
}

// The compact button of the wizard's first page switches the browser while
// the wizard is open, and Cancel keeps that mode.
TEST_F(ButtonsOptionsTest, WelcomeWizardModeButtonsSwitchTheBrowserAtOnce) {
  OpenFolder();
  if (!browser->IsFullMode()) SendMessageW(browser->GetHwnd(), WM_COMMAND, 473, 0);
  ASSERT_TRUE(browser->IsFullMode());
  qm::seams::ModalHook oldModal = qm::seams::SetModalHook(nullptr);
  bool fullWhileOpen = true, compactShownChecked = false;
  Script script({[&] {
    HWND wizard = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), MatchWizard, LPARAM(&wizard));
    if (!wizard) return false;
    HWND page = PropSheet_GetCurrentPageHwnd(wizard);
    SendMessageW(GetDlgItem(page, CWelcomeWizardWelcomePage::kCompactMode), BM_CLICK, 0, 0);
    fullWhileOpen = browser->IsFullMode();
    compactShownChecked = IsDlgButtonChecked(page, CWelcomeWizardWelcomePage::kCompactMode) == BST_CHECKED;
    PropSheet_PressButton(wizard, PSBTN_CANCEL);
    return true;
  }});
  RunWelcomeWizard(browser->GetHwnd());
  qm::seams::SetModalHook(oldModal);
  EXPECT_FALSE(fullWhileOpen);
  EXPECT_TRUE(compactShownChecked);
  EXPECT_FALSE(browser->IsFullMode()) << "Cancel keeps the mode";
  SendMessageW(browser->GetHwnd(), WM_COMMAND, 473, 0);
  EXPECT_TRUE(browser->IsFullMode());
}

// "Use current location" on the options' browser page takes the folder
// selected in the browser's tree.
TEST_F(ButtonsOptionsTest, UseCurrentLocationTakesTheTreesFolder) {
  OpenFolder();
  wchar_t selected[MAX_PATH] = {};
  ASSERT_TRUE(browser->folderTree.GetSelectedFolderPath(selected));
  qm::seams::ModalHook oldModal = qm::seams::SetModalHook(nullptr);
  std::wstring typed, taken;
  Script script({WhenDialog(L"ID_OPTIONS", [&](HWND sheet) {
    HWND page = PropSheet_GetCurrentPageHwnd(sheet);
    SetDlgItemTextW(page, CExplorerPage::kHomeFolder, L"C:\\elsewhere");
    typed = ControlText(page, CExplorerPage::kHomeFolder);
    SendMessageW(GetDlgItem(page, CExplorerPage::kUseCurrent), BM_CLICK, 0, 0);
    taken = ControlText(page, CExplorerPage::kHomeFolder);
    PropSheet_PressButton(sheet, PSBTN_CANCEL);
  })});
  RunOptionsDialog(browser->GetHwnd(), 0);
  qm::seams::SetModalHook(oldModal);
  EXPECT_EQ(L"C:\\elsewhere", typed);
  EXPECT_EQ(std::wstring(selected), taken);
  EXPECT_FALSE(taken.empty());
}

TEST_F(ButtonsOptionsTest, FullScreenStripGoesWhenThePointerLeavesTheBand) {
  OpenFolder();
  bool (*oldCursor)(POINT*) = CMainFrame::cursorHook;
  CMainFrame::cursorHook = FakeCursor;
  ViewTimerHook oldTimers = SetViewTimerHook(RecordTimer);
  g_timers.clear();
  browser->SetFullScreen(true);
  RECT frame;
  GetWindowRect(browser->GetHwnd(), &frame);
  // The pointer in the top band pops the strip up and starts the timer.
  browser->toolbarPoppedUp = 0;
  MSG move = {browser->itemsView.m_hWnd, WM_MOUSEMOVE, 0, MAKELPARAM(5, 1), 0, {frame.left + 5, frame.top + 1}};
  browser->PreTranslateMessage(&move);
  EXPECT_TRUE(browser->IsToolbarVisible());
  EXPECT_GT(g_timers[5], 0u);
  struct Case {
    int y;          // below the browser's top
    bool captured;  // a window holds the mouse
    bool shown;     // the strip afterwards
  } cases[] = {{2, false, true}, {400, true, true}, {400, false, false}};
  for (const Case& c : cases) {
    g_cursor = {frame.left + 20, frame.top + c.y};
    if (c.captured) SetCapture(browser->GetHwnd());
    SendMessageW(browser->GetHwnd(), WM_TIMER, 5, 0);
    if (c.captured) ReleaseCapture();
    EXPECT_EQ(c.shown, browser->IsToolbarVisible()) << c.y << " " << c.captured;
  }
  EXPECT_EQ(0u, g_timers[5]) << "stopped once the strip went";
  browser->SetFullScreen(false);
  SetViewTimerHook(oldTimers);
  CMainFrame::cursorHook = oldCursor;
}

}  // namespace
}  // namespace browsertest
