// The explorer tree's context menus by kind of node, a new tag folder made
// in the catalogue with its label edit started, reveal, a new collection
// through the create-collection question, and collections mirrored into the
// browser's tree.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <string>
#include <vector>

#include "app/application.h"
#include "app/core/system_services.h"
#include "app/items/item_list.h"
#include "app/items/shell_paths.h"
#include "app/tests/mapped_drive.h"
#include "seams/seams.h"
#include "ui/items/explorertree/tests/explorer_test_support.h"
#include "ui/items/foldertree/transfer_blocks.h"
#include "ui/items/foldertree/tree_util.h"

namespace {

using namespace explorertest;

struct MenuEntry {
  UINT id;  // 0: separator
  std::wstring text;
};

std::vector<MenuEntry> MenuOf(CExplorerTreeViewCtrl& tree, HTREEITEM node) {
  HMENU menu = CreatePopupMenu();
  EXPECT_TRUE(tree.BuildContextMenu(menu, tree.GetNodeData(node)));
  std::vector<MenuEntry> entries;
  for (int i = 0; i < GetMenuItemCount(menu); i++) {
    wchar_t text[128] = {};
    GetMenuStringW(menu, UINT(i), text, 128, MF_BYPOSITION);
    UINT id = GetMenuItemID(menu, i);
    entries.push_back({id == UINT(-1) ? 0 : id, text});
  }
  DestroyMenu(menu);
  return entries;
}

std::vector<UINT> Ids(const std::vector<MenuEntry>& entries) {
  std::vector<UINT> ids;
  for (const MenuEntry& e : entries) ids.push_back(e.id);
  return ids;
}

HTREEITEM AddFolderRoot(CExplorerTreeViewCtrl& tree, const std::wstring& path) {
  LPITEMIDLIST list = theApp.GetPidlFromPath(path.c_str());
  EXPECT_NE(list, nullptr) << qmtest::Narrow(path);
  HTREEITEM node = nullptr;
  tree.InsertFolderItem(&node, TVI_ROOT, list, false);
  FreeIdList(list);
  return node;
}

struct Revealed {
  std::wstring verb, file, parameters;
  int show = 0;
};
Revealed g_revealed;
HINSTANCE RecordReveal(HWND, const wchar_t* verb, const wchar_t* file, const wchar_t* parameters, const wchar_t*,
                       int show) {
  g_revealed = {verb, file, parameters, show};
  return reinterpret_cast<HINSTANCE>(33);
}

}  // namespace

TEST(ExplorerTreeCommands, EachKindOfNodeHasItsContextMenu) {
  ASSERT_TRUE(theApp.ParseLanguageFile(QM_LANGUAGE_FILE));
  Catalog c;
  qmtest::TempDir dir;
  CreateDirectoryW(dir.File(L"plain").c_str(), nullptr);
  qmtest::WriteFileBytes(dir.File(L"a.zip"), std::string("PK"));
  MappedDrive drive;
  ASSERT_TRUE(drive.ok());

  Fixture f;
  HTREEITEM tag = f.tree.InsertTagCatalogItem(&c.catalog);
  HTREEITEM search = f.tree.InsertSearchResultsItem();
  HTREEITEM folder = AddFolderRoot(f.tree, dir.File(L"plain"));
  HTREEITEM root = AddFolderRoot(f.tree, drive.Root());
  HTREEITEM zip = nullptr;
  f.tree.InsertZipItem(&zip, TVI_ROOT, dir.File(L"a.zip").c_str());
  ASSERT_NE(zip, nullptr);

  const struct {
    const char* what;
    HTREEITEM node;
    std::vector<UINT> ids;
  } cases[] = {
      {"search results", search, {237}},
      {"tag folder", tag, {32848, 0, 57637, 0, 32849, 32850}},
      {"folder", folder, {32848, 32836, 32849, 32850, 57635, 57634, 57637, 484}},
      {"drive root", root, {32848, 57634, 57637, 484}},
      {"zip archive", zip, {}},
  };
  for (const auto& k : cases) {
    const std::vector<MenuEntry> entries = MenuOf(f.tree, k.node);
    EXPECT_EQ(Ids(entries), k.ids) << k.what;
    // Every entry has a text of the language file, not its key.
    for (const MenuEntry& e : entries) {
      if (e.id) EXPECT_EQ(e.text.find(L"ID_"), std::wstring::npos) << k.what << " " << qmtest::Narrow(e.text);
    }
  }
  // A drive's root holding a DVD's video folder only plays it.
  ASSERT_TRUE(CreateDirectoryW(drive.File(L"VIDEO_TS").c_str(), nullptr));
  EXPECT_EQ(Ids(MenuOf(f.tree, root)), std::vector<UINT>{32859});
  theApp.UnloadLanguage();
}

