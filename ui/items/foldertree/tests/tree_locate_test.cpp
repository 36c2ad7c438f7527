// Locating folders from the desktop down, zip locations, and the history of
// selected nodes.
#include <gtest/gtest.h>
#include <shlobj.h>

#include "support/qmtest.h"
#include "ui/items/foldertree/tests/tree_test_support.h"

TEST(FolderTreeHistory, BackAndForwardWalkTheSelectionsWithoutGrowing) {
  qmtest::TempDir dir;
  for (const wchar_t* name : {L"A", L"B", L"C"}) MakeFolder(dir.File(name));
  TreeFixture f;
  HTREEITEM root = f.AddRoot(dir.path());
  f.Expand(root);
  HTREEITEM a = f.Child(root, L"A"), b = f.Child(root, L"B"), c = f.Child(root, L"C");
  for (HTREEITEM node : {a, b, c}) f.tree.SelectItem(node);
  ASSERT_EQ(f.tree.History(), (std::vector<HTREEITEM>{c, b, a}));
  f.tree.GoBack();
  EXPECT_EQ(f.tree.GetSelectedItem(), b);
  f.tree.GoBack();
  EXPECT_EQ(f.tree.GetSelectedItem(), a);
  f.tree.GoBack();  // at the oldest: nothing
  EXPECT_EQ(f.tree.GetSelectedItem(), a);
  f.tree.GoForward();
  EXPECT_EQ(f.tree.GetSelectedItem(), b);
  EXPECT_EQ(f.tree.History(), (std::vector<HTREEITEM>{c, b, a}));
  EXPECT_EQ(f.tree.HistoryCursor(), 1);

  // A node that is in the history twice leaves it twice when deleted.
  f.tree.SelectItem(c);
  f.tree.SelectItem(a);
  ASSERT_EQ(f.tree.History(), (std::vector<HTREEITEM>{a, c, c, b, a}));
  f.tree.DeleteItem(c);
  EXPECT_EQ(f.tree.History(), (std::vector<HTREEITEM>{a, b, a}));
  EXPECT_EQ(f.tree.HistoryCursor(), 0);
  f.tree.DeleteItem(root);
  EXPECT_TRUE(f.tree.History().empty());
  f.tree.GoBack();
  f.tree.GoForward();
}

TEST(FolderTreeLocate, SelectFolderExpandsTheWayDownFromTheDesktop) {
  qmtest::TempDir dir;
  MakeFolder(dir.File(L"level1"));
  MakeFolder(dir.File(L"level1\\level2"));
  TreeFixture f;
  HTREEITEM desktop = nullptr;
  f.tree.InsertSpecialFolderItem(&desktop, CSIDL_DESKTOP, false);
  ASSERT_NE(desktop, nullptr);
  EXPECT_EQ(f.tree.GetDesktopItem(), desktop);
  EXPECT_EQ(f.tree.GetChildItem(desktop), nullptr);

  const std::wstring target = dir.File(L"level1\\level2");
  ASSERT_TRUE(f.tree.SelectFolder(target.c_str(), false));
  HTREEITEM selected = f.tree.GetSelectedItem();
  EXPECT_EQ(f.PathOf(selected), target);
  EXPECT_EQ(f.PathOf(f.tree.GetParentItem(selected)), dir.File(L"level1"));
  // Asking again for the selected folder answers at once.
  EXPECT_TRUE(f.tree.SelectFolder(target.c_str(), false));
  EXPECT_EQ(f.tree.GetSelectedItem(), selected);
  f.tree.SelectParentItem();
  EXPECT_EQ(f.PathOf(f.tree.GetSelectedItem()), dir.File(L"level1"));

  // A folder asked only to be made visible is selected all the same.
  EXPECT_TRUE(f.tree.SelectFolder(target.c_str(), true));
  EXPECT_EQ(f.PathOf(f.tree.GetSelectedItem()), target);
  f.tree.SelectParentItem();

  // What does not exist selects nothing.
  EXPECT_FALSE(f.tree.SelectFolder(dir.File(L"level1\\missing\\deeper").c_str(), false));
  EXPECT_EQ(f.PathOf(f.tree.GetSelectedItem()), dir.File(L"level1"));
  // A UNC path needs the network node, which this tree does not have.
  EXPECT_FALSE(f.tree.SelectFolder(L"\\\\server\\share\\photos", false));
  CaptureWindowForReview(f.host.m_hWnd, L"foldertree_select_deep.png");
}

TEST(FolderTreeHistory, ForwardAfterBackWhenTheControlAsksToExpandAnOpenFolderAgain) {
  // Wine's control may announce an expansion of a folder that is open and
  // filled (locating a folder below it in the running browser did): its
  // children keep their nodes, so the history can still go forward to them.
  qmtest::TempDir dir;
  MakeFolder(dir.File(L"album"));
  MakeFolder(dir.File(L"other"));
  TreeFixture f;
  HTREEITEM root = f.AddRoot(dir.path());
  f.Expand(root);
  HTREEITEM album = f.Child(root, L"album");
  f.tree.SelectItem(root);
  f.tree.SelectItem(album);
  f.tree.GoBack();
  ASSERT_EQ(f.tree.GetSelectedItem(), root);
  ASSERT_TRUE(f.tree.GetItemState(root, TVIS_EXPANDED) & TVIS_EXPANDED);
  NMTREEVIEWW notice = {};
  notice.hdr.hwndFrom = f.tree.m_hWnd;
  notice.hdr.idFrom = 10002;
  notice.hdr.code = TVN_ITEMEXPANDINGW;
  notice.action = TVE_EXPAND;
  notice.itemNew.hItem = root;
  notice.itemNew.state = f.tree.GetItemState(root, 0xFF);
  f.tree.SendMessage(OCM_NOTIFY, 10002, reinterpret_cast<LPARAM>(&notice));
  EXPECT_EQ(f.Child(root, L"album"), album);
  EXPECT_EQ(f.ChildTexts(root), (std::vector<std::wstring>{L"album", L"other"}));
  f.tree.GoForward();
  EXPECT_EQ(f.tree.GetSelectedItem(), album);
  EXPECT_EQ(f.tree.History().size(), 2u);

  // Collapsed and opened again, a folder is listed anew.
  f.tree.SelectItem(root);
  f.tree.SetItemState(root, 0, TVIS_EXPANDED);
  MakeFolder(dir.File(L"new"));
  notice.itemNew.state = f.tree.GetItemState(root, 0xFF);
  f.tree.SendMessage(OCM_NOTIFY, 10002, reinterpret_cast<LPARAM>(&notice));
  EXPECT_EQ(f.ChildTexts(root), (std::vector<std::wstring>{L"album", L"new", L"other"}));
}
