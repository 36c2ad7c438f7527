// The import dialog run for real against a drive letter mapped to a
// temporary folder: the two actions, the naming of downloaded files, the
// first picture folder only, and what is stored (only at OK).
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "app/application.h"
#include "dialog_test_support.h"
#include "mapped_drive.h"
#include "support/fixture_checks.h"
#include "support/qmtest.h"
#include "ui/dialogs/import_dialog.h"

namespace {

using D = CImportDialog;
constexpr wchar_t kKey[] = L"Software\\Quillmarten\\Quillmarten 10";

// Puts a small camera card on the mapped drive. DCIM holds no file itself, DCIM\100CAM holds two
// pictures and a text file, and its SUB folder holds a third picture that must never be imported.
// The text files in the root and in MISC are there to be passed over in the search for pictures.
class ImportTest : public DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    ASSERT_TRUE(drive.ok()) << "no drive letter could be mapped to a temporary folder";
    ASSERT_FIXTURE("ui/dialogs", "exif.jpg");
    std::wstring jpeg = qmtest::FixturePath("ui/dialogs", "exif.jpg");
    // Parents come before their subfolders, because CreateDirectoryW makes only the last level of
    // a path.
    for (const wchar_t* folder : {L"DCIM", L"DCIM\\100CAM", L"DCIM\\100CAM\\SUB", L"MISC"})
      CreateDirectoryW(drive.File(folder).c_str(), nullptr);
    qmtest::WriteFileBytes(drive.File(L"readme.txt"), std::string("x"));
    qmtest::WriteFileBytes(drive.File(L"MISC\\notes.txt"), std::string("x"));
    for (const wchar_t* name : {L"DCIM\\100CAM\\DSC_0001.JPG", L"DCIM\\100CAM\\DSC_0002.JPG",
                                L"DCIM\\100CAM\\SUB\\DSC_0200.JPG"})
      ASSERT_TRUE(CopyFileW(jpeg.c_str(), drive.File(name).c_str(), FALSE));
    // The one file in the picture folder that is no picture: downloaded by default, left out with
    // "pictures only". Its upper-case extension shows the change to lower case.
    qmtest::WriteFileBytes(drive.File(L"DCIM\\100CAM\\info.TXT"), std::string("x"));
  }
  void TearDown() override {
    drive.Clear();
    DialogTest::TearDown();
  }
  int DriveNumber() const { return drive.Root()[0] - L'A'; }

  // Receives each folder the import asks to open. The context is the list passed along with the
  // function, here the fixture's own, so it outlives the call.
  static void Record(void* context, const wchar_t* path) {
    static_cast<std::vector<std::wstring>*>(context)->push_back(path);
  }

  // Runs the import with the dialog driven by `act`.
  bool Import(std::function<void(HWND)> act) {
    // Must exist before ImportPictures is called, which returns only after the dialog has closed:
    // true after OK, false after Cancel.
    Script script({WhenDialog(L"ID_IMPORTDLG", act)});
    return ImportPictures(nullptr, DriveNumber(), L"", Record, &opened);
  }

  MappedDrive drive;
  std::vector<std::wstring> opened;
};

TEST_F(ImportTest, PictureFolderIsTheFirstHoldingAPicture) {
  std::wstring found;
  ASSERT_TRUE(FindPictureFolder(drive.Root(), &found));
  // DCIM comes first but has only a folder in it, so the search goes on to 100CAM and stops there,
  // before SUB.
  EXPECT_EQ(found, drive.File(L"DCIM\\100CAM"));
  std::wstring none;
  EXPECT_FALSE(FindPictureFolder(drive.File(L"MISC"), &none));
}

TEST_F(ImportTest, BrowseContentOpensThePictureFolderOnly) {
  std::vector<std::wstring> drives, untranslated;
  // One digit for each control in the order of the list below, so a failure shows which of them
  // was enabled.
  std::string enabled;
  EXPECT_TRUE(Import([&](HWND d) {
    untranslated = UntranslatedTexts(d);
    HWND list = GetDlgItem(d, D::kDrives);
    for (int i = 0; i < int(SendMessageW(list, CB_GETCOUNT, 0, 0)); i++) {
      wchar_t text[16] = {};
      SendMessageW(list, CB_GETLBTEXT, i, LPARAM(text));
      drives.push_back(text);
    }
    // Browse content (the default): the download options are off.
    for (int id : {int(D::kRemove), int(D::kPicturesOnly), int(D::kDestination), int(D::kOpenFolder),
                   int(D::kBrowse), int(D::kRename), int(D::kPrefix)})
      enabled += IsEnabled(d, id) ? '1' : '0';
    Click(d, IDOK);  // the destination is not tested
  }));
  EXPECT_TRUE(untranslated.empty());
  EXPECT_EQ(drives, std::vector<std::wstring>{drive.Root()});
  EXPECT_EQ(enabled, "0000000");
  EXPECT_EQ(opened, std::vector<std::wstring>{drive.File(L"DCIM\\100CAM")});
  EXPECT_TRUE(qmtest::FileExists(drive.File(L"DCIM\\100CAM\\DSC_0001.JPG")));
}

