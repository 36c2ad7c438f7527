// The marquee and crop commands in the viewer: the crop table (a marquee
// partly outside, one drawn backwards, the fixed sizes 640 x 480 and
// 640 x 0, an empty and a whole-picture marquee), the bar when the marquee
// goes off, and the crop written at once with the save question off.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <memory>

#include "app/application.h"
#include "imaging/codec_factory.h"
#include "imaging/image.h"
#include "support/qmtest.h"
#include "ui/viewer/viewer_frame.h"
#include "view_test_support.h"
#include "viewer_test_fixture.h"

namespace {

using namespace viewertest;

// Each test starts with the save question switched on and the message box count at zero, so a crop
// stays an unsaved edit unless the test says otherwise.
class CropTest : public ViewerTest {
 protected:
  void SetUp() override {
    ViewerTest::SetUp();
    theApp.Settings().viewerSaveConfirmation = true;
    qmtest::Ui() = {};
  }
  void TearDown() override {
    // The flags are cleared before the base teardown, so no picture still counts as edited when
    // the viewers go.
    for (int i = 0; i < theApp.GetViewerCount(); i++) {
      if (CImage* image = static_cast<CImageFrame*>(theApp.GetViewerAt(i))->GetImage()) image->modified = 0;
    }
    ViewerTest::TearDown();
  }
  // Waits until the picture has finished loading, not merely until it exists, because the tests
  // read pixels at once. The wait is an EXPECT since an ASSERT cannot be used in a function that
  // returns a value.
  CImageFrame* Shown(const wchar_t* name) {
    CImageFrame* frame = OpenListed(name);
    EXPECT_TRUE(PumpUntil([&] { return frame->GetImage() && !frame->GetImage()->loading; }));
    return frame;
  }
  void Command(CImageFrame* frame, UINT id) {
    SendMessageW(frame->GetHwnd(), WM_COMMAND, id, 0);
    Pump();
  }
};

// Each row opens a.png in a viewer of its own. The marquee is clipped to the picture and put in
// order: {-50, -40, 100, 80} leaves 100 x 80 from (0, 0), and {200, 150, 50, 30} becomes 150 x 120
// from (50, 30). The fixed sizes are given in thousandths, so 640000 is 640, and a height of 0
// leaves the 100 x 50 marquee at its own size.
TEST_F(CropTest, CropFollowsTheTable) {
  struct Case {
    const char* what;
    RECT marquee;
    bool constrained;
    int aspectX, aspectY;
    int width, height;  // 0: nothing cropped
    POINT from;         // the source pixel that lands at (0, 0)
  } cases[] = {
      {"partly outside", {-50, -40, 100, 80}, false, 0, 0, 100, 80, {0, 0}},
      {"drawn backwards", {200, 150, 50, 30}, false, 0, 0, 150, 120, {50, 30}},
      {"fixed 640 x 480", {10, 10, 110, 60}, true, 640000, 480000, 640, 480, {10, 10}},
      {"fixed 640 x 0", {10, 10, 110, 60}, true, 640000, 0, 100, 50, {10, 10}},
      {"empty", {30, 30, 30, 90}, false, 0, 0, 0, 0, {0, 0}},
      {"the whole picture", {-5, -5, 400, 300}, false, 0, 0, 0, 0, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CImageFrame* frame = Shown(L"a.png");  // 300 x 200
    CImage* before = frame->GetImage();
    const COLORREF corner = viewtest::ImagePixel(before, c.from.x, c.from.y);
    Command(frame, ViewerCmd::kMarquee);
    ASSERT_TRUE(frame->imageView.IsMarqueeEnabled());
    EXPECT_EQ(ConfirmLayout::kMarquee, frame->GetConfirmLayout());
    frame->imageView.SetMarqueeAspect(c.constrained, c.aspectX, c.aspectY);
    // Written straight into the field, so the command itself gets the backwards and outlying
    // corners.
    frame->imageView.marquee = c.marquee;
    Command(frame, ViewerCmd::kMarqueeOk);  // OK crops
    // An empty marquee and one that clips to the full 300 x 200 must leave the same picture object
    // on screen and nothing to undo.
    if (c.width == 0) {
      EXPECT_EQ(before, frame->GetImage());
      EXPECT_FALSE(frame->imageView.HasUndoImage());
    } else {
      CImage* cropped = frame->GetImage();
      ASSERT_NE(before, cropped);
      EXPECT_EQ(c.width, cropped->width);
      EXPECT_EQ(c.height, cropped->height);
      EXPECT_TRUE(cropped->modified);
      if (!c.constrained) EXPECT_EQ(corner, viewtest::ImagePixel(cropped, 0, 0));
      EXPECT_TRUE(frame->imageView.HasUndoImage());
      EXPECT_EQ(ConfirmLayout::kSaveOrDiscard, frame->GetConfirmLayout());
      EXPECT_TRUE(IsRectEmpty(&frame->imageView.marquee));
      // The marquee on and off again over the edit: Save and Discard come back.
      Command(frame, ViewerCmd::kMarquee);
      EXPECT_EQ(ConfirmLayout::kMarquee, frame->GetConfirmLayout());
      Command(frame, ViewerCmd::kMarquee);
      EXPECT_EQ(ConfirmLayout::kSaveOrDiscard, frame->GetConfirmLayout());
    }
    frame->imageView.SetMarqueeAspect(false, 0, 0);
    if (frame->GetImage()) frame->GetImage()->modified = 0;
    DestroyWindow(frame->owner->m_hWnd);
    Pump();
  }
}

// The marquee {10, 20, 110, 70} is 100 x 50, and those are the sizes a fresh decoder must find in
// the file.
TEST_F(CropTest, WithTheQuestionOffTheCropIsWrittenAtOnce) {
  theApp.Settings().viewerSaveConfirmation = false;
  CImageFrame* frame = Shown(L"a.png");
  Command(frame, ViewerCmd::kMarquee);
  frame->imageView.marquee = {10, 20, 110, 70};
  Command(frame, kCmdImageCrop);
  std::unique_ptr<Decoder> decoder(NewImageDecoder(kFormatPng));
  auto* written = new CImage;
  ASSERT_TRUE(decoder->Load(dir.File(L"a.png").c_str(), written));
  EXPECT_EQ(100, written->width);
  EXPECT_EQ(50, written->height);
  written->Release();
  EXPECT_EQ(0, qmtest::Ui().messageBoxes);
}

}  // namespace
