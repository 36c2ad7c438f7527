// The system's own list and tree views inside a skinned window, with skinned
// bars and the hooks in: scrolled by key presses and the wheel, their bars
// follow (the bar's values are the views' own) and show the skin's
// arrows, track and thumb pixel for pixel at the place the views' scrolling
// gives.
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "app/skin/skin_elements.h"
#include "scroll_test_support.h"
#include "skin_test_support.h"
#include "ui/skin/scroll_bar.h"
#include "ui/skin/scroll_bar_geometry.h"
#include "ui/skin/scroll_hooks.h"
#include "ui/skin/skin_wnd.h"

namespace {

constexpr int kItems = 200;
constexpr int kNodes = 120;

// A pane holding a report list view on the left and a tree view on the
// right, both with skinned bars the way the program's views attach them.
class ViewsPane : public CSkinCtrl {
 public:
  void SetBounds(const RECT& r) override {
    int half = (r.right - r.left) / 2;
    MoveWindow(list, r.left, r.top, half - 4, r.bottom - r.top, TRUE);
    MoveWindow(tree, r.left + half + 4, r.top, r.right - r.left - half - 4, r.bottom - r.top, TRUE);
  }
  void GetBounds(RECT*) override {}
  void Focus(bool set) override {
    if (set) SetFocus(list);
  }
  void FillMenus() override {}
  bool CreateInSkinWindow(HWND skin) override {
    list = CreateWindowExW(0, WC_LISTVIEWW, L"", WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_SHOWSELALWAYS, 0, 0, 10, 10,
                           skin, HMENU(1), GetModuleHandleW(nullptr), nullptr);
    tree = CreateWindowExW(0, WC_TREEVIEWW, L"", WS_CHILD | WS_VISIBLE | TVS_HASLINES | TVS_HASBUTTONS, 0, 0, 10, 10,
                           skin, HMENU(2), GetModuleHandleW(nullptr), nullptr);
    for (HWND view : {list, tree}) {
      AttachSkinScrollBars(view);
      SetSkinScrollBarStyle(view, SB_BOTH, kBarStyleHover);
      SetSkinScrollBarSize(view, SB_BOTH, 15, 15);
    }
    Fill();
    return list && tree;
  }
  HMENU CreateMenuBar() override { return nullptr; }
  void ReservedHook(WPARAM, LPARAM, void*) override {}
  bool GetMenuTitles(CWideStringList*) override { return false; }
  bool ApplySkinColors(COLORREF) override { return true; }
  void ReloadTexts() override {}
  HWND GetHwnd() override { return list; }
  bool ProcessWindowMessage(HWND, UINT, WPARAM, LPARAM, LRESULT&, DWORD) override { return false; }

  HWND list = nullptr;
  HWND tree = nullptr;

 private:
  void Fill() {
    SendMessageW(list, WM_SETREDRAW, FALSE, 0);
    LVCOLUMNW column = {};
    column.mask = LVCF_TEXT | LVCF_WIDTH;
    column.cx = 120;
    column.pszText = const_cast<wchar_t*>(L"Name");
    SendMessageW(list, LVM_INSERTCOLUMNW, 0, LPARAM(&column));
    for (int i = 0; i < kItems; i++) {
      std::wstring text = L"Item " + std::to_wstring(i);
      LVITEMW item = {};
      item.mask = LVIF_TEXT;
      item.iItem = i;
      item.pszText = text.data();
      SendMessageW(list, LVM_INSERTITEMW, 0, LPARAM(&item));
    }
    SendMessageW(list, WM_SETREDRAW, TRUE, 0);
    SendMessageW(tree, WM_SETREDRAW, FALSE, 0);
    for (int i = 0; i < kNodes; i++) {
      std::wstring text = L"Node " + std::to_wstring(i);
      TVINSERTSTRUCTW insert = {};
      insert.hParent = TVI_ROOT;
      insert.hInsertAfter = TVI_LAST;
      insert.item.mask = TVIF_TEXT;
      insert.item.pszText = text.data();
      SendMessageW(tree, TVM_INSERTITEMW, 0, LPARAM(&insert));
    }
    SendMessageW(tree, WM_SETREDRAW, TRUE, 0);
  }
};

// A key press and the wheel are posted to the view itself, so they pass
// through the thread's queue and message filters as the real ones do. Sent
// as input they went to whichever window was in the foreground, and any
// program showing a window takes the foreground (Wine has no foreground
// lock): beside the other window tests a quarter of them reached a browser,
// viewer or dialog window of another test program instead of the view.
void Key(HWND view, WORD vk) {
  const LPARAM scan = LPARAM(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC)) << 16;
  const LPARAM extended = LPARAM(1) << 24;  // the navigation keys of the extended block
  PostMessageW(view, WM_KEYDOWN, vk, 1 | scan | extended);
  PostMessageW(view, WM_KEYUP, vk, 1 | scan | extended | LPARAM(0xC0000000u));
}

