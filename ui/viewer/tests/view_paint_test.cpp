// What the image view puts on the screen: pictures at 100 % pixel for pixel
// as ImageMagick decodes them, rows as a decoder delivers them (top-down and
// bottom-up), pictures with alpha only when complete, metafiles stretched,
// animation frames on their delays, pages, and files no decoder takes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "app/application.h"
#include "imaging/image.h"
#include "support/fixture_checks.h"
#include "support/qmtest.h"
#include "view_test_support.h"

using viewtest::Capture;
using viewtest::Shot;
using viewtest::Timers;
using viewtest::ViewHost;

namespace {

constexpr COLORREF kBackground = RGB(0x20, 0x40, 0x60);

TEST(ImageViewPaint, ActualSizeEqualsImageMagicksDecode) {
  for (const char* name : {"pic.png", "pic.jpg", "pic.bmp"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(qmtest::HaveFixture("ui/viewer", name)) << "fixture missing";
    ViewHost host(360, 260);
    host.view.background = kBackground;
    host.Show(name, kZoomActualSize);
    std::vector<unsigned char> rgb = viewtest::ReadRgb(name);
    ASSERT_EQ(300u * 200u * 3u, rgb.size());
    Shot shot = Capture(host.view.GetHwnd());
    viewtest::Keep(host.view.GetHwnd(), std::string("actual-size-") + name);
    int differing = 0;
    for (int y = 0; y < 200; y++) {
      for (int x = 0; x < 300; x++) {
        const unsigned char* p = &rgb[(size_t(y) * 300 + x) * 3];
        differing += shot.At(30 + x, 30 + y) != RGB(p[0], p[1], p[2]);
      }
    }
    EXPECT_EQ(0, differing);
    // Around the centred picture: the background.
    EXPECT_EQ(kBackground, shot.At(5, 5));
    EXPECT_EQ(kBackground, shot.At(359, 259));
    EXPECT_EQ(kBackground, shot.At(29, 100));
    EXPECT_EQ(kBackground, shot.At(330, 100));
  }
}

// A decoder that has delivered `rows` rows: only those show; each tick of
// timer 2 draws what arrived since, and the picture completes with code 2.
TEST(ImageViewPaint, RowsAppearAsTheDecoderDeliversThem) {
  for (bool topDown : {true, false}) {
    SCOPED_TRACE(topDown ? "top-down" : "bottom-up");
    ViewHost host(120, 100);
    host.view.background = kBackground;
    CImage* image = viewtest::MakeLoadingImage(120, 100, topDown, 30, false);
    host.view.SetImage(image, false, false);
    host.Pump();
    EXPECT_TRUE(Timers().Running(kTimerRows));
    auto shownRow = [&](const Shot& shot, int y) { return shot.At(60, y) == viewtest::PatternAt(60, y); };
    int firstShown = topDown ? 0 : 70, firstHidden = topDown ? 30 : 0;
    Shot shot = Capture(host.view.GetHwnd());
    EXPECT_TRUE(shownRow(shot, firstShown));
    EXPECT_TRUE(shownRow(shot, firstShown + 29));
    EXPECT_EQ(kBackground, shot.At(60, firstHidden + 10));

    image->rowsDecoded = 80;
    SendMessageW(host.view.GetHwnd(), WM_TIMER, kTimerRows, 0);
    shot = Capture(host.view.GetHwnd());
    EXPECT_TRUE(shownRow(shot, topDown ? 79 : 20));
    EXPECT_EQ(kBackground, shot.At(60, topDown ? 85 : 15));
    EXPECT_EQ(0, host.Count(kViewFrameComplete));

    image->rowsDecoded = 100;
    image->loading = 0;
    image->complete = 1;
    SendMessageW(host.view.GetHwnd(), WM_TIMER, kTimerRows, 0);
    shot = Capture(host.view.GetHwnd());
    int wrong = 0;
    for (int y = 0; y < 100; y++) wrong += !shownRow(shot, y);
    EXPECT_EQ(0, wrong);
    EXPECT_FALSE(Timers().Running(kTimerRows));
    EXPECT_EQ(1, host.Count(kViewFrameComplete));
  }
}

TEST(ImageViewPaint, ProgressiveTicksDrawOnlyTheNewBand) {
  ViewHost host(120, 100);
  CImage* image = viewtest::MakeLoadingImage(120, 100, true, 10, false);
  host.view.SetImage(image, false, false);
  host.Pump();
  // Paint over rows the view drew already: a tick must not draw them again.
  HDC dc = GetDC(host.view.GetHwnd());
  RECT top = {0, 0, 120, 10};
  HBRUSH marker = CreateSolidBrush(RGB(1, 2, 3));
  FillRect(dc, &top, marker);
  DeleteObject(marker);
  ReleaseDC(host.view.GetHwnd(), dc);
  image->rowsDecoded = 20;
  SendMessageW(host.view.GetHwnd(), WM_TIMER, kTimerRows, 0);
  Shot shot = Capture(host.view.GetHwnd());
  EXPECT_EQ(RGB(1, 2, 3), shot.At(60, 5));
  EXPECT_EQ(viewtest::PatternAt(60, 15), shot.At(60, 15));
  image->loading = 0;
  image->complete = 1;
  image->rowsDecoded = 100;
  SendMessageW(host.view.GetHwnd(), WM_TIMER, kTimerRows, 0);
}

// A picture shrunk to fit is rendered once; a repaint with nothing changed
// copies that render. Whatever changes the pixels or the layout (the repaint
// queue after an edit, the background, the client size, another picture)
// must show on the next repaint, not the old render.
TEST(ImageViewPaint, RepaintsAtFitFollowEveryChange) {
  ViewHost host(200, 150);
  host.view.background = kBackground;
  host.view.zoomMode = kZoomShrinkToFit;
  CImage* image = viewtest::MakeCompleteImage(400, 200);
  host.view.SetImage(image, false, false);
  host.Pump();
  ASSERT_EQ(200, host.view.displayWidth);
  ASSERT_EQ(100, host.view.displayHeight);
  HWND window = host.view.GetHwnd();
  auto repaint = [&] {
    // Scribble over the window as a window moved away would leave it.
    HDC dc = GetDC(window);
    RECT all;
    GetClientRect(window, &all);
    HBRUSH marker = CreateSolidBrush(RGB(1, 2, 3));
    FillRect(dc, &all, marker);
    DeleteObject(marker);
    ReleaseDC(window, dc);
    InvalidateRect(window, nullptr, FALSE);
    UpdateWindow(window);
    return Capture(window);
  };
  Shot rendered = Capture(window);
  EXPECT_EQ(rendered.bgra, repaint().bgra);

  // An edit changes the top-left quarter in place and queues its repaint.
  for (int y = 0; y < 100; y++) {
    unsigned char* row = image->GetScanLine(y, true);
    for (int x = 0; x < 200; x++) {
      row[x * 3] = 0;
      row[x * 3 + 1] = 0;
      row[x * 3 + 2] = 255;
    }
  }
  host.view.QueueRepaint(RECT{0, 0, 200, 100});
  host.view.FlushRepaint();
  EXPECT_EQ(RGB(255, 0, 0), Capture(window).At(50, 50));
  Shot edited = repaint();
  EXPECT_EQ(RGB(255, 0, 0), edited.At(50, 50));
  EXPECT_EQ(rendered.At(150, 100), edited.At(150, 100));

  host.view.SetBackgroundColor(RGB(0, 0, 255), true);
  EXPECT_EQ(RGB(0, 0, 255), repaint().At(100, 10));

  SetWindowPos(host.window, nullptr, 0, 0, 300, 200, SWP_NOMOVE | SWP_NOZORDER);
  SetWindowPos(window, nullptr, 0, 0, 300, 200, SWP_NOMOVE | SWP_NOZORDER);
  host.Pump();
  ASSERT_EQ(300, host.view.displayWidth);
  Shot wider = repaint();
  EXPECT_EQ(300, wider.width);
  EXPECT_EQ(RGB(255, 0, 0), wider.At(75, 50));
  EXPECT_EQ(RGB(0, 0, 255), wider.At(150, 2));

  CImage* next = viewtest::MakeCompleteImage(600, 150);  // the pattern, not the edit
  host.view.SetImage(next, false, false);
  host.Pump();
  Shot shown = Capture(window);
  EXPECT_EQ(shown.bgra, repaint().bgra);
  EXPECT_NE(RGB(255, 0, 0), shown.At(75, 100));
  host.view.SetImage(nullptr, false, false);
}

TEST(ImageViewPaint, PicturesWithAlphaShowWhenComplete) {
  ViewHost host(120, 100);
  host.view.background = kBackground;
  CImage* image = viewtest::MakeLoadingImage(120, 100, true, 60, true);
  host.view.SetImage(image, false, false);
  host.Pump();
  EXPECT_EQ(kBackground, Capture(host.view.GetHwnd()).At(60, 10));
  SendMessageW(host.view.GetHwnd(), WM_TIMER, kTimerRows, 0);
  EXPECT_FALSE(Timers().Running(kTimerRows));  // no progressive display
  image->rowsDecoded = 100;
  image->loading = 0;
  image->complete = 1;
  SendMessageW(host.view.GetHwnd(), WM_IMAGEDECODED, 0, 0);
  host.Pump();
  Shot shot = Capture(host.view.GetHwnd());
  EXPECT_EQ(viewtest::PatternAt(60, 10), shot.At(60, 10));
  EXPECT_EQ(viewtest::PatternAt(60, 90), shot.At(60, 90));
  EXPECT_EQ(1u, host.passedOn.size());
}

// A picture whose pixels carry alpha (a 32-bit TGA or PNG) is drawn over
// the view's background, at 100 % and shrunk: its transparent parts once
// showed the black colour bytes under them.
TEST(ImageViewPaint, AlphaIsDrawnOverTheBackground) {
  for (int scale : {1, 2}) {
    SCOPED_TRACE(scale);
    ViewHost host(120, 100);
    host.view.background = kBackground;
    host.view.zoomMode = kZoomShrinkToFit;
    CImage* image = viewtest::MakeLoadingImage(120 * scale, 100 * scale, true, 100 * scale, true);
    image->loading = 0;
    image->complete = 1;
    for (int y = 0; y < image->height; y++) {
      uint8_t* p = image->GetScanLine(y, true);
      for (int x = 0; x < image->width; x++, p += 4) {
        int third = x * 3 / image->width;  // clear black, half red, opaque green
        static const uint8_t kPixels[3][4] = {{0, 0, 0, 0}, {0, 0, 255, 128}, {0, 255, 0, 255}};
        std::copy(kPixels[third], kPixels[third] + 4, p);
      }
    }
    host.view.SetImage(image, false, false);
    host.Pump();
    Shot shot = Capture(host.view.GetHwnd());
    EXPECT_EQ(kBackground, shot.At(20, 50));
    COLORREF half = shot.At(60, 50);
    EXPECT_NEAR(255 * 128 / 255 + 0x20 * 127 / 255, GetRValue(half), 2);
    EXPECT_NEAR(0x40 * 127 / 255, GetGValue(half), 2);
    EXPECT_NEAR(0x60 * 127 / 255, GetBValue(half), 2);
    EXPECT_EQ(RGB(0, 255, 0), shot.At(100, 50));
    host.view.SetImage(nullptr, false, false);
  }
}

TEST(ImageViewPaint, MetafilesAreStretchedOverTheWholeClient) {
  qmtest::TempDir dir;
  std::wstring path = dir.File(L"box.emf");
  RECT frame = {0, 0, 1000, 500};  // 0.01 mm units
  HDC dc = CreateEnhMetaFileW(nullptr, path.c_str(), &frame, nullptr);
  ASSERT_NE(nullptr, dc);
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  RECT all = {0, 0, 38, 19};
  FillRect(dc, &all, red);
  DeleteObject(red);
  DeleteEnhMetaFile(CloseEnhMetaFile(dc));

  ViewHost host(200, 160);
  host.view.background = kBackground;
  host.view.zoomMode = kZoomActualSize;
  CImage* image = theApp.OpenImage(path.c_str(), -1, -1, 0.0, false, false, true);
  ASSERT_NE(nullptr, image);
  if (image->decodeThread) WaitForSingleObject(image->decodeThread, 30000);
  host.view.SetImage(image, false, false);
  host.Pump();
  InvalidateRect(host.view.GetHwnd(), nullptr, TRUE);
  UpdateWindow(host.view.GetHwnd());
  Shot shot = Capture(host.view.GetHwnd());
  viewtest::Keep(host.view.GetHwnd(), "metafile");
  // Whatever the zoom, the drawing covers the client from corner to corner.
  EXPECT_EQ(RGB(255, 0, 0), shot.At(3, 3));
  EXPECT_EQ(RGB(255, 0, 0), shot.At(190, 150));
  host.view.SetImage(nullptr, false, false);
}

TEST(ImageViewPaint, AnimationFramesAdvanceOnTheirDelays) {
  ViewHost host(100, 80);
  host.Show("anim.gif", kZoomActualSize);
  CImage* image = host.view.GetImage();
  ASSERT_NE(nullptr, image);
  ASSERT_EQ(3, image->GetFrameCount());
  EXPECT_TRUE(host.view.animating);
  EXPECT_EQ(100u, Timers().Period(kTimerAnimation));
  struct Step {
    int frame;
    UINT period;
    COLORREF colour;
  } steps[] = {{1, USER_TIMER_MINIMUM, RGB(0, 255, 0)}, {2, 200, RGB(0, 0, 255)}, {0, 100, RGB(255, 0, 0)}};
  for (const Step& s : steps) {
    SendMessageW(host.view.GetHwnd(), WM_TIMER, kTimerAnimation, 0);
    UpdateWindow(host.view.GetHwnd());
    EXPECT_EQ(s.frame, host.view.m_frameIndex);
    EXPECT_EQ(s.period, Timers().Period(kTimerAnimation)) << "frame " << s.frame;
    EXPECT_EQ(s.colour, Capture(host.view.GetHwnd()).At(50, 40)) << "frame " << s.frame;
  }
  // A GIF whose first frame has no delay does not animate.
  host.Show("still-first.gif", kZoomActualSize);
  EXPECT_FALSE(host.view.animating);
  EXPECT_FALSE(Timers().Running(kTimerAnimation));
}

TEST(ImageViewPaint, PagesStepWithOrWithoutWrapping) {
  ViewHost host(100, 80);
  host.Show("pages.tif", kZoomActualSize);
  ASSERT_NE(nullptr, host.view.GetImage());
  ASSERT_EQ(2, host.view.GetImage()->GetFrameCount());
  struct Step {
    bool next, wrap;
    int expected;
    COLORREF colour;
  } steps[] = {{false, false, 0, RGB(255, 0, 0)}, {true, false, 1, RGB(0, 0, 255)},
               {true, false, 1, RGB(0, 0, 255)},  {true, true, 0, RGB(255, 0, 0)},
               {false, true, 1, RGB(0, 0, 255)}};
  for (const Step& s : steps) {
    if (s.next) {
      host.view.NextFrame(s.wrap);
    } else {
      host.view.PreviousFrame(s.wrap);
    }
    UpdateWindow(host.view.GetHwnd());
    EXPECT_EQ(s.expected, host.view.m_frameIndex);
    EXPECT_EQ(s.colour, Capture(host.view.GetHwnd()).At(50, 40));
  }
}

TEST(ImageViewPaint, FilesNoDecoderTakesFailQuietly) {
  for (const char* name : {"nothing.jpg", "cut.jpg"}) {
    SCOPED_TRACE(name);
    ViewHost host(100, 80);
    host.view.background = kBackground;
    host.Show(name, kZoomFitOnScreen);
    // The failure comes from the decoding thread: pumped until it arrives
    // (a bounded wait, for a busy machine).
    auto failed = [&] {
      for (UINT m : host.passedOn)
        if (m == WM_IMAGEFAILED) return true;
      return false;
    };
    // The failure reaches the owner; the view keeps what it has and paints.
    if (std::string(name) == "nothing.jpg") {
      EXPECT_TRUE(host.PumpUntil(failed));
    } else {
      host.Pump();
    }
    InvalidateRect(host.view.GetHwnd(), nullptr, TRUE);
    UpdateWindow(host.view.GetHwnd());
    EXPECT_EQ(kBackground, Capture(host.view.GetHwnd()).At(1, 1));
    host.view.ZoomIn();
    host.view.ZoomOut();
    host.view.ScrollBy(10, 10);
  }
}

// A decode that fails before its picture reaches the view (a file of a few
// bytes, on a busy machine) is reported to no view by the cache: the view
// itself tells its owner when it is given the failed picture.
TEST(ImageViewPaint, APictureThatFailedBeforeItWasShownStillReachesTheOwner) {
  ASSERT_TRUE(qmtest::FixtureMade("ui/viewer", "nothing.jpg"));
  ViewHost host(100, 80);
  CImage* image = theApp.OpenImage(viewtest::Fixture("nothing.jpg").c_str(), -1, -1, 0.0, false, false, true);
  ASSERT_NE(nullptr, image);
  if (image->decodeThread) ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(image->decodeThread, 30000));
  host.view.SetImage(image, false, false);
  EXPECT_TRUE(host.PumpUntil([&] {
    return std::count(host.passedOn.begin(), host.passedOn.end(), UINT(WM_IMAGEFAILED)) == 1;
  }));
}

// The repaint queue takes rectangles in the bitmap's pixels: the adjustment
// dialogs' live preview of a picture shown from a reduced decode (a large
// photograph) must repaint the whole picture, not the part the bitmap's
// rows would cover at full size.
TEST(ImageViewPaint, QueuedRepaintOfAReducedPictureCoversTheWholePicture) {
  ViewHost host(200, 150);
  host.view.background = kBackground;
  host.view.zoomMode = kZoomShrinkToFit;
  CImage* image = viewtest::MakeCompleteImage(200, 100);
  image->fullWidth = 800;  // a quarter-size decode
  image->fullHeight = 400;
  host.view.SetImage(image, false, false);
  host.Pump();
  ASSERT_EQ(200, host.view.displayWidth);
  ASSERT_EQ(100, host.view.displayHeight);
  for (int y = 0; y < 100; y++) {
    unsigned char* row = image->GetScanLine(y, true);
    for (int x = 0; x < 200; x++) {
      row[x * 3] = 0;
      row[x * 3 + 1] = 0;
      row[x * 3 + 2] = 255;
    }
  }
  host.view.QueueRepaint(RECT{0, 0, 200, 100});
  host.view.FlushRepaint();
  Shot shot = Capture(host.view.GetHwnd());
  int top = host.view.offsetY;
  for (POINT p : {POINT{5, top + 5}, POINT{100, top + 50}, POINT{195, top + 95}})
    EXPECT_EQ(RGB(255, 0, 0), shot.At(p.x, p.y)) << p.x << "," << p.y;
  host.view.SetImage(nullptr, false, false);
}

bool Near(COLORREF a, COLORREF b) {
  auto d = [](int x, int y) { return std::abs(x - y) <= 24; };
  return d(GetRValue(a), GetRValue(b)) && d(GetGValue(a), GetGValue(b)) && d(GetBValue(a), GetBValue(b));
}

// The decode of `image` ends with all its `rows`: the view lets the draft go
// and paints the finished rows; the screen as it then is.
Shot FinishDecode(ViewHost& host, CImage* image, int rows) {
  image->rowsDecoded = rows;
  image->loading = 0;
  image->complete = 1;
  SendMessageW(host.view.GetHwnd(), WM_IMAGEDECODED, 0, 0);
  EXPECT_EQ(nullptr, host.view.DraftImage());
  SendMessageW(host.view.GetHwnd(), WM_TIMER, kTimerRows, 0);
  return Capture(host.view.GetHwnd());
}

// A big JPEG still decoding at 100 %, in a window that reaches well down
// the picture: the eighth-size draft fills what the decoder has not
// delivered, each quadrant at its place, under the rows that came; later
// rows cover it, and the finished picture lets it go.
TEST(ImageViewPaint, BigJpegShowsItsDraftUnderTheDecodedRows) {
  ASSERT_TRUE(qmtest::FixtureMade("ui/viewer", "big.jpg")) << "fixture missing";
  ViewHost host(400, 700);
  host.view.background = kBackground;
  host.view.zoomMode = kZoomActualSize;
  // The real decode, as its decoder would leave it: 40 rows so far.
  CImage* image = viewtest::MakeLoadingImage(2400, 1600, true, 40, false);
  image->SetPath(viewtest::Fixture("big.jpg").c_str());
  host.view.SetImage(image, false, false);
  ASSERT_NE(nullptr, host.view.DraftImage());
  Shot shot;
  ASSERT_TRUE(host.PumpUntil([&] {
    shot = Capture(host.view.GetHwnd());
    return Near(RGB(0, 255, 0), shot.At(100, 250));
  })) << "the draft never showed";
  viewtest::Keep(host.view.GetHwnd(), "draft");
  EXPECT_EQ(300, host.view.DraftImage()->width);
  EXPECT_EQ(viewtest::PatternAt(100, 20), shot.At(100, 20));
  EXPECT_EQ(viewtest::PatternAt(300, 39), shot.At(300, 39));
  EXPECT_TRUE(Near(RGB(255, 0, 0), shot.At(100, 100)));
  EXPECT_TRUE(Near(RGB(0, 0, 255), shot.At(300, 100)));
  EXPECT_TRUE(Near(RGB(255, 255, 0), shot.At(300, 250)));
  EXPECT_FALSE(host.view.HoldsDecoder()) << "a full-size decode runs beside its draft";

  image->rowsDecoded = 120;
  SendMessageW(host.view.GetHwnd(), WM_TIMER, kTimerRows, 0);
  shot = Capture(host.view.GetHwnd());
  EXPECT_EQ(viewtest::PatternAt(100, 100), shot.At(100, 100));
  EXPECT_TRUE(Near(RGB(0, 255, 0), shot.At(100, 250)));

  // Every row the window shows is decoded while the decoder still works on
  // the rest: the made draft is let go then, not kept to the end.
  image->rowsDecoded = 800;
  SendMessageW(host.view.GetHwnd(), WM_TIMER, kTimerRows, 0);
  EXPECT_EQ(nullptr, host.view.DraftImage()) << "a draft the window no longer needs is kept";
  EXPECT_FALSE(host.view.HoldsDecoder());

  shot = FinishDecode(host, image, 1600);
  EXPECT_EQ(viewtest::PatternAt(100, 250), shot.At(100, 250));
  EXPECT_EQ(1, host.Count(kViewFrameComplete));
  host.view.SetImage(nullptr, false, false);
}

// No second decode where it would not come first: pictures that are not
// JPEG, complete ones, small JPEGs, a big one whose real decode is an
// eighth already, and one at 100 % whose window shows only its first rows
// (the real rows fill it before a draft would be there) keep no draft, and
// hold no decoder back.
TEST(ImageViewPaint, NoDraftWhereTheRealDecodeIsQuick) {
  const struct {
    const char* name;
    int zoomMode;
    bool complete;
    int width, height;  // the real decode's; the picture is 2400 x 1600 but for pic.jpg
  } cases[] = {
      {"pic.png", kZoomActualSize, false, 2400, 1600}, {"big.jpg", kZoomActualSize, true, 2400, 1600},
      {"pic.jpg", kZoomActualSize, false, 300, 200},   {"big.jpg", kZoomShrinkToFit, false, 300, 200},
      {"big.jpg", kZoomActualSize, false, 2400, 1600},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.complete ? " complete" : "") + " mode " + std::to_string(c.zoomMode) +
                 " decoded at " + std::to_string(c.width));
    ASSERT_TRUE(qmtest::FixtureMade("ui/viewer", c.name)) << "fixture missing";
    ViewHost host(400, 300);
    host.view.background = kBackground;
    host.view.zoomMode = c.zoomMode;
    CImage* image = viewtest::MakeLoadingImage(c.width, c.height, true, 40, false);
    if (std::string(c.name) != "pic.jpg") {
      image->fullWidth = 2400;
      image->fullHeight = 1600;
    }
    if (c.complete) {
      image->rowsDecoded = c.height;
      image->loading = 0;
      image->complete = 1;
    }
    image->SetPath(viewtest::Fixture(c.name).c_str());
    host.view.SetImage(image, false, false);
    EXPECT_TRUE(host.PumpUntil([&] { return host.view.DraftImage() == nullptr; }));
    EXPECT_FALSE(host.view.HoldsDecoder());
    host.view.SetImage(nullptr, false, false);
  }
}

