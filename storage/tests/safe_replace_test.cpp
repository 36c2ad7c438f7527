// nDB::SafeReplace: what is on the disk after each step and each failure.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "storage/safe_replace.h"
#include "support/qmtest.h"

namespace {

using nDB::WriteFault;
using qmtest::TempDir;

// Drives a file replacement through its stages and through injected and real failures, then
// compares the target's bytes and the folder's listing with what should be left. The helper below
// turns a file's bytes into a string, so that content can be compared with a literal. The write
// fault is set by a free function and outlives the object under test, so the tests that set one
// put it back to kNone afterwards.
std::string Text(const std::wstring& path) {
  std::vector<unsigned char> bytes = qmtest::ReadFileBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

TEST(SafeReplaceTest, TheTargetChangesOnlyAtTheReplaceAndOnlyToFlushedContent) {
  TempDir dir;
  std::wstring target = dir.File(L"photo.jpg");
  ASSERT_TRUE(qmtest::WriteFileBytes(target, std::string("old")));
  nDB::SafeReplace replace(target.c_str());
  ASSERT_TRUE(replace.Ready());
  // The temporary lies beside the target, under a name no reader takes for a picture.
  std::wstring temporary = replace.TemporaryPath();
  EXPECT_EQ(dir.path(), temporary.substr(0, temporary.find_last_of(L'\\')));
  EXPECT_EQ(L".tmp", temporary.substr(temporary.size() - 4));
  ASSERT_TRUE(replace.Write("new content", 11));
  EXPECT_EQ("old", Text(target));
  // The refusal is not final: the same object can still be flushed and then replaced, as the next
  // steps do.
  EXPECT_FALSE(replace.Replace());  // not flushed yet
  EXPECT_EQ("old", Text(target));
  ASSERT_TRUE(replace.Flush());
  EXPECT_EQ("old", Text(target));
  ASSERT_TRUE(replace.Replace());
  EXPECT_EQ("new content", Text(target));
  // A temporary left behind would show up here as a second name.
  EXPECT_EQ(std::vector<std::wstring>{L"photo.jpg"}, qmtest::FolderNames(dir.path()));
}

TEST(SafeReplaceTest, EveryFailureKeepsTheTargetAndLeavesNothing) {
  struct Case {
    const char* name;
    WriteFault fault;
    bool exists;             // a target is there before
    bool replaceExisting;
    uint32_t error;
    // The default lets the other rows of the table leave this value out.
    bool readOnly = false;  // the target has the read-only attribute
  } cases[] = {
      {"write cut short", WriteFault::kWriteError, true, true, ERROR_WRITE_FAULT},
      {"volume full", WriteFault::kVolumeFull, true, true, ERROR_DISK_FULL},
      {"write-protected medium", WriteFault::kReadOnly, true, true, ERROR_WRITE_PROTECT},
      {"read-only file", WriteFault::kNone, true, true, ERROR_ACCESS_DENIED, true},
      {"new name taken meanwhile", WriteFault::kNone, true, false, ERROR_ALREADY_EXISTS},
      {"folder gone", WriteFault::kNone, false, true, ERROR_PATH_NOT_FOUND},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // When no target exists the path leads through a folder that was never created, so no
    // temporary can be made beside it either.
    std::wstring target = c.exists ? dir.File(L"photo.jpg") : dir.File(L"gone\\photo.jpg");
    if (c.exists) ASSERT_TRUE(qmtest::WriteFileBytes(target, std::string("old")));
    if (c.readOnly) SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_READONLY);
    nDB::SetWriteFault(c.fault);
    uint32_t error = 0;
    {
      // The block ends before the folder is listed, so the object is already destroyed when the
      // leftovers are counted.
      nDB::SafeReplace replace(target.c_str());
      // The chain stops at the first step that fails, so the error read next belongs to that step,
      // whichever one the row provokes.
      bool ok = replace.Ready() && replace.Write("new content", 11) && replace.Commit(c.replaceExisting);
      EXPECT_FALSE(ok);
      error = replace.Error();
    }
    nDB::SetWriteFault(WriteFault::kNone);
    // Windows has two codes for a name that is taken, and either will do.
    if (c.error == ERROR_ALREADY_EXISTS) {
      EXPECT_TRUE(error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) << error;
    } else if (c.error == ERROR_PATH_NOT_FOUND) {
      EXPECT_NE(0u, error);
    } else {
      EXPECT_EQ(c.error, error);
    }
    // Windows refuses to delete a read-only file, so the attribute must go before the folder can
    // be cleared away.
    if (c.readOnly) SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (c.exists) {
      EXPECT_EQ("old", Text(target));
      EXPECT_EQ(std::vector<std::wstring>{L"photo.jpg"}, qmtest::FolderNames(dir.path()));
    } else {
      EXPECT_TRUE(qmtest::FolderNames(dir.path()).empty());
    }
  }
}

TEST(SafeReplaceTest, TheFaultStartsAtTheNthReplacementAndStays) {
  TempDir dir;
  // Starts are counted from here: numbers 1 and 2 succeed, and 3 to 5 meet the full volume.
  nDB::SetWriteFault(WriteFault::kVolumeFull, 3);
  std::vector<bool> done;
  for (int i = 0; i < 5; i++) {
    uint32_t error = 0;
    done.push_back(nDB::ReplaceFileContent(dir.File(L"f" + std::to_wstring(i)).c_str(), "x", 1, &error));
  }
  uint32_t moveError = 0;
  // BeginMove counts as a start as well, so five replacements and this move make 6, and the fault
  // still holds for it.
  EXPECT_FALSE(nDB::BeginMove(&moveError));
  EXPECT_EQ(uint32_t(ERROR_DISK_FULL), moveError);
  EXPECT_EQ(6, nDB::ReplacementsStarted());
  nDB::SetWriteFault(WriteFault::kNone);
  EXPECT_TRUE(nDB::BeginMove(&moveError));
  EXPECT_EQ((std::vector<bool>{true, true, false, false, false}), done);
  EXPECT_EQ((std::vector<std::wstring>{L"f0", L"f1"}), qmtest::FolderNames(dir.path()));
}

}  // namespace