void Wheel(HWND view, int notches) {
  RECT r;
  GetWindowRect(view, &r);
  PostMessageW(view, WM_MOUSEWHEEL, MAKEWPARAM(0, WORD(SHORT(-WHEEL_DELTA * notches))),
               MAKELPARAM(r.left + 60, r.top + 80));
}

// The whole window as the screen shows it (window DC), BGRA.
struct Picture {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
  uint32_t at(int x, int y) const { return Rgb(pixels[size_t(y) * size_t(width) + size_t(x)]); }
};

Picture Grab(HWND window) {
  Picture p;
  RECT r;
  GetWindowRect(window, &r);
  p.width = r.right - r.left;
  p.height = r.bottom - r.top;
  Surface surface(p.width, p.height);
  HDC dc = GetWindowDC(window);
  BitBlt(surface.dc(), 0, 0, p.width, p.height, dc, 0, 0, SRCCOPY);
  ReleaseDC(window, dc);
  GdiFlush();
  p.pixels = surface.Copy();
  return p;
}

int ImageIndex(const char* name) {
  for (int i = 0; i < kSkinImageCount; i++) {
    if (kSkinImageElements[i] && std::string(kSkinImageElements[i]) == name) return i;
  }
  return -1;
}

class ScrollControlsTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host.loaded);
    ASSERT_TRUE(hooks.ok);
    INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_LISTVIEW_CLASSES | ICC_TREEVIEW_CLASSES};
    InitCommonControlsEx(&icc);
    window = new CSkinWnd;
    pane = new ViewsPane;
    window->m_panes.push_back(pane);
    RECT r = {60, 60, 700, 520};
    hwnd = window->Create(nullptr, &r, L"Views", WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_CLIPCHILDREN, 0);
    ASSERT_TRUE(hwnd);
    SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetForegroundWindow(hwnd);
    loop.Pump();
  }
  void TearDown() override {
    if (hwnd && IsWindow(hwnd)) DestroyWindow(hwnd);
    loop.Pump();
  }

  // The view's vertical bar as the screen shows it, checked against the
  // sheet: both arrows whole, and the thumb's top-left corner where the
  // view's own scrolling puts it.
  void ExpectSkinnedVerticalBar(HWND view, int first, int total, int perPage) {
    const Skin& skin = host.skin;
    Picture pic = Grab(view);
    int right = pic.width, bottom = pic.height;
    SkinScrollBarInfo bar;
    ASSERT_TRUE(SnapshotSkinScrollBar(view, SB_VERT, &bar));
    if (bar.shown && bar.orientation == 1) {
      SkinScrollBarInfo horizontal;
      SnapshotSkinScrollBar(view, SB_HORZ, &horizontal);
      if (horizontal.shown) bottom -= 15;
    }
    const CSkinButtonInfo& up = skin.records.buttons[SkinButtonIndex("SCROLL_UP_ARROW_BTN")];
    const CSkinButtonInfo& down = skin.records.buttons[SkinButtonIndex("SCROLL_DOWN_ARROW_BTN")];
    int mismatches = 0;
    for (int y = 0; y < 15; y++) {
      for (int x = 0; x < 15; x++) {
        mismatches += pic.at(right - 15 + x, y) != Rgb(SheetPixel(skin, up.stateRects[0].left + x, up.stateRects[0].top + y));
        mismatches += pic.at(right - 15 + x, bottom - 15 + y) !=
                      Rgb(SheetPixel(skin, down.stateRects[0].left + x, down.stateRects[0].top + y));
      }
    }
    EXPECT_EQ(mismatches, 0) << "arrows differ from the sheet";

    // Where the view's scrolling puts the thumb on a 15-pixel-arrow bar.
    int track = bottom - 30;
    int length = std::max((perPage * track + total / 2) / total, 6);
    int start = 15 + (first * (track - length) + (total - perPage) / 2) / (total - perPage);
    const CSkinBkgndPos& thumb = skin.records.backgrounds[SkinBkgndIndex("SCROLL_VERT_THUMB")];
    int cornerMismatches = 0;
    for (int y = 0; y < 4; y++) {
      for (int x = 0; x < 4; x++) {
        uint32_t expected = Rgb(BlendOver(0, SheetPixel(skin, thumb.topLeft.left + x, thumb.topLeft.top + y)));
        cornerMismatches += pic.at(right - 15 + x, start + y) != expected;
      }
    }
    EXPECT_EQ(cornerMismatches, 0) << "thumb corner at " << start << " (length " << length << ")";
    // The track just above the thumb and near the bottom: its left line and
    // its body from the track image.
    const RECT& trackImage = skin.records.images[ImageIndex("SCROLL_VERT_IMG")].rect;
    if (start > 16) {
      EXPECT_EQ(pic.at(right - 15, start - 1), Rgb(SheetPixel(skin, trackImage.left, trackImage.top)));
      EXPECT_EQ(pic.at(right - 8, start - 1), Rgb(SheetPixel(skin, trackImage.left + 8, trackImage.top)));
    }
    if (start + length < bottom - 15) {
      EXPECT_EQ(pic.at(right - 8, start + length), Rgb(SheetPixel(skin, trackImage.left + 8, trackImage.top)));
    }
  }

  TestSkinHost host;
  HooksInstalled hooks;
  TestLoop loop;
  CSkinWnd* window = nullptr;
  ViewsPane* pane = nullptr;
  HWND hwnd = nullptr;
};

