// File operations: case-only renames through a temporary name, the
// conflict rules of TransferFile (skip, replace, rename, delete the source,
// cancel, onto itself), a failed copy that keeps the destination and is
// reported, numbered names and "apply to all" under the real progress
// dialog, and the shell-backed rename, duplicate and delete.
#include <gtest/gtest.h>

#include <shlwapi.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/application.h"
#include "app/files/file_operations.h"
#include "seams/seams.h"
#include "tests/support/fixture_checks.h"
#include "tests/support/qmtest.h"

namespace {

using qmtest::FolderNames;

// The bytes are taken as they are, with no decoding, so the result compares directly with the
// short ASCII strings the tests write.
std::string Text(const std::wstring& path) {
  std::vector<unsigned char> bytes = qmtest::ReadFileBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

// Lets the real modal loop of the copy dialog run; other modal loops are
// answered "cancel" as in every test.
struct RunCopyDialog {
  // Returning false leaves the dialog to its own loop. Returning true says that the value put in
  // result is the answer and no loop runs.
  static bool Hook(const wchar_t* what, HWND, INT_PTR* result) {
    if (lstrcmpW(what, L"CCopyProgressDialog") == 0) return false;
    *result = IDCANCEL;
    return true;
  }
  // The hook that was installed is kept and put back by the destructor, so the change lasts
  // exactly as long as the object's scope, also when an ASSERT leaves the test early.
  RunCopyDialog() : previous(qm::seams::SetModalHook(Hook)) {}
  ~RunCopyDialog() { qm::seams::SetModalHook(previous); }
  qm::seams::ModalHook previous;
};

// Equal names are no case-only rename, because there is nothing to change, and neither are names
// that differ in more than case.
TEST(FileOperationsTest, CaseOnlyRenameGoesThroughTheNextFreeTemporaryName) {
  struct Case {
    const wchar_t *from, *to;
    bool caseOnly;
  } cases[] = {{L"a.jpg", L"A.JPG", true}, {L"a.jpg", L"a.jpg", false}, {L"a.jpg", L"b.jpg", false}};
  for (const Case& c : cases) EXPECT_EQ(c.caseOnly, CApplication::IsCaseOnlyRename(c.from, c.to));

  qmtest::TempDir dir;
  ASSERT_TRUE(qmtest::WriteFileBytes(dir.File(L"a.jpg"), std::string("picture")));
  // The first temporary name is taken by a foreign file. The rename has to pass over it, and the
  // checks below see that its name and content survive.
  ASSERT_TRUE(qmtest::WriteFileBytes(dir.File(L"qmrntmp.tmp.0"), std::string("someone else's")));
  theApp.RenameCaseOnly(dir.File(L"a.jpg").c_str(), L"A.JPG");
  EXPECT_EQ((std::vector<std::wstring>{L"A.JPG", L"qmrntmp.tmp.0"}), FolderNames(dir.path()));
  EXPECT_EQ("picture", Text(dir.File(L"A.JPG")));
  EXPECT_EQ("someone else's", Text(dir.File(L"qmrntmp.tmp.0")));
}

// Each row hands TransferFile its choice as an already remembered answer, so the conflict is
// settled without a question.
TEST(FileOperationsTest, ConflictChoicesSettleThePairAsChosen) {
  struct Case {
    const char* what;
    int choice;
    bool copy;
    // This is no success flag: it is false where the source was copied or moved, under its own or
    // a new name, and true where nothing was transferred (skip, delete the source, cancel).
    bool result;
    bool cancelled;
    std::vector<std::wstring> names;  // in the destination folder
    bool sourceStays;
    std::string destination;  // content of dest\s.jpg
  } cases[] = {
      {"skip", kReplaceSkip, true, true, false, {L"s.jpg"}, true, "old"},
      {"replace by a copy", kReplaceOverwrite, true, false, false, {L"s.jpg"}, true, "new"},
      {"replace by a move", kReplaceOverwrite, false, false, false, {L"s.jpg"}, false, "new"},
      {"rename", kReplaceRename, true, false, false, {L"s.jpg", L"s_1.jpg"}, true, "old"},
      {"delete the source", kReplaceDeleteSource, false, true, false, {L"s.jpg"}, false, "old"},
      {"cancel", kReplaceCancel, true, true, true, {L"s.jpg"}, true, "old"},
  };
  for (const Case& c : cases) {
    qmtest::TempDir from, to;
    std::wstring source = from.File(L"s.jpg"), destination = to.File(L"s.jpg");
    ASSERT_TRUE(qmtest::WriteFileBytes(source, std::string("new")));
    ASSERT_TRUE(qmtest::WriteFileBytes(destination, std::string("old")));
    // failed starts as true so that the check below proves the call clears it, even for a skip or
    // a cancel.
    bool cancelled = false, failed = true;
    // A fresh variable for each row, because the call gets its address and could change it.
    int remembered = c.choice;
    EXPECT_EQ(c.result, theApp.TransferFile(nullptr, source.c_str(), destination.c_str(), &cancelled, &remembered,
                                            c.copy, &failed))
        << c.what;
    EXPECT_EQ(c.cancelled, cancelled) << c.what;
    EXPECT_FALSE(failed) << c.what;
    EXPECT_EQ(c.names, FolderNames(to.path())) << c.what;
    EXPECT_EQ(c.sourceStays, qmtest::FileExists(source)) << c.what;
    EXPECT_EQ(c.destination, Text(destination)) << c.what;
    // A rename leaves the old file under s.jpg and puts the incoming one beside it, so both
    // contents must be found.
    if (c.choice == kReplaceRename) {
      EXPECT_EQ("new", Text(to.File(L"s_1.jpg")));
    }
  }

  qmtest::TempDir dir;
  std::wstring file = dir.File(L"self.jpg");
  ASSERT_TRUE(qmtest::WriteFileBytes(file, std::string("self")));
  // Replacing a file with itself by a move is the dangerous case: clearing the destination first,
  // or deleting the source afterwards, would lose the only copy.
  int replace = kReplaceOverwrite;
  EXPECT_FALSE(theApp.TransferFile(nullptr, file.c_str(), file.c_str(), nullptr, &replace, false));
  EXPECT_EQ("self", Text(file));
  std::wstring fresh = dir.File(L"fresh.jpg");
  // With no file at the destination there is no conflict, so a null replace pointer is enough.
  EXPECT_FALSE(theApp.TransferFile(nullptr, file.c_str(), fresh.c_str(), nullptr, nullptr, true));
  EXPECT_EQ("self", Text(fresh));
}

TEST(FileOperationsTest, AFailedReplacingCopyKeepsTheDestinationAndIsReported) {
  qmtest::TempDir from, to;
  std::wstring source = from.File(L"s.jpg"), destination = to.File(L"s.jpg");
  ASSERT_TRUE(qmtest::WriteFileBytes(source, std::string("new")));
  ASSERT_TRUE(qmtest::WriteFileBytes(destination, std::string("old")));
  // Nobody may read the source while this handle is open.
  HANDLE lock = CreateFileW(source.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, lock);
  // A copy and a move both run into the lock. Here failed starts as false, the reverse of the test
  // above, so that true must come from the call.
  for (bool copy : {true, false}) {
    bool failed = false;
    int replace = kReplaceOverwrite;
    EXPECT_TRUE(theApp.TransferFile(nullptr, source.c_str(), destination.c_str(), nullptr, &replace, copy, &failed));
    EXPECT_TRUE(failed) << copy;
    EXPECT_EQ("old", Text(destination)) << copy;
    // The folder holds s.jpg alone, so the failed attempt has left no partial or temporary file
    // behind.
    EXPECT_EQ(std::vector<std::wstring>{L"s.jpg"}, FolderNames(to.path())) << copy;
  }
  {
    // Without this the progress dialog would be answered "cancel" before it copied anything.
    RunCopyDialog run;
    // The counters are reset so that the two message boxes counted below come from this call
    // alone.
    qmtest::Ui() = {};
    qmtest::SetMessageBoxAnswer(IDYES);  // replace
    // CopyOrMoveItems reports the other way round from TransferFile: false means failure here.
    EXPECT_FALSE(theApp.CopyOrMoveItems(nullptr, {source}, to.path().c_str(), true));
    qmtest::SetMessageBoxAnswer(IDCANCEL);
    EXPECT_EQ(2, qmtest::Ui().messageBoxes);  // the replace question, then the failure
    EXPECT_NE(std::wstring::npos, qmtest::Ui().lastText.find(source)) << qmtest::Narrow(qmtest::Ui().lastText);
  }
  // A file opened without sharing cannot be deleted, so the handle is closed before the temporary
  // folders go out of scope.
  CloseHandle(lock);
  EXPECT_EQ("old", Text(destination));
}

// A global, because the replace dialog is a plain function with no context pointer to carry a
// list.
std::vector<ReplaceQuestion> g_questions;
void SkipAll(HWND, const ReplaceQuestion& question, ReplaceAnswer* answer) {
  g_questions.push_back(question);
  answer->choice = kReplaceSkip;
  answer->applyToAll = true;
}

TEST(FileOperationsTest, ProgressDialogNumbersNewNamesAndRemembersApplyToAll) {
  RunCopyDialog run;
  qmtest::TempDir from, to;
  std::vector<std::wstring> selection;
  // Each file contains its own name, which later shows which source ended up under which number.
  for (const wchar_t* name : {L"one.JPG", L"two.jpg", L"three.Jpg"}) {
    selection.push_back(from.File(name));
    ASSERT_TRUE(qmtest::WriteFileBytes(selection.back(), qmtest::Narrow(name)));
  }
  ASSERT_TRUE(qmtest::WriteFileBytes(to.File(L"IMG_0002.jpg"), std::string("there before")));
  // Numbering starts at 1 and passes over the taken number: one.JPG becomes 0001, 0002 exists, so
  // two.jpg becomes 0003 and three.Jpg 0004. The extensions come out in lower case.
  EXPECT_TRUE(theApp.CopyOrMoveItems(nullptr, selection, to.path().c_str(), true, L"IMG_%04d%s", 1));
  EXPECT_EQ((std::vector<std::wstring>{L"IMG_0001.jpg", L"IMG_0002.jpg", L"IMG_0003.jpg", L"IMG_0004.jpg"}),
            FolderNames(to.path()));
  EXPECT_EQ("one.JPG", Text(to.File(L"IMG_0001.jpg")));
  EXPECT_EQ("three.Jpg", Text(to.File(L"IMG_0004.jpg")));

  // Moving the same names again: three conflicts, one question.
  for (const std::wstring& path : selection) {
    std::wstring copy = to.File(PathFindFileNameW(path.c_str()));
    ASSERT_TRUE(qmtest::WriteFileBytes(copy, std::string("other")));
  }
  g_questions.clear();
  ReplaceDialog previous = SetReplaceDialog(SkipAll);
  // A move in which every item is skipped still counts as done, and the sources stay.
  EXPECT_TRUE(theApp.CopyOrMoveItems(nullptr, selection, to.path().c_str(), false));
  SetReplaceDialog(previous);
  ASSERT_EQ(1u, g_questions.size());
  EXPECT_FALSE(g_questions[0].copy);
  for (const std::wstring& path : selection) EXPECT_TRUE(qmtest::FileExists(path));
  EXPECT_TRUE(theApp.CopyOrMoveItems(nullptr, {}, to.path().c_str(), true));
}

TEST(FileOperationsTest, ShellRenameDuplicateAndDelete) {
  qmtest::TempDir dir;
  std::wstring a = dir.File(L"a.jpg"), b = dir.File(L"b.jpg");
  ASSERT_TRUE(qmtest::WriteFileBytes(a, std::string("picture")));
  EXPECT_FALSE(theApp.RenameFile(nullptr, a.c_str(), a.c_str()));
  EXPECT_TRUE(theApp.RenameFile(nullptr, a.c_str(), b.c_str()));
  EXPECT_EQ(std::vector<std::wstring>{L"b.jpg"}, FolderNames(dir.path()));

  // The rename above has taken a.jpg away, so there is nothing to duplicate.
  EXPECT_FALSE(theApp.DuplicateFile(nullptr, a.c_str()));
  EXPECT_TRUE(theApp.DuplicateFile(nullptr, b.c_str()));
  std::vector<std::wstring> names = FolderNames(dir.path());
  ASSERT_EQ(2u, names.size());
  // The name of the duplicate is not fixed here: whichever entry is not b.jpg must be the copy.
  std::wstring copy = dir.File(names[0] == L"b.jpg" ? names[1] : names[0]);
  EXPECT_EQ("picture", Text(copy));

  // The shell's list format: each path ends in a null and one more null ends the list. They are
  // added as characters, since a literal L"\0" would append nothing.
  std::wstring list = b + L'\0' + copy + L'\0' + L'\0';
  EXPECT_TRUE(theApp.DeleteFiles(nullptr, list.c_str(), 0, false));
  EXPECT_TRUE(FolderNames(dir.path()).empty());
}

// A moved picture is gone from its old path: its decoded picture leaves the
// image cache, so a new file of that name is decoded afresh.
TEST(FileOperationsTest, AMovedPictureLeavesTheImageCache) {
  ASSERT_FIXTURE("app", "pic.bmp");
  qmtest::TempDir from, to;
  std::wstring source = from.File(L"pic.bmp");
  ASSERT_TRUE(CopyFileW(qmtest::FixturePath("app", "pic.bmp").c_str(), source.c_str(), FALSE));
  CImage* image = theApp.OpenImage(source.c_str(), -1, -1, 0.0, false, false, true);
  ASSERT_NE(nullptr, image);
  // Decoding may run on its own thread. Waiting for it keeps the move from meeting a file that is
  // still being read.
  if (image->decodeThread) WaitForSingleObject(image->decodeThread, INFINITE);
  EXPECT_TRUE(theApp.IsImageCached(image));
  EXPECT_FALSE(theApp.TransferFile(nullptr, source.c_str(), to.File(L"pic.bmp").c_str(), nullptr, nullptr, false));
  EXPECT_FALSE(theApp.IsImageCached(image));
  // The reference from OpenImage is held until here, so the pointer stays good for the check after
  // the move.
  theApp.ReleaseImage(image);
}

}  // namespace
