// The items view driven by its messages: the click, Ctrl and Shift rules
// (Ctrl-click toggles on release, a press on a multiple selection collapses
// it on release), the drag threshold, the rubber band's modal loop, the
// keys and type-ahead, wheel impulses on the scroll thread, the column
// header, and the in-place editor handing its end to the owner.
#include <shlwapi.h>

#include <atomic>

#include "app/application.h"
#include "ui/browser/itemsview/items_view_blocks.h"
#include "ui/browser/itemsview/items_view_input.h"
#include "view_test_support.h"

namespace {

// Fake pointer, button and clocks for the view's own loops and threads.
std::atomic<int> g_cursorX{0}, g_cursorY{0};
std::atomic<bool> g_button{false};
std::atomic<DWORD> g_ticks{1000};
std::atomic<int64_t> g_seconds{100};
const ItemsViewInputSource kFake = {
    [] { return g_ticks += 10; },
    [](DWORD) { Sleep(0); },
    [] { return g_seconds.load(); },
    [] { return g_button.load(); },
    [](POINT* p) {
      p->x = g_cursorX;
      p->y = g_cursorY;
      return true;
    },
};

class InputTest : public ItemsViewFixture {
 protected:
  void SetUp() override {
    ItemsViewFixture::SetUp();
    SetItemsViewInputSource(&kFake);
    SetModifierKeys(false, false);
  }
  void TearDown() override {
    SetModifierKeys(false, false);
    ItemsViewFixture::TearDown();
    SetItemsViewInputSource(nullptr);
  }
  // Six pictures of 80 x 80 in a 400-wide view (four columns), named by callback.
  void MakeGrid(int count = 6) {
    view_->itemTextCallback = [](int index, wchar_t* buffer, int size, void*) {
      static const wchar_t* names[] = {L"apple", L"Banana", L"cherry", L"beet", L"avocado", L"blue", L"carrot"};
      wcsncpy(buffer, names[index % 7], size_t(size));
    };
    CreateView(IVM_THUMBNAILS, 400, 300);
    view_->SetViewStyle(0, IVS_SHADOW);
    view_->SetThumbnailSize(80, 80);
    std::vector<std::wstring> paths;
    for (int i = 0; i < count; i++) paths.push_back(dir_.File(L"i" + std::to_wstring(i) + L".txt"));
    Show(FileList(paths));
  }
  // The window point in the middle of an item's thumbnail box.
  POINT Centre(int index) {
    int x, y;
    EXPECT_TRUE(view_->GetItemPosition(index, &x, &y));
    return {x + view_->layout.FrameLeft() + 40, y + view_->layout.FrameTop() + 40 - view_->GetScrollPos()};
  }
  void Send(UINT message, POINT p, WPARAM flags = 0) {
    SendMessageW(view_->m_hWnd, message, flags, MAKELPARAM(p.x, p.y));
  }
  void Click(int index) {
    Send(WM_LBUTTONDOWN, Centre(index), MK_LBUTTON);
    Send(WM_LBUTTONUP, Centre(index));
  }
  std::vector<int> Selected() {
    std::vector<int> items;
    view_->GetSelectedItems(items);
    return items;
  }
  void Key(UINT key) { SendMessageW(view_->m_hWnd, WM_KEYDOWN, key, 0); }
};

TEST_F(InputTest, ClickCtrlAndShiftRules) {
  MakeGrid();
  owner_->notifications.clear();
  Click(2);
  EXPECT_EQ(std::vector<int>{2}, Selected());
  EXPECT_EQ(2, view_->GetFocusItem());
  EXPECT_EQ(IVN_SELCHANGED, owner_->Codes().back());

  SetModifierKeys(true, false);
  Send(WM_LBUTTONDOWN, Centre(4), MK_LBUTTON | MK_CONTROL);
  EXPECT_EQ(std::vector<int>{2}, Selected());  // nothing toggles on the press
  EXPECT_EQ(4, view_->GetFocusItem());
  EXPECT_EQ(4, view_->GetAnchorItem());
  Send(WM_LBUTTONUP, Centre(4), MK_CONTROL);
  EXPECT_EQ((std::vector<int>{2, 4}), Selected());
  Click(2);  // Ctrl-click on a selected item unselects it on release
  EXPECT_EQ(std::vector<int>{4}, Selected());

  SetModifierKeys(false, true);
  Click(1);  // Shift: from the anchor (the last Ctrl-press, 2) to the item
  EXPECT_EQ((std::vector<int>{1, 2}), Selected());
  EXPECT_EQ(1, view_->GetFocusItem());
  EXPECT_EQ(2, view_->GetAnchorItem());
  Click(4);
  EXPECT_EQ((std::vector<int>{2, 3, 4}), Selected());

  SetModifierKeys(false, false);
  Send(WM_LBUTTONDOWN, Centre(3), MK_LBUTTON);  // a press on the selection keeps it...
  EXPECT_EQ((std::vector<int>{2, 3, 4}), Selected());
  Send(WM_LBUTTONUP, Centre(3));  // ...until the release collapses it
  EXPECT_EQ(std::vector<int>{3}, Selected());

  // Single selection ignores Shift.
  view_->SetViewStyle(IVS_SINGLESEL, IVS_SINGLESEL);
  SetModifierKeys(false, true);
  Click(5);
  EXPECT_EQ(std::vector<int>{5}, Selected());
}

int g_drags = 0;

TEST_F(InputTest, ADragStartsOnlyPastSixPixels) {
  g_drags = 0;
  view_->dragRunner = [](IDataObject*, IDropSource*, DWORD allowed, DWORD* effect) {
    g_drags++;
    *effect = allowed & DROPEFFECT_COPY;
    return HRESULT(DRAGDROP_S_DROP);
  };
  MakeGrid();
  POINT p = Centre(1);
  Send(WM_LBUTTONDOWN, p, MK_LBUTTON);
  EXPECT_EQ(view_->m_hWnd, GetCapture());  // armed
  BYTE keys[256];
  GetKeyboardState(keys);
  keys[VK_LBUTTON] = 0x80;
  SetKeyboardState(keys);
  Send(WM_MOUSEMOVE, {p.x + 6, p.y - 6}, MK_LBUTTON);
  EXPECT_EQ(view_->m_hWnd, GetCapture());
  EXPECT_EQ(0, g_drags);
  owner_->notifications.clear();
  Send(WM_MOUSEMOVE, {p.x + 7, p.y}, MK_LBUTTON);
  EXPECT_NE(view_->m_hWnd, GetCapture());  // the drag ran and ended
  EXPECT_EQ(1, g_drags);
  EXPECT_EQ(std::vector<int>{IVN_BEGINDRAG}, owner_->Codes());
  keys[VK_LBUTTON] = 0;
  SetKeyboardState(keys);
}

// What a drag carried: the view's selection while it ran and the names of
// the files its data object holds.
CItemsViewCtrl* g_dragView = nullptr;
std::vector<int> g_dragSelection;
std::vector<std::wstring> g_dragFiles;
HRESULT RecordDrag(IDataObject* data, IDropSource*, DWORD, DWORD* effect) {
  g_drags++;
  g_dragView->GetSelectedItems(g_dragSelection);
  g_dragFiles.clear();
  FORMATETC format = {CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  STGMEDIUM medium = {};
  if (data->GetData(&format, &medium) == S_OK) {
    std::vector<uint8_t> bytes(GlobalSize(medium.hGlobal));
    memcpy(bytes.data(), GlobalLock(medium.hGlobal), bytes.size());
    GlobalUnlock(medium.hGlobal);
    ReleaseStgMedium(&medium);
    std::vector<std::wstring> paths;
    ReadDropFilesBlock(bytes, &paths);
    for (const std::wstring& path : paths) g_dragFiles.push_back(PathFindFileNameW(path.c_str()));
  }
  *effect = DROPEFFECT_NONE;
  return HRESULT(DRAGDROP_S_CANCEL);
}

// A quick hand's first move after the press already lands on another cell:
// the drag still carries the item pressed on, with the selection it belongs
// to, and nothing under the pointer joins it. The pressed item is followed
// when an item comes in before it between the press and the move.
TEST_F(InputTest, AQuickDragCarriesThePressedItemNotTheOneUnderThePointer) {
  view_->dragRunner = RecordDrag;
  g_dragView = view_.get();
  MakeGrid();
  BYTE keys[256];
  GetKeyboardState(keys);
  keys[VK_LBUTTON] = 0x80;
  SetKeyboardState(keys);
  struct Case {
    const char* what;
    std::vector<int> before;  // selected before the press
    bool ctrl;
    int pressed, movedTo;
    std::vector<int> carried;
  };
  const Case cases[] = {
      {"a plain press", {4}, false, 1, 0, {1}},
      {"a press on a multiple selection", {1, 2, 3}, false, 2, 5, {1, 2, 3}},
      {"a Ctrl-press beside a selection", {2}, true, 4, 5, {2, 4}},
  };
  for (const Case& c : cases) {
    SetModifierKeys(false, false);
    view_->DeselectAll(-1);
    for (int i : c.before) view_->SetItemState(i, IIS_SELECTED, true);
    g_drags = 0;
    g_dragSelection.clear();
    SetModifierKeys(c.ctrl, false);
    Send(WM_LBUTTONDOWN, Centre(c.pressed), MK_LBUTTON | (c.ctrl ? MK_CONTROL : 0));
    Send(WM_MOUSEMOVE, Centre(c.movedTo), MK_LBUTTON | (c.ctrl ? MK_CONTROL : 0));
    EXPECT_EQ(1, g_drags) << c.what;
    EXPECT_EQ(c.carried, g_dragSelection) << c.what;
    std::vector<std::wstring> files;
    for (int i : c.carried) files.push_back(L"i" + std::to_wstring(i) + L".txt");
    EXPECT_EQ(files, g_dragFiles) << c.what;
    EXPECT_EQ(c.pressed, view_->GetFocusItem()) << c.what;
    for (int i = 0; i < view_->GetItemCount(); i++) EXPECT_FALSE(view_->GetItemState(i) & IIS_PRESSED) << c.what;
  }
  SetModifierKeys(false, false);

  // A file that comes in before the pressed item meanwhile moves it on by one.
  view_->DeselectAll(-1);
  Send(WM_LBUTTONDOWN, Centre(1), MK_LBUTTON);
  ASSERT_EQ(0, view_->InsertItem(dir_.File(L"a-new.txt").c_str(), kSearchItems, ItemsKeyFromNumber(1), nullptr, 0, false));
  g_drags = 0;
  Send(WM_MOUSEMOVE, Centre(4), MK_LBUTTON);
  EXPECT_EQ(1, g_drags);
  EXPECT_EQ(std::vector<int>{2}, g_dragSelection);
  EXPECT_EQ(std::vector<std::wstring>{L"i1.txt"}, g_dragFiles);
  keys[VK_LBUTTON] = 0;
  SetKeyboardState(keys);
}

TEST_F(InputTest, RubberBandSelectsTheCellsItMeets) {
  MakeGrid(8);
  // From empty space right of the last cell of row 0 down-left into row 1.
  int x0, y0, x1, y1;
  ASSERT_TRUE(view_->GetItemPosition(3, &x0, &y0));
  ASSERT_TRUE(view_->GetItemPosition(6, &x1, &y1));
  POINT start = {x0 + view_->layout.cellWidth + 2, y0 + 2};
  POINT end = {x1 + 40, y1 + 40};
  ItemsHitTest probe;
  probe.x = start.x;
  probe.y = start.y;
  view_->HitTest(probe);
  ASSERT_EQ(-1, probe.item);
  POINT screen = end;
  ClientToScreen(view_->m_hWnd, &screen);
  g_cursorX = screen.x;
  g_cursorY = screen.y;
  g_button = true;
  // The loop takes these from the queue once the press has started it.
  PostMessageW(view_->m_hWnd, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(end.x, end.y));
  PostMessageW(view_->m_hWnd, WM_LBUTTONUP, 0, MAKELPARAM(end.x, end.y));
  owner_->notifications.clear();
  Send(WM_LBUTTONDOWN, start, MK_LBUTTON);
  g_button = false;
  // Columns 2 and 3 of rows 0 and 1: items 2, 3, 6 and 7.
  EXPECT_EQ((std::vector<int>{2, 3, 6, 7}), Selected());
  EXPECT_EQ(IVN_SELCHANGED, owner_->Codes().back());
  EXPECT_NE(view_->m_hWnd, GetCapture());

  // A click on empty space (no band) clears the selection.
  PostMessageW(view_->m_hWnd, WM_LBUTTONUP, 0, MAKELPARAM(start.x, start.y));
  g_button = true;
  Send(WM_LBUTTONDOWN, start, MK_LBUTTON);
  g_button = false;
  EXPECT_TRUE(Selected().empty());
}

TEST_F(InputTest, KeysMoveTheFocusAndTypeAheadFindsByFirstLetter) {
  MakeGrid(7);  // rows of four: 0 1 2 3 / 4 5 6
  owner_->notifications.clear();
  Key(VK_RIGHT);
  EXPECT_EQ(1, view_->GetFocusItem());
  Key(VK_DOWN);
  EXPECT_EQ(5, view_->GetFocusItem());
  Key(VK_DOWN);  // no row below: the last item
  EXPECT_EQ(6, view_->GetFocusItem());
  Key(VK_UP);
  EXPECT_EQ(2, view_->GetFocusItem());
  Key(VK_END);
  EXPECT_EQ(6, view_->GetFocusItem());
  Key(VK_HOME);
  EXPECT_EQ(0, view_->GetFocusItem());
  EXPECT_EQ(std::vector<int>{0}, Selected());
  SetModifierKeys(false, true);
  Key(VK_END);  // Shift+End from the anchor 0
  EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4, 5, 6}), Selected());
  SetModifierKeys(false, false);
  Key(VK_HOME);
  Key(VK_SPACE);  // counts as Right
  EXPECT_EQ(std::vector<int>{1}, Selected());

  // Type-ahead: the next item after the focus whose text starts with the
  // letter, whatever its case, wrapping round.
  SendMessageW(view_->m_hWnd, WM_CHAR, L'b', 0);
  EXPECT_EQ(3, view_->GetFocusItem());  // "beet" after "Banana"
  SendMessageW(view_->m_hWnd, WM_CHAR, L'B', 0);
  EXPECT_EQ(5, view_->GetFocusItem());
  SendMessageW(view_->m_hWnd, WM_CHAR, L'b', 0);
  EXPECT_EQ(1, view_->GetFocusItem());  // wrapped
  SendMessageW(view_->m_hWnd, WM_CHAR, L'z', 0);
  EXPECT_EQ(1, view_->GetFocusItem());

  owner_->notifications.clear();
  Key(VK_DELETE);
  Key(VK_RETURN);
  SetModifierKeys(true, false);
  Key('Z');
  Key('A');
  SetModifierKeys(false, false);
  EXPECT_EQ((std::vector<int>{IVN_DELETEKEY, IVN_ACTIVATE, IVN_UNDOKEY, IVN_SELCHANGED}), owner_->Codes());
  EXPECT_EQ(7, view_->GetSelectedCount());
}

