// The save-edited-images dialog run for real: which controls its choices
// enable, what OK checks and stores, and the batch-edit question it turns off.
#include <windows.h>

#include <gtest/gtest.h>

#include "app/application.h"
#include "dialog_test_support.h"
#include "support/qmtest.h"
#include "ui/dialogs/save_images_dialog.h"

namespace {

// The tests read, plant and delete values directly under this key, so it has to match the one the
// dialog uses.
constexpr wchar_t kKey[] = L"Software\\Quillmarten\\Quillmarten 10";
using D = CSaveImagesDialog;

// Turns the batch question on before each test, because the last test below switches it off in the
// application's shared settings and AskBatchSaveTarget then shows no dialog.
class SaveImagesTest : public DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    theApp.Settings().explorerBatchProcessedSaveConfirmation = true;
  }
};

// Enabled state of the choices and the folder controls.
std::string Enabled(HWND d) {
  // One digit for each control, in the order of the list: the three choices, then the folder
  // field, Browse and use-current. "111000" means the choices are available and the folder
  // controls are greyed.
  std::string s;
  for (int id : {int(D::kReplace), int(D::kRename), int(D::kOtherFolder), int(D::kFolder), int(D::kBrowse),
                 int(D::kUseCurrent)})
    s += IsEnabled(d, id) ? '1' : '0';
  return s;
}

TEST_F(SaveImagesTest, ChoicesEnableTheFolderControls) {
  D dialog;
  std::vector<std::string> states;
  std::vector<std::wstring> untranslated;
  bool replaceFirst = false;
  Script script({WhenDialog(L"ID_SAVEIMAGESDLG", [&](HWND d) {
    untranslated = UntranslatedTexts(d);
    replaceFirst = IsChecked(d, D::kReplace);
    states.push_back(Enabled(d));
    // The other folder is clicked twice with rename in between, so the folder controls are seen
    // going on, off and on again. It also leaves the other folder chosen when the box is ticked
    // next.
    for (int id : {int(D::kOtherFolder), int(D::kRename), int(D::kOtherFolder)}) {
      SendMessageW(GetDlgItem(d, id), BM_CLICK, 0, 0);
      states.push_back(Enabled(d));
    }
    SendMessageW(GetDlgItem(d, D::kDoNotShowAgain), BM_CLICK, 0, 0);  // ticked: only replace
    states.push_back(Enabled(d) + (IsChecked(d, D::kReplace) ? "R" : "-"));
    SendMessageW(GetDlgItem(d, D::kDoNotShowAgain), BM_CLICK, 0, 0);  // unticked again
    states.push_back(Enabled(d));
    PressKey(d, VK_ESCAPE);
  })});
  EXPECT_EQ(dialog.DoModal(nullptr), IDCANCEL);
  EXPECT_TRUE(untranslated.empty());
  EXPECT_TRUE(replaceFirst);
  // From the start: replace is checked (111000), other folder (111111), rename (111000), other
  // folder (111111). Ticking the box leaves only replace, now checked (100000R), and unticking
  // frees the choices while replace stays chosen (111000).
  EXPECT_EQ(states, (std::vector<std::string>{"111000", "111111", "111000", "111111", "100000R", "111000"}));
  DWORD size = 0;
  EXPECT_NE(RegGetValueW(HKEY_CURRENT_USER, kKey, L"SaveImagesSelection", RRF_RT_ANY, nullptr, nullptr, &size),
            ERROR_SUCCESS)
      << "Cancel stored something";
}

TEST_F(SaveImagesTest, OkChecksTheOtherFolderAndStoresTheChoice) {
  qmtest::TempDir dir;
  // `choice` counts from the replace button: 0 replace, 1 rename, 2 other folder. A trailing
  // backslash is dropped before storing, except in "C:\", because "C:" alone would mean the
  // current folder of that drive.
  struct Case {
    int choice;
    std::wstring typed;
    bool accepted;
    std::wstring stored;
  } cases[] = {
      {2, dir.path() + L"\\", true, dir.path()},
      {2, L"C:\\", true, L"C:\\"},
      {2, dir.File(L"missing"), false, L""},
      {2, L"", false, L""},
      {1, dir.File(L"missing\\"), true, dir.File(L"missing")},  // not tested for the other choices
      {0, L"", true, L""},
  };
  for (const Case& c : cases) {
    // Without this, a value stored by the case before could pass for one stored by this case.
    RegDeleteTreeW(HKEY_CURRENT_USER, kKey);
    qmtest::Ui() = {};
    D dialog;
    bool open = false;
    Script script({WhenDialog(L"ID_SAVEIMAGESDLG", [&](HWND d) {
      // Adding the choice to the first button's id relies on the three ids being consecutive and
      // in this order.
      SendMessageW(GetDlgItem(d, D::kReplace + c.choice), BM_CLICK, 0, 0);
      Type(d, D::kFolder, c.typed);
      SendMessageW(d, WM_COMMAND, IDOK, 0);
      // An accepted OK ends the dialog, which hides its window at once; a refused one leaves it
      // visible. It must then be cancelled here, or DoModal would not return.
      open = IsWindowVisible(d) != FALSE;
      if (open) Click(d, IDCANCEL);
    })});
    std::string what = std::to_string(c.choice) + " " + qmtest::Narrow(c.typed);
    EXPECT_EQ(dialog.DoModal(nullptr), c.accepted ? IDOK : IDCANCEL) << what;
    EXPECT_EQ(open, !c.accepted) << what;
    EXPECT_EQ(qmtest::Ui().messageBoxes, c.accepted ? 0 : 1) << what;
    if (!c.accepted) continue;
    EXPECT_EQ(dialog.saveChoice, c.choice) << what;
    EXPECT_EQ(std::wstring(dialog.targetFolder), c.stored) << what;
    DWORD stored = 99, size = sizeof stored;
    RegGetValueW(HKEY_CURRENT_USER, kKey, L"SaveImagesSelection", RRF_RT_REG_DWORD, nullptr, &stored, &size);
    EXPECT_EQ(stored, DWORD(c.choice)) << what;
    wchar_t text[MAX_PATH] = L"<none>";
    // RegGetValueW takes the buffer size in bytes and writes back the size it used, so after the
    // DWORD read above it has to be set again.
    size = sizeof text;
    RegGetValueW(HKEY_CURRENT_USER, kKey, L"SaveImagesPath", RRF_RT_REG_SZ, nullptr, text, &size);
    EXPECT_EQ(std::wstring(text), c.stored) << what;
  }
}

