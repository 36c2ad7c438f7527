// The catalog: its tables, block and lock file, opening after a foreign or
// newer file, and recovery after a process killed while storing thumbnails,
// both by the catalog code itself and by the next start of the real program.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/application.h"
#include "app/catalog/catalog_recovery.h"
#include "app/catalog/folder_index.h"
#include "app/core/hidden_wnd.h"
#include "app/tests/catalog_util.h"
#include "app/tests/process_util.h"
#include "tests/support/qmtest.h"

namespace {

constexpr wchar_t kChildEnv[] = L"QM_CATALOG_CHILD";

// Overwrites the header's trailer, as the storage library does while a file
// holds changes it has not flushed (it then refuses to open the file).
void MarkUnflushed(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, file);
  LARGE_INTEGER at;
  at.QuadPart = nDB::kFileHeaderSize - 2;
  DWORD written = 0;
  EXPECT_TRUE(SetFilePointerEx(file, at, nullptr, FILE_BEGIN) && WriteFile(file, "xx", 2, &written, nullptr));
  CloseHandle(file);
  ASSERT_TRUE(IsMarkedDatabaseFile(path.c_str()));
}

TEST(CatalogTest, FirstOpenMakesTablesAndBlockAndDirtyStateKeepsTheLockFile) {
  qmtest::TempDir dir;
  std::wstring path = dir.File(L"Quillmarten.qdb");
  {
    OpenCatalogForTest open(path);
    ASSERT_TRUE(open.ok);
    for (int i = 0; i < 4; i++) EXPECT_NE(nullptr, theApp.CatalogTable(i)) << i;
    EXPECT_EQ(nDB::kKeyInt, theApp.CatalogTable(kCatalogFolderSymbol)->GetKeyType());
    EXPECT_FALSE(qmtest::FileExists(dir.File(L"APP.lock")));
    CriticalSectionLock hold(theApp.CatalogLock());
    theApp.SetCatalogDirty(true);
    int64_t first = theApp.CatalogDirtySince();
    EXPECT_NE(0, first);
    EXPECT_TRUE(qmtest::FileExists(dir.File(L"APP.lock")));
    theApp.SetCatalogDirty(true);
    EXPECT_EQ(first, theApp.CatalogDirtySince());  // the first change counts
  }
  EXPECT_FALSE(qmtest::FileExists(dir.File(L"APP.lock")));
  std::vector<unsigned char> bytes = qmtest::ReadFileBytes(path);
  std::string text(bytes.begin(), bytes.end());
  std::string block(kCatalogTag, kCatalogTagBytes);
  block += std::string("\x02\0\0\0", 4);
  EXPECT_NE(std::string::npos, text.find(block));
}

TEST(CatalogTest, ForeignOrNewerFilesFailTheOpen) {
  qmtest::TempDir dir;
  std::wstring path = dir.File(L"cat.qdb");
  {
    nDB::Database db;
    ASSERT_TRUE(db.Open(path.c_str(), nDB::kOpenCreate));
    nDB::Stream block;
    block.Write(kCatalogTag, kCatalogTagBytes);
    block.WriteInt32LE(3);
    db.WriteUserData(&block);
    db.Close();
  }
  {
    OpenCatalogForTest open(path);
    EXPECT_FALSE(open.ok);
  }
  qmtest::WriteFileBytes(path, std::string("not a database at all, just text"));
  {
    OpenCatalogForTest open(path);
    EXPECT_FALSE(open.ok);
  }
  qmtest::WriteFileBytes(path, std::string());  // 0 bytes: a new catalog
  {
    OpenCatalogForTest open(path);
    EXPECT_TRUE(open.ok);
  }
}

// Run only as the child of the test below: fills the catalog named by the
// environment, flushes it as the idle handler would, then stores thumbnails
// of files in ever new folders until it is killed.
TEST(CatalogChild, StoreThumbnailsUntilKilled) {
  wchar_t path[MAX_PATH];
  if (!GetEnvironmentVariableW(kChildEnv, path, MAX_PATH)) GTEST_SKIP() << "runs only as a child process";
  OpenCatalogForTest open(path);
  ASSERT_TRUE(open.ok);
  FillCollectionsAndOrders();
  {
    CriticalSectionLock hold(theApp.CatalogLock());
    theApp.Catalog().Flush(false);
    theApp.SetCatalogDirty(false);
  }
  std::wstring marker = std::wstring(path) + L".storing";
  for (int i = 0; i < 1000000; i++) {
    CImage* thumbnail = MakeTestThumbnail(160, 120, i);
    std::wstring file = L"C:\\Shots\\day" + std::to_wstring(i / 20) + L"\\img" + std::to_wstring(i) + L".jpg";
    theApp.StoreThumbnail(file.c_str(), thumbnail, 160, 160);
    thumbnail->Release();
    if (i == 400) qmtest::WriteFileBytes(marker, std::string("storing"));
  }
}