// Download with new names: lower-case extensions, a taken number skipped,
// only the picture folder's own files, moved off the drive.
TEST_F(ImportTest, DownloadRenamesAndMoves) {
  qmtest::TempDir target;
  // Takes number 2 in advance. Its five bytes of text differ from any picture, so a replaced file
  // would be noticed by its size.
  qmtest::WriteFileBytes(target.File(L"PHOTO0002.jpg"), std::string("taken"));
  EXPECT_TRUE(Import([&](HWND d) {
    // A real click makes the button notify the dialog, which then enables the download options.
    // CheckDlgButton, used further down, changes the mark alone.
    SendMessageW(GetDlgItem(d, D::kDownload), BM_CLICK, 0, 0);
    EXPECT_TRUE(IsEnabled(d, D::kDestination));
    EXPECT_FALSE(IsEnabled(d, D::kPrefix));
    SendMessageW(GetDlgItem(d, D::kRename), BM_CLICK, 0, 0);
    EXPECT_TRUE(IsEnabled(d, D::kPrefix));
    Type(d, D::kDestination, target.path());
    Type(d, D::kPrefix, L"PHOTO");
    Type(d, D::kStart, L"1");
    Type(d, D::kPadding, L"4");
    CheckDlgButton(d, D::kRemove, BST_CHECKED);
    CheckDlgButton(d, D::kOpenFolder, BST_UNCHECKED);
    Click(d, IDOK);
  }));
  std::vector<std::wstring> names = qmtest::FolderNames(target.path());
  std::multiset<std::wstring> extensions;
  std::set<std::wstring> stems;
  // Stems and extensions are gathered apart, because the test does not fix which file gets which
  // number. The three files take 1, 3 and 4, as 2 is taken; with the file already there this gives
  // three .jpg and one .txt.
  for (const std::wstring& n : names) {
    stems.insert(n.substr(0, n.find(L'.')));
    extensions.insert(n.substr(n.find(L'.')));
  }
  EXPECT_EQ(stems, (std::set<std::wstring>{L"PHOTO0001", L"PHOTO0002", L"PHOTO0003", L"PHOTO0004"}));
  EXPECT_EQ(extensions, (std::multiset<std::wstring>{L".jpg", L".jpg", L".jpg", L".txt"}));
  EXPECT_EQ(qmtest::ReadFileBytes(target.File(L"PHOTO0002.jpg")).size(), 5u);  // never replaced
  // Both pictures and the text file have left the drive; the subfolder was neither moved nor
  // emptied.
  EXPECT_EQ(qmtest::FolderNames(drive.File(L"DCIM\\100CAM")), std::vector<std::wstring>{L"SUB"});
  EXPECT_TRUE(qmtest::FileExists(drive.File(L"DCIM\\100CAM\\SUB\\DSC_0200.JPG")));
  EXPECT_TRUE(opened.empty());
}

TEST_F(ImportTest, PicturesOnlyCopiedUnderTheirNamesAndTheFolderOpened) {
  qmtest::TempDir target;
  EXPECT_TRUE(Import([&](HWND d) {
    SendMessageW(GetDlgItem(d, D::kDownload), BM_CLICK, 0, 0);
    Type(d, D::kDestination, target.path());
    // Removing is on when nothing is stored, so it has to be switched off for the pictures to stay
    // on the drive.
    CheckDlgButton(d, D::kRemove, BST_UNCHECKED);
    CheckDlgButton(d, D::kPicturesOnly, BST_CHECKED);
    PressKey(d, VK_RETURN);
  }));
  // Renaming is left off, so the names keep even their upper-case extension.
  EXPECT_EQ(qmtest::FolderNames(target.path()), (std::vector<std::wstring>{L"DSC_0001.JPG", L"DSC_0002.JPG"}));
  EXPECT_TRUE(qmtest::FileExists(drive.File(L"DCIM\\100CAM\\DSC_0001.JPG")));
  // Nothing was changed at the open-folder option; with no stored value it is on, and the target
  // is reported once.
  EXPECT_EQ(opened, std::vector<std::wstring>{target.path()});
}