TEST_F(InputTest, WheelImpulsesScrollOnTheThreadUntilTheSpeedDecays) {
  struct Case {
    int distance, impulse;
  } cases[] = {{0, 1}, {1, 2}, {2, 3}, {3, 3}, {4, 4}, {6, 4}, {7, 5}, {100, 15}, {1000, 46}};
  for (const Case& c : cases) EXPECT_EQ(c.impulse, ScrollImpulse(c.distance)) << c.distance;

  MakeGrid(60);
  ASSERT_GT(view_->GetScrollMax(), 0);
  SendMessageW(view_->m_hWnd, WM_MOUSEWHEEL, MAKEWPARAM(0, WORD(-120)), 0);
  EXPECT_TRUE(loop_->PumpUntil([&] { return !view_->IsScrolling(); }, 10000));
  int moved = view_->GetScrollPos();
  EXPECT_GT(moved, 0);
  EXPECT_EQ(0, view_->GetScrollSpeed());
  // Backwards reverses; a wheel in the other direction first stops the speed.
  SendMessageW(view_->m_hWnd, WM_MOUSEWHEEL, MAKEWPARAM(0, WORD(120)), 0);
  EXPECT_TRUE(loop_->PumpUntil([&] { return !view_->IsScrolling(); }, 10000));
  EXPECT_LT(view_->GetScrollPos(), moved);
  // The scroll bar's thumb track goes straight to its position.
  view_->StopScrollAnimation();
  EXPECT_EQ(0, view_->GetScrollSpeed());
}

