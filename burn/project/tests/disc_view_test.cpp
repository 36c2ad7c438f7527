// The disc view hosted in a test window (the browser's disc mode hosts it
// the same way): the project views, shell drops, drags inside the project,
// keys, renaming in place, menus and sorting, with screenshots kept.
#include <gtest/gtest.h>

#include "core/translation.h"
#include "drive/project_settings.h"
#include "file_drop.h"
#include "project_fixture.h"
#include "seams/seams.h"
#include "skin_test_support.h"
#include "support/qmtest.h"
#include "views/disc_view.h"

using Names = std::vector<std::wstring>;

namespace {

std::vector<std::wstring> g_menu;
UINT g_menuAnswer = 0;
UINT RecordMenu(HMENU menu, HWND, POINT) {
  g_menu.clear();
  for (int i = 0; i < GetMenuItemCount(menu); ++i) {
    wchar_t text[64] = {};
    GetMenuStringW(menu, i, text, 64, MF_BYPOSITION);
    g_menu.push_back(text);
  }
  return g_menuAnswer;
}

class DiscViewTest : public testing::Test {
 protected:
  void SetUp() override {
    OleInitialize(nullptr);
    host = CreateWindowExW(0, L"STATIC", L"Disc mode", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_VISIBLE, 0, 0, 820,
                           520, nullptr, nullptr, nullptr, nullptr);
    view.Create(host, RECT{0, 0, 800, 480}, 1169);
    CDiscRecordViewCtrl::TrackMenu = RecordMenu;
    MakeFile(L"a.txt", 1000);
    MakeFile(L"b.jpg", 2500);
    MakeFile(L"c.bin", 0);
    CreateDirectoryW(src.File(L"folder").c_str(), nullptr);
    MakeFile(L"folder\\inner.txt", 300);
  }
  void TearDown() override {
    owned.reset();
    DestroyWindow(host);
    OleUninitialize();
  }
  void MakeFile(const std::wstring& name, size_t bytes) {
    ASSERT_TRUE(qmtest::WriteFileBytes(src.File(name), std::string(bytes, 'q')));
  }
  HWND List() { return view.ListView(); }
  HWND Tree() { return view.TreeView(); }
  Names Rows() {
    Names rows;
    for (int i = 0; i < ListView_GetItemCount(List()); ++i) rows.push_back(Cell(i, 0));
    return rows;
  }
  std::wstring Cell(int row, int column) {
    wchar_t text[128] = {};
    ListView_GetItemText(List(), row, column, text, 128);
    return text;
  }
  POINT RowPoint(int row) {
    RECT r{};
    ListView_GetItemRect(List(), row, &r, LVIR_LABEL);
    POINT p{r.left + 4, (r.top + r.bottom) / 2};
    ClientToScreen(List(), &p);
    return p;
  }
  POINT EmptyListPoint() {
    RECT c;
    GetClientRect(List(), &c);
    POINT p{c.right - 10, c.bottom - 10};
    ClientToScreen(List(), &p);
    return p;
  }
  POINT EntryPoint(const CProjectNode* node) {
    RECT r{};
    TreeView_GetItemRect(Tree(), node->treeItem, &r, TRUE);
    POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    ClientToScreen(Tree(), &p);
    return p;
  }
  void Shot(const wchar_t* name) {
    UpdateWindow(host);
    CreateDirectoryW(L"screens", nullptr);
    qmtest::CaptureWindowToPng(view.m_hWnd, std::wstring(L"screens\\") + name + L".png");
  }
  CProjectNode* Root() { return g_projectTree.GetRootNode(); }

  qmtest::TempDir src;
  HWND host = nullptr;
  std::unique_ptr<CDiscRecordViewCtrl> owned = std::make_unique<CDiscRecordViewCtrl>();
  CDiscRecordViewCtrl& view = *owned;
};

}  // namespace

