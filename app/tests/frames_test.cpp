// The browser and the viewers as the application core opens, reuses, lists,
// closes and arranges them; frames made by a test factory (plain frame
// panes that record what they are asked), windows real, the work area, the
// message boxes and the modal loops from seams.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/application.h"
#include "app/core/hidden_wnd.h"
#include "app/core/plain_frame.h"
#include "app/desktop/desktop_dialogs.h"
#include "tests/support/qmtest.h"
#include "ui/skin/skin_wnd.h"

namespace {

struct FrameRecord {
  std::vector<std::wstring> opened;     // OpenPath / OpenFile
  std::vector<std::wstring> printList;  // InsertIntoPrintList
  std::vector<bool> printListRedraw;    // SetPrintListRedraw
  std::vector<UINT> commands;           // WM_COMMAND to the frame's window
};

bool g_failViewerWindow = false;

class TestFrame : public CPlainFrame {
 public:
  explicit TestFrame(FrameKind kind) : kind_(kind) {}
  bool CreateFrame(HWND parent, const RECT& rect, const wchar_t* name, DWORD style, DWORD exStyle, UINT id) override {
    if (g_failViewerWindow) return false;
    return CPlainFrame::CreateFrame(parent, rect, name, style, exStyle, id);
  }
  void OpenPath(const wchar_t* path) override { record.opened.push_back(path ? path : L"(null)"); }
  void OpenFile(const wchar_t* path) override { record.opened.push_back(path); }
  void InsertIntoPrintList(const wchar_t* path) override { record.printList.push_back(path); }
  void SetPrintListRedraw(bool on) override { record.printListRedraw.push_back(on); }
  bool IsPrintViewOpen() const override { return printViewOpen; }
  bool ProcessWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                            DWORD mapId) override {
    if (message == WM_COMMAND) record.commands.push_back(LOWORD(wParam));
    return CPlainFrame::ProcessWindowMessage(window, message, wParam, lParam, result, mapId);
  }
  bool CanQuit() override { return canQuit; }
  void RestartThumbnails() override { thumbnailRestarts++; }

  FrameRecord record;
  int thumbnailRestarts = 0;
  bool canQuit = true;
  bool printViewOpen = false;

 protected:
  void Paint(HDC, const RECT&) override {}

 private:
  FrameKind kind_;
};

CFrameBase* MakeTestFrame(FrameKind kind) { return new TestFrame(kind); }

bool TestWorkArea(RECT* area) {
  *area = {0, 0, 1600, 1200};
  return true;
}

TestFrame* Viewer(int index) { return static_cast<TestFrame*>(theApp.GetViewerAt(index)); }

// Takes a posted WM_QUIT off the queue; true when there was one.
bool TakeQuit() {
  MSG msg;
  bool quit = false;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      quit = true;
      continue;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return quit;
}

int CountSkinnedWindows() {
  int count = 0;
  EnumWindows(
      [](HWND window, LPARAM data) {
        wchar_t name[32] = {};
        GetClassNameW(window, name, 32);
        if (wcscmp(name, L"qmskin") == 0 && IsWindow(window)) ++*reinterpret_cast<int*>(data);
        return TRUE;
      },
      LPARAM(&count));
  return count;
}

class FramesTest : public testing::Test {
 protected:
  void SetUp() override {
    theApp.SetFrameFactory(MakeTestFrame);
    theApp.SetWorkAreaSource(TestWorkArea);
    theApp.SetTrayMode(false);
    g_failViewerWindow = false;
    qmtest::WriteFileBytes(dir.File(L"setting.xml"),
                           std::string("<?xml version=\"1.0\"?><QUILLMARTEN><SETTING COMPANY=\"Maker\" APP=\"Quill App\" "
                                       "VERSION=\"10\"><WELCOMEWIZARD ENABLE=\"true\"/></SETTING></QUILLMARTEN>"));
    ASSERT_TRUE(CApplication::BuildSettingsDatabase(dir.path().c_str(), nullptr));
    ASSERT_TRUE(theApp.OpenResourceDatabaseFile(dir.File(L"app.dat").c_str()));
  }
  void TearDown() override {
    while (theApp.GetViewerCount() > 0) DestroyWindow(Viewer(0)->owner->m_hWnd);
    if (HWND browser = theApp.GetMainFrameWnd()) DestroyWindow(browser);
    TakeQuit();
    theApp.CloseResourceDatabase();
    theApp.SetWorkAreaSource(nullptr);
  }
  CFrameBase* Open(const wchar_t* path, bool newWindow = false) {
    return theApp.OpenFileInViewer(path, false, RGB(1, 2, 3), newWindow);
  }

