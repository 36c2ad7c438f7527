// The preview pop-ups: their sizes and places as tables, and as windows
// that never take the focus or activate.
#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "app/application.h"
#include "app/items/item_list.h"
#include "skin_test_support.h"
#include "ui/items/items.h"
#include "ui/items/preview/folder_preview.h"
#include "ui/items/preview/item_preview.h"

TEST(PreviewSizes, FolderPreviewColumnsWindowAndThumbnailSize) {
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
    SetForegroundWindow(window);
    SetFocus(window);
    loop.Pump();
  }
  ~Owner() { DestroyWindow(window); }
  HWND window = nullptr;
  TestLoop loop;
};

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
    const int cellWidth = preview.View().layout.cellWidth, cellHeight = preview.View().layout.cellHeight;
    ASSERT_GT(cellWidth, 0);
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
  preview.HidePreview();
  EXPECT_FALSE(preview.IsWindowVisible());
  EXPECT_EQ(GetActiveWindow(), owner.window);
  preview.DestroyWindow();
}
