// End to end through real input: the browser on a folder of pictures shows
// the tree and the thumbnails; a double click on a thumbnail opens a viewer
// on that picture; next, previous and zoom work there. Screenshots of each
// step are kept in the test build folder.
#include <windows.h>

#include <vector>

#include "browser_test_support.h"
#include "imaging/image.h"
#include "ui/skin/skin_wnd.h"
#include "ui/viewer/viewer_frame.h"

namespace browsertest {
namespace {

class EndToEndTest : public BrowserTest {
 protected:
  void Shot(HWND window, const wchar_t* name) {
    EXPECT_TRUE(qmtest::CaptureWindowToPng(window, qmtest::Widen(QM_TEST_ARTEFACTS) + L"\\" + name)) << name;
  }
  static std::wstring Shown(CImageFrame* viewer) {
    CImage* image = viewer->GetImage();
    return image ? std::wstring(wcsrchr(image->path, L'\\') + 1) : L"";
  }
};

TEST_F(EndToEndTest, DoubleClickOnAThumbnailOpensAViewerThatStepsAndZooms) {
  for (int i = 0; i < 3; i++) {
    WriteBmp(dir.File(L"big" + std::to_wstring(i) + L".bmp"), 900, 700, RGB(40 + 60 * i, 120, 200 - 50 * i));
  }
  ASSERT_NE(nullptr, Open(dir.path().c_str()));
  ASSERT_TRUE(PumpUntil([&] { return Items() == 8; })) << Items();
  CItemsViewCtrl& view = browser->itemsView;
  ASSERT_TRUE(PumpUntil([&] { return view.AllThumbnailsDone(); }));
  Pump();
  EXPECT_TRUE(IsWindowVisible(browser->folderTree.m_hWnd));
  EXPECT_TRUE(IsWindowVisible(view.m_hWnd));
  EXPECT_EQ(IVM_THUMBNAILS, view.GetViewMode());
  Shot(browser->owner->m_hWnd, L"e2e_1_browser.png");

  // A real double click in the middle of the thumbnail of b.bmp.
  int index = view.Lists().FindItem(dir.File(L"b.bmp").c_str());
  ASSERT_GE(index, 0);
  DoubleClickItem(index);
  ASSERT_TRUE(PumpUntil([&] { return theApp.GetViewerCount() == 1; }));
  auto* viewer = dynamic_cast<CImageFrame*>(theApp.GetViewerAt(0));
  ASSERT_NE(nullptr, viewer);
  ASSERT_TRUE(PumpUntil([&] { return viewer->GetImage() && viewer->GetImage()->complete; }));
  EXPECT_EQ(L"b.bmp", Shown(viewer));
  Shot(viewer->owner->m_hWnd, L"e2e_2_viewer.png");

  // Next and previous by the keyboard, in the viewer's order of the folder.
  SetForegroundWindow(viewer->owner->m_hWnd);
  SetFocus(viewer->imageView.GetHwnd());
  Pump();
  std::wstring first = Shown(viewer);
  Press({VK_SPACE});
  ASSERT_TRUE(PumpUntil([&] { return Shown(viewer) != first; }));
  std::wstring second = Shown(viewer);
  Shot(viewer->owner->m_hWnd, L"e2e_3_next.png");
  Press({VK_BACK});
  ASSERT_TRUE(PumpUntil([&] { return Shown(viewer) == first; }));
  // Zoom: actual size, then one step in.
  Press({VK_CONTROL, 'A'});
  EXPECT_EQ(kZoomActualSize, viewer->imageView.zoomMode);
  double before = viewer->imageView.zoom;
  Press({VK_ADD});
  EXPECT_GT(viewer->imageView.zoom, before);
  Shot(viewer->owner->m_hWnd, L"e2e_4_zoom.png");
  EXPECT_NE(first, second);
}

}  // namespace
}  // namespace browsertest