TEST(ExplorerTreeCommands, NewTagFolderIsMadeInTheCatalogueAndEditedAtOnce) {
  Catalog c;
  Fixture f;
  wchar_t newName[MAX_PATH];
  GetNewFolderName(newName, MAX_PATH, 0);
  HTREEITEM root = f.tree.InsertTagCatalogItem(&c.catalog);
  ASSERT_TRUE(f.tree.SelectTagFolder(c.holiday, &c.catalog, false));
  HTREEITEM holiday = f.tree.GetSelectedItem();
  // Twice: two folders of one name, each listed once.
  for (int round = 0; round < 2; round++) {
    f.tree.SelectItem(holiday);
    f.tree.SendMessage(WM_COMMAND, ID_FOLDERTREE_NEWFOLDER);
    HTREEITEM made = f.tree.GetSelectedItem();
    ASSERT_NE(made, holiday);
    EXPECT_EQ(f.tree.GetParentItem(made), holiday);
    EXPECT_EQ(f.tree.GetNextSiblingItem(made), nullptr) << "at the end";
    EXPECT_NE(f.tree.GetEditControl(), nullptr) << "its label edit runs";
    TreeView_EndEditLabelNow(f.tree.m_hWnd, TRUE);
    f.Pump();
  }
  EXPECT_EQ(f.ChildTexts(holiday),
            (std::vector<std::wstring>{L"Beach", L"Mountains", newName, newName}));
  CTagFolder folder;
  ASSERT_TRUE(c.catalog.GetFolder(c.holiday, &folder));
  ASSERT_EQ(folder.subfolderIds.size(), 4u);
  CTagFolder made;
  ASSERT_TRUE(c.catalog.GetFolder(folder.subfolderIds.back(), &made));
  EXPECT_EQ(made.parentId, c.holiday);
  EXPECT_EQ(made.name, newName);

  // A tag folder without subfolders, never opened, gets its first one.
  HTREEITEM family = f.tree.GetNextSiblingItem(f.tree.GetChildItem(root));
  ASSERT_EQ(f.FolderIdOf(family), c.family);
  f.tree.SelectItem(family);
  f.tree.SendMessage(WM_COMMAND, ID_FOLDERTREE_NEWFOLDER);
  TreeView_EndEditLabelNow(f.tree.m_hWnd, TRUE);
  EXPECT_EQ(f.ChildTexts(family), std::vector<std::wstring>{newName});
}