int ListTop(HWND list) { return int(SendMessageW(list, LVM_GETTOPINDEX, 0, 0)); }
int ListPerPage(HWND list) { return int(SendMessageW(list, LVM_GETCOUNTPERPAGE, 0, 0)); }

TEST_F(ScrollControlsTest, ListViewBarFollowsKeysAndWheelInSkinPixels) {
  HWND list = pane->list;
  SetFocus(list);
  RECT lr;
  GetWindowRect(list, &lr);
  MouseMoveTo(lr.left + 60, lr.top + 80);
  Key(list, VK_HOME);  // the list pages from its focused item
  loop.PumpUntil([] { return false; }, 100);
  ASSERT_EQ(ListTop(list), 0);
  SkinScrollBarInfo bar;
  ASSERT_TRUE(SnapshotSkinScrollBar(list, SB_VERT, &bar));
  EXPECT_TRUE(bar.shown) << "the list's SetScrollInfo reached the skinned bar";
  EXPECT_EQ(bar.values.nMax, kItems - 1);
  EXPECT_EQ(int(bar.values.nPage), ListPerPage(list));

  struct Step {
    const char* what;
    std::function<void()> input;
  } const steps[] = {
      // The first page-down moves the focus to the page's last item.
      {"page down twice", [&] {
         Key(list, VK_NEXT);
         Key(list, VK_NEXT);
       }},
      {"page down again", [&] { Key(list, VK_NEXT); }},
      {"wheel down", [&] { Wheel(list, 2); }},
      {"end", [&] { Key(list, VK_END); }},
      {"wheel up", [&] { Wheel(list, -3); }},
  };
  int previous = ListTop(list);
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    s.input();
    ASSERT_TRUE(loop.PumpUntil([&] { return ListTop(list) != previous; }, 5000)) << "the view did not scroll";
    loop.PumpUntil([] { return false; }, 100);  // let the view finish painting
    previous = ListTop(list);
    ASSERT_TRUE(SnapshotSkinScrollBar(list, SB_VERT, &bar));
    EXPECT_EQ(bar.values.nPos, previous) << "the bar holds the view's position";
    SCROLLINFO si = {sizeof(si), SIF_POS};
    ASSERT_TRUE(GetScrollInfo(list, SB_VERT, &si));
    EXPECT_EQ(si.nPos, previous);
    ExpectSkinnedVerticalBar(list, previous, kItems, ListPerPage(list));
  }
  EXPECT_TRUE(CaptureWholeWindow(hwnd, ArtefactPath(L"skinned-list-and-tree.png")));
}

TEST_F(ScrollControlsTest, TreeViewBarFollowsKeysInSkinPixels) {
  HWND tree = pane->tree;
  SetFocus(tree);
  RECT tr;
  GetWindowRect(tree, &tr);
  MouseMoveTo(tr.left + 60, tr.top + 80);
  loop.Pump();
  SkinScrollBarInfo bar;
  ASSERT_TRUE(SnapshotSkinScrollBar(tree, SB_VERT, &bar));
  ASSERT_TRUE(bar.shown);
  EXPECT_EQ(bar.values.nMax, kNodes - 1);
  auto top = [&] {
    SkinScrollBarInfo b;
    SnapshotSkinScrollBar(tree, SB_VERT, &b);
    return b.values.nPos;
  };
  // The tree's own first visible item is where its bar stands.
  auto firstVisible = [&] {
    HTREEITEM item = HTREEITEM(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_FIRSTVISIBLE, 0));
    int index = 0;
    for (HTREEITEM i = HTREEITEM(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0)); i && i != item; index++) {
      i = HTREEITEM(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_NEXT, LPARAM(i)));
    }
    return index;
  };
  Key(tree, VK_DOWN);  // from the node the focus selected to the next
  loop.PumpUntil([] { return false; }, 100);
  for (WORD key : {VK_NEXT, VK_NEXT, VK_END}) {
    int before = top();
    Key(tree, key);
    ASSERT_TRUE(loop.PumpUntil([&] { return top() != before; }, 5000));
    loop.PumpUntil([] { return false; }, 100);
    EXPECT_EQ(top(), firstVisible());
    SnapshotSkinScrollBar(tree, SB_VERT, &bar);
    ExpectSkinnedVerticalBar(tree, bar.values.nPos, kNodes, int(SendMessageW(tree, TVM_GETVISIBLECOUNT, 0, 0)));
  }
}

}  // namespace
