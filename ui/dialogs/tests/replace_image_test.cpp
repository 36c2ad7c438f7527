// The replace question of copies and moves, run for real through the
// application's transfer: both pictures' own facts, the proposed name, the
// rename rules, the answer kept for the rest of a run, and Delete sending
// the incoming file to the desktop's trash.
#include <windows.h>
#include <shlwapi.h>

#include <gtest/gtest.h>

#include <string>

#include "app/application.h"
#include "app/files/file_operations.h"
#include "dialog_test_support.h"
#include "support/fixture_checks.h"
#include "support/qmtest.h"
#include "ui/dialogs/replace_image_dialog.h"

namespace {

// True for a folder as well as a file, since only a failed attribute query counts as missing.
bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Works out the expected size text from the file on disk, so the tests hold no literal that
// depends on the fixture or the locale. Only the low 32 bits of the size are used, which is enough
// for files below 4 GB.
std::wstring SizeText(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data = {};
  GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data);
  wchar_t size[50] = {};
  StrFormatByteSizeW(data.nFileSizeLow, size, 50);
  return size;
}

// Sets up one name conflict for each test: two different pictures, both called photo.jpg, in
// separate temporary folders. The real dialog is installed as the replace question in SetUp, and
// TearDown puts back the one that was there before.
class ReplaceImageTest : public DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    ASSERT_FIXTURE("ui/dialogs", "batch/p1.jpg");
    ASSERT_TRUE(CopyFileW(qmtest::FixturePath("ui/dialogs", "batch/p1.jpg").c_str(), existing().c_str(), FALSE));
    // A byte copy of the existing picture takes the name photo_1.jpg. That pushes the dialog's
    // proposal on to photo_2.jpg, and it gives the skip test a reference for the untouched
    // content.
    ASSERT_TRUE(CopyFileW(existing().c_str(), target.File(L"photo_1.jpg").c_str(), FALSE));
    ASSERT_TRUE(CopyFileW(qmtest::FixturePath("ui/dialogs", "convert/IMG_0001.JPG").c_str(), incoming().c_str(),
                          FALSE));
    previous_ = SetReplaceDialog(RunReplaceImageDialog);
  }
  void TearDown() override {
    SetReplaceDialog(previous_);
    DialogTest::TearDown();
  }
  std::wstring existing() const { return target.File(L"photo.jpg"); }
  std::wstring incoming() const { return source.File(L"photo.jpg"); }
  // Copies the incoming picture onto the existing one's name.
  bool Transfer(int* remembered, bool* cancelled) {
    // The result does not say whether the picture was copied: the tests expect false after a
    // rename that did create new.jpg, and true after skip, delete and cancel. Cancelling shows in
    // `cancelled`, and an answer kept for the run in `remembered`, which the caller passes on to
    // the next transfer.
    return theApp.TransferFile(nullptr, incoming().c_str(), existing().c_str(), cancelled, remembered, true);
  }

  qmtest::TempDir source, target;
  ReplaceDialog previous_ = nullptr;
};

TEST_F(ReplaceImageTest, ShowsBothPicturesFactsAndRenamesWithTheIncomingExtension) {
  std::wstring proposed, facts[2][4];
  std::vector<std::wstring> untranslated;
  int warnings = -1;
  Script script({WhenDialog(L"ID_REPLACEIMAGEDLG", [&](HWND d) {
    untranslated = UntranslatedTexts(d);
    proposed = ControlText(d, CReplaceImageDlg::kNewName);
    // Element 0 of the control lists is the folder, compared on its own below, so the facts start
    // at i + 1: facts[n][0] is the name, [1] the dimensions, [2] the size.
    for (int i = 0; i < 4; i++) {
      facts[0][i] = ControlText(d, CReplaceImageDlg::kTargetFacts[i + 1]);
      facts[1][i] = ControlText(d, CReplaceImageDlg::kSourceFacts[i + 1]);
    }
    EXPECT_EQ(ControlText(d, CReplaceImageDlg::kTargetFacts[0]), target.path());
    EXPECT_EQ(ControlText(d, CReplaceImageDlg::kSourceFacts[0]), source.path());
    // A taken name is refused and the dialog stays; then "new" lands as new.jpg.
    qmtest::Ui() = {};
    // There is no photo_1.png in the folder. The name is taken only because the incoming extension
    // replaces the typed one, which makes it photo_1.jpg.
    Type(d, CReplaceImageDlg::kNewName, L"photo_1.png");
    // SendMessageW returns once the dialog has handled the button, so the message count and text
    // can be read on the next lines while the dialog is still open.
    SendMessageW(d, WM_COMMAND, CReplaceImageDlg::kRename, 0);
    warnings = qmtest::Ui().messageBoxes;
    EXPECT_EQ(qmtest::Ui().lastText, Text(L"ID_FILEEXISTS"));
    EXPECT_EQ(ControlText(d, CReplaceImageDlg::kNewName), L"photo_1.png");
    Type(d, CReplaceImageDlg::kNewName, L"new");
    Click(d, CReplaceImageDlg::kRename);
  })});
  bool cancelled = false;
  int remembered = 0;
  EXPECT_FALSE(Transfer(&remembered, &cancelled));
  EXPECT_TRUE(untranslated.empty());
  EXPECT_EQ(proposed, L"photo_2.jpg");
  EXPECT_EQ(facts[0][0], L"photo.jpg");
  EXPECT_EQ(facts[0][1], L"64 x 48");
  EXPECT_EQ(facts[0][2], SizeText(existing()));
  EXPECT_EQ(facts[1][1], L"40 x 30");
  EXPECT_EQ(facts[1][2], SizeText(incoming()));
  EXPECT_FALSE(facts[0][3].empty());
  EXPECT_EQ(warnings, 1);
  EXPECT_TRUE(Exists(target.File(L"new.jpg")));
  EXPECT_TRUE(Exists(existing()) && Exists(incoming()));
  EXPECT_FALSE(cancelled);
  // Renaming answers for this file alone, so nothing is kept for the run.
  EXPECT_EQ(remembered, 0);
}

