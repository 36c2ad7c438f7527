// The options sheet run for real: the context-menu switches read back from
// the registry, the system page's shortcuts on disk, the browser page's
// checks.
#include <windows.h>
#include <commctrl.h>
#include <prsht.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <string>

#include "app/application.h"
#include "app/core/system_services.h"
#include "dialog_test_support.h"
#include "support/qmtest.h"
#include "ui/dialogs/context_menu_settings.h"
#include "ui/dialogs/options_sheet.h"

namespace {

// Runs the real options sheet and checks its effects in the registry, on disk and in the settings.
// Each sheet test hands a Script a step that acts on the sheet while RunOptionsDialog is still
// running; the step captures locals by reference, and they are checked after the call returns. The
// registry helpers share one ContextMenu key, which the fixture deletes before each test, so a
// missing value means that nothing has stored it since. MenuKey creates the key when needed, and
// its caller must close the handle.
HKEY MenuKey() {
  HKEY key = nullptr;
  RegCreateKeyExW(HKEY_CURRENT_USER, L"ContextMenu", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
  return key;
}

void SetDword(const wchar_t* name, DWORD value) {
  HKEY key = MenuKey();
  RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
  RegCloseKey(key);
}

// The stored value as "type:number" ("sz" for a string, "-" when missing).
std::wstring StoredSwitch(const wchar_t* name) {
  HKEY key = MenuKey();
  DWORD type = 0, value = 0, size = sizeof(value);
  LONG status = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS) return L"-";
  // Another type gives "other" only if its data fits the four bytes, as the string "0" does;
  // longer data fails the query and reads as "-".
  return type == REG_DWORD ? L"dword:" + std::to_wstring(value) : L"other";
}

class OptionsSheetTest : public DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    RegDeleteTreeW(HKEY_CURRENT_USER, L"ContextMenu");
    ASSERT_TRUE(LoadShFolder());  // the shortcuts' folders
    com_ = CoInitialize(nullptr);  // the shell link of a shortcut
  }
  void TearDown() override {
    // S_FALSE also needs its CoUninitialize, hence SUCCEEDED; the initial E_FAIL skips the call
    // when SetUp stopped before CoInitialize.
    if (SUCCEEDED(com_)) CoUninitialize();
    DialogTest::TearDown();
  }
  HRESULT com_ = E_FAIL;
};

TEST_F(OptionsSheetTest, ContextMenuSwitchesReadAsStoredOrOn) {
  CContextMenuSettings settings;
  // Neither on nor off, so reading 1 afterwards proves that the load overwrote it.
  settings.view = 7;
  LoadContextMenuSettings(&settings);  // no key: created, all on
  EXPECT_EQ(settings.view, 1);
  // Loading reports the default without writing it.
  EXPECT_EQ(StoredSwitch(L"DisplayBrowse"), L"-");
  HKEY key = MenuKey();
  // Four bytes are the digit and its terminator. Parsed as a number the text would mean off, so a
  // result of 1 shows that the type decides.
  RegSetValueExW(key, L"DisplayView", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"0"), 4);
  RegCloseKey(key);
  SetDword(L"DisplayPrint", 5);
  SetDword(L"DisplayEmail", 0);
  LoadContextMenuSettings(&settings);
  EXPECT_EQ(settings.view, 1);   // a string counts as on
  EXPECT_EQ(settings.print, 5);  // numbers as stored
  EXPECT_EQ(settings.email, 0);
  EXPECT_EQ(settings.play, 1);
  // Saving turns the string into a number but keeps the 5 as it is; only the system page reduces
  // it to 0.
  SaveContextMenuSettings(settings);
  EXPECT_EQ(StoredSwitch(L"DisplayView"), L"dword:1");
  EXPECT_EQ(StoredSwitch(L"DisplayPrint"), L"dword:5");
  EXPECT_EQ(StoredSwitch(L"DisplayPlay"), L"dword:1");
}

TEST(CheckStateTest, OnlyZeroOneAndTwoAreStates) {
  for (auto [value, state] : {std::pair{0, 0}, {1, 1}, {2, 2}, {5, 0}, {-1, 0}}) EXPECT_EQ(CheckStateOf(value), state);
}

