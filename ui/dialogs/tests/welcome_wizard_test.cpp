// The welcome wizard run for real through its four pages: the file types
// checked on first showing, what Finish carries out (shortcuts on disk,
// associations, tray mode), Cancel carrying out nothing, and the system
// page forgetting what changed when left with Back.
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
    if (!g_wizard) g_wizard = FindWizard();
    if (PageIndex() != index) return false;
    act(Page());
    return true;
  };
}
void Press(int button) { PropSheet_PressButton(g_wizard, button); }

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

class WelcomeWizardTest : public DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    ASSERT_TRUE(LoadShFolder());
    com_ = CoInitialize(nullptr);
    theApp.LoadSettings();
    theApp.Settings().trayIcon = false;
    // A system of the program's time has the quick-launch folder; a fresh
    // prefix does not.
    wchar_t appData[MAX_PATH] = {};
    ASSERT_EQ(S_OK, SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, appData));
    SHCreateDirectoryExW(nullptr, (std::wstring(appData) + L"\\Microsoft\\Internet Explorer\\Quick Launch").c_str(),
                         nullptr);
    RemoveShortcuts();
    UnassociateAllFileTypes();
    g_wizard = nullptr;
  }
  void TearDown() override {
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
  Script script({
      AtPage(0, [&](HWND page) {
        collect(page);
        fullChecked = IsChecked(page, CWelcomeWizardWelcomePage::kFullMode);
        compactChecked = IsChecked(page, CWelcomeWizardWelcomePage::kCompactMode);
        Press(PSBTN_NEXT);
      }),
      AtPage(1, [&](HWND page) {
        collect(page);
        shownTypes = CheckedTypes(page);
        Press(PSBTN_NEXT);
      }),
      AtPage(2, [&](HWND page) {
        collect(page);
        for (int id : {P::kTray, P::kStartMenu, P::kDesktop, P::kQuickLaunch})
          EXPECT_TRUE(IsChecked(page, id)) << id;
        Press(PSBTN_NEXT);
      }),
      AtPage(3, [&](HWND page) {
        collect(page);
        Press(PSBTN_FINISH);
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
}

TEST_F(WelcomeWizardTest, CancelCarriesOutNothing) {
  Script script({AtPage(0, [](HWND) { Press(PSBTN_CANCEL); })});
  RunWelcomeWizard(nullptr);
  EXPECT_TRUE(AssociatedTypes().empty());
  EXPECT_EQ((Shortcuts{false, false, false, false}), ShortcutsOnDisk());
  EXPECT_FALSE(theApp.Settings().trayIcon);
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
        Press(PSBTN_NEXT);
      }),
      AtPage(3, [](HWND) { Press(PSBTN_FINISH); }),
  });
  RunWelcomeWizard(nullptr);
  EXPECT_TRUE(desktopAfterBack) << "the choice record still holds the first value";
  EXPECT_TRUE(typesAfterRemoveAll.empty());
  EXPECT_EQ(std::set<int>{53}, AssociatedTypes());
  EXPECT_EQ((Shortcuts{false, false, false, false}), ShortcutsOnDisk());
  EXPECT_FALSE(theApp.Settings().trayIcon);
}

}  // namespace
