// The real program under Wine: start-up, hand-over between two processes,
// shut-down, the one-shot switches and the start-up failures.
#include <gtest/gtest.h>

#include <string>

#include <windows.h>
#include <shlwapi.h>
#include <winspool.h>

#include "app/application.h"
#include "app/core/hidden_wnd.h"
#include "app/tests/process_util.h"

namespace {

// True when `upper` lies above `lower` among the top-level windows.
bool IsAbove(HWND upper, HWND lower) {
  if (!upper || !lower) return false;
  for (HWND w = GetWindow(upper, GW_HWNDNEXT); w; w = GetWindow(w, GW_HWNDNEXT)) {
    if (w == lower) return true;
  }
  return false;
}

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // No instance may be left from an earlier test.
    ASSERT_EQ(nullptr, FindWindowW(kHiddenWindowClass, nullptr));
  }
  void TearDown() override {
    if (FindWindowW(kHiddenWindowClass, nullptr)) ProgramCopy().Run({L"/Shutdown"});
  }
};

TEST_F(ProgramTest, SecondStartHandsOverAndShutdownEndsTheFirst) {
  ProgramCopy program;
  HANDLE first = program.Start({});
  ASSERT_TRUE(program.WaitForTrace(L"running ")) << "first instance did not come up";
  EXPECT_TRUE(qmtest::FileExists(program.folder() + L"\\app.dat"));
  HWND hidden = FindWindowW(kHiddenWindowClass, nullptr);
  ASSERT_NE(nullptr, hidden);
  wchar_t caption[32] = {};
  GetWindowTextW(hidden, caption, 32);
  EXPECT_STREQ(L"Hidden", caption);
  EXPECT_FALSE(IsWindowVisible(hidden));
  EXPECT_TRUE(qmtest::FileExists(DataFolder() + L"\\Quillmarten.qdb"));

  std::wstring folder = program.folder();
  std::wstring file = program.folder() + L"\\trace-picture.jpg";
  EXPECT_EQ(0, program.Run({folder, file, L"/Unknown"}));
  EXPECT_TRUE(program.WaitForTrace(L"browser " + folder));
  EXPECT_TRUE(program.WaitForTrace(L"viewer " + file));
  EXPECT_TRUE(program.WaitForTrace(L"viewer /Unknown"));  // each argument is a message of its own
  // A print request goes over as one message, its pictures with it.
  EXPECT_EQ(0, program.Run({L"/Print", file, folder}));
  EXPECT_TRUE(program.WaitForTrace(L"print " + file));
  EXPECT_TRUE(program.WaitForTrace(L"print " + folder));
  // The test's Wine has no printer: the running instance says so.
  DWORD printerName = 0;
  GetDefaultPrinterW(nullptr, &printerName);
  ASSERT_EQ(0u, printerName) << "this Wine prefix has a default printer (left by another test program?)";
  EXPECT_TRUE(program.WaitForTrace(L"box Quillmarten: No printer is installed. Add a printer, then print again."));

  // A window of another class is not listened to.
  COPYDATASTRUCT foreign = {kHandOverShutdown, 0, nullptr};
  HWND stranger = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  SendMessageW(hidden, WM_COPYDATA, WPARAM(stranger), LPARAM(&foreign));
  DestroyWindow(stranger);
  EXPECT_TRUE(program.WaitForTrace(L"handover-refused "));
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(first, 200));

  EXPECT_EQ(0, program.Run({L"/SHUTDOWN"}));
  EXPECT_EQ(0, WaitExitCode(first));
  EXPECT_TRUE(program.TraceHas(L"shutdown "));
  EXPECT_TRUE(program.TraceHas(L"exit 0"));
  EXPECT_FALSE(qmtest::FileExists(DataFolder() + L"\\APP.lock"));
}

TEST_F(ProgramTest, OneShotSwitchesEndWithZero) {
  ProgramCopy program;
  EXPECT_EQ(0, program.Run({L"/shutdown"}));  // no instance running
  EXPECT_EQ(0, program.Run({L"/shrink", L"a", L"b", L"10"}));
  EXPECT_EQ(0, program.Run({L"/Install"}));
  // "/Install" made the product key under HKEY_LOCAL_MACHINE, pointing at
  // this copy, which goes with the test; later starts would look there for
  // their language file and skins.
  SHDeleteKeyW(HKEY_LOCAL_MACHINE, L"Software\\Quillmarten\\Quillmarten 10");
  EXPECT_TRUE(program.Trace().empty());
  qmtest::WriteFileBytes(program.folder() + L"\\setting.xml",
                         std::string("<QUILLMARTEN><SETTING APP=\"Other\"/></QUILLMARTEN>"));
  EXPECT_EQ(0, program.Run({L"/APP.DAT", program.folder(), program.folder() + L"\\out.dat"}));
  EXPECT_TRUE(qmtest::FileExists(program.folder() + L"\\out.dat"));
}

TEST_F(ProgramTest, MissingLanguageFileEndsWithItsMessage) {
  ProgramCopy program(false);
  EXPECT_EQ(0, program.Run({}));
  EXPECT_TRUE(program.TraceHas(L"box Quillmarten: Cannot load language file: " + program.folder() +
                               L"\\language.xml"));
}

TEST_F(ProgramTest, UnusableResourceDatabaseEndsWithOne) {
  ProgramCopy program;
  // A folder in the way: app.dat can neither be written nor opened.
  CreateDirectoryW((program.folder() + L"\\app.dat").c_str(), nullptr);
  EXPECT_EQ(1, program.Run({}));
  EXPECT_TRUE(program.TraceHas(L"box Error: " + program.folder() + L"\\app.dat"));
}

