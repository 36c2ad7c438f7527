// The rename dialog through the viewer's rename of the shown file, run for
// real: the name it opens with, what the typed name does to the file.
#include <windows.h>
#include <shlwapi.h>

#include <gtest/gtest.h>

#include "dialog_test_support.h"
#include "support/qmtest.h"
#include "ui/dialogs/rename_dialogs.h"

namespace {

class RenameDialogTest : public DialogTest {};

// The dialog is modal, so the script's handler runs inside RenameShownFile and fills the captured
// locals before the checks below read them.
TEST_F(RenameDialogTest, TypedNameRenamesTheShownFile) {
  struct Case {
    const wchar_t* typed;  // null: cancelled
    bool renamed;
    const wchar_t* result;  // the file's name afterwards
  } cases[] = {
      {L"holiday", true, L"holiday.JPG"},   // no extension: the old one stays
      {L"other.png", true, L"other.png"},   // another extension changes it
      {L"photo.JPG", false, L"photo.JPG"},  // unchanged: nothing to do
      {nullptr, false, L"photo.JPG"},
  };
  // Each case gets its own folder holding one file, so the listing afterwards must be exactly one
  // name, and a rename from one case can't affect the next.
  for (const Case& c : cases) {
    qmtest::TempDir dir;
    std::wstring path = dir.File(L"photo.JPG");
    ASSERT_TRUE(qmtest::WriteFileBytes(path, std::string("picture")));
    std::wstring shown;
    DWORD selection = 0;
    bool focused = false;
    std::vector<std::wstring> untranslated;
    Script script({WhenDialog(L"ID_RENAMEDLG", [&](HWND d) {
      untranslated = UntranslatedTexts(d);
      shown = ControlText(d, CRenameDialog::kName);
      HWND edit = GetDlgItem(d, CRenameDialog::kName);
      focused = GetFocus() == edit;
      // EM_GETSEL packs the start into the low word and the end into the high word. "photo.JPG"
      // has nine characters, so 0 and 9 mean the whole name is selected, extension included.
      selection = DWORD(SendMessageW(edit, EM_GETSEL, 0, 0));
      // A null name has nothing to type, so this branch must return before Type is reached.
      if (!c.typed) {
        PressKey(d, VK_ESCAPE);
        return;
      }
      Type(d, CRenameDialog::kName, c.typed);
      PressKey(d, VK_RETURN);
    })});
    wchar_t newPath[MAX_PATH] = {};
    EXPECT_EQ(RenameShownFile(nullptr, path.c_str(), newPath), c.renamed);
    EXPECT_TRUE(untranslated.empty());
    EXPECT_EQ(shown, L"photo.JPG");
    EXPECT_TRUE(focused);
    EXPECT_EQ(LOWORD(selection), 0);
    EXPECT_EQ(HIWORD(selection), 9);
    // Comparing the whole listing proves two things at once: the new name is there and the old one
    // is gone. After "holiday" the folder holds holiday.JPG alone.
    EXPECT_EQ(qmtest::FolderNames(dir.path()), std::vector<std::wstring>{c.result})
        << qmtest::Narrow(c.typed ? c.typed : L"(cancel)");
    // The new path is compared only after a rename; the unchanged and cancelled cases make no
    // claim about the buffer.
    if (c.renamed) {
      EXPECT_EQ(std::wstring(newPath), dir.File(c.result));
    }
  }
}

// A typed name is joined to the file's folder: one that leads elsewhere,
// names a drive, a stream or a device is refused with a message.
TEST_F(RenameDialogTest, NamesThatLeaveTheFolderAreRefused) {
  // The last entry stays in the folder but holds a wildcard, which Windows does not allow in a
  // file name. "lpt1.jpg" is listed because a device name stays reserved with an extension.
  const wchar_t* typed[] = {L"..\\escaped", L"../escaped.jpg", L"sub\\x.jpg", L"C:x.jpg",
                            L"photo.JPG:hidden", L"..", L"CON", L"lpt1.jpg", L"a*b"};
  qmtest::TempDir dir;
  std::wstring path = dir.File(L"photo.JPG");
  ASSERT_TRUE(qmtest::WriteFileBytes(path, std::string("picture")));
  // The subfolder has to exist: otherwise "sub\x.jpg" would fail as a move to a missing folder,
  // and the test would not show that the name itself is refused.
  ASSERT_TRUE(CreateDirectoryW(dir.File(L"sub").c_str(), nullptr));
  for (const wchar_t* name : typed) {
    Script script({WhenDialog(L"ID_RENAMEDLG", [&](HWND d) {
      Type(d, CRenameDialog::kName, name);
      PressKey(d, VK_RETURN);
    })});
    // Cleared for each name, so the count of one below belongs to this name and not to an earlier
    // one.
    qmtest::Ui() = {};
    EXPECT_FALSE(RenameShownFile(nullptr, path.c_str())) << qmtest::Narrow(name);
    EXPECT_EQ(qmtest::Ui().messageBoxes, 1) << qmtest::Narrow(name);
    EXPECT_EQ(qmtest::FolderNames(dir.path()), (std::vector<std::wstring>{L"photo.JPG", L"sub"}))
        << qmtest::Narrow(name);
    // The listing above shows only that the subfolder is there, so a file moved into it has to be
    // looked for separately.
    EXPECT_TRUE(qmtest::FolderNames(dir.File(L"sub")).empty()) << qmtest::Narrow(name);
  }
  // Both spellings are checked beside the temporary folder: "..\escaped" has no extension and
  // would take on the old .JPG, while "../escaped.jpg" brings its own.
  std::wstring parent = dir.path().substr(0, dir.path().rfind(L'\\'));
  EXPECT_FALSE(PathFileExistsW((parent + L"\\escaped.JPG").c_str()));
  EXPECT_FALSE(PathFileExistsW((parent + L"\\escaped.jpg").c_str()));
}

TEST_F(RenameDialogTest, NameLongerThanAPathIsRefused) {
  qmtest::TempDir dir;
  std::wstring path = dir.File(L"photo.JPG");
  ASSERT_TRUE(qmtest::WriteFileBytes(path, std::string("picture")));
  int limit = 0;
  Script script({WhenDialog(L"ID_RENAMEDLG", [&](HWND d) {
    limit = int(SendMessageW(GetDlgItem(d, CRenameDialog::kName), EM_GETLIMITTEXT, 0, 0));
    // 255 characters fit the field's limit of 259, which is MAX_PATH less the terminating null. It
    // is only when the folder is put in front that the path grows too long, so the refusal has to
    // come after the typing.
    Type(d, CRenameDialog::kName, std::wstring(255, L'n'));
    Click(d, IDOK);
  })});
  qmtest::Ui() = {};
  EXPECT_FALSE(RenameShownFile(nullptr, path.c_str()));
  EXPECT_EQ(limit, 259);
  EXPECT_EQ(qmtest::Ui().messageBoxes, 1);
  EXPECT_EQ(qmtest::FolderNames(dir.path()), std::vector<std::wstring>{L"photo.JPG"});
}

}  // namespace