// The system page shows 5 unchecked; OK rewrites all six switches, the
// 5 as 0, and makes the desktop shortcut.
TEST_F(OptionsSheetTest, SystemPageRewritesEverySwitchAndTheShortcuts) {
  SetDword(L"DisplayPrint", 5);
  HKEY key = MenuKey();
  RegSetValueExW(key, L"DisplayView", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"0"), 4);
  RegCloseKey(key);
  // Start without the shortcut, so that finding one at the end proves this run made it.
  if (theApp.HasDesktopShortcut()) theApp.DeleteDesktopShortcut();
  // Both start opposite to the expected result, so a step that never ran fails the checks.
  bool printShown = true, viewShown = false;
  Script script({WhenDialog(L"ID_OPTIONS", [&](HWND sheet) {
    HWND page = PropSheet_GetCurrentPageHwnd(sheet);
    printShown = IsChecked(page, CSystemPage::kPrint);
    viewShown = IsChecked(page, CSystemPage::kView);
    SendMessageW(GetDlgItem(page, CSystemPage::kDesktop), BM_CLICK, 0, 0);
    Click(sheet, IDOK);
  })});
  RunOptionsDialog(nullptr, 3);
  EXPECT_FALSE(printShown);
  EXPECT_TRUE(viewShown);
  EXPECT_EQ(StoredSwitch(L"DisplayPrint"), L"dword:0");
  EXPECT_EQ(StoredSwitch(L"DisplayView"), L"dword:1");
  for (const wchar_t* name : {L"DisplayBrowse", L"ImageContextMenuItemsInSubfolder", L"DisplayEmail", L"DisplayPlay"})
    EXPECT_EQ(StoredSwitch(name), L"dword:1") << qmtest::Narrow(name);
  EXPECT_TRUE(theApp.HasDesktopShortcut());
  theApp.DeleteDesktopShortcut();
}

TEST_F(OptionsSheetTest, BrowserPageRefusesACountOutOfRange) {
  // A reference, so the last check sees what OK stored.
  auto& s = theApp.Settings();
  s.folderPreviewThumbnails = 4;
  bool stayed = false;
  std::wstring shown;
  Script script({WhenDialog(L"ID_OPTIONS", [&](HWND sheet) {
    HWND page = PropSheet_GetCurrentPageHwnd(sheet);
    shown = ControlText(page, CExplorerPage::kThumbnails);
    Type(page, CExplorerPage::kThumbnails, L"11");
    // Sent, not posted: the refusal is complete on return, with the sheet open, the focus on the
    // field and the setting still 4.
    SendMessageW(sheet, PSM_APPLY, 0, 0);
    stayed = IsWindowVisible(sheet) && GetFocus() == GetDlgItem(page, CExplorerPage::kThumbnails);
    EXPECT_EQ(theApp.Settings().folderPreviewThumbnails, 4);
    // A valid count lets OK close the sheet and RunOptionsDialog return.
    Type(page, CExplorerPage::kThumbnails, L"6");
    Click(sheet, IDOK);
  })});
  RunOptionsDialog(nullptr, 0);
  EXPECT_EQ(shown, L"4");
  EXPECT_TRUE(stayed);
  EXPECT_EQ(s.folderPreviewThumbnails, 6);
}

}  // namespace

namespace {

// With no browser, "Use current location" leaves the folder as typed.
TEST_F(OptionsSheetTest, UseCurrentLocationWithoutABrowserDoesNothing) {
  std::wstring after;
  Script script({WhenDialog(L"ID_OPTIONS", [&](HWND sheet) {
    HWND page = PropSheet_GetCurrentPageHwnd(sheet);
    Type(page, CExplorerPage::kHomeFolder, L"C:\\typed");
    SendMessageW(GetDlgItem(page, CExplorerPage::kUseCurrent), BM_CLICK, 0, 0);
    after = ControlText(page, CExplorerPage::kHomeFolder);
    // The press is posted, so the text must be read before it, while the control still exists.
    PropSheet_PressButton(sheet, PSBTN_CANCEL);
  })});
  RunOptionsDialog(nullptr, 0);
  EXPECT_EQ(L"C:\\typed", after);
}

}  // namespace