TEST_F(ProgramTest, MissingSkinEndsWithOne) {
  ProgramCopy program;
  DeleteFileW((program.folder() + L"\\skin_default.dat").c_str());
  EXPECT_EQ(1, program.Run({}));
  EXPECT_TRUE(program.TraceHas(L"box Error: Load skin file failed."));
}

TEST_F(ProgramTest, DamagedCatalogIsRecreatedOnce) {
  CreateDirectoryW(DataFolder().c_str(), nullptr);
  const std::wstring catalog = DataFolder() + L"\\Quillmarten.qdb";
  DeleteFileW(catalog.c_str());
  qmtest::WriteFileBytes(catalog, std::string(20000, 'z'));
  ProgramCopy program;
  HANDLE first = program.Start({L"/TrayIcon"});
  ASSERT_TRUE(program.WaitForTrace(L"running "));
  EXPECT_FALSE(program.TraceHas(L"browser " + program.folder()));
  EXPECT_EQ(0, program.Run({L"/Shutdown"}));
  EXPECT_EQ(0, WaitExitCode(first));
  std::vector<unsigned char> head = qmtest::ReadFileBytes(catalog);
  ASSERT_GE(head.size(), 4u);
  EXPECT_EQ("Quil", std::string(head.begin(), head.begin() + 4));
  // The damaged file is kept beside the new catalog, not deleted.
  EXPECT_TRUE(program.TraceHas(L"catalog-recovery set aside"));
  std::vector<unsigned char> aside = qmtest::ReadFileBytes(catalog + L".damaged");
  EXPECT_EQ(std::string(aside.begin(), aside.end()), std::string(20000, 'z'));
  DeleteFileW((catalog + L".damaged").c_str());
}

// "/Shutdown" ends the browser as closing it would: its teardown runs (the
// layout saved, the thumbnail workers stopped) before the catalog closes.
TEST_F(ProgramTest, ShutdownTearsTheBrowserDown) {
  ProgramCopy program;
  HANDLE first = program.Start({});
  ASSERT_TRUE(program.WaitForTrace(L"running "));
  EXPECT_EQ(0, program.Run({program.folder()}));
  ASSERT_TRUE(program.WaitForTrace(L"browser " + program.folder()));
  EXPECT_EQ(0, program.Run({L"/Shutdown"}));
  EXPECT_EQ(0, WaitExitCode(first));
  EXPECT_TRUE(program.TraceHas(L"browser-closed ")) << "the browser's teardown did not run";
}

TEST_F(ProgramTest, CatalogThatCannotBeMadeEndsWithOne) {
  const std::wstring catalog = DataFolder() + L"\\Quillmarten.qdb";
  DeleteFileW(catalog.c_str());
  ASSERT_TRUE(CreateDirectoryW(catalog.c_str(), nullptr));
  ProgramCopy program;
  int code = program.Run({});
  RemoveDirectoryW(catalog.c_str());
  EXPECT_EQ(1, code);
  EXPECT_TRUE(program.TraceHas(L"box Quillmarten: Load database failed!  Database file " + catalog +
                               L" maybe corrupted"));
}

// A new user's first start (on a folder) shows the welcome wizard, which
// waits for a person. Other starts meanwhile neither wait for it nor get
// lost: a picture opened from the file manager shows at once, in front;
// neither closing it nor the folder opened again buries the wizard under
// its browser, nor opens a second wizard; and "/Shutdown" ends the program
// with the wizard still open.
TEST_F(ProgramTest, StartsWhileTheWelcomeWizardIsOpenDoNotWaitForIt) {
  CRegKey key = OpenProductKey(HKEY_CURRENT_USER, KEY_ALL_ACCESS, true);
  ASSERT_TRUE(key);
  RegDeleteValueW(key, L"WELCOMEWIZARD10");
  ProgramCopy program;
  const std::wstring picture = program.folder() + L"\\o.jpg";
  ASSERT_TRUE(CopyFileW(qmtest::FixturePath("app", "pic.jpg").c_str(), picture.c_str(), FALSE));
  HANDLE first = program.Start({program.folder()}, false);  // without the test hooks the wizard shows and waits
  HWND wizard = nullptr;
  ASSERT_TRUE(WaitUntil([&] { return (wizard = ShownWindowOf(first, L"#32770", L"Welcome")) != nullptr; }))
      << "the welcome wizard did not show";
  HWND browser = GetWindow(wizard, GW_OWNER);

  ASSERT_EQ(0, program.Run({picture})) << "the start on a picture waited for the wizard";
  HWND viewer = nullptr;
  EXPECT_TRUE(WaitUntil([&] { return (viewer = ShownWindowOf(first, nullptr, L"o.jpg")) != nullptr; }))
      << "the picture handed over was not shown";
  EXPECT_TRUE(IsAbove(viewer, wizard)) << "the picture is not in front";
  EXPECT_TRUE(IsAbove(wizard, browser)) << "the wizard is buried under its browser";
  PostMessageW(viewer, WM_CLOSE, 0, 0);
  EXPECT_TRUE(WaitUntil([&] { return !IsWindow(viewer); }));
  EXPECT_TRUE(IsAbove(wizard, browser)) << "closing the picture buried the wizard under its browser";

  EXPECT_EQ(0, program.Run({program.folder()}));
  EXPECT_TRUE(IsAbove(wizard, browser)) << "the folder opened again buried the wizard under its browser";
  EXPECT_EQ(wizard, ShownWindowOf(first, L"#32770", L"Welcome"));
  EXPECT_EQ(0, program.Run({L"/Shutdown"}));
  EXPECT_EQ(0, WaitExitCode(first, 90000));
  // The test prefix's user has seen the wizard, as before.
  const DWORD zero = 0;
  RegSetValueExW(key, L"WELCOMEWIZARD10", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&zero), sizeof zero);
}

}  // namespace
