// The preview pop-ups: their sizes and places as tables, and as windows
// that never take the focus or activate; the item preview placing pictures.
#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "app/application.h"
#include "app/items/item_list.h"
#include "imaging/image.h"
#include "skin_test_support.h"
#include "ui/items/items.h"
#include "ui/items/preview/folder_preview.h"
#include "ui/items/preview/item_preview.h"

// Checks the two preview pop-ups, first as plain arithmetic on sizes and positions, then as real
// windows under a focused owner window. The window tests build a skin host and an Owner first,
// create the preview with that owner, and compare its frame with numbers worked out from the cell
// sizes or the monitor. After a preview is shown, the active window and the focus must still be
// the owner's. The last test replaces the cursor through a static source and counts show messages
// with a hook, so both have to be undone before it ends.
TEST(PreviewSizes, FolderPreviewColumnsWindowAndThumbnailSize) {
  // Each row gives the item count, the limit and the expected columns: the smaller of the first
  // two, but at least one. So 9 items with a limit of 4 give 4, while no items, or a limit of 0,
  // still give 1.
  const struct {
    int items, limit, columns;
  } columns[] = {{2, 4, 2}, {9, 4, 4}, {4, 4, 4}, {0, 4, 1}, {1, 0, 1}, {30, 8, 8}};
  for (const auto& c : columns) {
    SCOPED_TRACE(c.items * 100 + c.limit);
    EXPECT_EQ(folder_preview::Columns(c.items, c.limit), c.columns);
  }
  SIZE two = folder_preview::WindowSize(2, 100, 90);
  EXPECT_EQ(two.cx, 2 * 100 + 2 + 5);
  EXPECT_EQ(two.cy, 96);
  // Each side is capped at 150 on its own, without keeping the proportions: 200 x 120 becomes 150
  // x 120, not 150 x 90.
  const struct {
    int width, height, cx, cy;
  } thumbnails[] = {{200, 120, 150, 120}, {100, 100, 100, 100}, {300, 300, 150, 150}, {150, 151, 150, 150}};
  for (const auto& t : thumbnails) {
    SIZE size = folder_preview::ThumbnailSize(t.width, t.height);
    EXPECT_EQ(size.cx, t.cx);
    EXPECT_EQ(size.cy, t.cy);
  }
}

TEST(PreviewSizes, ItemPreviewBoxAndSideAwayFromTheCursor) {
  // The longer side counts, whichever way the monitor is turned: 1920 / 2 - 20 = 940. The odd 1281
  // halves to 640 and gives 620.
  EXPECT_EQ(item_preview::BoxSide(1920, 1080), 940);
  EXPECT_EQ(item_preview::BoxSide(1080, 1920), 940);
  EXPECT_EQ(item_preview::BoxSide(1281, 1024), 620);
  const RECT monitor = {0, 0, 1920, 1080};
  const SIZE box = {940, 600};
  // Cursor in the left half: the preview's right edge 20 from the monitor's.
  POINT left = item_preview::Position(monitor, box, 500);
  EXPECT_EQ(left.x + box.cx, 1920 - 20);
  EXPECT_EQ(left.y, 20);
  POINT right = item_preview::Position(monitor, box, 1500);
  EXPECT_EQ(right.x, 20);
  // A second monitor to the right, of odd width (integer halves).
  const RECT second = {1920, 100, 1920 + 1281, 1124};
  // Half of 1281 is 640, so a cursor 639 pixels in is still in the left half and one 640 pixels in
  // is not. The two calls on either side of that border must give opposite edges.
  EXPECT_EQ(item_preview::Position(second, box, 1920 + 639).x, 1920 + 1280 - 940 - 20);
  EXPECT_EQ(item_preview::Position(second, box, 1920 + 640).x, 1920 + 20);
  EXPECT_EQ(item_preview::Position(second, box, 1920 + 640).y, 120);
}

