// The explorer tree's tag catalogue nodes (filled from the catalogue once,
// located through their chain of parents, renamed and deleted in the
// catalogue), the search-results node, collections and the rules for
// top-level nodes.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <string>
#include <vector>

#include "app/application.h"
#include "app/items/item_list.h"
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
