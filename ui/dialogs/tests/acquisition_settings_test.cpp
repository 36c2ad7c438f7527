// The acquisition output settings: file names made from them, and the
// dialog that edits them, run for real (the chooser's options button, the
// folder rules, OK and Cancel on the application's settings).
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <string>

#include "app/application.h"
#include "dialog_test_support.h"
#include "support/qmtest.h"
#include "ui/dialogs/acquisition_settings_dialog.h"
#include "ui/dialogs/convert_dialog.h"

namespace {

// The digits are a minimum width, not a cut: 2 digits with 123 stay 123, while 0 and -3 add no
// zeros. A minus sign counts towards the width, so -5 in 4 digits becomes -005. Percent signs in
// the folder and the prefix must come out unchanged, which they would not if either text were used
// as a format string.
TEST(AcquiredFileNameTest, NamesFromFolderPrefixDigitsAndNumber) {
  struct Case {
    const wchar_t* folder;
    const wchar_t* prefix;
    int digits, number;
    const wchar_t* extension;
    const wchar_t* name;
  } cases[] = {
      {L"C:\\Pictures", L"PHOTO", 4, 1, L".jpg", L"C:\\Pictures\\PHOTO0001.jpg"},
      {L"C:\\Pictures", L"PHOTO", 4, 2, L".jpg", L"C:\\Pictures\\PHOTO0002.jpg"},
      {L"C:\\Pictures", L"PHOTO", 0, 1, L".jpg", L"C:\\Pictures\\PHOTO1.jpg"},
      {L"C:\\Pictures", L"PHOTO", 2, 123, L".jpg", L"C:\\Pictures\\PHOTO123.jpg"},
      {L"C:\\Pictures", L"PHOTO", -3, 7, L".png", L"C:\\Pictures\\PHOTO7.png"},
      {L"C:\\Pictures", L"P", 4, -5, L".bmp", L"C:\\Pictures\\P-005.bmp"},
      {L"C:\\100%", L"%s%d%n", 3, 9, L".tif", L"C:\\100%\\%s%d%n009.tif"},
      {L"C:\\x", L"", 1, 2147483647, L".gif", L"C:\\x\\2147483647.gif"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MakeAcquiredFileName(c.folder, c.prefix, c.digits, c.number, c.extension), c.name)
        << qmtest::Narrow(c.name);
  }
  // A name that would not fit a path is refused, never cut.
  std::wstring folder = L"C:\\" + std::wstring(240, L'f');
  // 243 characters of folder and 14 of backslash, name and extension make 257, which fits in
  // MAX_PATH with its terminator; a prefix of twenty letters makes 272, which does not. A refusal
  // is an empty string.
  EXPECT_EQ(MakeAcquiredFileName(folder.c_str(), L"PHOTO", 4, 1, L".jpg"), L"C:\\" + std::wstring(240, L'f') +
                                                                              L"\\PHOTO0001.jpg");
  EXPECT_EQ(MakeAcquiredFileName(folder.c_str(), std::wstring(20, L'p').c_str(), 4, 1, L".jpg"), L"");
  // The padding alone can make a name too long: a width of 100000 is refused in the same way.
  EXPECT_EQ(MakeAcquiredFileName(L"C:\\x", L"P", 100000, 1, L".jpg"), L"");
}

using O = COutputSettingDialog;

// Gives each test the same starting settings and a folder that exists. The dialog writes to the
// shared application settings, so the values have to be set again for each test.
class OutputSettingsTest : public DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    // Loading comes first, as it could otherwise replace the values set below.
    theApp.LoadSettings();
    AppSettings& s = theApp.Settings();
    s.outputEncoderType = 9;
    lstrcpyW(s.outputFilenamePrefix, L"PHOTO");
    s.outputSequenceStartAt = 1;
    s.outputPaddingZero = 4;
    lstrcpyW(s.outputFilenamePath, dir.path().c_str());
  }
  qmtest::TempDir dir;
};

