// The welcome wizard run for real through its four pages: the file types
// checked on first showing, Finish the button Enter and Space press on the
// last page, what Finish carries out (shortcuts on disk, the quick-launch
// one in a profile without its folder, associations, tray mode), Cancel
// carrying out nothing, and the system page forgetting what changed when
// left with Back.
#include <windows.h>
#include <commctrl.h>
#include <prsht.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "app/application.h"
#include "app/core/system_services.h"
#include "app/desktop/desktop_dialogs.h"
#include "app/desktop/file_associations.h"
#include "app/desktop/file_type_table.h"
#include "app/tests/shell_util.h"
#include "dialog_test_support.h"
#include "support/qmtest.h"
#include "ui/dialogs/options_sheet.h"
#include "ui/dialogs/welcome_wizard.h"

namespace {

using P = CWelcomeWizardSystemPage;

// The wizard of this thread that is shown, or null.
BOOL CALLBACK MatchWizard(HWND window, LPARAM found) {
  if (IsWindowVisible(window) && PropSheet_GetCurrentPageHwnd(window)) {
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;
  }
  return TRUE;
}
HWND FindWizard() {
  HWND found = nullptr;
  EnumThreadWindows(GetCurrentThreadId(), MatchWizard, LPARAM(&found));
  return found;
}

HWND g_wizard = nullptr;
int PageIndex() {
  return g_wizard ? PropSheet_HwndToIndex(g_wizard, PropSheet_GetCurrentPageHwnd(g_wizard)) : -1;
}
HWND Page() { return PropSheet_GetCurrentPageHwnd(g_wizard); }

// A step that waits for the wizard at page `index` and acts on the page.
Script::Step AtPage(int index, std::function<void(HWND page)> act) {
  return [index, act] {
    if (!g_wizard && (g_wizard = FindWizard()) != nullptr) SetForegroundWindow(g_wizard);  // as a person meets it
    if (PageIndex() != index) return false;
    act(Page());
    return true;
  };
}
void Press(int button) { PropSheet_PressButton(g_wizard, button); }

// The sheet's Next button clicked as a hand clicks it: the focus goes to it.
void ClickNext() {
  HWND next = GetDlgItem(g_wizard, 0x3024);
  SendMessageW(g_wizard, WM_NEXTDLGCTL, WPARAM(next), TRUE);
  PostMessageW(next, BM_CLICK, 0, 0);
}

// A key that does nothing leaves the wizard open with the script done: after
// a bound for a slow machine the test fails and cancels it instead of hanging.
UINT_PTR g_keyBound = 0;
void CALLBACK WizardStayedOpen(HWND, UINT, UINT_PTR, DWORD) {
  KillTimer(nullptr, g_keyBound);
  g_keyBound = 0;
  if (!IsWindow(g_wizard)) return;
  ADD_FAILURE() << "the key left the wizard open";
  Press(PSBTN_CANCEL);
}

// A key pressed and let go as the system delivers it: to the control with
// the focus, or when none has it, to the active wizard as a system key
// (which the dialog manager does not act on).
void PressInWizard(UINT key) {
  HWND focus = GetFocus();
  bool focused = focus && IsChild(g_wizard, focus);
  HWND target = focused ? focus : g_wizard;
  PostMessageW(target, focused ? WM_KEYDOWN : WM_SYSKEYDOWN, key, 1);
  PostMessageW(target, focused ? WM_KEYUP : WM_SYSKEYUP, key, 0xC0000001);
  g_keyBound = SetTimer(nullptr, 0, 60000, WizardStayedOpen);
}

// The ids of the checked rows of the file-type list.
std::set<int> CheckedTypes(HWND page) {
  HWND list = GetDlgItem(page, CWelcomeWizardFileAssociationsPage::kList);
  std::set<int> types;
  for (int row = 0, count = ListView_GetItemCount(list); row < count; row++)
    if (ListView_GetCheckState(list, row)) types.insert(FileTypeOfRow(list, row));
  return types;
}

std::set<int> AssociatedTypes() {
  std::set<int> types;
  for (int id = kFirstAssociationId; id <= kLastAssociationId; id++)
    if (FindFileTypeRow(id) && IsFileTypeAssociated(id)) types.insert(id);
  return types;
}

struct Shortcuts {
  bool startup, desktop, startMenu, quickLaunch;
  bool operator==(const Shortcuts& o) const {
    return startup == o.startup && desktop == o.desktop && startMenu == o.startMenu && quickLaunch == o.quickLaunch;
  }
};
Shortcuts ShortcutsOnDisk() {
  return {theApp.HasStartupShortcut(), theApp.HasDesktopShortcut(), theApp.HasStartMenuShortcut(),
          theApp.HasQuickLaunchShortcut()};
}

// What lnkinfo (liblnk-utils, independent of the shell link object that
// wrote the file) reads from a shortcut: its output, or why it failed.
std::string LnkInfo(int folderId, const std::wstring& name) {
  wchar_t folder[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathW(nullptr, folderId, nullptr, 0, folder))) return "no shell folder";
  HostRun run = RunHost("lnkinfo " + HostQuoted(std::wstring(folder) + L"\\" + name));
  return run.status == 0 ? run.output : "lnkinfo failed: " + run.output;
}

