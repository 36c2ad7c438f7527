// The project tree: lookups, path walks, moves, removal, sizes, sorting and
// the file set handed to the image writer, with real tree and list views
// kept in step.
#include <gtest/gtest.h>

#include "core/temp_files.h"
#include "project_fixture.h"

using Names = std::vector<std::wstring>;

namespace {

// Flattens a set into path and size pairs in the set's own order. Folders get a final '/', so one
// comparison checks order, kind and size together.
std::vector<std::pair<std::wstring, uint64_t>> SetOf(const wlfilesystem::FileSet& set) {
  std::vector<std::pair<std::wstring, uint64_t>> out;
  for (const auto& e : set) out.emplace_back(e.internalPath + (e.IsFolder() ? L"/" : L""), e.size);
  return out;
}

}  // namespace

TEST(ProjectTree, EmptyProjectIsOneFolderFromTheTemporaryFolder) {
  ProjectViews views;
  wlfilesystem::FileSet set;
  g_projectTree.BuildFileSet(&set, views.Root(), 0);
  ASSERT_EQ(set.size(), 1u);
  EXPECT_TRUE(set.begin()->IsFolder());
  EXPECT_EQ(set.begin()->internalPath, L"");
  // External paths are expected with forward slashes, so the temporary folder's name is converted
  // before it is compared.
  std::wstring temp = g_tempFiles.GetTempFolder();
  for (wchar_t& c : temp)
    if (c == L'\\') c = L'/';
  EXPECT_EQ(set.begin()->externalPath, temp);
}

TEST(ProjectTree, FileSetHoldsEveryEntryOnceInImageOrder) {
  ProjectViews views;
  CProjectNode* docs = AddTestFolder(views.Root(), L"docs");
  CProjectNode* empty = AddTestFolder(docs, L"empty");
  AddTestFile(docs, L"a.txt", 10, L"C:\\src\\a.txt");
  AddTestFile(views.Root(), L"top.bin", 7);
  (void)empty;
  wlfilesystem::FileSet set;
  g_projectTree.BuildFileSet(&set, views.Root(), 0);
  auto entries = SetOf(set);
  // Here the file comes before the sub-folder on each level, and a folder before its contents.
  // Folders count as size 0, and the empty one still gets an entry of its own.
  decltype(entries) expected{{L"/top.bin", 7}, {L"/docs/", 0}, {L"/docs/a.txt", 10}, {L"/docs/empty/", 0}};
  EXPECT_EQ(entries, expected);
  for (const auto& e : set) {
    if (e.internalPath == L"/docs/a.txt") {
      EXPECT_EQ(e.externalPath, L"C:/src/a.txt");
    }
  }
}

TEST(ProjectTree, PathWalkAndLookups) {
  ProjectViews views;
  CProjectNode* a = AddTestFolder(views.Root(), L"a");
  CProjectNode* b = AddTestFolder(a, L"b");
  CProjectNode* upper = AddTestFolder(views.Root(), L"A");
  EXPECT_EQ(g_projectTree.FindNodeByPath(L"/a/b/"), b);
  EXPECT_EQ(g_projectTree.FindNodeByPath(L"\\a\\b\\"), b);
  EXPECT_EQ(g_projectTree.FindNodeByPath(L"/a/b"), a);  // no final separator: one folder higher
  // Only components closed by a separator count. "/a/b" drops "b" and yields a; "/a" drops its one
  // component and yields null, not the root.
  EXPECT_EQ(g_projectTree.FindNodeByPath(L"/a"), nullptr);
  EXPECT_EQ(g_projectTree.FindNodeByPath(L"/"), nullptr);
  EXPECT_EQ(g_projectTree.FindNodeByPath(L"/A/"), upper);  // case matters
  EXPECT_EQ(g_projectTree.FindChildItem(views.Root(), L"A"), &upper->item);
  EXPECT_EQ(g_projectTree.FindChildItem(views.Root(), L"x"), nullptr);

  g_projectTree.ShowFolder(L"/a/");
  EXPECT_EQ(g_projectTree.GetCurrentNode(), a);
  EXPECT_EQ(views.Rows(), Names{L"b"});
  // ShowFolder takes a lone separator as the root, although FindNodeByPath finds nothing for "/".
  g_projectTree.ShowFolder(L"\\");
  EXPECT_EQ(g_projectTree.GetCurrentPath(), L"/");
  EXPECT_EQ(views.Rows(), (Names{L"a", L"A"}));
}

