// The viewer's title, zoom slider and zoom box, and the navigator: the
// title's forms (position in the list, a modified picture, pages, a single
// file), the slider's curve, a typed zoom, and the navigator's click, drag
// and close button.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "app/application.h"
#include "imaging/image.h"
#include "support/qmtest.h"
#include "ui/viewer/viewer_frame.h"
#include "view_test_support.h"
#include "viewer_test_fixture.h"

namespace {

using namespace viewertest;

class TitleTest : public ViewerTest {
 protected:
  void SetUp() override {
    ViewerTest::SetUp();
    // Seven more pictures after the five: beach.jpg is the third of twelve.
    for (int i = 0; i < 6; i++) {
      std::wstring name = L"k" + std::to_wstring(i) + L".png";
      ASSERT_TRUE(CopyFileW(viewtest::Fixture("pic.png").c_str(), dir.File(name.c_str()).c_str(), FALSE));
    }
    ASSERT_TRUE(CopyFileW(viewtest::Fixture("beach.jpg").c_str(), dir.File(L"b0 beach.jpg").c_str(), FALSE));
    ASSERT_TRUE(CopyFileW(viewtest::Fixture("pages3.tif").c_str(), dir.File(L"t.tif").c_str(), FALSE));
  }
  CImageFrame* Shown(const wchar_t* name) {
    CImageFrame* frame = OpenListed(name);
    EXPECT_TRUE(PumpUntil([&] { return frame->GetImage() && !frame->GetImage()->loading; }));
    return frame;
  }
};

TEST_F(TitleTest, TitleFollowsTheTableOfForms) {
  CImageFrame* frame = Shown(L"b0 beach.jpg");
  ASSERT_EQ(2, frame->CurrentPosition());
  frame->imageView.SetZoom(kZoomCustom, 0.5, nullptr);
  frame->UpdateTitle();
  EXPECT_EQ(L"b0 beach.jpg - 640x480 @ 50.00% (3 of 13)", Title(frame));
  frame->GetImage()->modified = 1;
  frame->UpdateTitle();
  EXPECT_EQ(L"b0 beach.jpg *  - 640x480 @ 50.00% (3 of 13)", Title(frame));
  frame->GetImage()->modified = 0;
  // Without a list: the name and the zoom only.
  frame->SetItemList(nullptr, -1);
  frame->UpdateTitle();
  EXPECT_EQ(L"b0 beach.jpg @ 50.00%", Title(frame));
  DestroyWindow(frame->owner->m_hWnd);
  Pump();
  // The second of three pages.
  frame = Shown(L"t.tif");
  SendMessageW(frame->GetHwnd(), WM_COMMAND, ViewerCmd::kNextPage, 0);
  frame->UpdateTitle();
  std::wstring title = Title(frame);
  EXPECT_EQ(L"[Page 2 of 3]", title.substr(title.size() - 13)) << title;
}

TEST_F(TitleTest, SliderCurveAndTypedZoom) {
  struct Case {
    int position;
    double zoom;
  } cases[] = {{0, 0.001}, {10, 0.001 + 0.029 * 10 / 9}, {50, 1.0}, {99, 32.0}, {60, 1 + 31 * (0.001 + 0.029 * 10 / 9)}};
  for (const Case& c : cases) EXPECT_NEAR(c.zoom, CImageFrame::SliderPositionToZoom(c.position), 1e-9) << c.position;
  double last = 0;
  for (int p = 0; p < 100; p++) {
    double zoom = CImageFrame::SliderPositionToZoom(p);
    EXPECT_GE(zoom, last) << p;
    last = zoom;
    EXPECT_LE(CImageFrame::ZoomToSliderPosition(zoom), p) << p;
  }
  // The first position whose zoom reaches 1.0: 49 ends its band at 1.0.
  EXPECT_EQ(49, CImageFrame::ZoomToSliderPosition(1.0));
  EXPECT_EQ(99, CImageFrame::ZoomToSliderPosition(40.0));
  // The slider's report sets the zoom; a typed "250" gives 2.5.
  CImageFrame* frame = Shown(L"a.png");
  frame->zoomSlider.position = 60;
  SendMessageW(frame->GetHwnd(), WM_HSCROLL, MAKEWPARAM(SB_THUMBTRACK, 60), kViewerSliderId);
  EXPECT_NEAR(CImageFrame::SliderPositionToZoom(60), frame->imageView.zoom, 1e-9);
  EXPECT_EQ(frame->imageView.GetHwnd(), GetFocus());
  SetFocus(frame->zoomBox.m_hWnd);
  SetWindowTextW(frame->zoomBox.m_hWnd, L"250");
  Pump();
  EXPECT_DOUBLE_EQ(2.5, frame->imageView.zoom);
  EXPECT_EQ(kZoomCustom, frame->imageView.zoomMode);
}

TEST_F(TitleTest, NavigatorClickCentresAndClampsDragsStayAboveTheStripAndCloseTurnsItOff) {
  theApp.Settings().viewerShowNetvigator = true;
  CImageFrame* frame = Shown(L"a.png");  // 300 x 200, at 4x it does not fit
  frame->imageView.SetZoom(kZoomCustom, 4.0, nullptr);
  Pump();
  CNetvigatorCtrl& nav = frame->navigator;
  ASSERT_TRUE(nav.IsVisible()) << "a picture that does not fit shows the navigator";
  EXPECT_EQ(kViewerNavigatorId, UINT(GetDlgCtrlID(nav.GetHwnd())));
  RECT r;
  nav.GetImageRect(&r);
  const double step = 4.0 * 300 / (r.right - r.left);  // view pixels per thumbnail pixel
  // A click in the middle of the thumbnail centres the frame there.
  POINT mid = {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  PostMessageW(nav.GetHwnd(), WM_LBUTTONUP, 0, 0);
  SendMessageW(nav.GetHwnd(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(mid.x, mid.y));
  Pump();
  EXPECT_NEAR(mid.x, (nav.viewRect.left + nav.viewRect.right) / 2, 2);
  EXPECT_NEAR(mid.y, (nav.viewRect.top + nav.viewRect.bottom) / 2, 2);
  EXPECT_EQ(nav.targetX, frame->imageView.scrollX);
  EXPECT_EQ(nav.targetY, frame->imageView.scrollY);
  // Near a corner it stops at the thumbnail's edges: the view at its end.
  PostMessageW(nav.GetHwnd(), WM_LBUTTONUP, 0, 0);
  SendMessageW(nav.GetHwnd(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(r.right - 1, r.bottom - 1));
  Pump();
  EXPECT_NEAR(frame->imageView.maxScrollX, frame->imageView.scrollX, step + 1);
  EXPECT_NEAR(frame->imageView.maxScrollY, frame->imageView.scrollY, step + 1);
  EXPECT_LE(nav.viewRect.right, r.right);
  EXPECT_LE(nav.viewRect.bottom, r.bottom);
  // Dragged far down and right by its margin: it stops inside, above the strip.
  PostMessageW(nav.GetHwnd(), WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(3000, 3000));
  PostMessageW(nav.GetHwnd(), WM_LBUTTONUP, 0, 0);
  SendMessageW(nav.GetHwnd(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(1, 1));
  Pump();
  RECT client, at;
  GetClientRect(frame->GetHwnd(), &client);
  GetWindowRect(nav.GetHwnd(), &at);
  MapWindowPoints(nullptr, frame->GetHwnd(), reinterpret_cast<POINT*>(&at), 2);
  EXPECT_LE(at.bottom, client.bottom - frame->StripHeight() + 1);
  EXPECT_LE(at.right, client.right + 1);
  EXPECT_GE(at.top, 0);
  viewtest::Keep(frame->owner->m_hWnd, "navigator");
  // The close button turns the setting off.
  NMHDR click = {nav.closeButton.owner, 0, UINT(NM_CLICK)};
  SendMessageW(nav.GetHwnd(), WM_NOTIFY, 0, LPARAM(&click));
  EXPECT_FALSE(theApp.Settings().viewerShowNetvigator);
  EXPECT_FALSE(nav.IsVisible());
  // The toolbar command brings it back.
  SendMessageW(frame->GetHwnd(), WM_COMMAND, 233, 0);
  EXPECT_TRUE(theApp.Settings().viewerShowNetvigator);
  EXPECT_TRUE(nav.IsVisible());
}

}  // namespace
