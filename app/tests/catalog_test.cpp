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

TEST(CatalogTest, NextStartOfTheProgramAfterAKilledRunKeepsCollections) {
  ASSERT_EQ(nullptr, FindWindowW(kHiddenWindowClass, nullptr));
  std::wstring folder = DataFolder();
  CreateDirectoryW(folder.c_str(), nullptr);
  std::wstring path = folder + L"\\Quillmarten.qdb";
  DeleteFileW(path.c_str());
  DeleteFileW((folder + L"\\APP.lock").c_str());
  KillChildWhileStoring(path);
  ASSERT_TRUE(qmtest::FileExists(folder + L"\\APP.lock"));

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

}  // namespace