TEST_F(DiscViewTest, StartsAnEmptyDataProjectWithTheImageRecorder) {
  ASSERT_NE(view.m_hWnd, nullptr);
  // Wine's own ASPI manager reports no host adapter: only the image recorder.
  EXPECT_EQ(SendMessageW(view.Selector(), CB_GETCOUNT, 0, 0), 1);
  EXPECT_EQ(SendMessageW(view.Selector(), CB_GETCURSEL, 0, 0), 0);
  EXPECT_EQ(view.GetSelectedRecorder().kind, RecorderEntry::kImageRecorder);
  EXPECT_EQ(TreeView_GetSelection(Tree()), Root()->treeItem);
  EXPECT_EQ(view.SpaceMeter().Capacity(), 737148928u);
  EXPECT_EQ(g_projectSettings.Label.size(), 11u);
  // A view 100 pixels high: the splitter gets 60, the meter the bottom 40.
  MoveWindow(view.m_hWnd, 0, 0, 500, 100, TRUE);
  RECT s, m;
  GetWindowRect(view.Splitter().m_hWnd, &s);
  GetWindowRect(view.SpaceMeter().m_hWnd, &m);
  EXPECT_EQ(s.bottom - s.top, 60);
  EXPECT_EQ(m.bottom - m.top, 40);
  EXPECT_EQ(m.top, s.bottom);
  // The splitter keeps both panes at least 100 pixels wide.
  MoveWindow(view.m_hWnd, 0, 0, 800, 480, TRUE);
  view.Splitter().SetSplitterPos(0, 20, true);
  RECT tree;
  GetWindowRect(Tree(), &tree);
  EXPECT_GE(tree.right - tree.left, 100);
  Shot(L"disc-view-empty");
}

namespace {
struct Box {
  std::wstring text, caption;
};
std::vector<Box> g_boxes;
int RecordBox(HWND, const wchar_t* text, const wchar_t* caption, UINT) {
  g_boxes.push_back({text ? text : L"", caption ? caption : L""});
  return IDOK;
}
}  // namespace

TEST_F(DiscViewTest, AMachineWithoutARecorderIsToldOnceInPlainWords) {
  // Wine's ASPI manager finds no device: no error box of the device layer,
  // one note in the user's words for the whole run, however often the view opens.
  DestroyWindow(view.m_hWnd);
  CDiscRecordViewCtrl::noRecorderTold = false;  // as at the program's start
  g_boxes.clear();
  qm::seams::MessageBoxHook old = qm::seams::SetMessageBoxHook(RecordBox);
  for (int i = 0; i < 3; i++) {
    CDiscRecordViewCtrl again;
    ASSERT_NE(again.Create(host, RECT{0, 0, 800, 480}, 1169), nullptr);
    EXPECT_EQ(again.GetSelectedRecorder().kind, RecorderEntry::kImageRecorder);
    DestroyWindow(again.m_hWnd);
  }
  qm::seams::SetMessageBoxHook(old);
  ASSERT_EQ(g_boxes.size(), 1u);
  EXPECT_EQ(g_boxes[0].caption, GetTranslation(2));
  EXPECT_EQ(0u, g_boxes[0].text.find(L"No disc recorder was found")) << qmtest::Narrow(g_boxes[0].text);
}

