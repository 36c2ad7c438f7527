// The browser's e-mail command through the test Simple MAPI client
// (platform/mapi_double, loaded instead of the system's through
// WINEDLLOVERRIDES=mapi32=n,b and the DLL beside this program): the selected
// files attached in the view's order.
#include <windows.h>

#include <sstream>
#include <string>
#include <vector>

#include "app/desktop/desktop_dialogs.h"
#include "browser_test_support.h"
#include "ui/skin/skin_wnd.h"

namespace browsertest {
namespace {

int g_dialogRuns = 0;
// Stands in for the picture-options dialog: it accepts at once with default-constructed options
// and counts its runs, so the test needs no input and can check how often it was asked.
INT_PTR KeepFilesAsTheyAre(HWND, int, EmailPictureOptions* options) {
  g_dialogRuns++;
  *options = EmailPictureOptions{};
  return IDOK;
}

// The "path=" fields of the record's file lines, in order.
std::vector<std::string> AttachedPaths(const std::wstring& record) {
  std::vector<unsigned char> bytes = qmtest::ReadFileBytes(record);
  std::stringstream in(std::string(bytes.begin(), bytes.end()));
  std::vector<std::string> paths;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("file ", 0) != 0) continue;
    size_t at = line.find(" path=") + 6;
    // The path ends where " name=" begins, so spaces inside it survive. In "file path=C:\a.bmp
    // name=a.bmp", " path=" is found at 4, at becomes 10, " name=" is at 18 and the 8 characters
    // between are kept.
    paths.push_back(line.substr(at, line.find(" name=", at) - at));
  }
  return paths;
}

// Converts to the ANSI code page so that expected paths compare with the record's bytes; two bytes
// per character leave room for double-byte code pages.
std::string Ansi(const std::wstring& s) {
  char out[MAX_PATH * 2] = {};
  WideCharToMultiByte(CP_ACP, 0, s.c_str(), -1, out, sizeof(out), nullptr, nullptr);
  return out;
}

class EmailTest : public BrowserTest {
 protected:
  void SetUp() override {
    BrowserTest::SetUp();
    record_ = dir.File(L"mail.txt");
    SetEnvironmentVariableW(L"QM_MAPI_RECORD", record_.c_str());
    SetEmailPicturesDialog(KeepFilesAsTheyAre);
    g_dialogRuns = 0;
  }
  void TearDown() override {
    // The variable belongs to the whole process and would outlive this fixture; nullptr deletes
    // it.
    SetEnvironmentVariableW(L"QM_MAPI_RECORD", nullptr);
    SetEmailPicturesDialog(nullptr);
    BrowserTest::TearDown();
  }
  std::wstring record_;
};

TEST_F(EmailTest, TheSelectedFilesAreAttachedInTheViewsOrder) {
  OpenFolder();
  SetForegroundWindow(browser->owner->m_hWnd);
  SetFocus(browser->itemsView.m_hWnd);
  browser->itemsView.DeselectAll(-1);
  // Selected in the order c, notes, a, and with c focused below, so attaching by selection order
  // or focus first would fail the a, c, notes check.
  for (const wchar_t* name : {L"c.bmp", L"notes.txt", L"a.bmp"}) {
    browser->itemsView.SetItemState(IndexOf(name), IIS_SELECTED, true);
  }
  browser->itemsView.SetFocusItem(IndexOf(L"c.bmp"), true, false);
  SendMessageW(browser->GetHwnd(), WM_COMMAND, 197, 0);
  ASSERT_TRUE(PumpUntil([&] { return AttachedPaths(record_).size() == 3; }))
      << "is mapi32.dll the test client? " << qmtest::Narrow(record_);
  EXPECT_EQ(1, g_dialogRuns);
  EXPECT_EQ((std::vector<std::string>{Ansi(dir.File(L"a.bmp")), Ansi(dir.File(L"c.bmp")), Ansi(dir.File(L"notes.txt"))}),
            AttachedPaths(record_));
  EXPECT_FALSE(browser->busy);
}

}  // namespace
}  // namespace browsertest
