// The JPEG and PNG options dialogs and the save-as dialog, run for real and
// driven with posted input; what they store is checked in the files the
// saving service then writes, read back by jpeginfo, pngcheck and exiftool.
#include <windows.h>
#include <commctrl.h>
#include <dlgs.h>

#include <gtest/gtest.h>

#include "app/application.h"
#include "app/pictures/picture_saving.h"
#include "dialog_test_support.h"
#include "support/fixture_checks.h"
#include "support/qmtest.h"
#include "ui/dialogs/file_dialogs_install.h"
#include "ui/dialogs/save_options_dialogs.h"

namespace {

// The settings belong to theApp and outlive a single test, and several tests here change them, so
// SetUp puts the JPEG options and the PNG interlace flag back to known values before each test.
class SaveOptionsTest : public DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    auto& s = theApp.Settings();
    s.jpegQuality = 85;
    s.jpegOptimizeCoding = s.jpegBaseline = s.jpegPreserveMetadata = true;
    s.pngInterlace = false;
  }
};

CImage* OpenPicture(const std::wstring& path) {
  CImage* image = theApp.OpenImage(path.c_str(), -1, -1, 0.0, false, false, false);
  // OpenImage can return while the decode thread is still running; the wait keeps a following save
  // from racing it. A null image skips the wait and goes back to the caller, which checks for it
  // and later calls ReleaseImage.
  if (image && image->decodeThread) WaitForSingleObject(image->decodeThread, INFINITE);
  return image;
}

TEST_F(SaveOptionsTest, JpegDialogShowsTheOptionsAndTheSliderFillsTheField) {
  // Both values differ from SetUp's (85, baseline), so what the dialog shows can only match if it
  // was read from the settings.
  theApp.Settings().jpegQuality = 70;
  theApp.Settings().jpegBaseline = false;
  CJpegOptionsDialog dialog;
  std::vector<std::wstring> untranslated;
  std::wstring shownQuality, afterSlider;
  bool progressiveShown = false, optimizeShown = false;
  // The script has to exist before DoModal, which does not return until one of the steps closes
  // the dialog.
  Script script({WhenDialog(L"ID_JPEGOPTIONSDLG",
                            [&](HWND d) {
                              untranslated = UntranslatedTexts(d);
                              shownQuality = ControlText(d, CJpegOptionsDialog::kQuality);
                              progressiveShown = IsChecked(d, CJpegOptionsDialog::kProgressive) &&
                                                 !IsChecked(d, CJpegOptionsDialog::kBaseline);
                              optimizeShown = IsChecked(d, CJpegOptionsDialog::kOptimize);
                              HWND slider = GetDlgItem(d, CJpegOptionsDialog::kSlider);
                              SendMessageW(slider, TBM_SETPOS, TRUE, 90);
                              // TBM_SETPOS moves the thumb without telling the parent, so the
                              // scroll message a real drag would cause is sent by hand: position
                              // 90 in the high word, the slider's handle in lParam.
                              SendMessageW(d, WM_HSCROLL, MAKEWPARAM(TB_THUMBPOSITION, 90), LPARAM(slider));
                              afterSlider = ControlText(d, CJpegOptionsDialog::kQuality);
                              // Typing does not move the slider; OK takes the field.
                              Type(d, CJpegOptionsDialog::kQuality, L"60");
                              Click(d, IDOK);
                            })});
  EXPECT_EQ(dialog.DoModal(nullptr), IDOK);
  EXPECT_TRUE(untranslated.empty()) << qmtest::Narrow(untranslated.empty() ? L"" : untranslated[0]);
  EXPECT_EQ(shownQuality, L"70");
  EXPECT_TRUE(progressiveShown);
  EXPECT_TRUE(optimizeShown);
  EXPECT_EQ(afterSlider, L"90");
  EXPECT_EQ(theApp.Settings().jpegQuality, 60);
  EXPECT_FALSE(theApp.Settings().jpegBaseline);
}