// The browser's previews (its pane, and the pop-up by the cursor) show a big
// JPEG shrunk from a quarter-size decode: its eighth-size draft fills what
// the decoder has not delivered, under the rows that came, and the finished
// picture lets it go. The decoder held back meanwhile runs again.
TEST(ImageViewPaint, PreviewsShowTheDraftUnderTheDecodedRows) {
  ASSERT_TRUE(qmtest::FixtureMade("ui/viewer", "big.jpg")) << "fixture missing";
  for (int flags : {0, int(kViewPopupPreview)}) {
    SCOPED_TRACE(flags ? "pop-up" : "pane");
    ViewHost host(400, 300);
    host.view.background = kBackground;
    host.view.SetViewFlags(flags, ~0);
    host.view.zoomMode = kZoomShrinkToFit;
    // The quarter-size decode of the 2400 x 1600 picture, a quarter done.
    CImage* image = viewtest::MakeLoadingImage(600, 400, true, 100, false);
    image->fullWidth = 2400;
    image->fullHeight = 1600;
    image->SetPath(viewtest::Fixture("big.jpg").c_str());
    host.view.SetImage(image, false, false);
    ASSERT_NE(nullptr, host.view.DraftImage());
    // Shown at 400 x 267: a sixth of the picture, two thirds of the decode.
    Shot shot;
    int top = 0;
    ASSERT_TRUE(host.PumpUntil([&] {
      shot = Capture(host.view.GetHwnd());
      top = host.view.offsetY;
      return Near(RGB(255, 255, 0), shot.At(200, top + 200));
    })) << "the draft never showed";
    viewtest::Keep(host.view.GetHwnd(), flags ? "draft-popup" : "draft-pane");
    EXPECT_EQ(400, host.view.displayWidth);
    EXPECT_EQ(flags ? 0 : 16, top);
    EXPECT_TRUE(Near(RGB(0, 255, 0), shot.At(15, top + 200)));
    EXPECT_TRUE(Near(viewtest::PatternAt(300, 60), shot.At(200, top + 40))) << "the decoded rows on top";
    EXPECT_FALSE(host.view.HoldsDecoder());

    shot = FinishDecode(host, image, 400);
    EXPECT_TRUE(Near(viewtest::PatternAt(300, 300), shot.At(200, top + 200)));
    EXPECT_EQ(1, host.Count(kViewFrameComplete));
    host.view.SetImage(nullptr, false, false);
  }
}

}  // namespace
