#include <gtest/gtest.h>

#include "disc_helpers.h"
#include "support/qmtest.h"

namespace {

TEST(DiscHelpersTest, PathsVersionsAndDrives) {
  EXPECT_EQ(NormalizeLibraryPath(L"C:/a/./b/../c.ax"), CStringW(L"C:\\a\\c.ax"));

  qmtest::TempDir dir;
  ASSERT_TRUE(qmtest::WriteFileBytes(dir.File(L"plain.ax"), std::string("no version here")));
  EXPECT_EQ(GetFileVersionNumber(dir.File(L"plain.ax").c_str()), 0u);
  wchar_t system[MAX_PATH] = {};
  GetSystemDirectoryW(system, MAX_PATH);
  EXPECT_NE(GetFileVersionNumber(CStringW(system) + L"\\kernel32.dll"), 0u);

  ASSERT_TRUE(qmtest::WriteFileBytes(dir.File(L"avseq01.dat"), std::string("x")));
  ASSERT_TRUE(qmtest::WriteFileBytes(dir.File(L"avseq02.dat"), std::string("x")));
  ASSERT_TRUE(qmtest::WriteFileBytes(dir.File(L"music01.dat"), std::string("x")));
  CAtlList<CStringW> files;
  std::wstring pattern = dir.path() + L"/avseq??.dat";
  FindFilesMatching(pattern.c_str(), files);
  ASSERT_EQ(files.GetCount(), 2u);
  CStringW first = files.GetHead();
  EXPECT_EQ(first.Find(L'/'), -1);
  EXPECT_NE(first.Find(L"avseq0"), -1);

  // The system drive is a hard disk: no disc, and the list is emptied.
  files.AddTail(L"stale");
  wchar_t windows[MAX_PATH] = {};
  GetWindowsDirectoryW(windows, MAX_PATH);
  EXPECT_EQ(DetectDiscType(windows[0], files), DiscNone);
  EXPECT_TRUE(files.IsEmpty());

  UnloadExternalObjects();
  EXPECT_TRUE(ExternalObjectLibraries.IsEmpty());
}

}  // namespace
