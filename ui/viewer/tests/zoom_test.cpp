// The image view's zoom modes and steps, its layout (display size, centring,
// scroll range, the anchored point) and the references of the pictures it holds.
#include <gtest/gtest.h>

#include "app/application.h"
#include "imaging/image.h"
#include "view_test_support.h"

using viewtest::ViewHost;

namespace {

TEST(ZoomArithmetic, ModesAndStepsFollowTheTable) {
  struct Case {
    const char* what;
    int mode;
    double current;
    int aw, ah, nw, nh;
    double expected;
  } cases[] = {
      {"actual size", kZoomActualSize, 0.3, 400, 300, 800, 600, 1.0},
      {"fit on screen shrinks", kZoomFitOnScreen, 1.0, 400, 300, 800, 400, 0.5},
      {"fit on screen enlarges", kZoomFitOnScreen, 1.0, 400, 300, 100, 100, 3.0},
      {"fit width", kZoomFitWidth, 1.0, 400, 300, 200, 1000, 2.0},
      {"shrink to fit never enlarges", kZoomShrinkToFit, 1.0, 400, 300, 100, 100, 1.0},
      {"shrink to fit shrinks", kZoomShrinkToFit, 1.0, 400, 300, 1600, 300, 0.25},
      {"enlarge to fit small picture", kZoomEnlargeToFit, 1.0, 400, 300, 100, 50, 4.0},
      {"enlarge to fit large picture", kZoomEnlargeToFit, 1.0, 400, 300, 1600, 1200, 1.0},
      {"custom keeps the factor", kZoomCustom, 2.5, 400, 300, 100, 100, 2.5},
      {"upper limit 32", kZoomFitOnScreen, 1.0, 4000, 4000, 10, 10, 32.0},
      {"shorter side stays a pixel", kZoomFitWidth, 1.0, 10, 300, 10000, 20, 0.05},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(c.expected, ComputeFitZoomFor(c.mode, c.current, c.aw, c.ah, c.nw, c.nh)) << c.what;
  }
  struct Step {
    double from;
    bool in;
    int nw, nh;
    double expected;
  } steps[] = {
      {0.8, true, 100, 100, 1.0},    // 0.96 snaps to 1.0
      {0.9, true, 100, 100, 1.0},    // 1.08 snaps too
      {1.0, true, 100, 100, 1.2},    //
      {32.0, true, 100, 100, 32.0},  // the ceiling
      {1.0, false, 100, 100, 0.8},   //
      {1.2, false, 100, 100, 1.0},   // 0.96 snaps
      {0.0125, false, 10000, 10000, 0.01},
      {0.11, false, 10, 4000, 0.1},  // the 10-pixel side stays one pixel wide
  };
  for (const Step& s : steps) {
    double z = s.in ? ZoomInStep(s.from) : ZoomOutStep(s.from, s.nw, s.nh);
    EXPECT_NEAR(s.expected, z, 1e-12) << (s.in ? "in from " : "out from ") << s.from;
  }
}

TEST(ImageViewLayout, EachModeSizesCentresAndScrolls) {
  ViewHost host(400, 300);
  struct Case {
    int mode;
    const char* file;  // pic: 300 x 200
    int width, height, offsetX, offsetY, maxX, maxY;
  } cases[] = {
      {kZoomActualSize, "pic.png", 300, 200, 50, 50, 0, 0},
      {kZoomFitOnScreen, "pic.png", 400, 266, 0, 17, 0, 0},
      {kZoomFitWidth, "pic.png", 400, 266, 0, 17, 0, 0},
      {kZoomShrinkToFit, "pic.png", 300, 200, 50, 50, 0, 0},
      {kZoomEnlargeToFit, "pic.png", 400, 266, 0, 17, 0, 0},
      {kZoomFitWidth, "strip.png", 320, 128000, 40, 0, 0, 128000 - 300},  // 32 at most
      {kZoomShrinkToFit, "strip.png", 1, 300, 199, 0, 0, 0},  // never scrolls
      {kZoomActualSize, "strip.png", 10, 4000, 195, 0, 0, 3700},
  };
  for (const Case& c : cases) {
    host.Show(c.file, c.mode);  // the same picture again changes nothing: the mode is set anew
    host.view.SetZoom(c.mode, 1.0, nullptr);
    SCOPED_TRACE(std::string(c.file) + " mode " + std::to_string(c.mode));
    EXPECT_EQ(c.width, host.view.displayWidth);
    EXPECT_EQ(c.height, host.view.displayHeight);
    EXPECT_EQ(c.offsetX, host.view.offsetX);
    EXPECT_EQ(c.offsetY, host.view.offsetY);
    EXPECT_EQ(c.maxX, host.view.maxScrollX);
    EXPECT_EQ(c.maxY, host.view.maxScrollY);
    EXPECT_EQ(c.maxX || c.maxY, host.view.scrollable);
  }
  // GetZoom tells the decoder what size is wanted.
  struct Want {
    int mode, width, height;
    double factor;
  } wants[] = {{kZoomCustom, -1, -1, 0.0}, {kZoomActualSize, -1, -1, 1.0}, {kZoomEnlargeToFit, -1, -1, 1.0},
               {kZoomFitOnScreen, 400, 300, 0.0}, {kZoomShrinkToFit, 400, 300, 0.0}, {kZoomFitWidth, 400, -1, 0.0}};
  for (const Want& w : wants) {
    host.view.SetZoom(w.mode, 2.0, nullptr);
    int width, height;
    double factor;
    host.view.GetZoom(&width, &height, &factor);
    EXPECT_EQ(w.width, width) << w.mode;
    EXPECT_EQ(w.height, height) << w.mode;
    EXPECT_DOUBLE_EQ(w.mode == kZoomCustom ? 2.0 : w.factor, factor) << w.mode;
  }
}

TEST(ImageViewLayout, ZoomKeepsTheChosenPointInTheMiddle) {
  ViewHost host(200, 100);
  host.Show("pic.png", kZoomActualSize);
  POINT centre = {150, 60};  // the picture is scrollable: no centring offset
  POINT image = centre;
  host.view.ClientToImage(image);
  host.view.SetZoom(kZoomCustom, 2.0, &centre);
  POINT back = image;
  host.view.ImageToClient(back);
  EXPECT_NEAR(100, back.x, 1);
  EXPECT_NEAR(50, back.y, 1);
  EXPECT_GE(host.Count(kViewLayoutChanged), 1);
  // Zooming out stops where the scroll range ends: the point cannot reach the middle.
  POINT corner = {0, 0};
  host.view.SetZoom(kZoomCustom, 1.0, &corner);
  EXPECT_EQ(0, host.view.scrollX);
  EXPECT_EQ(0, host.view.scrollY);
}

TEST(ImageViewLayout, KeepZoomCarriesTheScrollPositionToTheNextPicture) {
  ViewHost host(200, 100);
  host.Show("pic.png", kZoomCustom);
  host.view.SetZoom(kZoomCustom, 2.0, nullptr);
  host.view.ScrollTo(350, 250, false);
  EXPECT_EQ(350, host.view.scrollX);
  EXPECT_EQ(250, host.view.scrollY);
  host.view.SetImage(host.Open("pic.jpg"), false, true);
  EXPECT_DOUBLE_EQ(2.0, host.view.zoom);
  EXPECT_EQ(350, host.view.scrollX);
  EXPECT_EQ(250, host.view.scrollY);
}

TEST(ImageViewImages, ReferencesOfTheSlotsGoBack) {
  ViewHost host(200, 100);
  CImage* a = viewtest::MakeCompleteImage(30, 20);
  CImage* b = viewtest::MakeCompleteImage(40, 20);
  CImage* preload = viewtest::MakeCompleteImage(10, 10);
  a->AddRef();  // the test's own
  b->AddRef();
  preload->AddRef();
  host.view.SetImage(a, true, false);
  EXPECT_EQ(a, host.view.GetImage());
  EXPECT_EQ(2, a->refCount);
  // The same picture again: the extra reference goes back, nothing changes.
  a->AddRef();
  host.view.SetImage(a, true, false);
  EXPECT_EQ(2, a->refCount);
  EXPECT_EQ(a, host.view.GetImage());

  // A picture waiting in the preload slot goes back when any picture is shown.
  host.view.SetPreloadImage(preload);
  host.view.SetImage(b, true, false);
  EXPECT_EQ(nullptr, host.view.PreloadImage());
  EXPECT_EQ(1, preload->refCount);
  EXPECT_EQ(a, host.view.PreviousImage());  // kept behind: complete and unmodified
  EXPECT_EQ(2, a->refCount);

  // A modified picture is not kept behind.
  b->modified = 1;
  CImage* c = viewtest::MakeCompleteImage(10, 10);
  host.view.SetImage(c, true, false);
  EXPECT_EQ(nullptr, host.view.PreviousImage());
  EXPECT_EQ(1, a->refCount);
  EXPECT_EQ(1, b->refCount);

  // Null clears the view and gives back the shown picture.
  c->AddRef();
  host.view.SetImage(nullptr, false, false);
  EXPECT_EQ(nullptr, host.view.GetImage());
  EXPECT_EQ(1, c->refCount);
  for (CImage* image : {a, b, c, preload}) image->Release();
}

}  // namespace
