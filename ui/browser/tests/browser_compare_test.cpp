// The preview's decode notices with a picture of several pages, the compare
// view of the adjustment dialogs in the preview's place, and the studio flag.
#include <windows.h>

#include <string>
#include <vector>

#include "browser_test_support.h"
#include "support/fixture_checks.h"
#include "imaging/image.h"
#include "ui/items/items.h"

namespace browsertest {
namespace {

// Sent straight to the browser's window, so the numbers must match the ones its message handling
// uses. WM_USER is 1024, which makes them 1134, 1135 and 1288.
constexpr UINT kSizeKnown = WM_USER + 110;
constexpr UINT kDecoded = WM_USER + 111;
constexpr UINT kCompare = WM_USER + 264;

// Commands and notices go through SendMessageW, which returns only after the window has handled
// them, so a test can check the result on the next line.
class CompareTest : public BrowserTest {
 protected:
  void Command(UINT id) { SendMessageW(browser->GetHwnd(), WM_COMMAND, id, 0); }
  // Adds up the text rows of every list in the properties list; 0 means nothing has been filled
  // in.
  size_t Rows() {
    size_t rows = 0;
    CLockedItemsList& lists = browser->propertiesList.Lists();
    for (int i = 0; i < lists.GetCount(); i++) rows += static_cast<CListItems*>(lists.GetAt(i))->texts.size();
    return rows;
  }
  // Focuses an item and waits until its picture is decoded in the preview.
  void PreviewDecoded(const wchar_t* name) {
    browser->itemsView.SetFocusItem(IndexOf(name), true, true);
    // The path is checked as well as the complete flag, because the previously focused picture may
    // still be loaded and complete. A timeout ends only this helper, and the calling test goes on.
    ASSERT_TRUE(PumpUntil([&] {
      CImage* image = browser->GetImage();
      return image && image->complete && std::wstring(image->path).find(name) != std::wstring::npos;
    })) << qmtest::Narrow(name);
  }
};

TEST_F(CompareTest, APictureOfSeveralPagesRefreshesThePropertiesWhenDecoded) {
  ASSERT_FIXTURE("ui/viewer", "pages.tif");
  // Copied before the folder is opened, so the listing has six items: the usual five and this one.
  ASSERT_TRUE(CopyFileW(qmtest::FixturePath("ui/viewer", "pages.tif").c_str(), dir.File(L"pages.tif").c_str(), FALSE));
  ASSERT_NE(nullptr, Open(dir.path().c_str()));
  ASSERT_TRUE(PumpUntil([&] { return Items() == 6; })) << Items();
  Command(224);  // the properties list
  struct Case {
    const wchar_t* name;
    UINT message;
    bool rebuilt;
  } cases[] = {{L"pages.tif", kDecoded, true}, {L"a.bmp", kDecoded, false}, {L"a.bmp", kSizeKnown, true}};
  for (const Case& c : cases) {
    PreviewDecoded(c.name);
    EXPECT_EQ(c.name == std::wstring(L"pages.tif") ? 2 : 1, browser->GetImage()->GetFrameCount());
    // Emptied first, so rows found after the message can only come from its handling.
    browser->propertiesList.RemoveAllItems();
    SendMessageW(browser->GetHwnd(), c.message, 0, 0);
    EXPECT_EQ(c.rebuilt, Rows() > 0) << qmtest::Narrow(c.name) << " " << c.message;
  }
}

TEST_F(CompareTest, CompareViewTakesThePreviewsPlaceAndGivesItBack) {
  OpenFolder();
  PreviewDecoded(L"b.bmp");
  CImageView& preview = browser->previewView;
  // A zoom that fitting would not keep, checked again after the compare view closes.
  preview.SetZoom(kZoomCustom, 2.0, nullptr);
  CImage* shown = browser->GetImage();
  HWND previewWindow = preview.GetHwnd();
  ASSERT_EQ(previewWindow, browser->innerSplit.GetSplitterPane(0));

  CImage* other = theApp.OpenImage(dir.File(L"c.bmp").c_str(), -1, -1, 0.0, false, false, true);
  ASSERT_NE(nullptr, other);
  SendMessageW(browser->GetHwnd(), kCompare, WPARAM(other), 0);
  ASSERT_NE(nullptr, browser->compareSplit);
  ASSERT_NE(nullptr, browser->compareView);
  // Kept because compareSplit is null after closing, when the old handle is still needed.
  HWND split = browser->compareSplit->m_hWnd;
  EXPECT_EQ(split, browser->innerSplit.GetSplitterPane(0));
  EXPECT_EQ(split, GetParent(previewWindow));
  EXPECT_EQ(previewWindow, browser->compareSplit->GetSplitterPane(0));
  EXPECT_EQ(browser->compareView->GetHwnd(), browser->compareSplit->GetSplitterPane(1));
  EXPECT_EQ(other, browser->compareView->GetImage());
  EXPECT_EQ(kZoomShrinkToFit, browser->compareView->zoomMode);
  // Side by side, the bar in the middle.
  RECT left, right;
  GetWindowRect(previewWindow, &left);
  GetWindowRect(browser->compareView->GetHwnd(), &right);
  EXPECT_LE(left.right, right.left);
  // Widths may differ by up to 12 pixels: 300 and 290 pass, 300 and 280 fail.
  EXPECT_NEAR(left.right - left.left, right.right - right.left, 12);
  // A second picture replaces the first in the same view.
  SendMessageW(browser->GetHwnd(), kCompare, WPARAM(other), 0);
  EXPECT_EQ(split, browser->compareSplit->m_hWnd);

  // A null picture closes the compare view; the test releases its own picture only after that.
  SendMessageW(browser->GetHwnd(), kCompare, 0, 0);
  EXPECT_EQ(nullptr, browser->compareSplit);
  EXPECT_EQ(nullptr, browser->compareView);
  EXPECT_FALSE(IsWindow(split));
  EXPECT_EQ(previewWindow, browser->innerSplit.GetSplitterPane(0));
  EXPECT_EQ(browser->innerSplit.m_hWnd, GetParent(previewWindow));
  EXPECT_EQ(shown, browser->GetImage());
  EXPECT_EQ(kZoomCustom, preview.zoomMode);
  EXPECT_DOUBLE_EQ(2.0, preview.zoom);
  EXPECT_TRUE(IsWindowVisible(previewWindow));
  theApp.ReleaseImage(other);

  // Closing the browser while it compares leaves nothing behind.
  SendMessageW(browser->GetHwnd(), kCompare, WPARAM(browser->GetImage()), 0);
  // No closing message follows, so the fixture's teardown meets an open compare view.
  EXPECT_NE(nullptr, browser->compareView);
}

TEST_F(CompareTest, StudioCommandSetsThePreviewsFlag) {
  OpenFolder();
  // Read before the command too, so a flag set from the start would fail the test.
  EXPECT_FALSE(browser->previewView.StudioFlag());
  Command(BrowserCmd::kStudio);
  EXPECT_TRUE(browser->previewView.StudioFlag());
}

}  // namespace
}  // namespace browsertest