TEST_F(SaveOptionsTest, JpegQualityOutOfRangeOrNoNumberKeepsTheDialogOpen) {
  struct Case {
    const wchar_t* typed;
    // True where the text is a number outside 0 to 100, which brings up a message box; 101 is the
    // first value past the upper end. "abc" is refused as well, but without a box.
    bool rangeMessage;
  } cases[] = {{L"150", true}, {L"-5", true}, {L"abc", false}, {L"101", true}};
  CJpegOptionsDialog dialog;
  std::vector<Script::Step> steps;
  std::vector<int> boxes;
  std::vector<bool> open;
  for (const Case& c : cases) {
    // The step runs later, inside DoModal, when the loop variable is gone, so c is copied. The two
    // vectors are captured by reference and live until the checks at the end.
    steps.push_back(WhenDialog(L"ID_JPEGOPTIONSDLG", [&, c](HWND d) {
      // Clears the recorded boxes so that each entry counts its own. Without this the counts would
      // add up to 1, 2, 2, 3 instead of 1, 1, 0, 1.
      qmtest::Ui() = {};
      Type(d, CJpegOptionsDialog::kQuality, c.typed);
      // Sent, not posted: the OK handler has finished when this returns, so the box count,
      // visibility and focus can be read straight away.
      SendMessageW(d, WM_COMMAND, IDOK, 0);
      boxes.push_back(qmtest::Ui().messageBoxes);
      open.push_back(IsWindowVisible(d) != FALSE);
      if (c.rangeMessage) {
        EXPECT_EQ(qmtest::Ui().lastText, L"Please enter a number from 0 to 100.");
      }
      EXPECT_EQ(GetFocus(), GetDlgItem(d, CJpegOptionsDialog::kQuality)) << qmtest::Narrow(c.typed);
    }));
  }
  // All four entries are tried in one run of the dialog, so it is still open here and needs a step
  // of its own to end it.
  steps.push_back(WhenDialog(L"ID_JPEGOPTIONSDLG", [](HWND d) { PressKey(d, VK_ESCAPE); }));
  Script script(steps);
  EXPECT_EQ(dialog.DoModal(nullptr), IDCANCEL);
  // Stops the test if a step did not run, since the loop below pairs each result with its case by
  // index.
  ASSERT_EQ(boxes.size(), std::size(cases));
  for (size_t i = 0; i < boxes.size(); i++) {
    EXPECT_EQ(boxes[i], cases[i].rangeMessage ? 1 : 0) << qmtest::Narrow(cases[i].typed);
    EXPECT_TRUE(open[i]) << qmtest::Narrow(cases[i].typed);
  }
  EXPECT_EQ(theApp.Settings().jpegQuality, 85);
}

// Restoring writes the defaults to the settings at once, and Cancel does not take them back:
// quality goes from 40 to 85 although DoModal returns IDCANCEL.
TEST_F(SaveOptionsTest, RestoreDefaultsHoldsEvenAfterCancel) {
  auto& s = theApp.Settings();
  s.jpegQuality = 40;
  s.jpegOptimizeCoding = s.jpegBaseline = s.jpegPreserveMetadata = false;
  CJpegOptionsDialog dialog;
  std::wstring shown;
  bool baselineShown = false;
  Script script({WhenDialog(L"ID_JPEGOPTIONSDLG", [&](HWND d) {
    SendMessageW(d, WM_COMMAND, CJpegOptionsDialog::kRestoreDefaults, 0);
    shown = ControlText(d, CJpegOptionsDialog::kQuality);
    baselineShown = IsChecked(d, CJpegOptionsDialog::kBaseline) && IsChecked(d, CJpegOptionsDialog::kOptimize) &&
                    IsChecked(d, CJpegOptionsDialog::kPreserveMetadata);
    Click(d, IDCANCEL);
  })});
  EXPECT_EQ(dialog.DoModal(nullptr), IDCANCEL);
  EXPECT_EQ(shown, L"85");
  EXPECT_TRUE(baselineShown);
  EXPECT_EQ(s.jpegQuality, 85);
  EXPECT_TRUE(s.jpegOptimizeCoding && s.jpegBaseline && s.jpegPreserveMetadata);
}