namespace {

// A focused top-level window owning the pop-ups.
class Owner {
 public:
  Owner() {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"QmPreviewTestOwner";
    RegisterClassW(&wc);
    window = CreateWindowExW(0, wc.lpszClassName, L"owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 500, 400,
                             nullptr, nullptr, wc.hInstance, nullptr);
    // The owner must have the activation and the focus before a preview appears, or the later
    // checks that it kept them would prove nothing.
    SetForegroundWindow(window);
    SetFocus(window);
    loop.Pump();
  }
  ~Owner() { DestroyWindow(window); }
  HWND window = nullptr;
  TestLoop loop;
};

// The list comes back with one reference, which the caller must release. The paths are put
// straight into its texts and need not exist on disk.
CItems* FileList(int count) {
  auto* list = new CSearchResultItems(1);
  for (int i = 0; i < count; i++) list->texts.push_back(L"C:\\pictures\\" + std::to_wstring(i) + L".jpg");
  return list;
}

}  // namespace

TEST(PreviewWindows, TheFolderPreviewSizesToItsRowAndNeverTakesTheFocus) {
  TestSkinHost skin;
  ASSERT_TRUE(skin.loaded);
  Owner owner;
  AppSettings& settings = theApp.Settings();
  const AppSettings saved = settings;
  // These are set before Create because the view's box is checked right after it: 200 x 120 must
  // already have become 150 x 120.
  settings.explorerThumbnailWidth = 200;
  settings.explorerThumbnailHeight = 120;
  settings.folderPreviewThumbnails = 4;
  {
    CFolderPreviewCtrl preview;
    ASSERT_NE(preview.Create(owner.window, nullptr, nullptr), nullptr);
    EXPECT_FALSE(preview.IsWindowVisible());
    EXPECT_FALSE(preview.IsWindowEnabled());
    EXPECT_EQ(preview.View().layout.boxWidth, 150);
    EXPECT_EQ(preview.View().layout.boxHeight, 120);
    // The view: thumbnails without drops, drags, frame or scrolling, as the
    // pop-up's child.
    EXPECT_EQ(preview.View().GetViewStyle() & ~uint32_t(IVS_SHADOW), 0xD8u);
    EXPECT_EQ(uint32_t(GetWindowLongW(preview.View().m_hWnd, GWL_STYLE)), 0x56002000u);
    EXPECT_EQ(::GetParent(preview.View().m_hWnd), preview.m_hWnd);
    const int cellWidth = preview.View().layout.cellWidth, cellHeight = preview.View().layout.cellHeight;
    // With a cell width of zero the frame checks below would hold for a row without any room for
    // thumbnails.
    ASSERT_GT(cellWidth, 0);
    // Two items stay under the limit of 4 set above and nine go over it, so the row has 2 columns
    // and then 4.
    for (int items : {2, 9}) {
      SCOPED_TRACE(items);
      preview.Clear();
      CItems* list = FileList(items);
      preview.SetFolderItems(list);
      list->Release();
      const int columns = items == 2 ? 2 : 4;
      RECT frame;
      preview.GetWindowRect(&frame);
      EXPECT_EQ(frame.right - frame.left, columns * cellWidth + columns + 5);
      EXPECT_EQ(frame.bottom - frame.top, cellHeight + 6);
      preview.ShowAt(150, 160);
      owner.loop.Pump();
      preview.GetWindowRect(&frame);
      EXPECT_EQ(frame.left, 150);
      EXPECT_EQ(frame.top, 160);
      EXPECT_TRUE(preview.IsWindowVisible());
      EXPECT_TRUE(preview.GetExStyle() & WS_EX_TOPMOST);
      EXPECT_EQ(GetActiveWindow(), owner.window);
      EXPECT_EQ(GetFocus(), owner.window);
      // A click on it goes nowhere: the pop-up is disabled.
      EXPECT_FALSE(preview.IsWindowEnabled());
    }
    preview.Clear();
    EXPECT_FALSE(preview.IsWindowVisible());
    EXPECT_EQ(preview.View().GetItemCount(), 0);
    // The window goes before the object that handles its messages leaves the scope.
    preview.DestroyWindow();
  }
  settings = saved;
}

