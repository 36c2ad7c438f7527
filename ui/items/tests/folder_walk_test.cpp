// The recursive file collection: link loops and the depth bound.
#include <gtest/gtest.h>
#include <shlwapi.h>

#include <algorithm>

#include "app/tests/listing_util.h"
#include "tests/support/fixture_checks.h"
#include "tests/support/qmtest.h"

using Names = std::vector<std::wstring>;

TEST(FolderWalk, FollowsNoLinkLoops) {
  ASSERT_FIXTURE("ui/items", "loop");
  CFileItems files;
  AddFilesRecursive(qmtest::FixturePath("ui/items", "loop").c_str(), &files);
  Names names = NamesOf(&files);
  for (std::wstring& n : names) n = PathFindFileNameW(n.c_str());
  std::sort(names.begin(), names.end());
  // Each file once; the links back up are not walked again.
  EXPECT_EQ(names, (Names{L"f.jpg", L"g.jpg", L"top.jpg"}));

  // A chain deeper than the bound stops at the bound.
  qmtest::TempDir dir;
  std::wstring path = dir.path();
  for (int i = 0; i < kMaxWalkDepth + 3 && path.size() < MAX_PATH - 10; i++) {
    path += L"\\d";
    CreateDirectoryW(path.c_str(), nullptr);
  }
  MakeFile(dir.File(L"top.jpg"), 1);
  MakeFile(path + L"\\bottom.jpg", 1);
  CFileItems deep;
  AddFilesRecursive(dir.path().c_str(), &deep);
  EXPECT_EQ(deep.GetCount(), 1);
}
