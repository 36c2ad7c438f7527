// The browser on a tag of the catalogue while the tag changes under it: a
// picture deleted from the shown tag leaves the view (and only it), a tag
// folder deleted from the tree leaves the view with its group and its list,
// and a new tag folder renamed in the tree names the title and the address.
#include <windows.h>
#include <commctrl.h>
#include <shlwapi.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/items/item_list.h"
#include "app/tags/tag_catalog.h"
#include "browser_test_support.h"
#include "catalog_util.h"
#include "seams/seams.h"
#include "ui/items/foldertree/folders_tree.h"
#include "ui/viewer/frame_file_commands.h"

namespace browsertest {
namespace {

// The pixels of the items view's back buffer (what the view painted last)
// that are plainly one of the three pictures' colours.
struct Colours {
  int red = 0, green = 0, blue = 0;
};
Colours PaintedColours(CItemsViewCtrl& view) {
  Colours c;
  std::vector<unsigned char> pixels = qmtest::CapturePixels(view.BufferDC(), view.BufferRect());
  for (size_t i = 0; i + 3 < pixels.size(); i += 4) {
    int b = pixels[i], g = pixels[i + 1], rd = pixels[i + 2];
    if (rd > 150 && g < 60 && b < 60) c.red++;
    if (g > 150 && rd < 60 && b < 60) c.green++;
    if (b > 150 && rd < 60 && g < 60) c.blue++;
  }
  return c;
}

HTREEITEM ChildNamed(HWND tree, HTREEITEM parent, const std::wstring& name) {
  for (HTREEITEM child = TreeView_GetChild(tree, parent); child; child = TreeView_GetNextSibling(tree, child)) {
    if (NodeText(tree, child) == name) return child;
  }
  return nullptr;
}

// The tree's context menu answered with Delete, and its question with OK.
bool AnswerDelete(const wchar_t* what, HWND, INT_PTR* result) {
  if (lstrcmpW(what, L"TrackPopupMenu") != 0) return false;
  *result = ID_FOLDERTREE_DELETE;
  return true;
}

class TagsTest : public BrowserTest {
 protected:
  void SetUp() override {
    BrowserTest::SetUp();
    // Where the thumbnails are kept: the view paints them from there.
    thumbnails = std::make_unique<OpenCatalogForTest>(dir.File(L"Quillmarten.qdb"));
    ASSERT_TRUE(thumbnails->ok);
    ASSERT_TRUE(theApp.OpenTagCatalog(dir.File(L"tags.db").c_str(), true, L"Tags"));
    catalog = theApp.TagCatalogs().front();
  }
  void TearDown() override {
    // The tree's nodes point at the catalogue: the browser goes first.
    if (CSkinWnd* window = theApp.GetMainFrameSkinWnd()) DestroyWindow(window->m_hWnd);
    browser = nullptr;
    Pump();
    theApp.CloseTagCatalogs();
    BrowserTest::TearDown();
    thumbnails.reset();
  }
  int32_t Tag(int32_t folder, const wchar_t* name) {
    int32_t id = catalog->AddItem(folder, dir.File(name).c_str(), false);
    EXPECT_GE(id, 0) << qmtest::Narrow(name);
    return id;
  }
  // The browser on a tag folder, its `items` items shown in `lists` groups.
  void ShowTag(int32_t folder, int items, int lists) {
    ASSERT_NE(nullptr, Open(dir.path().c_str()));
    ASSERT_TRUE(browser->SelectTagFolder(folder, catalog));
    ASSERT_TRUE(PumpUntil([&] {
      return browser->GetItemsType() == kTagItems && Items() == items && browser->itemsView.GetListCount() == lists;
    })) << Items();
  }
  std::vector<std::wstring> ShownNames() {
    std::vector<std::wstring> names;
    for (int i = 0; i < Items(); i++) {
      wchar_t path[MAX_PATH] = {};
      browser->itemsView.Lists().GetItemPathAt(path, MAX_PATH, i);
      names.push_back(PathFindFileNameW(path));
    }
    return names;
  }
  // Whether a list of the tag folder is still open anywhere.
  bool TagListOpen(int32_t folder) {
    CItems* list = theApp.FindCachedItems(kTagItems, ItemsKeyFromNumber(folder), catalog);
    if (list) theApp.ItemsCache().Release(list);
    return list != nullptr;
  }