TEST(ExplorerTreeCommands, RevealStartsTheFileBrowserOnTheFolder) {
  qmtest::TempDir dir;
  CreateDirectoryW(dir.File(L"shown").c_str(), nullptr);
  ExplorerTreeShellExecute previous = SetExplorerTreeShellExecute(RecordReveal);
  Fixture f;
  HTREEITEM folder = AddFolderRoot(f.tree, dir.File(L"shown"));
  f.tree.SelectItem(folder);
  // The context menu's node, as a right click leaves it.
  f.tree.PickContextItem();
  ASSERT_EQ(f.tree.GetContextItem(), folder);
  f.tree.SendMessage(WM_COMMAND, ID_EXPLORERTREE_REVEAL);
  EXPECT_EQ(g_revealed.verb, L"open");
  // The Windows folder's own file browser, never one found on the search
  // path (where the current folder comes first).
  wchar_t windows[MAX_PATH] = {};
  GetWindowsDirectoryW(windows, MAX_PATH);
  EXPECT_EQ(g_revealed.file, std::wstring(windows) + L"\\explorer.exe");
  // The folder selected in its parent's window; "/select," alone, as Wine's
  // file manager reads no switch after "/n,".
  EXPECT_EQ(g_revealed.parameters, L"/select,\"" + dir.File(L"shown") + L"\"");
  EXPECT_EQ(g_revealed.show, SW_SHOWNORMAL);
  SetExplorerTreeShellExecute(previous);
}