TEST_F(DiscViewTest, ShellDropsAddWhereTheyLand) {
  // Three files on the list's empty area: into the folder the list shows.
  FileDropObject files({src.File(L"a.txt"), src.File(L"b.jpg"), src.File(L"c.bin")});
  DropResult r = DragAndDrop(view.ListDropTarget(), &files, EmptyListPoint());
  EXPECT_EQ(r.over, DWORD(DROPEFFECT_COPY));
  EXPECT_EQ(r.drop, DWORD(DROPEFFECT_COPY));
  EXPECT_EQ(Rows(), (Names{L"a.txt", L"b.jpg", L"c.bin"}));
  EXPECT_EQ(view.SpaceMeter().UsedSize(), 3500u);
  // The cells as the list asks the view for them.
  EXPECT_EQ(Cell(0, 1), L"1000");
  EXPECT_EQ(Cell(2, 1), L"0");
  EXPECT_EQ(Cell(0, 4), L"/");
  // A folder on the list, then a file on that folder's row: into it.
  g_projectController.SetListFocus();
  BOOL handled = TRUE;
  g_projectController.OnNewFolder(0, 0, nullptr, handled);
  ASSERT_EQ(Rows()[0], L"New Folder");
  EXPECT_EQ(Cell(0, 1), L"");
  FileDropObject one({src.File(L"folder")});
  DragAndDrop(view.ListDropTarget(), &one, RowPoint(0));
  CProjectNode* made = Root()->children[0].get();
  EXPECT_EQ(Contents(made), Names{L"folder/"});
  EXPECT_EQ(Contents(made->children[0].get()), Names{L"inner.txt"});
  // On a tree entry: into that entry's folder.
  FileDropObject onTree({src.File(L"a.txt")});
  TreeView_Expand(Tree(), Root()->treeItem, TVE_EXPAND);
  TreeView_Expand(Tree(), made->treeItem, TVE_EXPAND);
  r = DragAndDrop(view.TreeDropTarget(), &onTree, EntryPoint(made->children[0].get()));
  EXPECT_EQ(r.drop, DWORD(DROPEFFECT_COPY));
  EXPECT_EQ(Contents(made->children[0].get()), (Names{L"inner.txt", L"a.txt"}));
  // Over the tree's empty area there is nowhere to drop.
  RECT c;
  GetClientRect(Tree(), &c);
  POINT nowhere{c.right - 5, c.bottom - 5};
  ClientToScreen(Tree(), &nowhere);
  r = DragAndDrop(view.TreeDropTarget(), &onTree, nowhere);
  EXPECT_EQ(r.over, DWORD(DROPEFFECT_NONE));
  EXPECT_EQ(view.SpaceMeter().UsedSize(), 3500u + 300u + 1000u);
  Shot(L"disc-view-dropped");
}

namespace {

IDropTarget* g_dropOn = nullptr;
POINT g_dropAt{};
int g_loops = 0;
HRESULT DropIntoTarget(IDataObject* data, IDropSource* source, DWORD allowed, DWORD* effect) {
  ++g_loops;
  EXPECT_EQ(allowed, DWORD(DROPEFFECT_MOVE));
  EXPECT_EQ(source->QueryContinueDrag(FALSE, MK_LBUTTON), S_OK);
  EXPECT_EQ(source->QueryContinueDrag(FALSE, 0), DRAGDROP_S_DROP);
  EXPECT_EQ(source->QueryContinueDrag(TRUE, MK_LBUTTON), DRAGDROP_S_CANCEL);
  *effect = DragAndDrop(g_dropOn, data, g_dropAt).drop;
  return DRAGDROP_S_DROP;
}

}  // namespace

TEST_F(DiscViewTest, RowsDroppedOnAFileRowAreReordered) {
  for (const wchar_t* name : {L"A", L"B", L"C", L"D", L"E"}) AddTestFile(Root(), name, 1);
  g_projectTree.RefreshListView();
  ListView_SetItemState(List(), 0, LVIS_SELECTED, LVIS_SELECTED);
  ListView_SetItemState(List(), 3, LVIS_SELECTED, LVIS_SELECTED);
  auto previous = RunDragLoop;
  RunDragLoop = DropIntoTarget;
  g_dropOn = view.ListDropTarget();
  g_dropAt = RowPoint(2);
  NMLISTVIEW begin{};
  begin.hdr = {List(), CDiscRecordViewCtrl::kListId, LVN_BEGINDRAG};
  SendMessageW(view.m_hWnd, WM_NOTIFY, CDiscRecordViewCtrl::kListId, reinterpret_cast<LPARAM>(&begin));
  RunDragLoop = previous;
  EXPECT_EQ(g_loops, 1);
  EXPECT_EQ(Rows(), (Names{L"B", L"A", L"D", L"C", L"E"}));
  EXPECT_EQ(Contents(Root()), (Names{L"B", L"A", L"D", L"C", L"E"}));
  EXPECT_EQ(ListView_GetSelectedCount(List()), 0u);
}