  qmtest::TempDir dir;
};

TEST_F(FramesTest, AViewerIsReusedUnlessEveryViewerIsBusy) {
  ASSERT_TRUE(Open(L"C:\\a.jpg"));
  EXPECT_TRUE(Open(L"C:\\b.jpg"));
  ASSERT_EQ(theApp.GetViewerCount(), 1);
  EXPECT_EQ(Viewer(0)->record.opened, (std::vector<std::wstring>{L"C:\\a.jpg", L"C:\\b.jpg"}));
  wchar_t name[32] = {};
  GetClassNameW(Viewer(0)->owner->m_hWnd, name, 32);
  EXPECT_STREQ(name, L"qmskin");
  EXPECT_EQ(GetParent(Viewer(0)->GetHwnd()), Viewer(0)->owner->m_hWnd);
  EXPECT_EQ(GetDlgCtrlID(Viewer(0)->GetHwnd()), 10001);

  Viewer(0)->busy = true;  // a modal dialog runs in it
  ASSERT_TRUE(Open(L"C:\\c.jpg"));
  ASSERT_EQ(theApp.GetViewerCount(), 2);
  EXPECT_EQ(Viewer(1)->record.opened, (std::vector<std::wstring>{L"C:\\c.jpg"}));
  EXPECT_EQ(theApp.NotifyIconTip(), L"2 Viewers");
  EXPECT_EQ(theApp.FindViewerIndex(Viewer(1)->owner->m_hWnd), 1);
  // A new window is made when asked even with a free viewer.
  Viewer(0)->busy = false;
  ASSERT_TRUE(Open(L"C:\\d.jpg", true));
  EXPECT_EQ(theApp.GetViewerCount(), 3);
  EXPECT_EQ(theApp.GetCurrentViewerIndex(), 2);
}

TEST_F(FramesTest, AViewerWhoseWindowFailsLeavesNothingBehind) {
  ASSERT_TRUE(Open(L"C:\\a.jpg"));
  Viewer(0)->busy = true;
  int windows = CountSkinnedWindows();
  g_failViewerWindow = true;
  EXPECT_EQ(Open(L"C:\\b.jpg"), nullptr);
  TakeQuit();
  EXPECT_EQ(theApp.GetViewerCount(), 1);
  EXPECT_EQ(CountSkinnedWindows(), windows);
  EXPECT_EQ(Viewer(0)->record.opened.size(), 1u);
}

TEST_F(FramesTest, ClosingTheLastViewerEndsTheProgramUnlessTheTrayKeepsIt) {
  for (bool tray : {false, true}) {
    SCOPED_TRACE(tray ? "tray mode" : "no tray mode");
    theApp.SetTrayMode(tray);
    ASSERT_TRUE(Open(L"C:\\a.jpg", true));
    ASSERT_TRUE(Open(L"C:\\b.jpg", true));
    SendMessageW(Viewer(1)->owner->m_hWnd, WM_CLOSE, 0, 0);
    EXPECT_FALSE(TakeQuit());
    EXPECT_EQ(theApp.NotifyIconTip(), L"1 Viewers");
    SendMessageW(Viewer(0)->owner->m_hWnd, WM_CLOSE, 0, 0);
    EXPECT_EQ(theApp.GetViewerCount(), 0);
    EXPECT_EQ(TakeQuit(), !tray);
    EXPECT_EQ(theApp.NotifyIconTip(), L"Quill App");
  }
}

TEST_F(FramesTest, QuitWaitsForAViewerWithAnOpenSaveQuestion) {
  ASSERT_TRUE(Open(L"C:\\a.jpg"));
  Viewer(0)->canQuit = false;
  theApp.ExitApplication();
  EXPECT_FALSE(TakeQuit());
  EXPECT_EQ(theApp.GetViewerCount(), 1);
  Viewer(0)->canQuit = true;
  theApp.ExitApplication();
  EXPECT_TRUE(TakeQuit());
  EXPECT_EQ(theApp.GetViewerCount(), 0);
}