// Progressive without metadata chosen through ShowSaveOptions: the next JPEG
// is progressive and carries no Exif or GPS; with the defaults back, both are
// baseline with the source's metadata.
TEST_F(SaveOptionsTest, JpegChoicesReachTheWrittenFile) {
  ASSERT_FIXTURE("ui/dialogs", "exif.jpg");
  InstallFileDialogs();
  CImage* image = OpenPicture(qmtest::FixturePath("ui/dialogs", "exif.jpg"));
  ASSERT_NE(image, nullptr);
  qmtest::TempDir dir;
  {
    Script script({WhenDialog(L"ID_JPEGOPTIONSDLG", [](HWND d) {
      Click(d, CJpegOptionsDialog::kProgressive);
      // SetUp left this box checked, so one click clears it.
      Click(d, CJpegOptionsDialog::kPreserveMetadata);
      Click(d, IDOK);
    })});
    EXPECT_TRUE(theApp.ShowSaveOptions(kFormatJpeg));
  }
  EXPECT_FALSE(theApp.Settings().jpegBaseline);
  EXPECT_FALSE(theApp.Settings().jpegPreserveMetadata);
  ASSERT_TRUE(theApp.SaveImage(dir.File(L"plain.jpg").c_str(), image, false, false, nullptr));
  // The second file is saved from the same image with only the options changed, so differences
  // between the two come from the options.
  theApp.ResetJpegOptions();
  ASSERT_TRUE(theApp.SaveImage(dir.File(L"kept.jpg").c_str(), image, false, false, nullptr));
  theApp.ReleaseImage(image);

  HostRun info = RunHost("jpeginfo " + HostQuoted(dir.File(L"plain.jpg")) + " " + HostQuoted(dir.File(L"kept.jpg")));
  ASSERT_EQ(info.status, 0) << info.output;
  // jpeginfo prints one line per file in argument order, so the first newline separates plain.jpg
  // from kept.jpg.
  size_t split = info.output.find('\n');
  ASSERT_NE(split, std::string::npos) << info.output;
  // jpeginfo marks a progressive file with P and a normal one with N; the spaces keep the letter
  // from matching inside a word.
  EXPECT_NE(info.output.substr(0, split).find(" P "), std::string::npos) << info.output;
  EXPECT_NE(info.output.substr(split).find(" N "), std::string::npos) << info.output;
  // exiftool prints a line for each requested tag it finds, so a file without Exif and GPS gives
  // empty output.
  HostRun plain = RunHost("exiftool -s -exif:all -gps:all " + HostQuoted(dir.File(L"plain.jpg")));
  EXPECT_EQ(plain.output, "") << plain.output;
  HostRun kept = RunHost("exiftool -s -Make -GPSLatitudeRef " + HostQuoted(dir.File(L"kept.jpg")));
  EXPECT_NE(kept.output.find("Quillcam"), std::string::npos) << kept.output;
  EXPECT_NE(kept.output.find("GPSLatitudeRef"), std::string::npos) << kept.output;
}

TEST_F(SaveOptionsTest, PngInterlaceChoiceReachesTheWrittenFileAndCancelKeepsIt) {
  ASSERT_FIXTURE("ui/dialogs", "exif.jpg");
  InstallFileDialogs();
  {
    Script script({WhenDialog(L"ID_PNGOPTIONSDLG", [](HWND d) {
      EXPECT_TRUE(UntranslatedTexts(d).empty());
      EXPECT_TRUE(IsChecked(d, CPngOptionsDialog::kInterlaceNone));
      Click(d, CPngOptionsDialog::kInterlaced);
      Click(d, IDCANCEL);
    })});
    EXPECT_FALSE(theApp.ShowSaveOptions(kFormatPng));
  }
  EXPECT_FALSE(theApp.Settings().pngInterlace);
  {
    Script script({WhenDialog(L"ID_PNGOPTIONSDLG", [](HWND d) {
      Click(d, CPngOptionsDialog::kInterlaced);
      // Enter has to act as OK here: ShowSaveOptions returns true and the choice is stored, unlike
      // the cancelled run above.
      PressKey(d, VK_RETURN);
    })});
    EXPECT_TRUE(theApp.ShowSaveOptions(kFormatPng));
  }
  EXPECT_TRUE(theApp.Settings().pngInterlace);
  CImage* image = OpenPicture(qmtest::FixturePath("ui/dialogs", "exif.jpg"));
  ASSERT_NE(image, nullptr);
  qmtest::TempDir dir;
  ASSERT_TRUE(theApp.SaveImage(dir.File(L"out.png").c_str(), image, false, false, nullptr));
  theApp.ReleaseImage(image);
  HostRun check = RunHost("pngcheck -v " + HostQuoted(dir.File(L"out.png")));
  EXPECT_EQ(check.status, 0) << check.output;
  EXPECT_NE(check.output.find("interlaced"), std::string::npos) << check.output;
  // "non-interlaced" contains "interlaced", so the check above passes for either kind of file;
  // this one tells them apart.
  EXPECT_EQ(check.output.find("non-interlaced"), std::string::npos) << check.output;
}