TEST_F(InputTest, TheLabelEditorHandsItsEndToTheOwner) {
  MakeGrid();
  // A slow second click on the focused item's label asks the owner to rename.
  int x, y;
  ASSERT_TRUE(view_->GetItemPosition(0, &x, &y));
  RECT label = view_->GetItemLabelRect(0);
  ASSERT_FALSE(IsRectEmpty(&label));
  POINT onLabel = {(label.left + label.right) / 2, (label.top + label.bottom) / 2};
  SetFocus(view_->m_hWnd);
  owner_->notifications.clear();
  Send(WM_LBUTTONDOWN, onLabel, MK_LBUTTON);
  Send(WM_LBUTTONUP, onLabel);
  ASSERT_TRUE(loop_->PumpUntil([&] {
    auto codes = owner_->Codes();
    return std::find(codes.begin(), codes.end(), IVN_BEGINRENAME) != codes.end();
  }));
  EXPECT_EQ(0, owner_->notifications.back().item);

  // Typing and Enter: the owner sees the editor with the new text.
  view_->EditLabel(0, -1);
  HWND editor = view_->GetEditor();
  ASSERT_TRUE(editor);
  wchar_t text[64];
  GetWindowTextW(editor, text, 64);
  EXPECT_STREQ(L"apple", text);
  SendMessageW(editor, WM_CHAR, L'x', 0);
  SendMessageW(editor, WM_KEYDOWN, VK_RETURN, 0);
  ASSERT_EQ(1u, owner_->endEdits.size());
  EXPECT_EQ(reinterpret_cast<WPARAM>(editor), owner_->endEdits[0].wParam);
  EXPECT_EQ(1, owner_->endEdits[0].lParam);
  EXPECT_EQ(L"x", owner_->endEdits[0].text);  // the whole text was selected and replaced
  EXPECT_FALSE(IsWindow(editor));
  EXPECT_FALSE(view_->IsEditingLabel());

  // Escape, and Enter without a change, report 0.
  view_->EditLabel(0, -1);
  SendMessageW(view_->GetEditor(), WM_KEYDOWN, VK_ESCAPE, 0);
  view_->EditLabel(0, -1);
  SendMessageW(view_->GetEditor(), WM_KEYDOWN, VK_RETURN, 0);
  ASSERT_EQ(3u, owner_->endEdits.size());
  EXPECT_EQ(0, owner_->endEdits[1].lParam);
  EXPECT_EQ(0, owner_->endEdits[2].lParam);
  // A size change ends the edit as cancelled, with wParam 1.
  view_->EditLabel(0, -1);
  SetWindowPos(view_->m_hWnd, nullptr, 0, 0, 380, 300, SWP_NOMOVE | SWP_NOZORDER);
  ASSERT_EQ(4u, owner_->endEdits.size());
  EXPECT_EQ(1u, owner_->endEdits[3].wParam);
  EXPECT_EQ(0, owner_->endEdits[3].lParam);
  EXPECT_FALSE(view_->IsEditingLabel());
}