TEST_F(ImportTest, OddPrefixesAndNegativePaddingNameLiterally) {
  // The prefix is plain text even where it looks like a printf format, and the padding is the
  // least number of digits. Number 1 with padding 2 becomes 01, with 0 it stays 1, and -3 adds
  // nothing either, so 100% gives 100%1.jpg.
  struct Case {
    const wchar_t* prefix;
    const wchar_t* padding;
    const wchar_t* first;
  } cases[] = {{L"%s", L"2", L"%s01.jpg"}, {L"%n", L"0", L"%n1.jpg"}, {L"100%", L"-3", L"100%1.jpg"}};
  for (const Case& c : cases) {
    qmtest::TempDir target;
    EXPECT_TRUE(Import([&](HWND d) {
      SendMessageW(GetDlgItem(d, D::kDownload), BM_CLICK, 0, 0);
      CheckDlgButton(d, D::kRename, BST_CHECKED);  // stored on by the case before
      // Sent by hand because CheckDlgButton does not notify the dialog. A click would not do here:
      // from the second case on it would switch the option off again.
      SendMessageW(d, WM_COMMAND, MAKEWPARAM(D::kRename, BN_CLICKED), 0);
      Type(d, D::kDestination, target.path());
      Type(d, D::kPrefix, c.prefix);
      Type(d, D::kStart, L"1");
      Type(d, D::kPadding, c.padding);
      // The next case imports the same two pictures, so they must stay on the drive.
      CheckDlgButton(d, D::kRemove, BST_UNCHECKED);
      CheckDlgButton(d, D::kPicturesOnly, BST_CHECKED);
      Click(d, IDOK);
    }));
    std::vector<std::wstring> names = qmtest::FolderNames(target.path());
    EXPECT_NE(std::find(names.begin(), names.end(), c.first), names.end())
        << qmtest::Narrow(c.prefix) << ": " << qmtest::Narrow(names.empty() ? L"" : names[0]);
    EXPECT_EQ(names.size(), 2u) << qmtest::Narrow(c.prefix);
  }
}

TEST_F(ImportTest, CancelAndMissingDestinationStoreNothing) {
  qmtest::Ui() = {};
  bool open = false;
  EXPECT_FALSE(Import([&](HWND d) {
    SendMessageW(GetDlgItem(d, D::kDownload), BM_CLICK, 0, 0);
    Type(d, D::kDestination, drive.File(L"nowhere"));
    // The missing folder is refused with one message and the dialog stays open, so it is the
    // Cancel below that ends the import.
    SendMessageW(d, WM_COMMAND, IDOK, 0);
    open = IsWindowVisible(d) != FALSE;
    Click(d, IDCANCEL);
  }));
  EXPECT_TRUE(open);
  EXPECT_EQ(qmtest::Ui().messageBoxes, 1);
  EXPECT_EQ(qmtest::Ui().lastText, Text(L"ID_PATHNOTEXISTS"));
  DWORD size = 0;
  // Asks only whether the value exists, of whatever type. Download had been chosen before the
  // refusal, so a dialog that stored too early would have left it here.
  EXPECT_NE(RegGetValueW(HKEY_CURRENT_USER, kKey, L"ExplorerImportDlgAction", RRF_RT_ANY, nullptr, nullptr, &size),
            ERROR_SUCCESS);
  EXPECT_TRUE(opened.empty());
}

// Stored values of the wrong type or range at opening.
TEST_F(ImportTest, StoredValuesAreReadByTheirRules) {
  struct Value {
    const wchar_t* name;
    DWORD type;
    DWORD number;
  };
  // With nothing stored the action is 0 and both options are on. An action of 5 counts as
  // download, while 2 for removing counts as off. A value of another type is ignored in favour of
  // the default, even the REG_SZ whose bytes are all zero.
  struct Case {
    std::vector<Value> stored;
    int action, remove, openFolder;
  } cases[] = {
      {{}, 0, 1, 1},
      {{{L"ExplorerImportDlgAction", REG_DWORD, 5}, {L"ExplorerImportDlgRemoveItems", REG_DWORD, 2}}, 1, 0, 1},
      {{{L"ExplorerImportDlgAction", REG_BINARY, 1}, {L"ExplorerImportDlgOpenFolder", REG_DWORD, 0}}, 0, 1, 0},
      {{{L"ExplorerImportDlgRemoveItems", REG_SZ, 0}}, 0, 1, 1},
  };
  for (const Case& c : cases) {
    // Removes the values of the case before, which would otherwise pass for defaults in this one.
    RegDeleteTreeW(HKEY_CURRENT_USER, kKey);
    HKEY key = nullptr;
    RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr);
    // The same four bytes are written whatever the type says, so the type alone decides whether
    // they are used.
    for (const Value& v : c.stored)
      RegSetValueExW(key, v.name, 0, v.type, reinterpret_cast<const BYTE*>(&v.number), sizeof v.number);
    RegCloseKey(key);
    // No expected result is -1, so a script that did not run, or a dialog with neither action
    // chosen, fails the checks.
    int action = -1, remove = -1, openFolder = -1;
    std::wstring prefix, padding;
    Import([&](HWND d) {
      action = IsChecked(d, D::kDownload) ? 1 : IsChecked(d, D::kBrowseContent) ? 0 : -1;
      remove = IsChecked(d, D::kRemove);
      openFolder = IsChecked(d, D::kOpenFolder);
      prefix = ControlText(d, D::kPrefix);
      padding = ControlText(d, D::kPadding);
      Click(d, IDCANCEL);
    });
    EXPECT_EQ(action, c.action);
    EXPECT_EQ(remove, c.remove);
    EXPECT_EQ(openFolder, c.openFolder);
    // None of the cases stores a prefix or a padding, so these are the defaults each time.
    EXPECT_EQ(prefix, L"PHOTO");
    EXPECT_EQ(padding, L"4");
  }
}

}  // namespace