// Starts this test program as the child above on `catalog` and kills it
// while it stores thumbnails.
void KillChildWhileStoring(const std::wstring& catalog) {
  wchar_t exe[MAX_PATH];
  GetModuleFileNameW(nullptr, exe, MAX_PATH);
  std::wstring command = L"\"" + std::wstring(exe) + L"\" --gtest_filter=CatalogChild.*";
  std::wstring marker = catalog + L".storing";
  DeleteFileW(marker.c_str());
  SetEnvironmentVariableW(kChildEnv, catalog.c_str());
  STARTUPINFOW si = {sizeof(si)};
  PROCESS_INFORMATION pi = {};
  BOOL started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
  SetEnvironmentVariableW(kChildEnv, nullptr);
  ASSERT_TRUE(started);
  CloseHandle(pi.hThread);
  bool storing = false;
  for (int i = 0; i < 1200 && !storing; i++) {
    storing = qmtest::FileExists(marker);
    if (!storing && WaitForSingleObject(pi.hProcess, 50) == WAIT_OBJECT_0) break;
  }
  Sleep(300);
  TerminateProcess(pi.hProcess, 9);
  WaitForSingleObject(pi.hProcess, 10000);
  CloseHandle(pi.hProcess);
  DeleteFileW(marker.c_str());
  ASSERT_TRUE(storing) << "the child never got to storing thumbnails";
}

TEST(CatalogTest, KilledWhileStoringThumbnailsKeepsCollectionsAndOrders) {
  qmtest::TempDir dir;
  std::wstring path = dir.File(L"Quillmarten.qdb");
  KillChildWhileStoring(path);
  ASSERT_TRUE(qmtest::FileExists(dir.File(L"APP.lock"))) << "killed before any unflushed change";
  OpenCatalogForTest open(path);
  ASSERT_TRUE(open.ok);
  ExpectCollectionsAndOrders();
  EXPECT_EQ(0u, theApp.CatalogTable(kCatalogThumbnail)->GetEntryCount());
  // Dirty until the next flush, which removes the lock file.
  EXPECT_NE(0, theApp.CatalogDirtySince());
}

// Whether or not the lock file of the killed run is still there (a user may
// clean the folder, another tool may), the next start salvages the catalog
// instead of deleting it.
TEST(CatalogTest, NextStartOfTheProgramAfterAKilledRunKeepsCollections) {
  ASSERT_EQ(nullptr, FindWindowW(kHiddenWindowClass, nullptr));
  std::wstring folder = DataFolder();
  CreateDirectoryW(folder.c_str(), nullptr);
  std::wstring path = folder + L"\\Quillmarten.qdb";
  for (bool keepLock : {true, false}) {
    SCOPED_TRACE(keepLock ? "lock file kept" : "lock file gone");
    DeleteFileW(path.c_str());
    DeleteFileW((folder + L"\\APP.lock").c_str());
    KillChildWhileStoring(path);
    ASSERT_TRUE(qmtest::FileExists(folder + L"\\APP.lock"));
    if (!keepLock) {
      // Without its lock file, a catalog whose header still carries the mark
      // of changes never flushed does not open: it is salvaged all the same.
      DeleteFileW((folder + L"\\APP.lock").c_str());
      MarkUnflushed(path);
    }

    ProgramCopy program;
    HANDLE running = program.Start({});
    ASSERT_TRUE(program.WaitForTrace(L"running ")) << "the program did not start on the killed catalog";
    EXPECT_TRUE(program.TraceHas(L"catalog-recovery kept"));
    EXPECT_EQ(0, program.Run({L"/Shutdown"}));
    EXPECT_EQ(0, WaitExitCode(running));
    EXPECT_FALSE(qmtest::FileExists(folder + L"\\APP.lock"));
    OpenCatalogForTest open(path);
    ASSERT_TRUE(open.ok);
    ExpectCollectionsAndOrders();
  }
}

// A file of which nothing can be read as a catalog (a foreign file, a newer
// catalog) is kept beside the fresh one, never deleted.
TEST(CatalogTest, ACatalogThatCannotBeSalvagedIsSetAside) {
  qmtest::TempDir dir;
  std::wstring path = dir.File(L"cat.qdb");
  const std::string foreign = "not a database at all, just text";
  ASSERT_TRUE(qmtest::WriteFileBytes(path, foreign));
  EXPECT_FALSE(SalvageUnopenedCatalog(path.c_str()));
  EXPECT_FALSE(qmtest::FileExists(path));
  std::vector<unsigned char> aside = qmtest::ReadFileBytes(path + L".damaged");
  EXPECT_EQ(std::string(aside.begin(), aside.end()), foreign);
  OpenCatalogForTest open(path);
  EXPECT_TRUE(open.ok);
}

}  // namespace