TEST_F(InputTest, DetailsHeaderClicksAndColumnResizingDownToZero) {
  CreateView(IVM_DETAILS, 480, 300);
  view_->layout.detailsHeaderHeight = 20;
  for (auto [title, key, width, format] :
       {std::tuple{L"Name", L"name", 200, 0}, std::tuple{L"Size", L"size", 80, 1}, std::tuple{L"Date Modified", L"modified", 150, 0}}) {
    auto column = std::make_unique<CItemsViewColumn>();
    column->title = title;
    column->key = key;
    column->width = width;
    column->format = format;
    view_->columns.push_back(std::move(column));
  }
  Show(FileList({dir_.File(L"a.txt"), dir_.File(L"b.txt")}));
  owner_->notifications.clear();
  Send(WM_LBUTTONDOWN, {240, 10}, MK_LBUTTON);
  Send(WM_LBUTTONUP, {240, 10});
  ASSERT_FALSE(owner_->notifications.empty());
  EXPECT_EQ(IVN_COLUMNCLICK, int(owner_->notifications.back().hdr.code));
  EXPECT_EQ(1, owner_->notifications.back().second);

  EXPECT_EQ(0, view_->HitTestColumnBorder(198, 10));
  EXPECT_EQ(0, view_->HitTestColumnBorder(210, 10));
  EXPECT_EQ(-1, view_->HitTestColumnBorder(230, 10));
  EXPECT_EQ(-1, view_->HitTestColumnBorder(200, 40));  // below the header
  Send(WM_LBUTTONDOWN, {200, 10}, MK_LBUTTON);
  EXPECT_EQ(view_->m_hWnd, GetCapture());
  owner_->notifications.clear();
  Send(WM_MOUSEMOVE, {-30, 10}, MK_LBUTTON);
  EXPECT_EQ(0, view_->columns[0]->width);
  EXPECT_EQ(IVN_COLUMNRESIZED, owner_->Codes().back());
  Send(WM_MOUSEMOVE, {120, 10}, MK_LBUTTON);
  EXPECT_EQ(120, view_->columns[0]->width);
  Send(WM_LBUTTONUP, {120, 10});
  EXPECT_NE(view_->m_hWnd, GetCapture());
  EXPECT_EQ(200, view_->GetColumnEdge(1));
  loop_->Pump();
  EXPECT_TRUE(qmtest::CaptureWindowToPng(view_->m_hWnd, ArtefactPath(L"itemsview_details_header.png")));
}

}  // namespace