// Stored values of the wrong type or range at opening.
TEST_F(SaveImagesTest, StoredChoiceIsTakenOnlyWhenValid) {
  // 3 lies just past the last choice, and 0xFFFFFFFF would be -1 if read as signed. The binary
  // entry has the same four bytes as the valid 2, so only its type can rule it out. Each invalid
  // value falls back to 0, replace.
  struct Case {
    DWORD type;
    DWORD value;
    int checked;  // the button checked at opening
  } cases[] = {{REG_DWORD, 2, 2}, {REG_DWORD, 1, 1}, {REG_DWORD, 3, 0}, {REG_DWORD, 0xFFFFFFFF, 0}, {REG_BINARY, 2, 0}};
  for (const Case& c : cases) {
    RegDeleteTreeW(HKEY_CURRENT_USER, kKey);
    HKEY key = nullptr;
    RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr);
    RegSetValueExW(key, L"SaveImagesSelection", 0, c.type, reinterpret_cast<const BYTE*>(&c.value), sizeof c.value);
    // The path is stored as a number in every case, the valid choices included, so the folder
    // field must open empty throughout.
    RegSetValueExW(key, L"SaveImagesPath", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&c.value), sizeof c.value);
    RegCloseKey(key);
    D dialog;
    // Stays -1 if no button is checked, which matches none of the expected values.
    int checked = -1;
    std::wstring folder = L"?";
    Script script({WhenDialog(L"ID_SAVEIMAGESDLG", [&](HWND d) {
      for (int i = 0; i < 3; i++)
        if (IsChecked(d, D::kReplace + i)) checked = i;
      folder = ControlText(d, D::kFolder);
      Click(d, IDCANCEL);
    })});
    dialog.DoModal(nullptr);
    EXPECT_EQ(checked, c.checked) << c.type << " " << c.value;
    EXPECT_EQ(folder, L"") << "a number is no folder";
  }
}

TEST_F(SaveImagesTest, BatchQuestionFollowsDoNotShowAgain) {
  qmtest::TempDir dir;
  int mode = -1;
  wchar_t folder[MAX_PATH] = L"x";
  {
    // The braces end this script before the next one is set up for the same dialog.
    Script script({WhenDialog(L"ID_SAVEIMAGESDLG", [](HWND d) { PressKey(d, VK_ESCAPE); })});
    EXPECT_FALSE(AskBatchSaveTarget(nullptr, nullptr, &mode, folder));
  }
  // Cancelling must not switch the question off; otherwise the next call would replace the sources
  // without asking.
  EXPECT_TRUE(theApp.Settings().explorerBatchProcessedSaveConfirmation);
  {
    Script script({WhenDialog(L"ID_SAVEIMAGESDLG", [](HWND d) {
      // Use-current is enabled only while the other folder is chosen, so this click comes first.
      SendMessageW(GetDlgItem(d, D::kOtherFolder), BM_CLICK, 0, 0);
      SendMessageW(d, WM_COMMAND, D::kUseCurrent, 0);  // no folder list: empties the field
      EXPECT_EQ(ControlText(d, D::kFolder), L"");
      // Ticking the box moves the choice back to replace, which is why the mode comes out as 0
      // below although the other folder was picked.
      SendMessageW(GetDlgItem(d, D::kDoNotShowAgain), BM_CLICK, 0, 0);
      Click(d, IDOK);
    })});
    EXPECT_TRUE(AskBatchSaveTarget(nullptr, nullptr, &mode, folder));
  }
  EXPECT_EQ(mode, 0);
  EXPECT_FALSE(theApp.Settings().explorerBatchProcessedSaveConfirmation);
  // From now on no dialog: replace the sources.
  mode = -1;
  // No script is waiting here, so the call has to answer by itself; the mode was reset to -1 to
  // show that it is written again.
  EXPECT_TRUE(AskBatchSaveTarget(nullptr, nullptr, &mode, folder));
  EXPECT_EQ(mode, 0);
}

}  // namespace
