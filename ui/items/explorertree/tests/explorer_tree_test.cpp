// The explorer tree's tag catalogue nodes (filled from the catalogue once,
// located through their chain of parents, renamed and deleted in the
// catalogue), the search-results node, collections, the rules for
// top-level nodes, and the tag and search icons.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <string>
#include <vector>

#include "app/application.h"
#include "app/items/file_kinds.h"
#include "app/items/item_list.h"
#include "app/items/shell_paths.h"
#include "app/tags/tag_catalog.h"
#include "seams/seams.h"
#include "support/qmtest.h"
#include "ui/items/explorertree/explorer_tree.h"
#include "ui/items/explorertree/tests/explorer_test_support.h"

namespace {

using namespace explorertest;

int g_answer = IDOK;
int g_asked = 0;
int Answer(HWND, const wchar_t*, const wchar_t*, UINT) {
  g_asked++;
  return g_answer;
}

}  // namespace

TEST(ExplorerTree, TagCatalogueNodesFillFromTheCatalogueOnce) {
  Catalog c;
  Fixture f;
  HTREEITEM root = f.tree.InsertTagCatalogItem(&c.catalog);
  ASSERT_NE(root, nullptr);
  HTREEITEM search = f.tree.InsertSearchResultsItem();
  EXPECT_EQ(f.ChildTexts(nullptr), (std::vector<std::wstring>{L"Tags", theApp.GetLocalizedMenuText(L"ID_SEARCHRESULT")}));
  EXPECT_TRUE(f.tree.IsTagNode(root));
  EXPECT_TRUE(f.tree.IsSearchResultsNode(search));
  EXPECT_EQ(f.tree.CatalogNodes(), std::vector<HTREEITEM>{root});
  f.tree.Expand(root, TVE_EXPAND);
  EXPECT_EQ(f.ChildTexts(root), (std::vector<std::wstring>{L"Holiday", L"Family"})) << "the catalogue's order";
  HTREEITEM holiday = f.tree.GetChildItem(root);
  f.tree.Expand(holiday, TVE_EXPAND);
  EXPECT_EQ(f.ChildTexts(holiday), (std::vector<std::wstring>{L"Beach", L"Mountains"}));
  // Expanded again (a folder added meanwhile): nothing is read anew.
  c.catalog.AddFolder(c.holiday, L"Later");
  NMTREEVIEWW notice = {};
  notice.hdr = {f.tree.m_hWnd, 10002, TVN_ITEMEXPANDINGW};
  notice.action = TVE_EXPAND;
  notice.itemNew.hItem = holiday;
  f.tree.SendMessage(OCM_NOTIFY, 10002, reinterpret_cast<LPARAM>(&notice));
  EXPECT_EQ(f.ChildTexts(holiday), (std::vector<std::wstring>{L"Beach", L"Mountains"}));
  EXPECT_EQ(f.tree.InsertTagCatalogItem(nullptr), nullptr);
}

TEST(ExplorerTree, SelectTagFolderWalksTheChainOfParents) {
  Catalog c;
  Fixture f;
  HTREEITEM root = f.tree.InsertTagCatalogItem(&c.catalog);
  ASSERT_TRUE(f.tree.SelectTagFolder(c.mountains, &c.catalog, false));
  HTREEITEM selected = f.tree.GetSelectedItem();
  EXPECT_EQ(f.FolderIdOf(selected), c.mountains);
  EXPECT_EQ(f.FolderIdOf(f.tree.GetParentItem(selected)), c.holiday);
  // Keeping the selection only opens the way.
  ASSERT_TRUE(f.tree.SelectTagFolder(c.family, &c.catalog, true));
  EXPECT_EQ(f.tree.GetSelectedItem(), selected);
  ASSERT_TRUE(f.tree.SelectTagFolder(0, &c.catalog, false));
  EXPECT_EQ(f.tree.GetSelectedItem(), root);
  // Through the kind's selection.
  f.tree.SelectItem(kTagItems, reinterpret_cast<const wchar_t*>(intptr_t(c.beach)), &c.catalog, false);
  EXPECT_EQ(f.FolderIdOf(f.tree.GetSelectedItem()), c.beach);

  // Failures select nothing: a folder that is not there, another catalogue,
  // a folder added after its parent's node was filled.
  HTREEITEM before = f.tree.GetSelectedItem();
  EXPECT_FALSE(f.tree.SelectTagFolder(9999, &c.catalog, false));
  CTagCatalog other;
  EXPECT_FALSE(f.tree.SelectTagFolder(c.beach, &other, false));
  int32_t later = c.catalog.AddFolder(c.holiday, L"Later");
  EXPECT_FALSE(f.tree.SelectTagFolder(later, &c.catalog, false));
  EXPECT_EQ(f.tree.GetSelectedItem(), before);
}