TEST_F(FramesTest, AFolderOpensTheBrowserInASkinnedWindow) {
  HWND browser = theApp.OpenPath(dir.path().c_str(), false);
  ASSERT_TRUE(browser);
  EXPECT_EQ(browser, theApp.GetMainFrameWnd());
  EXPECT_EQ(theApp.GetForegroundHandle(), browser);
  auto* frame = static_cast<TestFrame*>(theApp.GetMainFrame());
  EXPECT_EQ(frame->record.opened, (std::vector<std::wstring>{dir.path()}));
  // Asked again, the same browser navigates.
  EXPECT_EQ(theApp.OpenPath(dir.path().c_str(), true), browser);
  EXPECT_EQ(frame->record.opened.size(), 2u);
  // A busy browser refuses to be shown.
  frame->busy = true;
  int boxes = qmtest::Ui().messageBoxes;
  EXPECT_FALSE(theApp.ShowMainFrame());
  EXPECT_EQ(qmtest::Ui().messageBoxes, boxes + 1);
  EXPECT_EQ(qmtest::Ui().lastText, L"Explorer is busy");
  frame->busy = false;
  // Closing it forgets it.
  SendMessageW(browser, WM_CLOSE, 0, 0);
  EXPECT_EQ(theApp.GetMainFrame(), nullptr);
  EXPECT_TRUE(TakeQuit());
}

TEST_F(FramesTest, PrintListGoesToTheBrowserOpenedAtTheFirstPath) {
  theApp.AddToPrintList({});
  EXPECT_EQ(theApp.GetMainFrame(), nullptr);
  theApp.AddToPrintList({L"C:\\p\\1.jpg", L"C:\\p\\2.jpg"});
  auto* frame = static_cast<TestFrame*>(theApp.GetMainFrame());
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->record.opened, (std::vector<std::wstring>{L"C:\\p\\1.jpg"}));
  EXPECT_EQ(frame->record.printList, (std::vector<std::wstring>{L"C:\\p\\1.jpg", L"C:\\p\\2.jpg"}));
}

// "/Print": the files go on the print list of the browser opened at the
// first; the print command opens the workspace, or an open one reloads.
// Without a printer a message says so and nothing opens.
TEST_F(FramesTest, PrintFilesFillThePrintListAndOpenTheWorkspace) {
  static bool printer = false;
  auto saved = theApp.defaultPrinterExists;
  theApp.defaultPrinterExists = [] { return printer; };
  int boxes = qmtest::Ui().messageBoxes;
  theApp.PrintFiles(nullptr, {L"C:\\p\\1.jpg"}, false);  // no wait: the system's wizard runs on its own
  EXPECT_EQ(theApp.GetMainFrame(), nullptr);
  EXPECT_EQ(qmtest::Ui().messageBoxes, boxes + 1);
  EXPECT_EQ(qmtest::Ui().lastText, theApp.GetLocalizedText(L"ID_PRINTING_NOPRINTER"));

  printer = true;
  theApp.PrintFiles(nullptr, {L"C:\\p\\1.jpg", L"C:\\p\\2.jpg"}, true);
  auto* frame = static_cast<TestFrame*>(theApp.GetMainFrame());
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->record.opened, (std::vector<std::wstring>{L"C:\\p\\1.jpg"}));
  EXPECT_EQ(frame->record.printList, (std::vector<std::wstring>{L"C:\\p\\1.jpg", L"C:\\p\\2.jpg"}));
  EXPECT_EQ(frame->record.commands, (std::vector<UINT>{57607}));
  EXPECT_TRUE(frame->record.printListRedraw.empty());

  frame->printViewOpen = true;
  theApp.PrintFiles(nullptr, {L"C:\\p\\3.jpg"}, true);
  EXPECT_EQ(frame->record.printList.back(), L"C:\\p\\3.jpg");
  EXPECT_EQ(frame->record.commands.size(), 1u);  // the open workspace reloads instead
  EXPECT_EQ(frame->record.printListRedraw, (std::vector<bool>{false, true}));
  theApp.defaultPrinterExists = saved;
}