namespace {

// The create-collection question as the dialog would answer it.
struct CollectionAnswer {
  bool ok = false;
  std::wstring path;
  std::wstring askedIn;  // the folder the dialog was given
  int asked = 0;
};
CollectionAnswer g_answer;
bool AnswerCollection(HWND, const wchar_t* parentFolder, wchar_t* path) {
  g_answer.asked++;
  g_answer.askedIn = parentFolder;
  lstrcpynW(path, g_answer.path.c_str(), MAX_PATH);
  return g_answer.ok;
}

std::vector<std::wstring> g_messages;
UINT g_messageType = 0;
int RecordMessage(HWND, const wchar_t* text, const wchar_t*, UINT type) {
  g_messages.push_back(text);
  g_messageType = type;
  return IDOK;
}

// A folder dropped where no node is: a collection of this tree.
void DropFolderWhereNoNodeIs(CExplorerTreeViewCtrl& tree, const std::wstring& folder) {
  tree.SelectItem(nullptr);
  FORMATETC etc = {CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  STGMEDIUM medium = {};
  medium.tymed = TYMED_HGLOBAL;
  medium.hGlobal = MakeDropFilesBlock({folder});
  DWORD effect = DROPEFFECT_COPY;
  EXPECT_TRUE(tree.HandleDrop(&etc, medium, &effect));
  ReleaseStgMedium(&medium);
}

}  // namespace

// New collection with nothing selected: the dialog asked in the collections
// folder, the named folder made, kept as a collection and selected; a folder
// that cannot be made is reported; Cancel and a missing dialog do nothing.
TEST(ExplorerTreeCommands, NewCollectionMakesTheNamedFolderAndSelectsIt) {
  ASSERT_TRUE(theApp.ParseLanguageFile(QM_LANGUAGE_FILE));
  CollectionsFolder place;
  ASSERT_TRUE(place.catalog.ok);
  const qmtest::TempDir& dir = place.dir;
  qm::seams::MessageBoxHook previousBox = qm::seams::SetMessageBoxHook(RecordMessage);
  ExplorerTreeCollectionDialog previous = SetExplorerTreeCollectionDialog(AnswerCollection);

  const std::wstring unmakeable = dir.File(L"missing\\Trips");
  const struct {
    const char* what;
    bool installed, ok;
    std::wstring path;
    bool made;        // a collection and its selected node
    bool reported;    // "could not be created"
  } cases[] = {
      {"OK", true, true, dir.File(L"Trips"), true, false},
      {"cancelled", true, false, dir.File(L"Other"), false, false},
      {"folder not made", true, true, unmakeable, false, true},
      {"no dialog", false, true, dir.File(L"Unasked"), false, false},
  };
  for (const auto& k : cases) {
    Fixture f;
    f.tree.InsertSearchResultsItem();
    SetExplorerTreeCollectionDialog(k.installed ? AnswerCollection : nullptr);
    g_answer = {k.ok, k.path, L"", 0};
    g_messages.clear();
    f.tree.SendMessage(WM_COMMAND, ID_FOLDERTREE_NEWFOLDER);
    EXPECT_EQ(g_answer.asked, k.installed ? 1 : 0) << k.what;
    if (k.installed) {
      EXPECT_EQ(g_answer.askedIn, dir.path()) << k.what;
    }
    EXPECT_EQ(foldertree::IsDirectory(k.path.c_str()), k.made) << k.what;
    EXPECT_EQ(theApp.IsCollection(k.path.c_str()), k.made) << k.what;
    EXPECT_EQ(f.tree.GetContextItem(), nullptr) << k.what << ": the context node is cleared";
    const std::vector<std::wstring> top = f.ChildTexts(nullptr);
    EXPECT_EQ(top.size(), k.made ? 2u : 1u) << k.what;
    if (k.made) {
      HTREEITEM selected = f.tree.GetSelectedItem();
      ASSERT_NE(selected, nullptr) << k.what;
      EXPECT_EQ(f.tree.GetParentItem(selected), nullptr) << k.what;
      EXPECT_EQ(f.Text(selected), L"Trips") << k.what;
      wchar_t path[MAX_PATH] = {};
      EXPECT_TRUE(f.tree.GetSelectedFolderPath(path)) << k.what;
      EXPECT_EQ(std::wstring(path), k.path) << k.what;
    }
    ASSERT_EQ(g_messages.size(), k.reported ? 1u : 0u) << k.what;
    if (k.reported) {
      EXPECT_EQ(g_messages[0], L"The folder " + unmakeable + L" could not be created.");
      EXPECT_EQ(g_messageType & MB_ICONMASK, UINT(MB_ICONERROR));
    }
    theApp.DeleteCatalogKey(k.path.c_str());
  }
  SetExplorerTreeCollectionDialog(previous);
  qm::seams::SetMessageBoxHook(previousBox);
  theApp.UnloadLanguage();
}

// A collection the folder picker's tree adds (mirror flag set) shows in the
// browser's tree as well; one added without the flag, or after the browser's
// tree is gone, does not.
TEST(ExplorerTreeCommands, MirroredCollectionsShowInTheBrowsersTree) {
  qmtest::TempDir dir;
  OpenCatalogForTest catalog(dir.File(L"catalog.db"));
  ASSERT_TRUE(catalog.ok);
  for (const wchar_t* name : {L"Mirrored", L"Own", L"Later"}) CreateDirectoryW(dir.File(name).c_str(), nullptr);
  qm::seams::MessageBoxHook previousBox = qm::seams::SetMessageBoxHook(RecordMessage);
  g_messages.clear();
  {
    Fixture browser;
    browser.tree.ShowMirroredCollections(true);
    Fixture picker;
    picker.tree.mirrorCollections = true;
    DropFolderWhereNoNodeIs(picker.tree, dir.File(L"Mirrored"));
    EXPECT_EQ(picker.ChildTexts(nullptr), std::vector<std::wstring>{L"Mirrored"});
    EXPECT_EQ(browser.ChildTexts(nullptr), std::vector<std::wstring>{L"Mirrored"});
    picker.tree.mirrorCollections = false;
    DropFolderWhereNoNodeIs(picker.tree, dir.File(L"Own"));
    EXPECT_EQ(picker.ChildTexts(nullptr).size(), 2u);
    EXPECT_EQ(browser.ChildTexts(nullptr), std::vector<std::wstring>{L"Mirrored"});
    browser.host.DestroyWindow();  // the browser's tree goes first
    picker.tree.mirrorCollections = true;
    DropFolderWhereNoNodeIs(picker.tree, dir.File(L"Later"));
    EXPECT_EQ(picker.ChildTexts(nullptr).size(), 3u);
  }
  EXPECT_TRUE(g_messages.empty());
  qm::seams::SetMessageBoxHook(previousBox);
  for (const wchar_t* name : {L"Mirrored", L"Own", L"Later"}) theApp.DeleteCatalogKey(dir.File(name).c_str());
}