TEST(ExplorerTree, TagFoldersAreRenamedAndDeletedInTheCatalogue) {
  Catalog c;
  Fixture f;
  HTREEITEM root = f.tree.InsertTagCatalogItem(&c.catalog);
  ASSERT_TRUE(f.tree.SelectTagFolder(c.beach, &c.catalog, false));
  HTREEITEM beach = f.tree.GetSelectedItem();

  // Rename: an empty text and a cancel keep the name; a text renames.
  NMTVDISPINFOW edit = {};
  edit.hdr = {f.tree.m_hWnd, 10002, TVN_ENDLABELEDITW};
  edit.item.hItem = beach;
  wchar_t empty[] = L"";
  wchar_t renamed[] = L"Sea";
  struct Case {
    wchar_t* text;
    LRESULT accepted;
    const wchar_t* stored;
  } cases[] = {{nullptr, FALSE, L"Beach"}, {empty, FALSE, L"Beach"}, {renamed, TRUE, L"Sea"}};
  for (const Case& k : cases) {
    edit.item.pszText = k.text;
    EXPECT_EQ(f.tree.SendMessage(OCM_NOTIFY, 10002, reinterpret_cast<LPARAM>(&edit)), k.accepted);
    CTagFolder folder;
    ASSERT_TRUE(c.catalog.GetFolder(c.beach, &folder));
    EXPECT_EQ(folder.name, k.stored);
  }

  // Delete asks; Cancel keeps everything.
  qm::seams::MessageBoxHook previous = qm::seams::SetMessageBoxHook(Answer);
  g_asked = 0;
  g_answer = IDCANCEL;
  f.tree.SelectItem(beach);
  f.tree.SendMessage(WM_KEYDOWN, VK_DELETE);
  EXPECT_EQ(g_asked, 1);
  CTagFolder folder;
  EXPECT_TRUE(c.catalog.GetFolder(c.beach, &folder));
  g_answer = IDOK;
  f.tree.SendMessage(WM_KEYDOWN, VK_DELETE);
  EXPECT_FALSE(c.catalog.GetFolder(c.beach, &folder));
  EXPECT_EQ(f.ChildTexts(f.tree.GetChildItem(root)), std::vector<std::wstring>{L"Mountains"});
  for (HTREEITEM node : f.tree.History()) EXPECT_NE(node, beach) << "the deleted node left the history";

  // Top-level nodes are never deleted: no question, the node stays.
  g_asked = 0;
  f.tree.SelectItem(root);
  f.tree.SendMessage(WM_KEYDOWN, VK_DELETE);
  f.tree.SendMessage(WM_COMMAND, ID_FOLDERTREE_DELETE);
  EXPECT_EQ(g_asked, 0);
  EXPECT_TRUE(c.catalog.GetRootFolder(&folder));
  EXPECT_EQ(f.tree.GetRootItem(), root);
  qm::seams::SetMessageBoxHook(previous);
}

TEST(ExplorerTree, CollectionsAreTopLevelFolderNodes) {
  qmtest::TempDir dir;
  CreateDirectoryW(dir.File(L"kept").c_str(), nullptr);
  Fixture f;
  HTREEITEM search = f.tree.InsertSearchResultsItem();
  EXPECT_TRUE(f.tree.SelectFolderPath(dir.File(L"kept").c_str(), true));
  HTREEITEM collection = f.tree.GetSelectedItem();
  EXPECT_EQ(f.tree.GetParentItem(collection), nullptr);
  EXPECT_EQ(f.tree.GetNextSiblingItem(search), collection) << "at the end of the top level";
  wchar_t path[MAX_PATH];
  ASSERT_TRUE(f.tree.GetNodePath(collection, path));
  EXPECT_EQ(std::wstring(path), dir.File(L"kept"));
  EXPECT_FALSE(f.tree.SelectFolderPath(dir.File(L"missing").c_str(), true));
  EXPECT_FALSE(f.tree.SelectFolderPath(L"", true));

  // What can be copied: folders, not the search results nor the collections' place.
  EXPECT_TRUE(f.tree.CanCopyItem(collection));
  EXPECT_FALSE(f.tree.CanCopyItem(search));
  EXPECT_FALSE(f.tree.CanCopyItem(nullptr));
  // The search results are expanded by their kind; kind -1 selects the first node.
  EXPECT_TRUE(f.tree.SelectItem(kSearchItems, nullptr, nullptr, false));
  EXPECT_TRUE(f.tree.SelectItem(-1, nullptr, nullptr, false));
  EXPECT_EQ(f.tree.GetSelectedItem(), search);
}