TEST_F(FramesTest, WelcomeWizardRunsOnceByTheRegistryValue) {
  CRegKey key = OpenProductKey(HKEY_CURRENT_USER, KEY_ALL_ACCESS, true);
  ASSERT_TRUE(key);
  RegDeleteValueW(key, L"WELCOMEWIZARD10");
  int loops = qmtest::Ui().modalLoops;
  EXPECT_EQ(theApp.RunWelcomeWizardOnce(), 1);
  EXPECT_EQ(qmtest::Ui().modalLoops, loops + 1);
  DWORD type = 0, value = 7, size = sizeof(value);
  EXPECT_EQ(RegQueryValueExW(key, L"WELCOMEWIZARD10", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(type, DWORD(REG_DWORD));
  EXPECT_EQ(value, 0u);
  theApp.RunWelcomeWizardOnce();
  EXPECT_EQ(qmtest::Ui().modalLoops, loops + 1);
  // A value of another type does not count.
  RegSetValueExW(key, L"WELCOMEWIZARD10", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"0"), 4);
  theApp.RunWelcomeWizardOnce();
  EXPECT_EQ(qmtest::Ui().modalLoops, loops + 2);
  RegCloseKey(key);
}

// The start-up holds the wizard back until other starts of the program can
// hand over to this one, and runs it then; while it is up, the browser
// opened again (by a start handed over with no arguments) opens no second
// wizard over the first.
TEST_F(FramesTest, WelcomeWizardWaitsForTheStartUpAndNeverOpensTwice) {
  CRegKey key = OpenProductKey(HKEY_CURRENT_USER, KEY_ALL_ACCESS, true);
  ASSERT_TRUE(key);
  RegDeleteValueW(key, L"WELCOMEWIZARD10");
  static int runs;
  runs = 0;
  WelcomeWizardFn previous = SetWelcomeWizard([](HWND) -> INT_PTR {
    if (++runs == 1) theApp.OpenBrowser(nullptr);  // while it is up
    return IDCANCEL;
  });
  theApp.HoldWelcomeWizard();
  ASSERT_TRUE(theApp.OpenBrowser(nullptr));
  EXPECT_EQ(runs, 0) << "the wizard ran while the start-up held it";
  theApp.RunHeldWelcomeWizard();
  EXPECT_EQ(runs, 1);
  DWORD type = 0, value = 7, size = sizeof(value);
  EXPECT_EQ(RegQueryValueExW(key, L"WELCOMEWIZARD10", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(type, DWORD(REG_DWORD));
  SetWelcomeWizard(previous);
}

TEST_F(FramesTest, ArrangeViewersOnTheWorkArea) {
  ASSERT_TRUE(Open(L"C:\\0.jpg", true));
  RECT before;
  GetWindowRect(Viewer(0)->owner->m_hWnd, &before);
  theApp.ArrangeViewers(kArrangeGrid, 0);  // one viewer: nothing moves
  RECT after;
  GetWindowRect(Viewer(0)->owner->m_hWnd, &after);
  EXPECT_TRUE(EqualRect(&before, &after));
  for (int i = 1; i < 5; i++) ASSERT_TRUE(Open(L"C:\\n.jpg", true));
  theApp.ArrangeViewers(kArrangeGrid, 0);
  const RECT expected[5] = {{0, 0, 533, 600}, {533, 0, 1066, 600}, {1066, 0, 1599, 600}, {0, 600, 533, 1200},
                            {533, 600, 1066, 1200}};
  for (int i = 0; i < 5; i++) {
    RECT r;
    GetWindowRect(Viewer(i)->owner->m_hWnd, &r);
    EXPECT_TRUE(EqualRect(&r, &expected[i])) << i << ": " << r.left << "," << r.top << "," << r.right << ","
                                             << r.bottom;
  }
}

// The hidden window's commands as the tray gives them: "open" shows the
// browser where it was, "show all viewers" brings back minimized viewers,
// and files handed over from another start are arranged.
TEST_F(FramesTest, TrayCommandsAndHandOversShowTheWindowsAsTheyWere) {
  CHiddenWnd hidden;
  ASSERT_TRUE(hidden.Create(nullptr, nullptr, L"Hidden", WS_DISABLED, 0));
  theApp.SetHiddenWindow(&hidden, hidden.m_hWnd);
  ASSERT_TRUE(theApp.OpenPath(dir.path().c_str(), false));
  auto* browser = static_cast<TestFrame*>(theApp.GetMainFrame());
  SendMessageW(hidden.m_hWnd, WM_COMMAND, kCmdOpenBrowser, 0);
  EXPECT_EQ(browser->record.opened, (std::vector<std::wstring>{dir.path()})) << "sent back to the home folder";
  EXPECT_TRUE(IsWindowVisible(theApp.GetMainFrameWnd()));
  // Revealed from a viewer: shown, and its thumbnails made again where they stopped.
  ShowWindow(theApp.GetMainFrameWnd(), SW_HIDE);
  int restarts = browser->thumbnailRestarts;
  theApp.RevealMainFrame();
  EXPECT_TRUE(IsWindowVisible(theApp.GetMainFrameWnd()));
  EXPECT_EQ(restarts + 1, browser->thumbnailRestarts);

  for (int i = 0; i < 3; i++) ASSERT_TRUE(Open(L"C:\\n.jpg", true));
  for (int i = 0; i < 3; i++) ShowWindow(Viewer(i)->owner->m_hWnd, SW_MINIMIZE);
  SendMessageW(hidden.m_hWnd, WM_COMMAND, kCmdShowAllViewers, 0);
  for (int i = 0; i < 3; i++) EXPECT_FALSE(IsIconic(Viewer(i)->owner->m_hWnd)) << "viewer " << i;
  while (theApp.GetViewerCount() > 0) DestroyWindow(Viewer(0)->owner->m_hWnd);

  ASSERT_TRUE(Open(L"C:\\0.jpg", true));
  const wchar_t files[] = L"C:\\1.jpg\0C:\\2.jpg\0";
  HWND sender = CreateHandOverSender();
  COPYDATASTRUCT copy = {kHandOverArguments, DWORD(sizeof(files)), const_cast<wchar_t*>(files)};
  SendMessageW(hidden.m_hWnd, WM_COPYDATA, WPARAM(sender), LPARAM(&copy));
  DestroyWindow(sender);
  ASSERT_EQ(theApp.GetViewerCount(), 2);
  for (int i = 0; i < 2; i++) {
    RECT cell = {}, shown = {};
    theApp.LayoutViewers(2, i, &cell, kArrangeGrid, 0);
    GetWindowRect(Viewer(i)->owner->m_hWnd, &shown);
    // The test's work area is taller than the screen, which bounds a
    // window's height: the cell's place and width tell.
    EXPECT_EQ(cell.left, shown.left) << "viewer " << i << " was not arranged";
    EXPECT_EQ(cell.top, shown.top) << "viewer " << i;
    EXPECT_EQ(cell.right, shown.right) << "viewer " << i;
  }
  hidden.DestroyWindow();
  theApp.SetHiddenWindow(nullptr, nullptr);
}

TEST(ViewerLayout, ArrangementsAndCells) {
  struct Case {
    int mode, n, count;
    int index;
    RECT cell;
  } cases[] = {
      {kArrangeGrid, 0, 5, 4, {533, 600, 1066, 1200}},     // 3 x 2 cells of 533 x 600
      {kArrangeGrid, 0, 2, 1, {800, 0, 1600, 1200}},       // two side by side
      {kArrangeGrid, 0, 3, 2, {0, 600, 800, 1200}},        // 2 x 2
      {kArrangeColumns, 2, 4, 3, {800, 600, 1600, 1200}},  // n = 2 < 4: two columns, two rows
      {kArrangeColumns, 4, 4, 3, {1200, 0, 1600, 1200}},   // n = 4: four full-height columns
      {kArrangeRows, 0, 4, 1, {0, 300, 1600, 600}},        // four rows
      {kArrangeRows, 3, 7, 6, {0, 800, 533, 1200}},        // n = 3 rows, 3 columns
  };
  for (const Case& c : cases) {
    ViewerArrangement a = ChooseViewerArrangement(c.mode, c.n, c.count, c.count);
    RECT r = ViewerCell(a, c.count, c.index, 1600, 1200);
    EXPECT_TRUE(EqualRect(&r, &c.cell)) << c.mode << " n=" << c.n << " count=" << c.count << ": " << r.left << ","
                                        << r.top << "," << r.right << "," << r.bottom;
  }
}

TEST_F(FramesTest, LayoutViewersComputesWithoutMovingAndOneViewerGivesNothing) {
  RECT r = {-1, -1, -1, -1};
  theApp.LayoutViewers(1, 0, &r, kArrangeGrid, 0);
  EXPECT_EQ(r.left, -1);
  // No viewer is open: n = 2 is not less than 0, so columns of the whole count.
  theApp.LayoutViewers(4, 1, &r, kArrangeColumns, 2);
  RECT expected = {400, 0, 800, 1200};
  EXPECT_TRUE(EqualRect(&r, &expected));
}

TEST(CenterWindow, CentredOnTheReferenceAndKeptInside) {
  HWND reference = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 100, 100, 400, 300, nullptr, nullptr, nullptr, nullptr);
  struct Case {
    int w, h;
    POINT at;
  } cases[] = {{200, 100, {200, 200}}, {500, 400, {100, 100}}, {201, 101, {200, 200}}};
  for (const Case& c : cases) {
    HWND window = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, c.w, c.h, nullptr, nullptr, nullptr, nullptr);
    EXPECT_TRUE(CenterWindowOn(window, reference));
    RECT r;
    GetWindowRect(window, &r);
    EXPECT_EQ(r.left, c.at.x) << c.w;
    EXPECT_EQ(r.top, c.at.y) << c.h;
    DestroyWindow(window);
  }
  DestroyWindow(reference);
}

}  // namespace