// The value of a "\tName\t\t: value" line of lnkinfo's output, or "<none>".
std::string LnkField(const std::string& info, const std::string& name) {
  size_t at = info.find("\t" + name + "\t");
  if (at == std::string::npos) return "<none>";
  size_t from = info.find(": ", at), end = info.find('\n', at);
  return from < end ? info.substr(from + 2, end - from - 2) : "<none>";
}

class WelcomeWizardTest : public DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    ASSERT_TRUE(LoadShFolder());
    com_ = CoInitialize(nullptr);
    theApp.LoadSettings();
    theApp.Settings().trayIcon = false;
    RemoveShortcuts();
    // A fresh profile has no quick-launch folder (Wine makes none).
    wchar_t appData[MAX_PATH] = {};
    ASSERT_EQ(S_OK, SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, appData));
    RemoveDirectoryW((std::wstring(appData) + L"\\Microsoft\\Internet Explorer\\Quick Launch").c_str());
    UnassociateAllFileTypes();
    g_wizard = nullptr;
  }
  void TearDown() override {
    if (g_keyBound) KillTimer(nullptr, g_keyBound);
    g_keyBound = 0;
    RemoveShortcuts();
    UnassociateAllFileTypes();
    if (SUCCEEDED(com_)) CoUninitialize();
    DialogTest::TearDown();
  }
  static void RemoveShortcuts() {
    if (theApp.HasStartupShortcut()) theApp.DeleteStartupShortcut();
    if (theApp.HasDesktopShortcut()) theApp.DeleteDesktopShortcut();
    if (theApp.HasStartMenuShortcut()) theApp.DeleteStartMenuShortcut();
    if (theApp.HasQuickLaunchShortcut()) theApp.DeleteQuickLaunchShortcut();
  }
  // Associations are written to the registry as before Vista (Wine reports
  // 6.1, where only the default-programs service is asked).
  ScopedWindowsVersion xp_{5, 1};
  HRESULT com_ = E_FAIL;
};

TEST_F(WelcomeWizardTest, FinishWithTheDefaults) {
  std::set<int> shownTypes;
  std::vector<std::wstring> untranslated;
  bool fullChecked = false, compactChecked = true;
  theApp.Settings().style |= 1;
  auto collect = [&](HWND page) {
    for (const std::wstring& key : UntranslatedTexts(page)) untranslated.push_back(key);
  };
  // Next clicked on each page; on the last one Enter finishes.
  Script script({
      AtPage(0, [&](HWND page) {
        collect(page);
        fullChecked = IsChecked(page, CWelcomeWizardWelcomePage::kFullMode);
        compactChecked = IsChecked(page, CWelcomeWizardWelcomePage::kCompactMode);
        ClickNext();
      }),
      AtPage(1, [&](HWND page) {
        collect(page);
        shownTypes = CheckedTypes(page);
        ClickNext();
      }),
      AtPage(2, [&](HWND page) {
        collect(page);
        for (int id : {P::kTray, P::kStartMenu, P::kDesktop, P::kQuickLaunch})
          EXPECT_TRUE(IsChecked(page, id)) << id;
        ClickNext();
      }),
      AtPage(3, [&](HWND page) {
        collect(page);
        PressInWizard(VK_RETURN);
      }),
  });
  RunWelcomeWizard(nullptr);
  EXPECT_TRUE(fullChecked);
  EXPECT_FALSE(compactChecked);
  EXPECT_TRUE(untranslated.empty()) << qmtest::Narrow(untranslated.empty() ? L"" : untranslated[0]);
  const std::set<int> welcomeTypes = {18, 26, 31, 53, 70};  // .bmp .gif .jpg .png .tif
  EXPECT_EQ(welcomeTypes, shownTypes);
  EXPECT_EQ(welcomeTypes, AssociatedTypes());
  EXPECT_EQ((Shortcuts{true, true, true, true}), ShortcutsOnDisk());
  EXPECT_TRUE(theApp.Settings().trayIcon);

  // Each shortcut read by lnkinfo: it starts this program, the start-up one
  // in tray mode.
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  struct Link {
    int folder;
    const wchar_t* name;
    const char* arguments;
    const char* description;
  } links[] = {
      {CSIDL_STARTUP, L"Quillmarten 10.lnk", "/TrayIcon", "Quillmarten Tray Icon"},
      {CSIDL_DESKTOP, L"Quillmarten 10.lnk", "<none>", "Quillmarten 10"},
      {CSIDL_STARTMENU, L"Quillmarten 10.lnk", "<none>", "Quillmarten 10"},
      {CSIDL_APPDATA, L"Microsoft\\Internet Explorer\\Quick Launch\\Launch Quillmarten 10.lnk", "<none>", "<none>"},
  };
  for (const Link& link : links) {
    std::string info = LnkInfo(link.folder, link.name);
    SCOPED_TRACE(qmtest::Narrow(link.name) + ":\n" + info);
    EXPECT_EQ(LnkField(info, "Local path"), qmtest::Narrow(self));
    EXPECT_EQ(LnkField(info, "Command line arguments"), link.arguments);
    EXPECT_EQ(LnkField(info, "Description"), link.description);
  }
}