namespace {

// A 16 x 16 picture drawn on magenta: 0xRRGGBB per pixel.
using Pixels = std::vector<uint32_t>;
constexpr uint32_t kMagenta = 0xFF00FF;

template <typename DrawFn>
Pixels DrawnOnMagenta(DrawFn draw) {
  BITMAPINFO info = {};
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), 16, -16, 1, 32, BI_RGB};
  void* bits = nullptr;
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(dc, bitmap);
  HBRUSH brush = CreateSolidBrush(RGB(255, 0, 255));
  RECT all = {0, 0, 16, 16};
  FillRect(dc, &all, brush);
  DeleteObject(brush);
  draw(dc);
  GdiFlush();
  Pixels pixels(static_cast<uint32_t*>(bits), static_cast<uint32_t*>(bits) + 256);
  for (uint32_t& p : pixels) p &= 0xFFFFFF;
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
  return pixels;
}

Pixels ListImage(int index) {
  return DrawnOnMagenta([&](HDC dc) { ImageList_Draw(theApp.GetFileTypeImageList(), index, dc, 0, 0, ILD_NORMAL); });
}

Pixels ProgramIcon(int resource) {
  HICON icon = static_cast<HICON>(
      LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(resource), IMAGE_ICON, 16, 16, LR_DEFAULTCOLOR));
  EXPECT_NE(icon, nullptr) << "icon " << resource << " is linked into the test program";
  Pixels pixels = DrawnOnMagenta([&](HDC dc) { DrawIconEx(dc, 0, 0, icon, 16, 16, 0, nullptr, DI_NORMAL); });
  if (icon) DestroyIcon(icon);
  return pixels;
}

size_t Drawn(const Pixels& pixels) {
  size_t n = 0;
  for (uint32_t p : pixels) n += p != kMagenta;
  return n;
}

std::pair<int, int> Images(CExplorerTreeViewCtrl& tree, HTREEITEM node) {
  TVITEMW item = {};
  item.mask = TVIF_IMAGE | TVIF_SELECTEDIMAGE;
  item.hItem = node;
  tree.GetItem(&item);
  return {item.iImage, item.iSelectedImage};
}

}  // namespace

// Tag nodes show the program's tag icon and the search results its search
// icon, both from the file-type image list, where the file types' icons
// stand before them.
TEST(ExplorerTree, TagAndSearchNodesShowTheProgramsIcons) {
  Catalog c;
  Fixture f;
  HTREEITEM root = f.tree.InsertTagCatalogItem(&c.catalog);
  HTREEITEM search = f.tree.InsertSearchResultsItem();
  f.tree.Expand(root, TVE_EXPAND);
  HTREEITEM holiday = f.tree.GetChildItem(root);
  ASSERT_NE(holiday, nullptr);
  const std::pair<int, int> tag = {kTagIconIndex, kTagIconIndex};
  EXPECT_EQ(Images(f.tree, root), tag);
  EXPECT_EQ(Images(f.tree, holiday), tag);
  EXPECT_EQ(Images(f.tree, search), std::make_pair(kSearchIconIndex, kSearchIconIndex));
  EXPECT_EQ(TreeView_GetImageList(f.tree.m_hWnd, TVSIL_NORMAL), theApp.GetFileTypeImageList());

  const Pixels tagIcon = ProgramIcon(264), searchIcon = ProgramIcon(301);
  EXPECT_GT(Drawn(tagIcon), 40u);
  EXPECT_GT(Drawn(searchIcon), 40u);
  EXPECT_NE(tagIcon, searchIcon);
  EXPECT_EQ(ListImage(kTagIconIndex), tagIcon);
  EXPECT_EQ(ListImage(kSearchIconIndex), searchIcon);
  // The folder icon the trees append is another picture.
  HTREEITEM folder = nullptr;
  LPITEMIDLIST list = theApp.GetPidlFromPath(c.dir.path().c_str());
  f.tree.InsertFolderItem(&folder, TVI_ROOT, list, false);
  FreeIdList(list);
  ASSERT_NE(folder, nullptr);
  EXPECT_GT(Images(f.tree, folder).first, kSearchIconIndex);
  EXPECT_NE(ListImage(Images(f.tree, folder).first), tagIcon);
  // The types' slots, at GetFileTypeIconIndex's indexes, each show the
  // program's icon of the type's id; a picture, a camera raw, a video and
  // a sound each look their own.
  EXPECT_EQ(GetFileTypeIconIndex(kFirstFileTypeId), 0);
  EXPECT_EQ(GetFileTypeIconIndex(kFirstFileTypeId + kFileTypeIconCount - 1), kTagIconIndex - 1);
  for (int id = kFirstFileTypeId; id < kFirstFileTypeId + kFileTypeIconCount; id++) {
    const Pixels icon = ProgramIcon(id);
    EXPECT_GT(Drawn(icon), 40u) << id;
    EXPECT_EQ(ListImage(GetFileTypeIconIndex(id)), icon) << id;
  }
  const Pixels jpeg = ProgramIcon(31), nikon = ProgramIcon(48), mpeg = ProgramIcon(46), mp3 = ProgramIcon(41);
  EXPECT_NE(jpeg, nikon);
  EXPECT_NE(jpeg, mpeg);
  EXPECT_NE(mpeg, mp3);
  EXPECT_NE(jpeg, mp3);
}
