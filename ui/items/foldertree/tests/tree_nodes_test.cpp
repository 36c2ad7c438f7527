// The tree's nodes: lazy expansion, the order of children, zip archives and
// their inner folders, the desktop's children, collapsing and keys.
#include <gtest/gtest.h>
#include <shlobj.h>

#include "app/items/shell_paths.h"
#include "support/qmtest.h"
#include "ui/items/foldertree/tests/tree_test_support.h"

namespace {

std::wstring CopyFixture(const qmtest::TempDir& dir, const char* name, const std::wstring& as) {
  std::wstring target = dir.File(as);
  EXPECT_TRUE(CopyFileW(qmtest::FixturePath("items", name).c_str(), target.c_str(), FALSE)) << name;
  return target;
}

}  // namespace

TEST(FolderTreeNodes, ExpansionListsFoldersSortedThenZipArchives) {
  ASSERT_TRUE(qmtest::HaveFixture("items", "nested.zip"));
  qmtest::TempDir dir;
  for (const wchar_t* name : {L"beta", L"Alpha", L"c10", L"c9", L"empty", L"holds zip"}) MakeFolder(dir.File(name));
  MakeFolder(dir.File(L"beta\\inner"));
  MakeFile(dir.File(L"picture.jpg"), 10);
  CopyFixture(dir, "nested.zip", L"z.zip");
  CopyFixture(dir, "nested.zip", L"A.ZIP");
  CopyFixture(dir, "nested.zip", L"holds zip\\x.zip");

  TreeFixture f;
  HTREEITEM root = f.AddRoot(dir.path());
  ASSERT_NE(root, nullptr);
  EXPECT_TRUE(f.HasButton(root));
  EXPECT_EQ(f.tree.GetChildItem(root), nullptr) << "nothing is filled before expansion";
  f.Expand(root);
  // Folders as the shell orders them, then the archives by name: the shell
  // here does not list zip files as folders.
  EXPECT_EQ(f.ChildTexts(root),
            (std::vector<std::wstring>{L"Alpha", L"beta", L"c10", L"c9", L"empty", L"holds zip", L"A.ZIP", L"z.zip"}));
  EXPECT_TRUE(f.HasButton(f.Child(root, L"holds zip"))) << "a zip file inside gives a button";
  EXPECT_TRUE(f.HasButton(f.Child(root, L"beta")));
  CFolderTreeItemData* zip = f.tree.GetNodeData(f.Child(root, L"z.zip"));
  ASSERT_NE(zip, nullptr);
  EXPECT_EQ(zip->kind, 4);
  EXPECT_STREQ(zip->ZipKey(), dir.File(L"z.zip").c_str());

  // A second expansion replaces the children, it does not add to them.
  f.tree.Expand(root, TVE_COLLAPSE | TVE_COLLAPSERESET);
  f.Expand(root);
  EXPECT_EQ(f.ChildTexts(root).size(), 8u);

  // Hidden archives: no zip nodes.
  TreeFixture hidden;
  hidden.tree.SetHideZipArchives(true);
  HTREEITEM other = hidden.AddRoot(dir.path());
  hidden.Expand(other);
  EXPECT_EQ(hidden.ChildTexts(other),
            (std::vector<std::wstring>{L"Alpha", L"beta", L"c10", L"c9", L"empty", L"holds zip"}));
}