TEST(PreviewWindows, TheItemPreviewTakesHalfTheMonitorAndNeverTheFocus) {
  TestSkinHost skin;
  ASSERT_TRUE(skin.loaded);
  Owner owner;
  CItemPreviewCtrl preview;
  ASSERT_NE(preview.Create(owner.window, nullptr, nullptr), nullptr);
  EXPECT_FALSE(preview.IsWindowEnabled());
  preview.UpdateMonitorInfo();
  MONITORINFO info = {sizeof(info)};
  GetMonitorInfoW(MonitorFromWindow(owner.window, MONITOR_DEFAULTTOPRIMARY), &info);
  const int width = info.rcMonitor.right - info.rcMonitor.left, height = info.rcMonitor.bottom - info.rcMonitor.top;
  EXPECT_EQ(preview.MonitorWidth(), width);
  EXPECT_EQ(preview.MonitorHeight(), height);
  EXPECT_EQ(preview.MaxWidth(), std::max(width, height) / 2 - 20);
  EXPECT_EQ(preview.MaxHeight(), preview.MaxWidth());
  // Hiding must also work on a preview that has not shown a picture yet.
  preview.HidePreview();
  EXPECT_FALSE(preview.IsWindowVisible());
  EXPECT_EQ(GetActiveWindow(), owner.window);
  preview.DestroyWindow();
}