  std::unique_ptr<OpenCatalogForTest> thumbnails;
  CTagCatalog* catalog = nullptr;
};

// The view showed the list as it was before the entry left it: the deleted
// picture stayed on the view and the last one went, until the tag was shown
// again.
TEST_F(TagsTest, DeleteFromTheShownTagTakesThatPictureOffTheView) {
  Tag(0, L"a.bmp");
  const int32_t b = Tag(0, L"b.bmp");
  Tag(0, L"c.bmp");
  ShowTag(0, 3, 1);
  CItemsViewCtrl& view = browser->itemsView;
  Colours seen;
  ASSERT_TRUE(PicturesRead());
  ASSERT_TRUE(PumpUntil([&] {
    seen = PaintedColours(view);
    return seen.red > 500 && seen.green > 500 && seen.blue > 500;
  })) << seen.red << " " << seen.green << " " << seen.blue;

  SetFocus(view.m_hWnd);
  view.DeselectAll(-1);
  view.SetFocusItem(1, true, true);  // b.bmp
  SendMessageW(browser->GetHwnd(), WM_COMMAND, FrameFileCommand::kDeleteSelected, 0);
  Pump();
  EXPECT_EQ((std::vector<std::wstring>{L"a.bmp", L"c.bmp"}), ShownNames());
  CTagFolder root;
  ASSERT_TRUE(catalog->GetRootFolder(&root));
  EXPECT_EQ(std::find(root.itemIds.begin(), root.itemIds.end(), b), root.itemIds.end()) << "the catalogue keeps b";
  EXPECT_EQ(2u, root.itemIds.size());
  seen = PaintedColours(view);
  EXPECT_GT(seen.red, 500) << "a.bmp";
  EXPECT_GT(seen.blue, 500) << "c.bmp";
  EXPECT_LT(seen.green, 50) << "b.bmp, deleted, is still painted";
}

// The notice that a tag folder went carried its list where the browser did
// not look: the deleted folder's group (and its subfolder's) stayed on the
// shown tag's view, and their lists stayed open.
TEST_F(TagsTest, ATagFolderDeletedFromTheTreeLeavesTheViewWithItsList) {
  const int32_t holiday = catalog->AddFolder(0, L"Holiday");
  const int32_t day = catalog->AddFolder(holiday, L"Day one");
  ASSERT_GE(day, 0);
  Tag(0, L"a.bmp");
  Tag(holiday, L"b.bmp");
  Tag(day, L"c.bmp");
  ShowTag(0, 3, 3);
  HWND tree = browser->folderTree.m_hWnd;
  HTREEITEM root = TreeView_GetSelection(tree);
  TreeView_Expand(tree, root, TVE_EXPAND);
  HTREEITEM node = ChildNamed(tree, root, L"Holiday");
  ASSERT_NE(nullptr, node);

  // A right click on it, Delete from its menu, OK to the question.
  qm::seams::ModalHook previousModal = qm::seams::SetModalHook(AnswerDelete);
  qmtest::SetMessageBoxAnswer(IDOK);
  RECT r = {};
  TreeView_GetItemRect(tree, node, &r, TRUE);
  POINT at = {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  ClientToScreen(tree, &at);
  SetForegroundWindow(browser->owner->m_hWnd);
  Pump();
  int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
  INPUT clicks[3] = {};
  for (INPUT& in : clicks) {
    in.type = INPUT_MOUSE;
    in.mi.dx = LONG((int64_t(at.x) * 65535 + (w - 1) / 2) / (w - 1));
    in.mi.dy = LONG((int64_t(at.y) * 65535 + (h - 1) / 2) / (h - 1));
  }
  clicks[0].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
  clicks[1].mi.dwFlags = MOUSEEVENTF_RIGHTDOWN | MOUSEEVENTF_ABSOLUTE;
  clicks[2].mi.dwFlags = MOUSEEVENTF_RIGHTUP | MOUSEEVENTF_ABSOLUTE;
  SendInput(3, clicks, sizeof(INPUT));
  CTagFolder folder;
  bool deleted = PumpUntil([&] { return !catalog->GetFolder(holiday, &folder); });
  qm::seams::SetModalHook(previousModal);
  qmtest::SetMessageBoxAnswer(IDCANCEL);
  ASSERT_TRUE(deleted);
  Pump();

  EXPECT_EQ(root, TreeView_GetSelection(tree)) << "the shown tag stays selected";
  EXPECT_EQ(1, browser->itemsView.GetListCount());
  EXPECT_EQ(std::vector<std::wstring>{L"a.bmp"}, ShownNames());
  EXPECT_FALSE(TagListOpen(holiday)) << "the deleted folder's list is still open";
  EXPECT_FALSE(TagListOpen(day)) << "its subfolder's list is still open";
  EXPECT_TRUE(TagListOpen(0));
}

// The title and the address bar kept "New Folder" after the new folder was
// named.
TEST_F(TagsTest, ANewTagFolderNamedInTheTreeNamesTheTitleAndTheAddress) {
  ShowTag(0, 0, 1);
  HWND tree = browser->folderTree.m_hWnd;
  SendMessageW(tree, WM_COMMAND, ID_FOLDERTREE_NEWFOLDER, 0);
  HWND edit = nullptr;
  ASSERT_TRUE(PumpUntil([&] { return (edit = TreeView_GetEditControl(tree)) != nullptr; }));
  EXPECT_EQ(L"New Folder", Title()) << "the new folder is shown";
  EXPECT_EQ(L"New Folder", AddressText());
  SetWindowTextW(edit, L"Beach");
  TreeView_EndEditLabelNow(tree, FALSE);
  Pump();
  EXPECT_EQ(L"Beach", NodeText(tree, TreeView_GetSelection(tree)));
  EXPECT_EQ(L"Beach", Title());
  EXPECT_EQ(L"Beach", AddressText());
  CTagFolder root, beach;
  ASSERT_TRUE(catalog->GetRootFolder(&root));
  ASSERT_EQ(1u, root.subfolderIds.size());
  ASSERT_TRUE(catalog->GetFolder(root.subfolderIds[0], &beach));
  EXPECT_EQ(L"Beach", beach.name);
}

}  // namespace
}  // namespace browsertest