TEST_F(DiscViewTest, DragsInsideTheProjectMoveAndRefuseLoops) {
  CProjectNode* a = AddTestFolder(Root(), L"A");
  CProjectNode* b = AddTestFolder(a, L"B");
  AddTestFile(Root(), L"f.txt", 5);
  TreeView_Expand(Tree(), Root()->treeItem, TVE_EXPAND);
  TreeView_Expand(Tree(), a->treeItem, TVE_EXPAND);
  g_projectTree.RefreshListView();
  auto previous = RunDragLoop;
  RunDragLoop = DropIntoTarget;
  // The file row onto the folder row A: moved into A.
  ListView_SetItemState(List(), 1, LVIS_SELECTED, LVIS_SELECTED);
  g_dropOn = view.ListDropTarget();
  g_dropAt = RowPoint(0);
  DragSelectedRows(List());
  EXPECT_EQ(Contents(a), (Names{L"B/", L"f.txt"}));
  EXPECT_EQ(Rows(), Names{L"A"});
  // Folder A from the tree onto its own sub-folder B: refused with the
  // adder's message, nothing moves.
  qmtest::Ui().messageBoxes = 0;
  g_dropOn = view.TreeDropTarget();
  g_dropAt = EntryPoint(b);
  DragTreeFolder(Tree(), a->treeItem);
  EXPECT_EQ(qmtest::Ui().messageBoxes, 1);
  EXPECT_EQ(qmtest::Ui().lastText, GetTranslation(273));
  EXPECT_EQ(a->parent, Root());
  // A drag of the root does nothing at all.
  const int loops = g_loops;
  DragTreeFolder(Tree(), Root()->treeItem);
  EXPECT_EQ(g_loops, loops);
  RunDragLoop = previous;
}

TEST_F(DiscViewTest, ItemBlocksOfOtherProcessesOrProjectsAreRefused) {
  CProjectNode* a = AddTestFolder(Root(), L"A");
  CProjectItem* f = AddTestFile(Root(), L"f.txt", 5);
  CProjectNode* source = nullptr;
  std::vector<CProjectItem*> items;
  HGLOBAL ours = MakeProjectBlock(Root(), {f});
  EXPECT_TRUE(ReadProjectBlock(ours, &source, &items));
  EXPECT_EQ(items, std::vector<CProjectItem*>{f});
  // The same block claiming another process.
  auto* words = static_cast<uint64_t*>(GlobalLock(ours));
  words[1] ^= 0x10000;
  GlobalUnlock(ours);
  EXPECT_FALSE(ReadProjectBlock(ours, &source, &items));
  GlobalFree(ours);
  // A count beyond the block, and an item that is no entry of the folder.
  HGLOBAL longer = MakeProjectBlock(Root(), {f});
  words = static_cast<uint64_t*>(GlobalLock(longer));
  words[3] = 1000;
  GlobalUnlock(longer);
  EXPECT_FALSE(ReadProjectBlock(longer, &source, &items));
  GlobalFree(longer);
  HGLOBAL stranger = MakeProjectBlock(a, {f});
  EXPECT_FALSE(ReadProjectBlock(stranger, &source, &items));
  GlobalFree(stranger);
  // A block of an earlier project: its references are gone.
  HGLOBAL old = MakeProjectBlock(Root(), {f});
  g_projectController.NewDataProject(false);
  EXPECT_FALSE(ReadProjectBlock(old, &source, &items));
  GlobalFree(old);
}

