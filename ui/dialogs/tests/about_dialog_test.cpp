// The about box: its version line from a build number, its link opened over
// https, and the box run for real.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "app/application.h"
#include "app/desktop/desktop_dialogs.h"
#include "dialog_test_support.h"
#include "support/qmtest.h"
#include "ui/dialogs/about_dialog.h"
#include "ui/dialogs/file_dialogs_install.h"

namespace {

std::wstring g_opened;
// Takes the place of the real opener, so no browser starts; the test compares the address it was
// given.
bool RecordLink(const wchar_t* url) {
  g_opened = url;
  return true;
}

// openLink is static and outlives a test, so SetUp saves it and TearDown puts it back; TearDown
// also removes the about box hook that a test may have installed.
class AboutTest : public DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    g_opened.clear();
    previous_ = CAboutDlg::openLink;
    CAboutDlg::openLink = RecordLink;
  }
  void TearDown() override {
    CAboutDlg::openLink = previous_;
    SetAboutBox(nullptr);
    DialogTest::TearDown();
  }
  bool (*previous_)(const wchar_t*) = nullptr;
};

TEST(AboutVersionTest, BuildNumberGivesTheVersionLine) {
  struct Case {
    // The thousands give the first number and the hundreds digit the second: 10507 gives 10 and 5,
    // 9012 gives 9 and 0.
    DWORD build;
    const wchar_t* line;
  } cases[] = {{10507, L"Quillmarten 10.5.10507"}, {9012, L"Quillmarten 9.0.9012"},
               {10999, L"Quillmarten 10.9.10999"}, {0, L"Quillmarten 0.0.0"}};
  for (const Case& c : cases) EXPECT_EQ(AboutVersionLine(c.build), c.line) << c.build;
}

TEST(AboutVersionTest, VersionBlockIsReadOnlyWhereOneExists) {
  DWORD build = 0;
  wchar_t system[MAX_PATH];
  GetSystemDirectoryW(system, MAX_PATH);
  // kernel32.dll serves as a file that is sure to carry a version block.
  EXPECT_TRUE(ReadBuildNumber((std::wstring(system) + L"\\kernel32.dll").c_str(), &build));
  qmtest::TempDir dir;
  std::wstring plain = dir.File(L"plain.txt");
  HANDLE file = CreateFileW(plain.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  // Closed at once, so the file is empty and no longer held when ReadBuildNumber opens it.
  CloseHandle(file);
  EXPECT_FALSE(ReadBuildNumber(plain.c_str(), &build));
  EXPECT_FALSE(ReadBuildNumber(dir.File(L"missing.exe").c_str(), &build));
}

TEST_F(AboutTest, BoxShowsItsCaptionAndOpensTheSiteOverHttps) {
  InstallFileDialogs();  // the frames reach the box through the application's hook
  std::wstring caption, version;
  Script script({[&] {
                   HWND d = FindDialog(theApp.GetLocalizedLabel(L"ID_ABOUT"));
                   // False means that the box is not up yet and the step is not done.
                   if (!d) return false;
                   wchar_t text[128] = {};
                   GetWindowTextW(d, text, 128);
                   caption = text;
                   version = ControlText(d, CAboutDlg::kVersion);
                   // Sent rather than posted, so the link's handler has run before Escape closes
                   // the box.
                   SendMessageW(d, WM_COMMAND, MAKEWPARAM(CAboutDlg::kLink, STN_CLICKED),
                                LPARAM(GetDlgItem(d, CAboutDlg::kLink)));
                   PressKey(d, VK_ESCAPE);
                   return true;
                 }});
  ShowAboutBox(nullptr);  // returns once Escape closed the box
  EXPECT_EQ(caption, L"About Quillmarten");
  EXPECT_EQ(version, L"");  // the test program has no version block
  EXPECT_EQ(g_opened, L"https://www.quillmarten.example");
}

}  // namespace
