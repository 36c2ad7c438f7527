// The viewer's compare view, as the adjustment dialogs open and close it
// with their message: the main view and a second view side by side in a
// split window with the toolbar strip shown, the caller's picture left to
// the caller, and the main view back as it was when the compare view closes.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>

#include "app/application.h"
#include "imaging/image.h"
#include "ui/viewer/viewer_frame.h"
#include "view_test_support.h"
#include "viewer_test_fixture.h"

namespace {

using namespace viewertest;

CImage* SolidImage(int width, int height, COLORREF colour) {
  auto* image = new CImage;
  image->Create(width, height, 24, 0);
  for (int y = 0; y < height; y++) {
    unsigned char* row = image->GetScanLine(y, true);
    for (int x = 0; x < width; x++) {
      row[x * 3] = GetBValue(colour);
      row[x * 3 + 1] = GetGValue(colour);
      row[x * 3 + 2] = GetRValue(colour);
    }
  }
  image->rowsDecoded = height;
  image->loading = 0;
  image->complete = 1;
  return image;
}

RECT WindowRect(HWND window) {
  RECT rect;
  GetWindowRect(window, &rect);
  return rect;
}

TEST_F(ViewerTest, TheCompareViewOpensBesideTheMainViewAndLeavesItAsItWas) {
  theApp.Settings().viewerShowToolbar = false;  // the compare view shows the strip all the same
  theApp.Settings().explorerPreviewBackgroundColor = RGB(0x10, 0x20, 0x30);
  CImageFrame* frame = OpenListed(L"e.png");  // 10 x 4000: scrolls at actual size
  HWND window = frame->GetHwnd();
  HWND main = frame->imageView.GetHwnd();
  SendMessageW(window, WM_COMMAND, ViewerCmd::kZoomActual, 0);
  frame->imageView.ScrollTo(0, 700, false);
  Pump();
  CImage* shown = frame->GetImage();
  const int scrollY = frame->imageView.scrollY;
  ASSERT_GT(scrollY, 0);
  RECT client;
  GetClientRect(window, &client);
  ASSERT_EQ(client.bottom, WindowRect(main).bottom - WindowRect(main).top);  // no strip

  CImage* red = SolidImage(400, 200, RGB(255, 0, 0));
  CImage* blue = SolidImage(400, 200, RGB(0, 0, 255));
  SendMessageW(window, WM_COMPAREIMAGE, WPARAM(red), 0);
  SendMessageW(window, WM_COMPAREIMAGE, WPARAM(blue), 0);  // a second picture: the same compare view
  Pump();
  HWND split = frame->GetCompareSplitter();
  CImageView* compare = frame->GetCompareView();
  ASSERT_NE(nullptr, split);
  ASSERT_NE(nullptr, compare);
  EXPECT_EQ(split, frame->clientPane);
  EXPECT_EQ(split, GetParent(main));
  EXPECT_EQ(split, GetParent(compare->GetHwnd()));
  EXPECT_EQ(blue, compare->GetImage());
  EXPECT_EQ(kZoomShrinkToFit, compare->zoomMode);
  EXPECT_EQ(RGB(0x10, 0x20, 0x30), compare->background);
  // Side by side, the bar in the middle, above the strip.
  EXPECT_TRUE(frame->IsToolbarVisible());
  RECT left = WindowRect(main), right = WindowRect(compare->GetHwnd()), whole = WindowRect(split);
  EXPECT_LE(left.right, right.left);
  EXPECT_LE(std::abs((left.right - left.left) - (right.right - right.left)), 1);
  EXPECT_EQ(whole.left, left.left);
  EXPECT_EQ(whole.right, right.right);
  EXPECT_LT(whole.bottom - whole.top, client.bottom);
  viewtest::Shot shot = viewtest::Capture(compare->GetHwnd());
  EXPECT_EQ(RGB(0, 0, 255), shot.At(shot.width / 2, shot.height / 2));
  EXPECT_EQ(RGB(0x10, 0x20, 0x30), shot.At(shot.width / 2, 1));
  // The callers keep their pictures: the view holds a reference of its own.
  EXPECT_EQ(1, red->refCount);
  EXPECT_EQ(2, blue->refCount);

  SendMessageW(window, WM_COMPAREIMAGE, 0, 0);
  Pump();
  EXPECT_EQ(nullptr, frame->GetCompareView());
  EXPECT_EQ(nullptr, frame->GetCompareSplitter());
  EXPECT_FALSE(IsWindow(split));
  EXPECT_EQ(main, frame->clientPane);
  EXPECT_EQ(window, GetParent(main));
  EXPECT_EQ(1, blue->refCount);
  EXPECT_EQ(shown, frame->GetImage());
  EXPECT_EQ(kZoomActualSize, frame->imageView.zoomMode);
  EXPECT_EQ(scrollY, frame->imageView.scrollY);
  EXPECT_FALSE(frame->IsToolbarVisible());
  RECT back = WindowRect(main);
  EXPECT_EQ(client.right, back.right - back.left);
  EXPECT_EQ(client.bottom, back.bottom - back.top);
  red->Release();
  blue->Release();

  // A viewer closed while comparing takes its compare view with it.
  SendMessageW(window, WM_COMPAREIMAGE, WPARAM(frame->GetImage()), 0);
  EXPECT_NE(nullptr, frame->GetCompareView());
  SendMessageW(window, WM_COMMAND, ViewerCmd::kExit, 0);
  Pump();
  EXPECT_EQ(0, theApp.GetViewerCount());
}

}  // namespace