TEST_F(ReplaceImageTest, RenameTargetRules) {
  // The folder comes from the existing file, and only the part after the last dot is exchanged:
  // "a.b.c" becomes a.b.jpg. A full path is taken as typed, with its own extension.
  struct Case {
    const wchar_t* typed;
    const wchar_t* expected;
  } cases[] = {{L"new", L"C:\\d\\new.jpg"},
               {L"new.png", L"C:\\d\\new.jpg"},
               {L"a.b.c", L"C:\\d\\a.b.jpg"},
               {L"E:\\x\\y.gif", L"E:\\x\\y.gif"}};
  for (const Case& c : cases)
    EXPECT_EQ(RenameTarget(c.typed, L"C:\\d\\photo.jpg", L"C:\\s\\photo.jpg"), c.expected) << qmtest::Narrow(c.typed);
}

TEST_F(ReplaceImageTest, SkipForAllIsRememberedForTheRun) {
  Script script({WhenDialog(L"ID_REPLACEIMAGEDLG", [](HWND d) {
    // BM_CLICK both toggles the box and notifies the dialog, as a mouse click would.
    SendMessageW(GetDlgItem(d, CReplaceImageDlg::kDoNotAsk), BM_CLICK, 0, 0);
    Click(d, CReplaceImageDlg::kSkip);
  })});
  int remembered = 0;
  bool cancelled = false;
  EXPECT_TRUE(Transfer(&remembered, &cancelled));
  EXPECT_EQ(remembered, kReplaceSkip);
  // The lambda below is passed as a plain function and so can't capture a local; a static is
  // reachable without capture. It is reset separately because it outlives a repeated run of the
  // test.
  static int asked;
  asked = 0;
  SetReplaceDialog([](HWND, const ReplaceQuestion&, ReplaceAnswer* answer) {
    asked++;
    answer->choice = kReplaceCancel;
  });
  EXPECT_TRUE(Transfer(&remembered, &cancelled));  // answered without asking
  EXPECT_EQ(asked, 0);
  EXPECT_FALSE(cancelled);
  // photo_1.jpg was copied from the existing picture in SetUp, so equal bytes show that neither
  // transfer wrote over it.
  EXPECT_EQ(qmtest::ReadFileBytes(existing()), qmtest::ReadFileBytes(target.File(L"photo_1.jpg")));
}

TEST_F(ReplaceImageTest, DeleteSendsTheIncomingFileToTheTrashAndKeepsTheExistingOne) {
  std::vector<unsigned char> kept = qmtest::ReadFileBytes(existing());
  Script script({WhenDialog(L"ID_REPLACEIMAGEDLG", [](HWND d) { Click(d, CReplaceImageDlg::kDelete); })});
  int remembered = 0;
  bool cancelled = false;
  EXPECT_TRUE(Transfer(&remembered, &cancelled));
  EXPECT_FALSE(Exists(incoming()));
  EXPECT_EQ(qmtest::ReadFileBytes(existing()), kept);
  // The trash folder is looked up as the desktop does it: XDG_DATA_HOME if set, else .local/share
  // in the home folder. Only "photo" is searched for, as a trash may alter a name that is already
  // taken there.
  HostRun trash = RunHost("ls \"${XDG_DATA_HOME:-$HOME/.local/share}/Trash/files\"");
  EXPECT_NE(trash.output.find("photo"), std::string::npos) << trash.output;
}

TEST_F(ReplaceImageTest, CancelStopsTheRun) {
  Script script({WhenDialog(L"ID_REPLACEIMAGEDLG", [](HWND d) { PressKey(d, VK_ESCAPE); })});
  int remembered = 0;
  bool cancelled = false;
  // A cancelled transfer still returns true here, so a caller running through several files has to
  // look at `cancelled` to know when to stop.
  EXPECT_TRUE(Transfer(&remembered, &cancelled));
  EXPECT_TRUE(cancelled);
  EXPECT_TRUE(Exists(incoming()));
}

}  // namespace
