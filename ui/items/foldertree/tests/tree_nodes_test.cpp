// The tree's nodes: lazy expansion, the order of children, zip archives and
// their inner folders, the desktop's children, collapsing and keys.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>
#include <shlobj.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>

#include "app/application.h"
#include "app/items/shell_paths.h"
#include "support/qmtest.h"
#include "ui/items/foldertree/tests/tree_test_support.h"

namespace {

std::wstring CopyFixture(const qmtest::TempDir& dir, const char* name, const std::wstring& as) {
  std::wstring target = dir.File(as);
  EXPECT_TRUE(CopyFileW(qmtest::FixturePath("ui/items", name).c_str(), target.c_str(), FALSE)) << name;
  return target;
}

}  // namespace

TEST(FolderTreeNodes, ExpansionListsFoldersSortedThenZipArchives) {
  ASSERT_TRUE(qmtest::HaveFixture("ui/items", "nested.zip"));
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

TEST(FolderTreeNodes, ZipArchivesShowTheirDirectoryEntriesAsFolders) {
  ASSERT_TRUE(qmtest::HaveFixture("ui/items", "nested.zip"));
  ASSERT_TRUE(qmtest::HaveFixture("ui/items", "escape.zip"));
  qmtest::TempDir dir;
  CopyFixture(dir, "nested.zip", L"nested.zip");
  CopyFixture(dir, "escape.zip", L"files only.zip");
  CopyFixture(dir, "damaged.zip", L"damaged.zip");
  CopyFixture(dir, "truncated.zip", L"truncated.zip");
  TreeFixture f;
  HTREEITEM root = f.AddRoot(dir.path());
  f.Expand(root);
  ASSERT_EQ(f.ChildTexts(root),
            (std::vector<std::wstring>{L"damaged.zip", L"files only.zip", L"nested.zip", L"truncated.zip"}));
  HTREEITEM nested = f.Child(root, L"nested.zip");
  EXPECT_FALSE(f.HasButton(nested)) << "no button until the archive is looked into";
  // Selecting the archive opens it: it has directory entries, so it expands.
  f.tree.SelectItem(nested);
  EXPECT_TRUE(f.HasButton(nested));
  EXPECT_TRUE(f.tree.GetItemState(nested, TVIS_EXPANDED));
  ASSERT_EQ(f.ChildTexts(nested), std::vector<std::wstring>{L"a"});
  HTREEITEM a = f.Child(nested, L"a");
  EXPECT_TRUE(f.HasButton(a)) << "a\\b\\ lies below it";
  EXPECT_STREQ(f.tree.GetNodeData(a)->ZipKey(), (dir.File(L"nested.zip") + L"|a\\").c_str());
  f.Expand(a);
  ASSERT_EQ(f.ChildTexts(a), std::vector<std::wstring>{L"b"});
  HTREEITEM b = f.Child(a, L"b");
  EXPECT_FALSE(f.HasButton(b));
  EXPECT_STREQ(f.tree.GetNodeData(b)->ZipKey(), (dir.File(L"nested.zip") + L"|a\\b\\").c_str());
  // Selecting a zip location by its archive finds the archive's node.
  f.tree.SelectItem(root);
  std::wstring location = dir.File(L"nested.zip") + L"|a\\";
  EXPECT_TRUE(f.tree.SelectItem(4, nullptr, location.c_str(), false));
  CFolderTreeItemData* selected = f.tree.GetNodeData(f.tree.GetSelectedItem());
  ASSERT_NE(selected, nullptr);
  EXPECT_EQ(selected->kind, 4);

  // Files without directory entries show no folders; damaged archives
  // give nothing and leave the tree as it was.
  for (const wchar_t* name : {L"files only.zip", L"damaged.zip", L"truncated.zip"}) {
    HTREEITEM node = f.Child(root, name);
    f.tree.SelectItem(node);
    f.Expand(node);
    EXPECT_FALSE(f.HasButton(node)) << qmtest::Narrow(name);
    EXPECT_EQ(f.tree.GetChildItem(node), nullptr) << qmtest::Narrow(name);
  }
  f.tree.SelectItem(nested);
  CaptureWindowForReview(f.host.m_hWnd, L"foldertree_zip.png");
}

// Node images come from the application's image list, which lives as long
// as the process: a pair of icons appended for every node filled made it
// grow without end (and expanding thousands of folders took minutes).
TEST(FolderTreeNodes, NodesShareTheirIconsInTheImageList) {
  ASSERT_TRUE(qmtest::HaveFixture("ui/items", "nested.zip"));
  qmtest::TempDir dir;
  for (int i = 0; i < 40; i++) MakeFolder(dir.File(L"folder " + std::to_wstring(i)));
  // Read-only folders may carry icons of their own: the shell is asked.
  for (const wchar_t* name : {L"locked 1", L"locked 2"}) {
    MakeFolder(dir.File(name));
    SetFileAttributesW(dir.File(name).c_str(), FILE_ATTRIBUTE_READONLY);
  }
  CopyFixture(dir, "nested.zip", L"nested.zip");
  HIMAGELIST list = theApp.GetFileTypeImageList();
  auto images = [](CFoldersTreeViewCtrl& tree, HTREEITEM node) {
    TVITEMW item = {};
    item.mask = TVIF_IMAGE | TVIF_SELECTEDIMAGE;
    item.hItem = node;
    tree.GetItem(&item);
    return std::make_pair(item.iImage, item.iSelectedImage);
  };

  TreeFixture f;
  HTREEITEM root = f.AddRoot(dir.path());
  f.Expand(root);
  ASSERT_EQ(f.ChildTexts(root).size(), 43u);
  const int filled = ImageList_GetImageCount(list);
  const auto folder = images(f.tree, f.Child(root, L"folder 0"));
  EXPECT_GE(folder.first, 0);
  EXPECT_GE(folder.second, 0);
  EXPECT_LT(folder.second, filled);
  for (int i = 1; i < 40; i++) EXPECT_EQ(images(f.tree, f.Child(root, L"folder " + std::to_wstring(i))), folder);
  EXPECT_EQ(images(f.tree, f.Child(root, L"locked 1")), images(f.tree, f.Child(root, L"locked 2")));
  EXPECT_GE(images(f.tree, f.Child(root, L"locked 1")).first, 0);

  // Filling the same folders again, in this tree and in another, and the
  // folders inside an archive, adds no image.
  f.tree.Expand(root, TVE_COLLAPSE | TVE_COLLAPSERESET);
  f.Expand(root);
  TreeFixture other;
  HTREEITEM second = other.AddRoot(dir.path());
  other.Expand(second);
  HTREEITEM nested = other.Child(second, L"nested.zip");
  other.tree.SelectItem(nested);
  ASSERT_EQ(other.ChildTexts(nested), std::vector<std::wstring>{L"a"});
  EXPECT_EQ(images(other.tree, other.Child(nested, L"a")), folder);
  EXPECT_EQ(images(other.tree, other.Child(second, L"folder 7")), folder);
  EXPECT_EQ(ImageList_GetImageCount(list), filled);
  for (const wchar_t* name : {L"locked 1", L"locked 2"}) {
    SetFileAttributesW(dir.File(name).c_str(), FILE_ATTRIBUTE_NORMAL);
  }
}

TEST(FolderTreeNodes, TheComputerListsDrivesWithoutRecycleBinOrControlPanel) {
  TreeFixture f;
  HTREEITEM desktop = nullptr;
  f.tree.InsertSpecialFolderItem(&desktop, CSIDL_DESKTOP, false);
  ASSERT_NE(desktop, nullptr);
  f.Expand(desktop);
  LPITEMIDLIST special[2] = {};
  SHGetSpecialFolderLocation(nullptr, CSIDL_BITBUCKET, &special[0]);
  SHGetSpecialFolderLocation(nullptr, CSIDL_CONTROLS, &special[1]);
  std::vector<HTREEITEM> all;
  HTREEITEM computer = nullptr;
  for (HTREEITEM child = f.tree.GetChildItem(desktop); child; child = f.tree.GetNextSiblingItem(child)) {
    f.Expand(child);
    all.push_back(child);
    for (HTREEITEM grand = f.tree.GetChildItem(child); grand; grand = f.tree.GetNextSiblingItem(grand)) {
      all.push_back(grand);
      if (f.PathOf(grand) == L"C:\\") computer = child;
    }
  }
  ASSERT_NE(computer, nullptr) << "the computer lists drive C:";
  for (HTREEITEM node : all) {
    std::wstring text = f.Text(node);
    EXPECT_NE(text, L"Control Panel");
    EXPECT_NE(text, L"Trash");
    EXPECT_NE(text, L"Recycle Bin");
    for (LPITEMIDLIST s : special) EXPECT_FALSE(s && IdListsEqual(f.tree.GetNodeData(node)->IdList(), s));
  }
  for (LPITEMIDLIST s : special) FreeIdList(s);
  // A drive root always offers its button.
  for (HTREEITEM drive = f.tree.GetChildItem(computer); drive; drive = f.tree.GetNextSiblingItem(drive)) {
    EXPECT_TRUE(f.HasButton(drive)) << qmtest::Narrow(f.Text(drive));
  }
}

TEST(FolderTreeNodes, OnlyTheMinusButtonCollapsesANode) {
  qmtest::TempDir dir;
  MakeFolder(dir.File(L"sub"));
  MakeFolder(dir.File(L"sub\\deeper"));
  TreeFixture f;
  HTREEITEM root = f.AddRoot(dir.path());
  f.Expand(root);
  f.tree.SelectItem(root);
  f.tree.SetFocus();
  f.tree.SendMessage(WM_KEYDOWN, VK_LEFT);
  f.tree.SendMessage(WM_KEYUP, VK_LEFT);
  EXPECT_TRUE(f.tree.GetItemState(root, TVIS_EXPANDED)) << "the Left key does not collapse";
  RECT label;
  f.tree.GetItemRect(root, &label, TRUE);
  f.tree.SendMessage(WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(label.left + 4, (label.top + label.bottom) / 2));
  f.Pump();
  EXPECT_TRUE(f.tree.GetItemState(root, TVIS_EXPANDED)) << "nor does a double click";

  // The minus button: a click posted while the cursor is on it.
  RECT item;
  f.tree.GetItemRect(root, &item, TRUE);
  UINT flags = 0;
  POINT button = {item.left - 1, (item.top + item.bottom) / 2};
  for (; button.x > 0; button.x--) {
    if (f.tree.HitTest(button, &flags) == root && (flags & TVHT_ONITEMBUTTON)) break;
  }
  ASSERT_GT(button.x, 0) << "the node has a button";
  POINT screen = button;
  f.tree.ClientToScreen(&screen);
  SetCursorPos(screen.x, screen.y);
  f.tree.PostMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(button.x, button.y));
  f.tree.PostMessage(WM_LBUTTONUP, 0, MAKELPARAM(button.x, button.y));
  f.Pump();
  EXPECT_FALSE(f.tree.GetItemState(root, TVIS_EXPANDED));
}