TEST_F(DiscViewTest, KeysRenameAndMenus) {
  CProjectNode* docs = AddTestFolder(Root(), L"docs");
  AddTestFolder(Root(), L"pics");
  CProjectItem* file = AddTestFile(docs, L"x.txt", 1);
  TreeView_Expand(Tree(), Root()->treeItem, TVE_EXPAND);
  // Renaming a folder in the tree to its sibling's name is refused.
  SetFocus(Tree());
  TreeView_SelectItem(Tree(), docs->treeItem);
  HWND edit = TreeView_EditLabel(Tree(), docs->treeItem);
  ASSERT_NE(edit, nullptr);
  SetWindowTextW(edit, L"pics");
  TreeView_EndEditLabelNow(Tree(), FALSE);
  EXPECT_EQ(docs->item.GetFileName(), L"docs");
  // Another name is taken, and the folder's contents follow it.
  edit = TreeView_EditLabel(Tree(), docs->treeItem);
  ASSERT_NE(edit, nullptr);
  SetWindowTextW(edit, L"papers");
  TreeView_EndEditLabelNow(Tree(), FALSE);
  EXPECT_EQ(docs->item.GetFileName(), L"papers");
  EXPECT_EQ(file->GetFilePath(), L"/papers/");
  // The root's new name is the disc label, cut to 127 characters.
  edit = TreeView_EditLabel(Tree(), Root()->treeItem);
  ASSERT_NE(edit, nullptr);
  SetWindowTextW(edit, std::wstring(130, L'L').c_str());
  TreeView_EndEditLabelNow(Tree(), FALSE);
  EXPECT_EQ(g_projectSettings.Label, std::wstring(127, L'L'));
  // Delete in the list (the key reaches the view as a notification).
  TreeView_SelectItem(Tree(), Root()->treeItem);
  SetFocus(List());
  ListView_SetItemState(List(), 1, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  SendMessageW(List(), WM_KEYDOWN, VK_DELETE, 0);
  EXPECT_EQ(Rows(), Names{L"papers"});
  // F2 opens the editor on the focused row.
  ListView_SetItemState(List(), 0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  SendMessageW(List(), WM_KEYDOWN, VK_F2, 0);
  EXPECT_NE(ListView_GetEditControl(List()), nullptr);
  ListView_CancelEditLabel(List());
  // The list's menu: rename and remove with a selection, new folder without.
  NMHDR click{List(), CDiscRecordViewCtrl::kListId, NM_RCLICK};
  SendMessageW(view.m_hWnd, WM_NOTIFY, click.idFrom, reinterpret_cast<LPARAM>(&click));
  EXPECT_EQ(g_menu, (Names{L"ID_RENAME", L"ID_REMOVE"}));
  ListView_SetItemState(List(), -1, 0, LVIS_SELECTED);
  g_menuAnswer = CProjectController::kNewFolderCommand;
  SendMessageW(view.m_hWnd, WM_NOTIFY, click.idFrom, reinterpret_cast<LPARAM>(&click));
  g_menuAnswer = 0;
  EXPECT_EQ(g_menu, Names{L"ID_FILE_NEW_FOLDER"});
  EXPECT_EQ(Rows(), (Names{L"papers", L"New Folder"}));
}

TEST_F(DiscViewTest, CellsAndSorting) {
  CProjectItem item;
  item.SetFileName(L"x.bin");
  item.SetFilePath(L"/a/");
  item.dosDate = 0x3A21;
  item.dosTime = 0x7BCF;
  item.size = 0;
  EXPECT_EQ(ListCellText(item, 3, 0, false), L"2009-01-01 15:30:30");
  EXPECT_EQ(ListCellText(item, 1, 0, false), L"0");
  item.GetTrackData()->length = 3723000;
  EXPECT_EQ(ListCellText(item, 2, 4, true), L"01:02:03");
  EXPECT_EQ(ListCellText(item, 0, 4, true), L"5");

  AddTestFile(Root(), L"b", 30);
  AddTestFile(Root(), L"a", 20);
  AddTestFile(Root(), L"c", 10);
  g_projectTree.RefreshListView();
  CCustomHeaderCtrl& header = view.ListHeader();
  EXPECT_EQ(header.ArrowOf(0), HDF_SORTUP);  // set up with the columns
  header.ToggleSort(1);
  EXPECT_EQ(Rows(), (Names{L"c", L"a", L"b"}));
  EXPECT_EQ(header.ArrowOf(0), 0);
  EXPECT_EQ(header.ArrowOf(1), HDF_SORTUP);
  header.ToggleSort(1);
  EXPECT_EQ(Rows(), (Names{L"b", L"a", L"c"}));
  EXPECT_EQ(header.ArrowOf(1), HDF_SORTDOWN);
  // The header's message sets the arrow without sorting.
  SendMessageW(ListView_GetHeader(List()), CCustomHeaderCtrl::kSetSortColumn, 2, 5);
  EXPECT_EQ(header.ArrowOf(2), HDF_SORTDOWN);
  EXPECT_EQ(Rows(), (Names{L"b", L"a", L"c"}));
  // With the "Size" header dragged to the front, sizes stay under "Size".
  int order[5] = {1, 0, 2, 3, 4};
  ListView_SetColumnOrderArray(List(), 5, order);
  EXPECT_EQ(Cell(0, 1), L"30");
  Shot(L"disc-view-sorted");
}

// The view takes its looks from the loaded skin: the splitter's bar width,
// the background from "RECORDDISC_BK", and the meter's frame, bar, fill and
// scale colours from the disc-recording elements. Each element is given a
// colour of its own, so a lookup of the wrong element shows.
TEST(DiscViewSkin, SkinElementsDrawTheMeterAndTheBackground) {
  TestSkinHost skinHost;
  ASSERT_TRUE(skinHost.loaded) << "skin_default.dat";
  SkinRecords& records = skinHost.skin.records;
  const struct {
    const char* name;
    COLORREF fill, text;
  } elements[] = {{"RECORDDISC_BK", RGB(200, 10, 10), RGB(1, 1, 1)},
                  {"RECORDDISC_METER_BK", RGB(10, 200, 10), RGB(10, 10, 200)},
                  {"RECORDDISC_METER_FILL_BK", RGB(200, 200, 10), RGB(2, 2, 2)}};
  for (const auto& e : elements) {
    const int index = SkinBkgndIndex(e.name);
    ASSERT_GE(index, 0) << e.name;
    records.backgrounds[index] = CSkinBkgndPos{};
    records.backgrounds[index].hasFill = true;
    records.backgrounds[index].fillColor = e.fill;
    records.backgrounds[index].textColor = e.text;
  }
  // The two "RECORDDISC_METER_BK" records read the same entries.
  records.backgrounds[35] = records.backgrounds[33];
  records.values.splitterBar = 9;

  OleInitialize(nullptr);
  HWND host = CreateWindowExW(0, L"STATIC", L"Disc mode", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, 0, 820, 520,
                              nullptr, nullptr, nullptr, nullptr);
  {
    CDiscRecordViewCtrl view;
    ASSERT_TRUE(view.Create(host, RECT{0, 0, 800, 480}, 1169));
    EXPECT_EQ(view.Splitter().barWidth, 9);
    EXPECT_EQ(view.background, RGB(200, 10, 10));

    CSpaceMeter& meter = view.SpaceMeter();
    meter.SetUsedSize(meter.Capacity() / 3);
    Surface surface(800, 40);
    surface.FillPattern();
    const RECT client{0, 0, 800, 40};
    meter.Draw(surface.dc(), client);
    GdiFlush();
    auto rgb = [&](int x, int y) {
      const uint32_t p = surface.at(x, y);
      return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
    };
    const int left = meter.Margin();
    EXPECT_EQ(rgb(1, 2), RGB(200, 10, 10)) << "the frame";
    EXPECT_EQ(rgb(left + 2, 10), RGB(200, 200, 10)) << "the fill";
    EXPECT_EQ(rgb(800 - left - 3, 10), RGB(10, 200, 10)) << "the bar beyond the fill";
    EXPECT_EQ(rgb(left, 18), RGB(10, 10, 200)) << "a tick of the scale";
    CreateDirectoryW(L"screens", nullptr);
    surface.SavePng(L"screens\\space-meter-skinned.png");

    // The view's own paint fills with the skin's background.
    Surface whole(800, 480);
    whole.FillPattern();
    SendMessageW(view.m_hWnd, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(whole.dc()), PRF_CLIENT);
    GdiFlush();
    const uint32_t p = whole.at(400, 470);
    EXPECT_EQ(RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF), RGB(200, 10, 10));
    ::DestroyWindow(view.m_hWnd);
  }
  DestroyWindow(host);
  OleUninitialize();
}
