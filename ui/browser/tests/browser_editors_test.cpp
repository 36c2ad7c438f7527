// The browser's editor and window commands: Ctrl+E with five items selected
// starts the first editor five times, one file each, half a second apart
// (the sleep seam records the pauses); Ctrl+Tab does nothing without a
// viewer and brings the first viewer to the front otherwise; the about and
// configure-editors commands open their dialogs.
#include <gtest/gtest.h>

#include <windows.h>
#include <shlwapi.h>
#include <tlhelp32.h>

#include <string>
#include <vector>

#include "app/application.h"
#include "app/desktop/desktop_dialogs.h"
#include "browser_test_support.h"
#include "seams/seams.h"
#include "support/qmtest.h"
#include "ui/skin/skin_wnd.h"

namespace {

using namespace browsertest;

std::vector<uint32_t> g_sleeps;
// The pauses between launches are recorded; the program's other waits (the
// image cache waiting for its decoders, 100 ms steps) really wait.
void RecordSleep(uint32_t ms) {
  if (ms != 500) {
    Sleep(ms);
    return;
  }
  g_sleeps.push_back(ms);
}

// Until no editor recorder runs any more: each started one writes its line
// and ends, so after this the log is whole. False after 60 s (a slow, busy
// machine).
bool RecordersEnded() {
  const wchar_t* name = PathFindFileNameW(QM_EDITOR_RECORDER);
  for (ULONGLONG start = GetTickCount64(); GetTickCount64() - start < 60000; Sleep(10)) {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return false;
    PROCESSENTRY32W entry = {sizeof entry};
    bool running = false;
    for (BOOL more = Process32FirstW(snapshot, &entry); more && !running; more = Process32NextW(snapshot, &entry))
      running = lstrcmpiW(entry.szExeFile, name) == 0;
    CloseHandle(snapshot);
    if (!running) return true;
  }
  return false;
}

size_t LineCount(const std::wstring& path) {
  std::vector<unsigned char> bytes = qmtest::ReadFileBytes(path);
  size_t lines = 0;
  for (unsigned char c : bytes) lines += c == '\n';
  return lines;
}

class BrowserEditorsTest : public BrowserTest {
 protected:
  void SetUp() override {
    BrowserTest::SetUp();
    g_sleeps.clear();
    oldSleep = qm::seams::SetSleepHook(RecordSleep);
    log = logDir.File(L"launches.txt");
    SetEnvironmentVariableW(L"QM_EDITOR_LOG", log.c_str());
  }
  void TearDown() override {
    CExternalEditorList none;
    theApp.SaveEditors(none);
    qm::seams::SetSleepHook(oldSleep);
    BrowserTest::TearDown();
  }
  qm::seams::SleepHook oldSleep = nullptr;
  qmtest::TempDir logDir;
  std::wstring log;
};

TEST_F(BrowserEditorsTest, CtrlEWithFiveItemsStartsTheEditorFiveTimes) {
  CExternalEditorList editors;
  editors.push_back(new CExternalEditor(L"Recorder", QM_EDITOR_RECORDER));
  theApp.SaveEditors(editors);
  theApp.FreeEditors(editors);
  OpenFolder();
  SendMessageW(browser->GetHwnd(), WM_COMMAND, BrowserCmd::kSelectAll, 0);
  SendMessageW(browser->GetHwnd(), WM_COMMAND, 163, 0);
  EXPECT_EQ((std::vector<uint32_t>{500, 500, 500, 500}), g_sleeps);
  ASSERT_TRUE(PumpUntil([&] { return LineCount(log) >= 5; })) << LineCount(log);
  EXPECT_TRUE(RecordersEnded()) << "an editor did not end";
  EXPECT_EQ(5u, LineCount(log));
}

TEST_F(BrowserEditorsTest, CtrlTabGoesToTheFirstViewer) {
  OpenFolder();
  SetForegroundWindow(browser->owner->m_hWnd);
  Pump();
  SendMessageW(browser->GetHwnd(), WM_COMMAND, 209, 0);
  Pump();
  EXPECT_EQ(browser->owner->m_hWnd, GetForegroundWindow()) << "no viewer: nothing";
  CFrameBase* viewer = theApp.OpenFileInViewer(dir.File(L"a.bmp").c_str(), false, RGB(0, 0, 0), true);
  ASSERT_NE(nullptr, viewer);
  Pump();
  SetForegroundWindow(browser->owner->m_hWnd);
  Pump();
  SendMessageW(browser->GetHwnd(), WM_COMMAND, 209, 0);
  Pump();
  EXPECT_EQ(viewer->owner->m_hWnd, GetForegroundWindow());
}

std::vector<std::wstring> g_modals;
bool RecordModal(const wchar_t* what, HWND, INT_PTR* result) {
  g_modals.push_back(what);
  *result = IDCANCEL;
  return true;
}
int g_aboutBoxes = 0;
void RecordAboutBox(HWND) { g_aboutBoxes++; }

TEST_F(BrowserEditorsTest, AboutAndConfigureEditorsCommandsOpenTheirDialogs) {
  OpenFolder();
  qm::seams::ModalHook oldModal = qm::seams::SetModalHook(RecordModal);
  AboutBoxFn oldAbout = SetAboutBox(RecordAboutBox);
  g_modals.clear();
  g_aboutBoxes = 0;
  SendMessageW(browser->GetHwnd(), WM_COMMAND, 57664, 0);
  EXPECT_EQ(1, g_aboutBoxes);
  EXPECT_TRUE(g_modals.empty());
  SendMessageW(browser->GetHwnd(), WM_COMMAND, 261, 0);
  EXPECT_EQ((std::vector<std::wstring>{L"DialogBox"}), g_modals) << "the editors dialog";
  EXPECT_EQ(1, g_aboutBoxes);
  SetAboutBox(oldAbout);
  qm::seams::SetModalHook(oldModal);
}

}  // namespace