namespace {

// The largest difference of brightness between any pixel of the rectangle
// and its top-left pixel (the label's box): small when the text cannot be read.
int LargestContrast(HWND window, const RECT& r) {
  HDC dc = GetDC(window);
  COLORREF box = GetPixel(dc, r.left, r.top);
  auto brightness = [](COLORREF c) { return (GetRValue(c) * 3 + GetGValue(c) * 6 + GetBValue(c)) / 10; };
  int largest = 0;
  for (int y = r.top; y < r.bottom; y++) {
    for (int x = r.left; x < r.right; x++) largest = std::max(largest, std::abs(brightness(GetPixel(dc, x, y)) - brightness(box)));
  }
  ReleaseDC(window, dc);
  return largest;
}

}  // namespace

TEST(FolderTreeNodes, TheSelectedLabelStaysReadableWithLightTextOnADarkTree) {
  qmtest::TempDir dir;
  MakeFolder(dir.File(L"Selected folder"));
  TreeFixture f;
  // A dark skin's colours.
  TreeView_SetBkColor(f.tree.m_hWnd, RGB(0x20, 0x22, 0x26));
  TreeView_SetTextColor(f.tree.m_hWnd, RGB(0xFF, 0xFF, 0xFF));
  HTREEITEM root = f.AddRoot(dir.path());
  f.Expand(root);
  HTREEITEM node = f.Child(root, L"Selected folder");
  f.tree.SelectItem(node);
  RECT label = {};
  ASSERT_TRUE(f.tree.GetItemRect(node, &label, TRUE));
  for (bool focused : {true, false}) {
    ::SetFocus(focused ? f.tree.m_hWnd : f.host.m_hWnd);
    f.tree.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    f.Pump();
    EXPECT_GT(LargestContrast(f.tree.m_hWnd, label), 100) << (focused ? "focused" : "without the focus");
  }
  CaptureWindowForReview(f.host.m_hWnd, L"foldertree_selection_dark.png");
}