// Through the application's run-once check with the real wizard: Cancel on
// the first page carries out nothing and still stores "WELCOMEWIZARD10", so
// the wizard does not come back.
TEST_F(WelcomeWizardTest, CancelledOnTheFirstPageItDoesNotComeBack) {
  qmtest::TempDir dir;
  ASSERT_TRUE(qmtest::WriteFileBytes(
      dir.File(L"setting.xml"), std::string("<?xml version=\"1.0\"?><QUILLMARTEN><SETTING VERSION=\"10\">"
                                            "<WELCOMEWIZARD ENABLE=\"true\"/></SETTING></QUILLMARTEN>")));
  ASSERT_TRUE(CApplication::BuildSettingsDatabase(dir.path().c_str(), nullptr));
  ASSERT_TRUE(theApp.OpenResourceDatabaseFile(dir.File(L"app.dat").c_str()));
  CRegKey key = OpenProductKey(HKEY_CURRENT_USER, KEY_ALL_ACCESS, true);
  ASSERT_TRUE(key);
  RegDeleteValueW(key, L"WELCOMEWIZARD10");
  static int runs;
  runs = 0;
  WelcomeWizardFn previous = SetWelcomeWizard([](HWND owner) {
    runs++;
    return RunWelcomeWizard(owner);
  });
  int pagesShown = 0;
  {
    Script script({AtPage(0, [&](HWND) {
      pagesShown++;
      Press(PSBTN_CANCEL);
    })});
    EXPECT_EQ(theApp.RunWelcomeWizardOnce(), 1);
  }
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(pagesShown, 1);
  DWORD type = 0, value = 7, size = sizeof value;
  EXPECT_EQ(RegQueryValueExW(key, L"WELCOMEWIZARD10", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(type, DWORD(REG_DWORD));
  EXPECT_EQ(value, 0u);
  EXPECT_TRUE(AssociatedTypes().empty());
  EXPECT_EQ((Shortcuts{false, false, false, false}), ShortcutsOnDisk());
  // The next start: the stored value keeps the wizard away (the stand-in
  // below only counts, as a shown wizard would wait for an answer).
  SetWelcomeWizard([](HWND) -> INT_PTR {
    runs++;
    return IDCANCEL;
  });
  EXPECT_EQ(theApp.RunWelcomeWizardOnce(), 1);
  EXPECT_EQ(runs, 1);
  SetWelcomeWizard(previous);
  RegDeleteValueW(key, L"WELCOMEWIZARD10");
  theApp.CloseResourceDatabase();
}

// Changes on the system page are lost with Back; Remove All and every box
// unchecked: Finish associates nothing, unassociates nothing, makes no
// shortcut and deletes the one that was there.
TEST_F(WelcomeWizardTest, NothingChosenChangesNothingAndBackForgets) {
  ASSERT_TRUE(AssociateFileType(53, true));  // .png, associated before
  theApp.CreateDesktopShortcut();
  bool desktopAfterBack = false;
  std::set<int> typesAfterRemoveAll = {0};
  auto uncheck = [](HWND page, int id) {
    if (IsChecked(page, id)) SendMessageW(GetDlgItem(page, id), BM_CLICK, 0, 0);
  };
  Script script({
      AtPage(0, [](HWND) { Press(PSBTN_NEXT); }),
      AtPage(1, [](HWND) { Press(PSBTN_NEXT); }),
      AtPage(2, [&](HWND page) {
        uncheck(page, P::kDesktop);
        Press(PSBTN_BACK);
      }),
      AtPage(1, [&](HWND page) {
        SendMessageW(GetDlgItem(page, CWelcomeWizardFileAssociationsPage::kRemoveAll), BM_CLICK, 0, 0);
        typesAfterRemoveAll = CheckedTypes(page);
        Press(PSBTN_NEXT);
      }),
      AtPage(2, [&](HWND page) {
        desktopAfterBack = IsChecked(page, P::kDesktop);
        for (int id : {P::kTray, P::kStartMenu, P::kDesktop, P::kQuickLaunch}) uncheck(page, id);
        ClickNext();
      }),
      AtPage(3, [](HWND) { PressInWizard(VK_SPACE); }),  // Space presses Finish as well
  });
  RunWelcomeWizard(nullptr);
  EXPECT_TRUE(desktopAfterBack) << "the choice record still holds the first value";
  EXPECT_TRUE(typesAfterRemoveAll.empty());
  EXPECT_EQ(std::set<int>{53}, AssociatedTypes());
  EXPECT_EQ((Shortcuts{false, false, false, false}), ShortcutsOnDisk());
  EXPECT_FALSE(theApp.Settings().trayIcon);
}

}  // namespace