namespace {

POINT g_cursor = {};
// Returning true keeps the preview from falling back to the real mouse position.
bool TestCursor(POINT* p) {
  *p = g_cursor;
  return true;
}

// Counts the show and hide messages the pop-up gets.
HWND g_watched = nullptr;
int g_showMessages = 0;
// The hook sees messages sent to windows of this thread before their window procedures do, so it
// filters by window and message and passes each call on.
LRESULT CALLBACK CountShows(int code, WPARAM wParam, LPARAM lParam) {
  auto* message = reinterpret_cast<CWPSTRUCT*>(lParam);
  if (code == HC_ACTION && message->hwnd == g_watched && message->message == WM_SHOWWINDOW) g_showMessages++;
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

// Makes an image that counts as fully decoded. With the ready event set, the preview's wait ends
// at once and takes the size from the image itself.
CImage* PlainImage(int width, int height) {
  auto* image = new CImage;
  image->Create(width, height, 24, 0);
  image->fullWidth = width;
  image->fullHeight = height;
  image->rowsDecoded = height;
  image->complete = 1;
  SetEvent(image->readyEvent);
  return image;
}

}  // namespace

// ShowItem: the picture fitted into the box, never enlarged, placed away from
// the cursor and shown without activation; the picture already shown is not
// hidden, moved or reloaded (the caller's extra reference is given back); a
// picture without a size after the wait leaves an empty box.
TEST(PreviewWindows, TheItemPreviewPlacesThePictureAwayFromTheCursor) {
  TestSkinHost skin;
  ASSERT_TRUE(skin.loaded);
  Owner owner;
  CItemPreviewCore::SetCursorSource(TestCursor);
  CItemPreviewCtrl preview;
  ASSERT_NE(preview.Create(owner.window, nullptr, nullptr), nullptr);
  EXPECT_EQ(preview.View().zoomMode, int(kZoomShrinkToFit));
  EXPECT_EQ(preview.View().background, theApp.Settings().explorerPreviewBackgroundColor);
  preview.UpdateMonitorInfo();
  MONITORINFO info = {sizeof(info)};
  GetMonitorInfoW(MonitorFromWindow(owner.window, MONITOR_DEFAULTTOPRIMARY), &info);
  const RECT m = info.rcMonitor;
  const int monitorWidth = m.right - m.left, box = preview.MaxWidth();
  // The small cases are 200 x 150 and expect to be shown unscaled, so the box has to be larger
  // than that.
  ASSERT_GT(box, 200);

  // The fitted rows follow from one scale for both sides. With a box of 940, a picture of 3760 x
  // 940 shrinks to a quarter, 940 x 235, and one of 470 x 1880 shrinks to half, 235 x 940.
  const struct {
    const char* what;
    int width, height, cursorX;
    int shownWidth, shownHeight;
    bool right;  // against the monitor's right edge
  } cases[] = {
      {"small, cursor left", 200, 150, m.left + 10, 200, 150, true},
      {"small, cursor right", 200, 150, m.right - 10, 200, 150, false},
      {"wide, fitted", box * 4, box, m.left + 10, box, box / 4, true},
      {"tall, fitted", box / 2, box * 2, m.right - 10, box / 4, box, false},
  };
  for (const auto& k : cases) {
    g_cursor = {k.cursorX, m.top + 300};
    CImage* image = PlainImage(k.width, k.height);
    preview.ShowItem(image);  // the preview takes the reference
    owner.loop.Pump();
    RECT frame;
    preview.GetWindowRect(&frame);
    EXPECT_EQ(frame.right - frame.left, k.shownWidth) << k.what;
    EXPECT_EQ(frame.bottom - frame.top, k.shownHeight) << k.what;
    EXPECT_EQ(frame.top, m.top + 20) << k.what;
    if (k.right) {
      EXPECT_EQ(frame.right, m.left + 2 * (monitorWidth / 2) - 20) << k.what;
    } else {
      EXPECT_EQ(frame.left, m.left + 20) << k.what;
    }
    EXPECT_TRUE(preview.IsWindowVisible()) << k.what;
    EXPECT_EQ(preview.View().GetImage(), image) << k.what;
    RECT client, view;
    preview.GetClientRect(&client);
    ::GetClientRect(preview.View().m_hWnd, &view);
    EXPECT_EQ(view.right, client.right + 1) << k.what;
    EXPECT_EQ(view.bottom, client.bottom + 1) << k.what;
    EXPECT_EQ(GetActiveWindow(), owner.window) << k.what;
    EXPECT_EQ(GetFocus(), owner.window) << k.what;

    // Again, with the cursor elsewhere: nothing moves, hides or reloads.
    g_cursor = {m.left + monitorWidth - 1 - (k.cursorX - m.left), m.top + 10};
    // The cursor now mirrors its first place and lies in the other half of the monitor, so a new
    // placement would move the frame to the opposite edge.
    g_watched = preview.m_hWnd;
    g_showMessages = 0;
    HHOOK hook = SetWindowsHookExW(WH_CALLWNDPROC, CountShows, nullptr, GetCurrentThreadId());
    // ShowItem takes over a reference, so the test adds one to hand in. The count is read after
    // that, and the call must bring it down by exactly one.
    image->AddRef();
    const int32_t references = image->refCount;
    preview.ShowItem(image);
    owner.loop.Pump();
    UnhookWindowsHookEx(hook);
    RECT again;
    preview.GetWindowRect(&again);
    EXPECT_TRUE(EqualRect(&again, &frame)) << k.what;
    EXPECT_EQ(g_showMessages, 0) << k.what;
    EXPECT_TRUE(preview.IsWindowVisible()) << k.what;
    EXPECT_EQ(preview.View().GetImage(), image) << k.what;
    EXPECT_EQ(image->refCount, references - 1) << k.what << ": the extra reference given back";
  }

  // No size after the wait and no cached record: an empty box.
  CImage* sizeless = new CImage;  // its ready event never set
  // With its event unset the image keeps the preview waiting for the full 100 ms, and the width it
  // falls back on is still zero.
  sizeless->loading = 1;
  preview.ShowItem(sizeless);
  RECT frame;
  preview.GetWindowRect(&frame);
  EXPECT_EQ(frame.right - frame.left, 0);
  EXPECT_EQ(preview.View().GetImage(), sizeless);

  preview.HidePreview();
  EXPECT_FALSE(preview.IsWindowVisible());
  EXPECT_EQ(preview.View().GetImage(), nullptr);
  preview.DestroyWindow();
  // The source is a static pointer that outlives this preview; clearing it gives later previews
  // the real cursor again.
  CItemPreviewCore::SetCursorSource(nullptr);
}