TEST(ProjectTree, MovesKeepPathsAndRefuseLoops) {
  ProjectViews views;
  CProjectNode* a = AddTestFolder(views.Root(), L"A");
  CProjectNode* b = AddTestFolder(views.Root(), L"B");
  CProjectNode* inner = AddTestFolder(a, L"inner");
  CProjectItem* file = AddTestFile(inner, L"f.txt", 5);
  CProjectItem* top = AddTestFile(views.Root(), L"top.txt", 3);

  // The order of the moves matters: once A lies inside B, the later attempts to put B into A would
  // close a loop.
  ASSERT_TRUE(g_projectTree.MoveItem(views.Root(), top, b));
  EXPECT_EQ(top->GetFilePath(), L"/B/");
  ASSERT_TRUE(g_projectTree.MoveItem(views.Root(), &a->item, b));
  EXPECT_EQ(a->parent, b);
  // Items store their own folder path, so moving A must rewrite the whole branch: the path of
  // f.txt goes from "/A/inner/" to "/B/A/inner/".
  EXPECT_EQ(inner->item.GetFilePath(), L"/B/A/");
  EXPECT_EQ(file->GetFilePath(), L"/B/A/inner/");
  EXPECT_EQ(views.TreeChildren(b), Names{L"A"});
  EXPECT_EQ(views.TreeChildren(a), Names{L"inner"});
  EXPECT_EQ(views.TreeChildren(views.Root()), Names{L"B"});
  // B into A (A is inside B now), and A into itself, are refused.
  EXPECT_FALSE(g_projectTree.MoveItem(views.Root(), &b->item, a));
  EXPECT_FALSE(g_projectTree.MoveItem(b, &a->item, a));
  // `inner` lies inside A, so this move would cut the branch off from the root.
  EXPECT_FALSE(g_projectTree.MoveItem(b, &a->item, inner));
  // A folder that is not a child of the source is refused.
  EXPECT_FALSE(g_projectTree.MoveItem(views.Root(), &inner->item, b));

  wlfilesystem::FileSet set;
  g_projectTree.BuildFileSet(&set, views.Root(), 0);
  // The file set must show the new place too, which proves that the nodes, and not just the stored
  // paths, have moved.
  bool found = false;
  for (const auto& e : set) found |= e.internalPath == L"/B/A/inner/f.txt";
  EXPECT_TRUE(found);
}

TEST(ProjectTree, RemovingTheShownFolderListsItsParent) {
  ProjectViews views;
  CProjectNode* a = AddTestFolder(views.Root(), L"a");
  CProjectNode* b = AddTestFolder(a, L"b");
  AddTestFile(b, L"x", 1);
  // The shown folder is b, but its parent a is what gets removed. The list must therefore leave a
  // folder that vanishes along with its ancestor and fall back to the root, the parent of a.
  TreeView_SelectItem(views.tree, b->treeItem);
  g_projectTree.ShowFolder(L"/a/b/");
  ASSERT_EQ(g_projectTree.GetCurrentNode(), b);
  EXPECT_FALSE(g_projectTree.RemoveFolder(views.Root()));
  EXPECT_TRUE(g_projectTree.RemoveFolder(a));
  EXPECT_EQ(g_projectTree.GetCurrentNode(), views.Root());
  EXPECT_TRUE(views.Root()->children.empty());
  EXPECT_TRUE(views.TreeChildren(views.Root()).empty());
}

TEST(ProjectTree, SizesAndColumnSorts) {
  ProjectViews views;
  CProjectNode* a = AddTestFolder(views.Root(), L"zeta");
  AddTestFolder(views.Root(), L"alpha");
  // 1 << 33 does not fit in 32 bits, so a sum kept in a narrower type would fail the checks below.
  AddTestFile(a, L"big", 1ull << 33);
  AddTestFile(AddTestFolder(a, L"deep"), L"small", 2);
  CProjectNode* root = views.Root();
  AddTestFile(root, L"b.txt", 30)->typeName = L"Text";
  AddTestFile(root, L"a.txt", 20)->typeName = L"Text";
  AddTestFile(root, L"c.bin", 10)->typeName = L"Binary";
  EXPECT_EQ(CProjectTree::GetFolderSize(a), (1ull << 33) + 2);
  // The 62 is 30 + 20 + 10 from the root's own files plus 2 from "small", two folders down.
  EXPECT_EQ(CProjectTree::GetFolderSize(root), (1ull << 33) + 62);
  EXPECT_EQ(g_projectTree.GetItemFolderSize(root, &a->item), (1ull << 33) + 2);

  root->Sort(0, true, false);
  EXPECT_EQ(Contents(root), (Names{L"alpha/", L"zeta/", L"a.txt", L"b.txt", L"c.bin"}));
  root->Sort(1, false, false);  // size, descending; folders keep their order
  EXPECT_EQ(Contents(root), (Names{L"alpha/", L"zeta/", L"b.txt", L"a.txt", L"c.bin"}));
  // The files stand as b, a, c before this sort. "Binary" moves c.bin to the front, while b.txt
  // and a.txt share "Text" and keep that order.
  root->Sort(2, true, false);  // type; stable among equal types
  EXPECT_EQ(Contents(root), (Names{L"alpha/", L"zeta/", L"c.bin", L"b.txt", L"a.txt"}));
}