// The dialog opens with the settings; GIF disables the options button and
// JPEG or PNG enable it; OK with a folder typed with a trailing backslash
// stores it without; a drive root keeps its backslash.
TEST_F(OutputSettingsTest, OpensWithTheSettingsAndStoresThemAtOk) {
  // The values are copied while the dialog is up, because its controls are gone once
  // EditAcquisitionOutputSettings returns; they are compared after that.
  struct Opened {
    std::wstring prefix, start, digits, folder;
    int format = -1;
    bool options = false;
    DWORD startRange = 0, digitsRange = 0;
    int prefixLimit = 0;
  } opened;
  bool optionsForGif = true, optionsForPng = false;
  std::vector<std::wstring> untranslated;
  Script script({WhenDialog(L"ID_OUTPUTSETTINGDLG", [&](HWND d) {
    untranslated = UntranslatedTexts(d);
    opened.prefix = ControlText(d, O::kPrefix);
    opened.start = ControlText(d, O::kStart);
    opened.digits = ControlText(d, O::kDigits);
    opened.folder = ControlText(d, O::kFolder);
    opened.format = int(SendMessageW(GetDlgItem(d, O::kFormats), CB_GETCURSEL, 0, 0));
    opened.options = IsEnabled(d, O::kOptions);
    int low = 0, high = 0;
    // UDM_GETRANGE32 writes both limits through the pointers; the test compares just the upper
    // ones.
    SendMessageW(GetDlgItem(d, O::kStartArrows), UDM_GETRANGE32, WPARAM(&low), LPARAM(&high));
    opened.startRange = DWORD(high);
    SendMessageW(GetDlgItem(d, O::kDigitsArrows), UDM_GETRANGE32, WPARAM(&low), LPARAM(&high));
    opened.digitsRange = DWORD(high);
    opened.prefixLimit = int(SendMessageW(GetDlgItem(d, O::kPrefix), EM_GETLIMITTEXT, 0, 0));
    HWND list = GetDlgItem(d, O::kFormats);
    // CB_SETCURSEL sends no CBN_SELCHANGE of its own, so the test sends the notification by hand;
    // without it the dialog would not learn of the new format.
    SendMessageW(list, CB_SETCURSEL, WPARAM(OutputFormatPosition(2)), 0);
    SendMessageW(d, WM_COMMAND, MAKEWPARAM(O::kFormats, CBN_SELCHANGE), LPARAM(list));
    optionsForGif = IsEnabled(d, O::kOptions);
    SendMessageW(list, CB_SETCURSEL, WPARAM(OutputFormatPosition(4)), 0);
    SendMessageW(d, WM_COMMAND, MAKEWPARAM(O::kFormats, CBN_SELCHANGE), LPARAM(list));
    optionsForPng = IsEnabled(d, O::kOptions);
    Type(d, O::kPrefix, L"SCAN%");
    Type(d, O::kStart, L"12");
    Type(d, O::kDigits, L"6");
    Type(d, O::kFolder, dir.path() + L"\\");
    Click(d, IDOK);
  })});
  // The second argument is the folder that kUseCurrent puts in the field, as the second run below
  // shows.
  EXPECT_TRUE(EditAcquisitionOutputSettings(nullptr, L"C:\\"));
  EXPECT_TRUE(untranslated.empty());
  EXPECT_EQ(opened.prefix, L"PHOTO");
  EXPECT_EQ(opened.start, L"1");
  EXPECT_EQ(opened.digits, L"4");
  EXPECT_EQ(opened.folder, dir.path());
  EXPECT_EQ(opened.format, OutputFormatPosition(9));
  EXPECT_TRUE(opened.options);
  EXPECT_EQ(opened.startRange, 999999u);
  EXPECT_EQ(opened.digitsRange, 10u);
  EXPECT_EQ(opened.prefixLimit, 200);
  EXPECT_FALSE(optionsForGif);
  EXPECT_TRUE(optionsForPng);
  const AppSettings& s = theApp.Settings();
  EXPECT_EQ(s.outputEncoderType, 4);
  EXPECT_STREQ(s.outputFilenamePrefix, L"SCAN%");
  EXPECT_EQ(s.outputSequenceStartAt, 12);
  EXPECT_EQ(s.outputPaddingZero, 6);
  EXPECT_EQ(std::wstring(s.outputFilenamePath), dir.path());

  // This run starts from what the first one stored. The root must keep its backslash, since C:
  // alone means the current folder of that drive.
  Script root({WhenDialog(L"ID_OUTPUTSETTINGDLG", [&](HWND d) {
    SendMessageW(d, WM_COMMAND, O::kUseCurrent, 0);
    Click(d, IDOK);
  })});
  EXPECT_TRUE(EditAcquisitionOutputSettings(nullptr, L"C:\\"));
  EXPECT_STREQ(theApp.Settings().outputFilenamePath, L"C:\\");
}

// A folder that does not exist keeps the dialog open with its message;
// numbers that are none read as 0 with a beep and OK goes on; Cancel keeps
// every setting.
TEST_F(OutputSettingsTest, MissingFolderRefusedAndCancelKeepsEverything) {
  // The recorded message boxes are cleared, so the count of 1 below belongs to this dialog.
  qmtest::Ui() = {};
  bool openAfter = false;
  Script script({WhenDialog(L"ID_OUTPUTSETTINGDLG", [&](HWND d) {
    Type(d, O::kFolder, dir.File(L"missing"));
    // Sent, so the refusal is complete, message included, when the next line looks at the window.
    SendMessageW(d, WM_COMMAND, IDOK, 0);
    openAfter = IsWindowVisible(d) != FALSE;
    // A field changed before Cancel lets the checks below notice a prefix that was stored all the
    // same.
    Type(d, O::kPrefix, L"CHANGED");
    Click(d, IDCANCEL);
  })});
  EXPECT_FALSE(EditAcquisitionOutputSettings(nullptr, L"C:\\"));
  EXPECT_TRUE(openAfter);
  EXPECT_EQ(qmtest::Ui().messageBoxes, 1);
  EXPECT_EQ(qmtest::Ui().lastText, Text(L"ID_PATHNOTEXISTS"));
  EXPECT_STREQ(theApp.Settings().outputFilenamePrefix, L"PHOTO");
  EXPECT_EQ(std::wstring(theApp.Settings().outputFilenamePath), dir.path());

  // Both number fields are emptied; each must store 0 and not keep the earlier 1 or 4.
  Script numbers({WhenDialog(L"ID_OUTPUTSETTINGDLG", [&](HWND d) {
    Type(d, O::kStart, L"");
    Type(d, O::kDigits, L"");
    Click(d, IDOK);
  })});
  EXPECT_TRUE(EditAcquisitionOutputSettings(nullptr, L"C:\\"));
  EXPECT_EQ(theApp.Settings().outputSequenceStartAt, 0);
  EXPECT_EQ(theApp.Settings().outputPaddingZero, 0);
}

}  // namespace