TEST_F(SaveOptionsTest, FormatsWithoutOptionsShowNothing) {
  // No script is running, so a dialog opened by mistake would have nothing to close it.
  for (ImageFormat format : {kFormatBmp, kFormatTiff, kFormatGif, kFormatNone}) {
    EXPECT_FALSE(RunSaveOptionsDialog(format, nullptr)) << int(format);
  }
}

// The save-as dialog opens in the picture's folder with its name and type;
// a type change gives the typed name the type's extension.
TEST_F(SaveOptionsTest, SaveAsOpensOnThePictureAndFollowsTheType) {
  qmtest::TempDir dir;
  std::wstring source = dir.File(L"photo.jpg");
  // One byte is enough, as the picture is never decoded; the JPEG type expected below can only
  // follow from the file's name.
  ASSERT_TRUE(qmtest::WriteFileBytes(source, std::string("x")));
  struct Seen {
    std::wstring name, folder;
    int type = -1;
    std::vector<std::wstring> after;
  } seen;
  Script script({[&]() -> bool {
    HWND main = nullptr;
    // Walks the top-level windows for a visible one of this process that has the file type list,
    // cmb1. Until it is found the step returns false.
    for (HWND w = GetTopWindow(nullptr); w; w = GetNextWindow(w, GW_HWNDNEXT)) {
      DWORD pid = 0;
      GetWindowThreadProcessId(w, &pid);
      if (pid == GetCurrentProcessId() && IsWindowVisible(w) && GetDlgItem(w, cmb1)) main = w;
    }
    if (!main) return false;
    // The name box can have either of two IDs, so the one present in this dialog is used.
    int box = GetDlgItem(main, 1152) ? 1152 : 1148;
    HWND types = GetDlgItem(main, cmb1);
    seen.name = ControlText(main, box);
    seen.type = int(SendMessageW(types, CB_GETCURSEL, 0, 0));
    wchar_t folder[MAX_PATH] = {};
    SendMessageW(main, CDM_GETFOLDERPATH, MAX_PATH, LPARAM(folder));
    seen.folder = folder;
    // The last extension is replaced whether or not it is a picture type: "holiday.final.png"
    // becomes "holiday.final.tif", while "holiday.final" loses ".final" and becomes "holiday.tif".
    for (const wchar_t* typed : {L"holiday.final.png", L"holiday.final"}) {
      SetDlgItemTextW(main, box, typed);
      SendMessageW(types, CB_SETCURSEL, 5, 0);  // TIFF
      // CB_SETCURSEL sends no notification, so the dialog learns of the new type only through this
      // message.
      SendMessageW(main, WM_COMMAND, MAKEWPARAM(cmb1, CBN_SELENDOK), LPARAM(types));
      seen.after.push_back(ControlText(main, box));
    }
    SetDlgItemTextW(main, box, L"holiday.final.tif");
    // Posted so that the step can return before the dialog handles OK and closes.
    PostMessageW(main, WM_COMMAND, IDOK, 0);
    return true;
  }});
  wchar_t chosen[MAX_PATH] = {};
  EXPECT_TRUE(theApp.AskSaveAsPath(source.c_str(), chosen));
  EXPECT_EQ(seen.name, L"photo");
  // The index counts from zero, so JPEG is the seventh entry, right after TIFF at 5.
  EXPECT_EQ(seen.type, 6);  // JPEG
  // Windows paths ignore case, and the dialog may spell the folder differently from the test.
  EXPECT_EQ(lstrcmpiW(seen.folder.c_str(), dir.path().c_str()), 0) << qmtest::Narrow(seen.folder);
  ASSERT_EQ(seen.after.size(), 2u);
  EXPECT_EQ(seen.after[0], L"holiday.final.tif");
  EXPECT_EQ(seen.after[1], L"holiday.tif");
  EXPECT_EQ(lstrcmpiW(chosen, dir.File(L"holiday.final.tif").c_str()), 0) << qmtest::Narrow(chosen);
}

}  // namespace
