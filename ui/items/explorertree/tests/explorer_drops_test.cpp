// Files and tag items dropped or pasted on tag folders, and folders dropped
// or pasted where no node is, which makes them collections.
#include <gtest/gtest.h>
#include <windows.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/application.h"
#include "app/items/item_list.h"
#include "app/tests/catalog_util.h"
#include "app/tests/listing_util.h"
#include "seams/seams.h"
#include "ui/items/explorertree/tests/explorer_test_support.h"
#include "ui/items/foldertree/transfer_blocks.h"

namespace {

using namespace explorertest;

HGLOBAL TagBlock(const std::vector<CTagClipboardGroup>& groups) {
  std::vector<uint8_t> bytes = EncodeTagClipboard(groups);
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
  memcpy(GlobalLock(block), bytes.data(), bytes.size());
  GlobalUnlock(block);
  return block;
}

// Drops a block on the node, as the drag's target leaves it.
void DropOn(Fixture& f, HTREEITEM node, UINT format, HGLOBAL block, DWORD effect = DROPEFFECT_MOVE) {
  f.tree.SelectItem(node);
  if (node) f.tree.PickContextItem();
  FORMATETC etc = {CLIPFORMAT(format), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  STGMEDIUM medium = {};
  medium.tymed = TYMED_HGLOBAL;
  medium.hGlobal = block;
  EXPECT_TRUE(f.tree.HandleDrop(&etc, medium, &effect));
  GlobalFree(block);
}

std::vector<std::wstring> ItemsOf(CTagCatalog& catalog, int32_t folderId) {
  CTagFolder folder;
  std::vector<std::wstring> texts;
  if (!catalog.GetFolder(folderId, &folder)) return texts;
  for (int32_t id : folder.itemIds) {
    std::wstring text;
    catalog.GetItem(id, &text);
    texts.push_back(PathFindFileNameW(text.c_str()));
  }
  return texts;
}

bool PutFilesOnClipboard(HWND owner, const std::vector<std::wstring>& paths) {
  if (!OpenClipboard(owner)) return false;
  EmptyClipboard();
  bool put = SetClipboardData(CF_HDROP, MakeDropFilesBlock(paths)) != nullptr;
  CloseClipboard();
  return put;
}

int g_errors = 0;
std::wstring g_lastError;
int CountError(HWND, const wchar_t* text, const wchar_t*, UINT) {
  g_errors++;
  g_lastError = text;
  return IDOK;
}

}  // namespace

TEST(ExplorerTreeDrops, FilesAndTagItemsLandInTheTagFolder) {
  ListingSetup listing{0x02};
  Catalog c;
  qmtest::TempDir files;
  for (const wchar_t* name : {L"a.jpg", L"b.jpg", L"c.jpg", L"d.jpg", L"e.jpg"}) MakeFile(files.File(name), 10);
  Fixture f;
  f.tree.InsertTagCatalogItem(&c.catalog);
  ASSERT_TRUE(f.tree.SelectTagFolder(c.beach, &c.catalog, false));
  HTREEITEM beach = f.tree.GetSelectedItem();
  ASSERT_TRUE(f.tree.SelectTagFolder(c.mountains, &c.catalog, false));
  HTREEITEM mountains = f.tree.GetSelectedItem();

  // Files: added to the folder whatever the effect.
  DropOn(f, beach, CF_HDROP, MakeDropFilesBlock({files.File(L"a.jpg"), files.File(L"b.jpg")}), DROPEFFECT_COPY);
  EXPECT_EQ(ItemsOf(c.catalog, c.beach), (std::vector<std::wstring>{L"a.jpg", L"b.jpg"}));

  // Tag items of two folders move into the target; items of the target
  // itself, of folders and items this catalogue does not hold stay as they are.
  const int32_t c1 = c.catalog.AddItem(c.holiday, files.File(L"c.jpg").c_str(), false);
  const int32_t d1 = c.catalog.AddItem(c.holiday, files.File(L"d.jpg").c_str(), false);
  const int32_t e1 = c.catalog.AddItem(c.family, files.File(L"e.jpg").c_str(), false);
  CTagFolder beachFolder;
  ASSERT_TRUE(c.catalog.GetFolder(c.beach, &beachFolder));
  const std::vector<CTagClipboardGroup> groups = {
      {c.holiday, {c1, d1}}, {c.family, {e1, 4242}}, {c.beach, {beachFolder.itemIds[0]}}, {999, {c1}}};
  DropOn(f, beach, UINT(RegisterClipboardFormatW(kTagClipboardFormat)), TagBlock(groups));
  EXPECT_EQ(ItemsOf(c.catalog, c.beach), (std::vector<std::wstring>{L"a.jpg", L"b.jpg", L"c.jpg", L"d.jpg", L"e.jpg"}));
  EXPECT_TRUE(ItemsOf(c.catalog, c.holiday).empty());
  EXPECT_TRUE(ItemsOf(c.catalog, c.family).empty());
  EXPECT_EQ(c.catalog.PendingChangeCount(), 0u) << "written at the end";

  // Pasted files on the selected tag folder.
  ASSERT_TRUE(PutFilesOnClipboard(f.host.m_hWnd, {files.File(L"e.jpg")}));
  f.tree.SelectItem(mountains);
  f.tree.SendMessage(WM_COMMAND, ID_FOLDERTREE_PASTE);
  EXPECT_EQ(ItemsOf(c.catalog, c.mountains), std::vector<std::wstring>{L"e.jpg"});
}

TEST(ExplorerTreeDrops, FoldersWhereNoNodeIsBecomeCollections) {
  qmtest::TempDir dir;
  OpenCatalogForTest catalog(dir.File(L"catalog.db"));
  ASSERT_TRUE(catalog.ok);
  CreateDirectoryW(dir.File(L"kept").c_str(), nullptr);
  CreateDirectoryW(dir.File(L"also").c_str(), nullptr);
  qm::seams::MessageBoxHook previous = qm::seams::SetMessageBoxHook(CountError);
  g_errors = 0;
  {
    Fixture f;
    f.tree.InsertSearchResultsItem();
    // A drop that never passed over a node.
    DropOn(f, nullptr, CF_HDROP, MakeDropFilesBlock({dir.File(L"kept")}));
    EXPECT_TRUE(theApp.IsCollection(dir.File(L"kept").c_str()));
    EXPECT_EQ(f.ChildTexts(nullptr).size(), 2u);
    // Pasted with nothing selected: the one already kept is refused with its message.
    ASSERT_TRUE(PutFilesOnClipboard(f.host.m_hWnd, {dir.File(L"kept"), dir.File(L"also")}));
    f.tree.SendMessage(WM_COMMAND, ID_FOLDERTREE_PASTE);
    EXPECT_TRUE(theApp.IsCollection(dir.File(L"also").c_str()));
    EXPECT_EQ(g_errors, 1);
    EXPECT_EQ(g_lastError, theApp.GetLocalizedText(L"ID_COLLECTIONS_EXISTS"));
    // The top level sorted by text.
    const std::vector<std::wstring> top = f.ChildTexts(nullptr);
    EXPECT_EQ(top.size(), 3u);
    EXPECT_TRUE(std::is_sorted(top.begin(), top.end(), [](const std::wstring& a, const std::wstring& b) {
      return _wcsicmp(a.c_str(), b.c_str()) < 0;
    }));
  }
  qm::seams::SetMessageBoxHook(previous);
  theApp.DeleteCatalogKey(dir.File(L"kept").c_str());
  theApp.DeleteCatalogKey(dir.File(L"also").c_str());
}
