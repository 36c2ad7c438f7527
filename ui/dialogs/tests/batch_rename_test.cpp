// The batch rename dialog run for real (preview, stored values) and the
// renaming in sequence on real files: lower-case extensions, skipped numbers,
// swapped names, and prefixes that look like format conversions.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "app/application.h"
#include "dialog_test_support.h"
#include "support/qmtest.h"
#include "ui/dialogs/batch_rename_dialog.h"
#include "ui/dialogs/sequence_names.h"

namespace {

using D = CBatchRenameDialog;

class BatchRenameTest : public DialogTest {};

TEST_F(BatchRenameTest, PreviewFollowsEveryEditAndOkStoresTheValues) {
  std::vector<std::wstring> previews;
  std::vector<std::wstring> untranslated;
  // Each call opens a new dialog object, so any value that shows up in a later run was stored
  // outside the dialog. The pattern is read after DoModal, when the window is gone.
  auto run = [&](std::function<void(HWND)> act) {
    D dialog;
    Script script({WhenDialog(L"ID_BATCHRENAMEDLG", act)});
    INT_PTR result = dialog.DoModal(nullptr);
    return std::make_pair(result, dialog.namingPattern);
  };
  auto first = run([&](HWND d) {
    untranslated = UntranslatedTexts(d);
    previews.push_back(ControlText(d, D::kPreview));
    Type(d, D::kPadding, L"3");
    previews.push_back(ControlText(d, D::kPreview));
    Type(d, D::kStart, L"98");
    previews.push_back(ControlText(d, D::kPreview));
    // A percent sign in the prefix must reach the preview as typed and not start a format
    // specifier.
    Type(d, D::kPrefix, L"100%");
    previews.push_back(ControlText(d, D::kPreview));
    Type(d, D::kPadding, L"0");
    previews.push_back(ControlText(d, D::kPreview));
    Type(d, D::kPadding, L"-2");  // typed past the digits-only style
    previews.push_back(ControlText(d, D::kPreview));
    Type(d, D::kPadding, L"2");
    Click(d, IDOK);
  });
  EXPECT_EQ(first.first, IDOK);
  EXPECT_TRUE(untranslated.empty());
  // One entry for each push above, in order. Start 98 with padding 3 gives 098, 099 and 100;
  // padding 0 drops the zeros, and -2 previews the same as 0.
  EXPECT_EQ(previews, (std::vector<std::wstring>{
                          L"IMG1.ext, IMG2.ext, IMG3.ext...", L"IMG001.ext, IMG002.ext, IMG003.ext...",
                          L"IMG098.ext, IMG099.ext, IMG100.ext...", L"100%098.ext, 100%099.ext, 100%100.ext...",
                          L"100%98.ext, 100%99.ext, 100%100.ext...", L"100%98.ext, 100%99.ext, 100%100.ext..."}));
  // The prefix's percent sign is doubled to stay literal, %02d takes the number and %s the
  // extension. Number 98 with .jpg would give 100%98.jpg.
  EXPECT_EQ(first.second, L"100%%%02d%s");
  // The next opening shows the confirmed values; a cancelled change is forgotten.
  std::wstring shown;
  // Reads the stored values first, then types a new prefix and leaves with Escape. The third run
  // must still find the old prefix.
  auto second = run([&](HWND d) {
    shown = ControlText(d, D::kPrefix) + L"|" + ControlText(d, D::kStart) + L"|" + ControlText(d, D::kPadding);
    Type(d, D::kPrefix, L"changed");
    PressKey(d, VK_ESCAPE);
  });
  EXPECT_EQ(second.first, IDCANCEL);
  EXPECT_EQ(shown, L"100%|98|2");
  auto third = run([&](HWND d) {
    shown = ControlText(d, D::kPrefix);
    Click(d, IDCANCEL);
  });
  EXPECT_EQ(shown, L"100%");
}

// Builds a pattern and fills it in one go, so escaping and formatting are tested together. The
// padding is a minimum width: 12345 with padding 4 keeps all its digits, and -3 adds no zeros.
TEST_F(BatchRenameTest, PrefixesStayLiteral) {
  struct Case {
    const wchar_t* prefix;
    int padding;
    int number;
    const wchar_t* name;
  } cases[] = {
      {L"%s", 4, 1, L"%s0001.jpg"},    {L"%n", 0, 7, L"%n7.jpg"},     {L"100%", 3, 12, L"100%012.jpg"},
      {L"%%d", 2, 5, L"%%d05.jpg"},   {L"PHOTO", 4, 12345, L"PHOTO12345.jpg"}, {L"x", -3, 2, L"x2.jpg"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FillNamingPattern(MakeNamingPattern(c.prefix, c.padding), c.number, L".jpg"), c.name)
        << qmtest::Narrow(c.prefix);
}

std::vector<std::wstring> Paths(const qmtest::TempDir& dir, const std::vector<std::wstring>& names) {
  std::vector<std::wstring> paths;
  for (const std::wstring& n : names) paths.push_back(dir.File(n));
  return paths;
}

// Each file holds its own name as content, so after a rename the content tells which file it was.
// A failed assertion here leaves only this helper, not the calling test.
void MakeFiles(const qmtest::TempDir& dir, const std::vector<std::wstring>& names) {
  for (const std::wstring& n : names) ASSERT_TRUE(qmtest::WriteFileBytes(dir.File(n), qmtest::Narrow(n)));
}

TEST_F(BatchRenameTest, RenamingInSequence) {
  struct Case {
    const char* what;
    std::vector<std::wstring> present;   // files in the folder
    std::vector<std::wstring> selected;  // in the view's order
    std::vector<std::pair<std::wstring, std::wstring>> after;  // old name -> new name (content kept)
  } cases[] = {
      {"extensions lower-cased", {L"DSC_1.JPG", L"b.Png"}, {L"DSC_1.JPG", L"b.Png"},
       {{L"DSC_1.JPG", L"IMG1.jpg"}, {L"b.Png", L"IMG2.png"}}},
      {"a name held outside the selection is skipped", {L"a.jpg", L"b.jpg", L"IMG2.jpg"}, {L"a.jpg", L"b.jpg"},
       {{L"a.jpg", L"IMG1.jpg"}, {L"b.jpg", L"IMG3.jpg"}, {L"IMG2.jpg", L"IMG2.jpg"}}},
      {"two files swap names", {L"IMG1.jpg", L"IMG2.jpg"}, {L"IMG2.jpg", L"IMG1.jpg"},
       {{L"IMG2.jpg", L"IMG1.jpg"}, {L"IMG1.jpg", L"IMG2.jpg"}}},
      {"case only", {L"img1.JPG"}, {L"img1.JPG"}, {{L"img1.JPG", L"IMG1.jpg"}}},
  };
  for (const Case& c : cases) {
    qmtest::TempDir dir;
    MakeFiles(dir, c.present);
    std::vector<std::wstring> failed;
    // Numbering starts at 1 without padding and follows the selected order. In the second case
    // b.jpg should become IMG2.jpg, but a file outside the selection holds that name, so the
    // number is skipped and b.jpg becomes IMG3.jpg.
    RenameInSequence(nullptr, Paths(dir, c.selected), dir.path(), 1, MakeNamingPattern(L"IMG", 0), &failed);
    EXPECT_TRUE(failed.empty()) << c.what;
    std::vector<std::wstring> expected;
    for (const auto& [from, to] : c.after) {
      expected.push_back(to);
      // The names alone cannot prove a swap, since the folder lists the same two names before and
      // after. The content shows that the files really changed places.
      std::vector<unsigned char> bytes = qmtest::ReadFileBytes(dir.File(to));
      EXPECT_EQ(std::string(bytes.begin(), bytes.end()), qmtest::Narrow(from))
          << c.what << ": " << qmtest::Narrow(to);
    }
    std::sort(expected.begin(), expected.end());
    // The whole folder must match, so a leftover temporary name would fail the test. Names are
    // compared exactly, which also covers the case-only rename.
    EXPECT_EQ(qmtest::FolderNames(dir.path()), expected) << c.what;
  }
}

// The prefix becomes part of each new name in the list's folder: one that
// leads out of it renames nothing.
TEST_F(BatchRenameTest, PrefixLeadingOutOfTheFolderRenamesNothing) {
  qmtest::TempDir dir;
  // The files sit one level down, so a rename that escaped through ..\out would appear in the
  // outer folder, which is listed as well.
  ASSERT_TRUE(CreateDirectoryW(dir.File(L"in").c_str(), nullptr));
  MakeFiles(dir, {L"in\\a.jpg", L"in\\b.jpg"});
  // Covers parent folders with either slash, a drive prefix, a stream name, a wildcard and a
  // reserved device name. The prefix is part of every new name, so both files must be reported as
  // failed.
  for (const wchar_t* prefix : {L"..\\out", L"../out", L"C:out", L"x:stream", L"a*", L"NUL."}) {
    std::vector<std::wstring> failed;
    RenameInSequence(nullptr, Paths(dir, {L"in\\a.jpg", L"in\\b.jpg"}), dir.File(L"in"), 1,
                     MakeNamingPattern(prefix, 0), &failed);
    EXPECT_EQ(failed.size(), 2u) << qmtest::Narrow(prefix);
    EXPECT_EQ(qmtest::FolderNames(dir.File(L"in")), (std::vector<std::wstring>{L"a.jpg", L"b.jpg"}))
        << qmtest::Narrow(prefix);
    EXPECT_EQ(qmtest::FolderNames(dir.path()), std::vector<std::wstring>{L"in"}) << qmtest::Narrow(prefix);
  }
}

TEST_F(BatchRenameTest, DialogThenRenameWithAFormatLookingPrefix) {
  qmtest::TempDir dir;
  MakeFiles(dir, {L"x.JPG", L"y.jpg"});
  Script script({WhenDialog(L"ID_BATCHRENAMEDLG", [](HWND d) {
    Type(d, D::kPrefix, L"%s%n");
    Type(d, D::kStart, L"9");
    Type(d, D::kPadding, L"2");
    PressKey(d, VK_RETURN);
  })});
  EXPECT_TRUE(BatchRenameFiles(nullptr, Paths(dir, {L"x.JPG", L"y.jpg"}), L""));
  // Start 9 with padding 2 gives 09 and then 10, and x.JPG gets a lower-case extension. The prefix
  // passes from the dialog to the file names unchanged, although it looks like format specifiers.
  EXPECT_EQ(qmtest::FolderNames(dir.path()), (std::vector<std::wstring>{L"%s%n09.jpg", L"%s%n10.jpg"}));
}

}  // namespace
