// The items view as a window: modes and styles, the running index across
// several lists, adding, inserting and removing items with the focus,
// anchor and selection they leave, and the notifications the owner gets
// while each call is still running.
#include <algorithm>

#include "app/application.h"
#include "ui/skin/scroll_hooks.h"
#include "view_test_support.h"

namespace {

using ItemsViewTest = ItemsViewFixture;

std::vector<std::wstring> Names(const qmtest::TempDir& dir, const wchar_t* stem, int count) {
  std::vector<std::wstring> paths;
  for (int i = 0; i < count; i++) paths.push_back(dir.File(stem + std::to_wstring(i) + L".txt"));
  return paths;
}

TEST_F(ItemsViewTest, AnEmptyViewHidesItsBarAndStaysAtZero) {
  CreateView(IVM_THUMBNAILS);
  EXPECT_EQ(0, view_->GetItemCount());
  EXPECT_EQ(0, view_->GetScrollMax());
  EXPECT_EQ(0, view_->GetScrollPos());
  EXPECT_FALSE(GetWindowLongW(view_->m_hWnd, GWL_STYLE) & WS_VSCROLL);
  EXPECT_FALSE(view_->StartThumbnailThread());
  Show(FileList({}));
  EXPECT_EQ(0, view_->GetItemCount());
  EXPECT_EQ(-1, view_->GetFocusItem());
  EXPECT_EQ(0, view_->GetScrollMax());
}

TEST_F(ItemsViewTest, AddingListsNotifiesSynchronouslyAndFocusesByMode) {
  struct Case {
    int mode;
    int focus;
    std::vector<int> codes;
  } cases[] = {
      {IVM_THUMBNAILS, 0, {IVN_FOCUSCHANGED, IVN_ITEMSCHANGED}},
      {IVM_TILES, 0, {IVN_FOCUSCHANGED, IVN_ITEMSCHANGED}},
      {IVM_DETAILS, -1, {IVN_ITEMSCHANGED}},
      {IVM_PATHLIST, -1, {IVN_ITEMSCHANGED}},
  };
  for (const Case& c : cases) {
    view_ = std::make_unique<CItemsViewCtrl>();
    view_->callbackUser = this;
    CreateView(c.mode);
    owner_->notifications.clear();
    Show(FileList(Names(dir_, L"a", 4)));
    EXPECT_EQ(c.codes, owner_->Codes()) << c.mode;  // already there when AddItems returns
    EXPECT_EQ(c.focus, view_->GetFocusItem()) << c.mode;
    EXPECT_EQ(c.focus == 0 ? 1 : 0, view_->GetSelectedCount()) << c.mode;
    if (!owner_->notifications.empty()) {
      const NMITEMSVIEW& n = owner_->notifications.front();
      EXPECT_EQ(view_->m_hWnd, n.hdr.hwndFrom);
      EXPECT_EQ(100u, n.hdr.idFrom);
    }
  }
}

TEST_F(ItemsViewTest, SeveralListsShareOneRunningIndexInEveryMode) {
  for (int mode : {IVM_THUMBNAILS, IVM_DETAILS, IVM_TILES, IVM_PATHLIST}) {
    view_ = std::make_unique<CItemsViewCtrl>();
    view_->callbackUser = this;
    CreateView(mode);
    view_->SetThumbnailSize(96, 96);
    Show(FileList(Names(dir_, L"a", 3)));
    Show(FileList({}));
    Show(FileList(Names(dir_, L"c", 40)));
    EXPECT_EQ(43, view_->GetItemCount());
    EXPECT_EQ(3, view_->GetListCount());
    int x, y, list = -1;
    ASSERT_TRUE(view_->GetItemPosition(3, &x, &y, &list));
    EXPECT_EQ(2, list);
    wchar_t name[MAX_PATH];
    view_->GetItemText(3, name, MAX_PATH);
    EXPECT_EQ(dir_.File(L"c0.txt"), name) << mode;
    EXPECT_EQ(3, view_->GetRunningIndex(view_->Lists().GetAt(2), 0));
    EXPECT_EQ(-1, view_->GetRunningIndex(view_->Lists().GetAt(2), 40));
    // Forty items do not fit: the bar shows and the scroll range is the extent.
    EXPECT_GT(view_->GetScrollMax(), 0) << mode;
    SCROLLINFO info = {sizeof(info), SIF_RANGE | SIF_PAGE};
    ASSERT_TRUE(GetScrollInfo(view_->m_hWnd, SB_VERT, &info));
    EXPECT_EQ(view_->GetContentExtent() - 1, info.nMax) << mode;
    // WM_USER + 11 copies the display name.
    wchar_t buffer[1024] = L"";
    SendMessageW(view_->m_hWnd, WM_ITEMSVIEW_GETNAME, reinterpret_cast<WPARAM>(buffer), 1);
    EXPECT_EQ(dir_.File(L"a1.txt"), buffer);
  }
}

// Frame calculations the view's window gets on this thread.
int g_frameCalculations = 0;
HWND g_counted = nullptr;
LRESULT CALLBACK CountFrameCalculations(int code, WPARAM wParam, LPARAM lParam) {
  const CWPSTRUCT* m = reinterpret_cast<const CWPSTRUCT*>(lParam);
  if (code == HC_ACTION && m->hwnd == g_counted && m->message == WM_NCCALCSIZE) g_frameCalculations++;
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

TEST_F(ItemsViewTest, ARelayoutChangesTheFrameOnlyWhenTheBarComesOrGoes) {
  // With the program's scroll-bar functions in place, asking to show a bar
  // that shows recalculates and repaints the frame all the same.
  ASSERT_TRUE(InstallScrollBarHooks());
  CreateView(IVM_THUMBNAILS);
  view_->SetThumbnailSize(96, 96);
  g_counted = view_->m_hWnd;
  HHOOK hook = SetWindowsHookExW(WH_CALLWNDPROC, CountFrameCalculations, nullptr, GetCurrentThreadId());
  ASSERT_TRUE(hook);
  struct Step {
    const wchar_t* what;
    int items;  // -1: relayout only
    bool bar;
    bool frameChanges;
  } steps[] = {
      {L"the bar comes", 40, true, true},
      {L"relayout, the bar stays", -1, true, false},
      {L"relayout again", -1, true, false},
      {L"the bar goes", 0, false, true},
      {L"relayout, no bar", -1, false, false},
  };
  for (const Step& step : steps) {
    g_frameCalculations = 0;
    if (step.items >= 0) {
      view_->RemoveAllItems();
      Show(FileList(Names(dir_, L"f", step.items)));
    } else {
      view_->Refresh(true);
    }
    EXPECT_EQ(step.bar, (GetWindowLongW(view_->m_hWnd, GWL_STYLE) & WS_VSCROLL) != 0) << step.what;
    if (step.frameChanges) {
      EXPECT_GE(g_frameCalculations, 1) << step.what;
    } else {
      EXPECT_EQ(0, g_frameCalculations) << step.what;
    }
  }
  UnhookWindowsHookEx(hook);
  RemoveScrollBarHooks();
}

TEST_F(ItemsViewTest, ModesSetTheirStyleAndStyleMasksKeepOtherBits) {
  CreateView(IVM_THUMBNAILS);
  EXPECT_EQ(uint32_t(IVS_LABELS | IVS_GROUPS | IVS_HOVERNOTIFY | (theApp.Settings().explorerThumbnailShadow ? IVS_SHADOW : 0)),
            view_->GetViewStyle());
  EXPECT_EQ(view_->layout.lineHeight + 2, view_->layout.labelHeight);
  uint32_t old = view_->SetViewStyle(IVS_NUMBERS, IVS_NUMBERS | IVS_LABELS);
  EXPECT_TRUE(old & IVS_LABELS);
  EXPECT_EQ(uint32_t(IVS_NUMBERS | IVS_GROUPS | IVS_HOVERNOTIFY), view_->GetViewStyle() & ~IVS_SHADOW);
  EXPECT_EQ(0, view_->layout.labelHeight);
  EXPECT_EQ(1, view_->layout.vSpacing);
  view_->SetViewStyle(IVS_SINGLESEL, 0);
  EXPECT_EQ(uint32_t(IVS_SINGLESEL), view_->GetViewStyle());

  view_->SetViewMode(IVM_DETAILS);
  EXPECT_EQ(uint32_t(IVS_GROUPS | IVS_HOVERNOTIFY), view_->GetViewStyle());
  EXPECT_EQ(4, view_->layout.marginLeft);
  EXPECT_EQ(std::max(18, view_->layout.lineHeight + 2), view_->layout.cellHeight);

  // Another value is stored and changes nothing else.
  CItemsLayout before = view_->layout;
  view_->SetViewMode(7);
  EXPECT_EQ(7, view_->GetViewMode());
  EXPECT_EQ(before.style, view_->GetViewStyle());
  EXPECT_EQ(before.cellHeight, view_->layout.cellHeight);
}

TEST_F(ItemsViewTest, InsertingFindsTheMatchingListAndRefusesDuplicates) {
  CreateView(IVM_THUMBNAILS);
  Show(FileList({}));
  owner_->notifications.clear();
  std::wstring a = dir_.File(L"a.txt");
  EXPECT_EQ(0, view_->InsertItem(a.c_str(), kSearchItems, ItemsKeyFromNumber(1), nullptr, -1, false));
  EXPECT_EQ(0, view_->GetAnchorItem());  // the first item becomes anchor and selected focus
  EXPECT_EQ(0, view_->GetFocusItem());
  EXPECT_TRUE(view_->GetItemState(0) & IIS_SELECTED);
  EXPECT_EQ((std::vector<int>{IVN_FOCUSCHANGED, IVN_ITEMSCHANGED}), owner_->Codes());
  owner_->notifications.clear();
  EXPECT_EQ(-1, view_->InsertItem(a.c_str(), kSearchItems, ItemsKeyFromNumber(1), nullptr, -1, false));
  EXPECT_EQ(1, view_->GetItemCount());
  EXPECT_TRUE(owner_->notifications.empty());
  // An insert before the focus item moves the focus item up.
  std::wstring b = dir_.File(L"b.txt");
  EXPECT_EQ(0, view_->InsertItem(b.c_str(), kSearchItems, ItemsKeyFromNumber(1), nullptr, 0, false));
  EXPECT_EQ(1, view_->GetFocusItem());
  EXPECT_EQ(2, view_->GetItemCount());
  EXPECT_TRUE(view_->GetItemState(1) & IIS_SELECTED);  // the state moved with its item
  EXPECT_FALSE(view_->GetItemState(0) & IIS_SELECTED);
  // No list of that search: -1.
  EXPECT_EQ(-1, view_->InsertItem(b.c_str(), kSearchItems, nullptr, nullptr, -1, false));
}

TEST_F(ItemsViewTest, RemovingItemsKeepsFocusAnchorAndSelectionInStep) {
  CreateView(IVM_THUMBNAILS);
  CSearchResultItems* first = FileList(Names(dir_, L"a", 3));
  CSearchResultItems* second = FileList(Names(dir_, L"b", 4));
  Show(first);
  Show(second);
  ASSERT_EQ(7, view_->GetItemCount());

  // The last item of a list goes: the focus steps back to the previous one.
  view_->SetFocusItem(6, true, false);
  owner_->notifications.clear();
  view_->DeleteItemOf(second, 3);
  EXPECT_EQ(6, view_->GetItemCount());
  EXPECT_EQ(3, second->GetCount());
  EXPECT_EQ(5, view_->GetFocusItem());
  EXPECT_TRUE(view_->GetItemState(5) & IIS_SELECTED);
  EXPECT_EQ(IVN_ITEMSCHANGED, owner_->Codes().back());

  // By name, through DeleteItem: ITEMSCHANGED, then FOCUSCHANGED with the focus item.
  owner_->notifications.clear();
  EXPECT_TRUE(view_->DeleteItem(dir_.File(L"a1.txt").c_str(), reinterpret_cast<const void*>(intptr_t(-1)),
                                reinterpret_cast<const CTagCatalog*>(intptr_t(-1))));
  EXPECT_EQ(5, view_->GetItemCount());
  std::vector<int> codes = owner_->Codes();
  ASSERT_GE(codes.size(), 2u);
  EXPECT_EQ(IVN_FOCUSCHANGED, codes.back());
  EXPECT_EQ(view_->GetFocusItem(), owner_->notifications.back().item);
  EXPECT_FALSE(view_->DeleteItem(dir_.File(L"zz.txt").c_str(), reinterpret_cast<const void*>(intptr_t(-1)),
                                 reinterpret_cast<const CTagCatalog*>(intptr_t(-1))));

  // Emptying a list leaves focus and anchor at -1 even while another list
  // still holds items.
  while (first->GetCount() > 0) view_->DeleteItemOf(first, 0);
  EXPECT_EQ(3, view_->GetItemCount());
  EXPECT_EQ(-1, view_->GetFocusItem());
  EXPECT_EQ(-1, view_->GetAnchorItem());
}

TEST_F(ItemsViewTest, DeletingTheSelectionAndReloading) {
  CreateView(IVM_THUMBNAILS);
  CSearchResultItems* list = FileList(Names(dir_, L"a", 6));
  Show(list);
  // Without a selection nothing goes, the focus item is selected, ITEMSCHANGED still comes.
  view_->ClearSelection();
  owner_->notifications.clear();
  EXPECT_TRUE(view_->DeleteSelectedItems());
  EXPECT_EQ(6, view_->GetItemCount());
  EXPECT_TRUE(view_->GetItemState(0) & IIS_SELECTED);
  EXPECT_EQ(IVN_ITEMSCHANGED, owner_->Codes().back());

  for (int i : {1, 3, 4}) view_->SetItemState(i, IIS_SELECTED, true);
  view_->SetFocusItem(4, false, false);
  view_->ClearItemState(0, IIS_SELECTED, true);
  EXPECT_TRUE(view_->DeleteSelectedItems());
  EXPECT_EQ(3, view_->GetItemCount());
  EXPECT_EQ(3, list->GetCount());
  wchar_t name[MAX_PATH];
  for (int i = 0; i < 3; i++) {
    view_->GetItemText(i, name, MAX_PATH);
    EXPECT_EQ(dir_.File(L"a" + std::to_wstring(i == 0 ? 0 : i == 1 ? 2 : 5) + L".txt"), name);
  }
  EXPECT_EQ(2, view_->GetFocusItem());  // the removed focus item: the smaller of its index and the last

  // Reloading forgets the focus item and gives every item a new state.
  view_->SetItemState(1, IIS_SELECTED | IIS_CUT, false);
  view_->ReloadItems(0, 0);
  EXPECT_EQ(-1, view_->GetFocusItem());
  EXPECT_EQ(-1, view_->GetAnchorItem());
  EXPECT_EQ(0u, view_->GetItemState(1) & (IIS_SELECTED | IIS_CUT));
}

// A new thumbnail size lays the same items out again (the browser's mode
// switches and size slider): the selection, focus item, anchor and cut look
// stay, and nothing is told to the owner.
TEST_F(ItemsViewTest, ANewThumbnailSizeKeepsSelectionFocusAnchorAndCut) {
  CreateView(IVM_THUMBNAILS);
  Show(FileList(Names(dir_, L"a", 6)));
  view_->SetFocusItem(1, true, false);
  view_->DeselectAll(1);
  for (int i : {3, 4}) view_->SetItemState(i, IIS_SELECTED, false);
  view_->SetItemState(5, IIS_CUT, false);
  view_->SetFocusItem(4, false, false);
  int anchor = view_->GetAnchorItem();
  ASSERT_EQ(1, anchor);
  owner_->notifications.clear();
  view_->SetThumbnailSize(60, 60);
  EXPECT_EQ(4, view_->GetFocusItem());
  EXPECT_EQ(anchor, view_->GetAnchorItem());
  std::vector<int> selected;
  view_->GetSelectedItems(selected);
  EXPECT_EQ((std::vector<int>{1, 3, 4}), selected);
  EXPECT_TRUE(view_->GetItemState(5) & IIS_CUT);
  EXPECT_TRUE(owner_->notifications.empty());
}

TEST_F(ItemsViewTest, ListsGoBackThroughTheOwnersCallback) {
  CreateView(IVM_THUMBNAILS);
  CSearchResultItems* a = FileList(Names(dir_, L"a", 2));
  CSearchResultItems* b = FileList(Names(dir_, L"b", 2));
  CSearchResultItems* c = FileList(Names(dir_, L"c", 2));
  for (CItems* list : {static_cast<CItems*>(a), static_cast<CItems*>(b), static_cast<CItems*>(c)}) list->AddRef();
  Show(a);
  Show(b);
  Show(c);
  view_->RemoveExtraItems(true);
  EXPECT_EQ(3, view_->GetListCount());
  view_->RemoveExtraItems(false);  // the first list stays; the others go through the cache
  EXPECT_EQ(1, view_->GetListCount());
  EXPECT_EQ(2, view_->GetItemCount());
  EXPECT_EQ(1, b->GetRefCount());
  EXPECT_EQ(1, c->GetRefCount());
  EXPECT_FALSE(view_->RemoveItemsAt(3));
  view_->RemoveAllItems();
  EXPECT_EQ(std::vector<CItems*>{a}, released_);
  EXPECT_EQ(0, view_->GetItemCount());
  for (CItems* list : {static_cast<CItems*>(a), static_cast<CItems*>(b), static_cast<CItems*>(c)}) list->Release();

  // With IVS_NOTOWNER nothing is given back.
  CSearchResultItems* d = FileList(Names(dir_, L"d", 1));
  d->AddRef();
  Show(d);
  view_->SetViewStyle(IVS_NOTOWNER, IVS_NOTOWNER);
  released_.clear();
  view_->RemoveAllItems();
  EXPECT_TRUE(released_.empty());
  EXPECT_EQ(2, d->GetRefCount());
  d->Release();
  d->Release();
}

}  // namespace
