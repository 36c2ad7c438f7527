// The movie player's presenter in a test window: frames handed over as
// bitmaps, painted into the video rectangle with a subtitle over them, read
// back from the window and through GetCurrentImage; layouts that do not fit,
// a lost device, and frames from another thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "d3d_test_device.h"
#include "presenter_factory.h"
#include "quicktime/movie_frames_double.h"
#include "qt9_allocator_presenter.h"
#include "subpic_doubles.h"
#include "support/x_screen.h"

namespace videotest {
namespace {

using DSObjects::CQT9AllocatorPresenter;

// Feeds bitmaps to the movie player's presenter and reads the outcome back in two ways: as the
// window's pixels on the screen, and through GetCurrentImage, which gives the frame itself
// whatever its place in the window. The usual order is PrepareSurfaces to announce a format, Place
// to set the video rectangle, PresentBitmap to hand over a frame, then Paint to repeat the last
// one. Frame makes four-coloured pictures, so a flip, a shift or a wrong crop puts a colour in the
// wrong quarter. Lost devices, other threads, shaders, child windows and the factory are covered
// as well.
constexpr uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kWhite = 0xFFFFFF;

// A frame of four coloured quarters in `bits` bits per pixel, rows top first.
struct Frame {
  Frame(int w, int h, int bits, int extraRowBytes = 0) : width(w), height(h), bitCount(bits) {
    // Rows are rounded up to a multiple of 4 bytes, as bitmaps need, before any extra padding: 50
    // pixels of 24 bits take 150 bytes, rounded to 152, and with 8 extra bytes 160.
    rowBytes = (w * bits / 8 + 3) / 4 * 4 + extraRowBytes;
    data.assign(size_t(rowBytes) * h, 0);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const uint32_t c = y < h / 2 ? (x < w / 2 ? kRed : kGreen) : (x < w / 2 ? kBlue : kWhite);
        uint8_t* p = &data[size_t(y) * rowBytes + x * bits / 8];
        // Blue is stored first, so the bytes read as a little-endian number give 0xRRGGBB. The
        // fourth byte of a 32-bit pixel stays 0.
        if (bits == 32 || bits == 24) p[0] = uint8_t(c), p[1] = uint8_t(c >> 8), p[2] = uint8_t(c >> 16);
        if (bits == 8) p[0] = uint8_t(x);
      }
  }
  // For 24 and 32 bits only, since it reads three bytes per pixel. It leaves out the fourth byte,
  // to match images whose top byte is masked off.
  uint32_t At(int x, int y) const {
    const uint8_t* p = &data[size_t(y) * rowBytes + x * bitCount / 8];
    return p[0] | p[1] << 8 | p[2] << 16;
  }
  // A negative height marks the rows as top first; the stored bytes are the same either way. The
  // result points into data, so the Frame must outlive it and data must not be resized meanwhile.
  BITMAP Bitmap(bool topDown = true) {
    BITMAP bm{};
    bm.bmWidth = width;
    bm.bmHeight = topDown ? -height : height;
    bm.bmWidthBytes = rowBytes;
    bm.bmPlanes = 1;
    bm.bmBitsPixel = WORD(bitCount);
    bm.bmBits = data.data();
    return bm;
  }
  int width, height, bitCount, rowBytes;
  std::vector<uint8_t> data;
};

// Counts the pixels in area that differ from the expected colour. The right and bottom edges are
// exclusive and nothing is clipped, so the area must lie within the picture; an empty area counts
// 0.
int Mismatches(const std::vector<uint32_t>& pixels, int stride, RECT area, uint32_t expected) {
  int wrong = 0;
  for (LONG y = area.top; y < area.bottom; ++y)
    for (LONG x = area.left; x < area.right; ++x) wrong += pixels[size_t(y) * stride + x] != expected;
  return wrong;
}

// Gives each test a window and a fresh presenter on it that has no frame format and no layout yet.
// It is held through two interfaces, ap for the presenter calls and surface for the frames.
class QTPresenterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window = std::make_unique<TestWindow>(kWidth, kHeight);
    ASSERT_EQ(S_OK, CreateAllocatorPresenter9(CLSID_QT9AllocatorPresenter, window->hwnd(), &ap));
    ASSERT_TRUE(ap);
    ASSERT_EQ(S_OK, ap->QueryInterface(IID_IQTVideoSurface, reinterpret_cast<void**>(&surface)));
    // A borrowed pointer to the concrete class, for Device, InjectDeviceLoss and PixelShaderCount,
    // which the tests call on it directly. It is valid as long as ap holds the object.
    presenter = static_cast<CQT9AllocatorPresenter*>(ap.p);
  }
  void Place(RECT video) { ap->SetWindowAndVideoRects({0, 0, kWidth, kHeight}, video); }
  // Asks for the size first with a null buffer, then for the data: a 40-byte header and 32-bit
  // rows, bottom row first. For 48 rows, picture row 0 is copied from stored row 47. The result is
  // turned top first and loses its top byte, so it compares directly with Frame::At.
  std::vector<uint32_t> Image() {
    DWORD size = 0;
    EXPECT_EQ(S_OK, ap->GetCurrentImage(nullptr, &size));
    std::vector<uint8_t> dib(size);
    EXPECT_EQ(S_OK, ap->GetCurrentImage(dib.data(), &size));
    const auto* header = reinterpret_cast<const BITMAPINFOHEADER*>(dib.data());
    std::vector<uint32_t> top(size_t(header->biWidth) * header->biHeight);
    for (LONG y = 0; y < header->biHeight; ++y)  // bottom-up to top first
      memcpy(&top[size_t(y) * header->biWidth], &dib[40 + size_t(header->biHeight - 1 - y) * header->biWidth * 4],
             header->biWidth * 4);
    for (uint32_t& p : top) p &= 0xFFFFFF;
    return top;
  }

  // The screen shows a present a moment later: read it until the pixels at
  // the given points have the colours expected there, presenting again
  // between reads.
  struct Probe {
    int x, y;
    uint32_t color;
  };
  // Tries up to 40 times, 50 ms apart, and returns the last capture even if the probes never
  // matched. Callers therefore still check the size and the pixels themselves.
  std::vector<uint32_t> Shown(std::initializer_list<Probe> probes) {
    std::vector<uint32_t> pixels;
    for (int tries = 0; tries < 40; ++tries) {
      TestWindow::Pump();
      pixels = window->Capture();
      // The size test comes first and guards the indexing below: Capture returns an empty vector
      // when the screen cannot be read.
      bool all = pixels.size() == size_t(kWidth) * kHeight;
      for (const Probe& p : probes) all = all && pixels[size_t(p.y) * kWidth + p.x] == p.color;
      if (all) break;
      ap->Paint(false);
      Sleep(50);
    }
    return pixels;
  }

  // Repaints the frame on show at each step's video rectangle (across a
  // reset where the step says): the window shows its four quarters in place
  // and GetCurrentImage the whole frame.
  struct Step {
    RECT video;
    bool reset;
  };
  // Needs a frame already presented, since it hands over none itself. Each video rectangle must
  // start inside the window, as only its right and bottom edges are limited to the window here.
  void RepaintsShow(const Frame& frame, const std::vector<Step>& steps) {
    for (const Step& step : steps) {
      Place(step.video);
      if (step.reset) {
        presenter->InjectDeviceLoss();
        // This paint finds the device lost and resets it. The paint after it then has to draw the
        // old frame from what survived.
        ASSERT_TRUE(ap->Paint(true));
      }
      ASSERT_TRUE(ap->Paint(true));
      const RECT& v = step.video;
      // mx and my are the seams between the quarters. For {10, 10, 110, 85}, w is 100 and h is 75,
      // so the seams lie at x = 60 and y = 47, and the red probe at (35, 28).
      const LONG w = v.right - v.left, h = v.bottom - v.top, mx = v.left + w / 2, my = v.top + h / 2;
      const std::vector<uint32_t> shown =
          Shown({{v.left + w / 4, v.top + h / 4, kRed}, {mx + w / 4, my + h / 4, kWhite}});
      ASSERT_EQ(size_t(kWidth) * kHeight, shown.size());
      // Away from the seams between quarters, where the filter blends.
      const LONG e = 3;
      const LONG right = std::min<LONG>(v.right, kWidth), bottom = std::min<LONG>(v.bottom, kHeight);
      EXPECT_EQ(0, Mismatches(shown, kWidth, {v.left + e, v.top + e, mx - e, my - e}, kRed)) << w << "x" << h;
      EXPECT_EQ(0, Mismatches(shown, kWidth, {mx + e, v.top + e, right - e, my - e}, kGreen)) << w << "x" << h;
      EXPECT_EQ(0, Mismatches(shown, kWidth, {v.left + e, my + e, mx - e, bottom - e}, kBlue)) << w << "x" << h;
      EXPECT_EQ(0, Mismatches(shown, kWidth, {mx + e, my + e, right - e, bottom - e}, kWhite)) << w << "x" << h;
      if (v.right < kWidth) {
        EXPECT_EQ(0, Mismatches(shown, kWidth, {v.right, 0, kWidth, kHeight}, 0)) << w << "x" << h;
      }
      // The grabbed image must equal the original frame pixel for pixel at every step, even when
      // the window shows it shrunk; a presenter that kept only the shrunken picture would fail
      // here.
      const std::vector<uint32_t> image = Image();
      ASSERT_EQ(size_t(frame.width) * frame.height, image.size());
      int wrong = 0;
      for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width; ++x) wrong += image[size_t(y) * frame.width + x] != frame.At(x, y);
      EXPECT_EQ(0, wrong) << w << "x" << h;
    }
  }

  static constexpr int kWidth = 320, kHeight = 240;
  std::unique_ptr<TestWindow> window;
  CComPtr<ISubPicAllocatorPresenter> ap;
  CComPtr<IQTVideoSurface> surface;
  CQT9AllocatorPresenter* presenter = nullptr;
};

TEST_F(QTPresenterTest, FrameIsStretchedIntoTheVideoRectWithTheSubtitleOverIt) {
  Frame frame(64, 48, 32);
  BITMAP bm = frame.Bitmap();
  ASSERT_EQ(S_OK, surface->PrepareSurfaces(&bm));
  EXPECT_EQ(64, ap->GetVideoSize(false).cx);
  EXPECT_EQ(48, ap->GetVideoSize(true).cy);
  Place({40, 30, 280, 210});
  Held<TestProvider> provider(new TestProvider({{0, 10000000, false}}));
  // The video ends at row 210, so the subtitle's rows 200 to 210 still lie over it. The checks of
  // the lower quarters stop at row 195 and keep clear of the subtitle's columns 120 to 200.
  provider->drawRect = {120, 200, 200, 230};  // below the video, in window pixels
  ap->SetSubPicProvider(provider.p);
  // Half a second in 100 ns units, the middle of the provider's one segment from 0 to 1 s, so the
  // subtitle is due.
  ap->SetCurrentTime(5000000);
  ASSERT_EQ(S_OK, surface->PresentBitmap(&bm));
  const std::vector<uint32_t> shown = Shown({{60, 60, kRed}, {150, 220, 0xFFFF00}});
  ASSERT_EQ(size_t(kWidth) * kHeight, shown.size()) << "ImageMagick's import read nothing";
  // Letterbox, each quarter of the frame, and the subtitle.
  EXPECT_EQ(0, Mismatches(shown, kWidth, {0, 0, 320, 25}, 0));
  EXPECT_EQ(0, Mismatches(shown, kWidth, {0, 30, 35, 200}, 0));
  EXPECT_EQ(0, Mismatches(shown, kWidth, {285, 30, 320, 200}, 0));
  EXPECT_EQ(0, Mismatches(shown, kWidth, {45, 35, 155, 115}, kRed));
  EXPECT_EQ(0, Mismatches(shown, kWidth, {165, 35, 275, 115}, kGreen));
  EXPECT_EQ(0, Mismatches(shown, kWidth, {45, 125, 115, 195}, kBlue));
  EXPECT_EQ(0, Mismatches(shown, kWidth, {210, 125, 275, 195}, kWhite));
  EXPECT_EQ(0, Mismatches(shown, kWidth, {124, 212, 196, 226}, 0xFFFF00));
  EXPECT_EQ(0, Mismatches(shown, kWidth, {60, 215, 100, 235}, 0));
  // Shown may have painted many times by now, yet the provider rendered once: a subpicture is kept
  // and reused while its time and size hold.
  EXPECT_EQ(1u, provider->renderTimes.size());
  EXPECT_EQ(kWidth, provider->lastDesc.width);  // subpictures are window-sized
}

TEST_F(QTPresenterTest, SubtitleIsBlendedOverAShrunkenFrame) {
  Frame frame(64, 48, 32);
  BITMAP bm = frame.Bitmap();
  ASSERT_EQ(S_OK, surface->PrepareSurfaces(&bm));
  Place({100, 20, 132, 44});  // half size
  Held<TestProvider> provider(new TestProvider({{0, 10000000, false}}));
  provider->drawRect = {110, 30, 200, 60};  // over the frame's lower right and the letterbox
  ap->SetSubPicProvider(provider.p);
  ap->SetCurrentTime(5000000);
  ASSERT_EQ(S_OK, surface->PresentBitmap(&bm));
  const std::vector<uint32_t> shown = Shown({{104, 24, kRed}, {150, 50, 0xFFFF00}});
  ASSERT_EQ(size_t(kWidth) * kHeight, shown.size());
  // The 32 x 24 picture has its quarters meeting at (116, 32). The subtitle starts at (110, 30),
  // so the red and blue areas end at column 109 and the green one at row 29.
  EXPECT_EQ(0, Mismatches(shown, kWidth, {101, 21, 109, 31}, kRed));
  EXPECT_EQ(0, Mismatches(shown, kWidth, {117, 21, 131, 29}, kGreen));
  EXPECT_EQ(0, Mismatches(shown, kWidth, {101, 33, 109, 43}, kBlue));
  EXPECT_EQ(0, Mismatches(shown, kWidth, {114, 34, 196, 56}, 0xFFFF00));
  EXPECT_EQ(0, Mismatches(shown, kWidth, {0, 0, 95, 240}, 0));
  EXPECT_EQ(0, Mismatches(shown, kWidth, {100, 64, 320, 240}, 0));
}

TEST_F(QTPresenterTest, CurrentImageIsTheFrameExactlyFrom24And32BitsBothWays) {
  // Shown larger than the frame, shrunk (then the frame is kept in process
  // memory and the device only sees the shrunken one), and at its own size
  // (then it goes only to the back buffer's copy).
  struct Case {
    int bits;
    bool topDown;
    RECT video;
  } cases[] = {{32, true, {0, 0, kWidth, kHeight}}, {32, false, {0, 0, kWidth, kHeight}},
               {24, true, {0, 0, kWidth, kHeight}}, {24, false, {0, 0, kWidth, kHeight}},
               {32, true, {0, 0, 25, 15}},          {32, false, {3, 3, 40, 20}},
               {24, true, {0, 0, 25, 15}},          {24, false, {3, 3, 40, 20}},
               {32, false, {0, 0, 50, 30}},         {24, true, {7, 5, 57, 35}}};
  for (const Case& c : cases) {
    // The padded rows are 160 bytes for 150 bytes of pixels, so a copy that steps by the width
    // instead of bmWidthBytes comes out slanted.
    Frame frame(50, 30, c.bits, c.bits == 24 ? 8 : 0);  // 24-bit rows padded past the width
    // Puts a ramp of 0 to 245 in the blue bytes of row 7. It makes that row unlike its neighbours
    // and unlike row 22, its mirror image, so a picture moved by a row or turned over shows.
    for (int i = 0; i < 50; ++i) frame.data[size_t(7) * frame.rowBytes + i * c.bits / 8] = uint8_t(i * 5);
    BITMAP bm = frame.Bitmap(c.topDown);
    ASSERT_EQ(S_OK, surface->PrepareSurfaces(&bm));
    EXPECT_EQ(30, ap->GetVideoSize(false).cy);
    // The layout is set before the frame is handed over, because the relation of the two sizes
    // decides which route the frame takes to the device.
    Place(c.video);
    ASSERT_EQ(S_OK, surface->PresentBitmap(&bm));
    const std::vector<uint32_t> image = Image();
    ASSERT_EQ(50u * 30u, image.size());
    int wrong = 0;
    // The bitmap's first row is the picture's top row.
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 50; ++x) wrong += image[size_t(y) * 50 + x] != frame.At(x, y);
    EXPECT_EQ(0, wrong) << c.bits << (c.topDown ? " top-down " : " bottom-up ") << c.video.right;
  }
}

TEST_F(QTPresenterTest, LayoutsThatDoNotFitShowTheMessageFrameAndAreNeverRead) {
  Frame frame(200, 60, 32);
  BITMAP announced = frame.Bitmap();
  ASSERT_EQ(S_OK, surface->PrepareSurfaces(&announced));
  Place({0, 0, kWidth, kHeight});

  // Each of these differs from the announced 200 x 60 at 32 bits in one respect: one column fewer,
  // another depth, or one row more.
  Frame narrower(199, 60, 32), eightBit(200, 60, 8), taller(200, 61, 32);
  BITMAP nullBits = frame.Bitmap();
  nullBits.bmBits = nullptr;
  BITMAP shortRows = frame.Bitmap();
  // 796 bytes cannot hold 200 pixels of 4 bytes, which need 800; reading a full row would run past
  // the data at the end of the last one.
  shortRows.bmWidthBytes = 200 * 4 - 4;
  BITMAP negativeRows = frame.Bitmap();
  negativeRows.bmWidthBytes = -800;
  BITMAP oddDepth = frame.Bitmap();
  oddDepth.bmBitsPixel = 15;
  BITMAP cases[] = {narrower.Bitmap(), eightBit.Bitmap(), taller.Bitmap(), nullBits, shortRows, negativeRows,
                    oddDepth};
  for (BITMAP& bm : cases) {
    // A bitmap that does not fit is no error to the caller: the call succeeds and the message
    // frame takes the picture's place.
    ASSERT_EQ(S_OK, surface->PresentBitmap(&bm));
    const std::vector<uint32_t> image = Image();
    int text = 0, other = 0;
    for (uint32_t p : image) {
      text += p == 0x404040;
      // Counts pixels whose blue and green differ, as they do in the frame's green and blue
      // quarters. Together with more than 20 pixels of the text colour, a count of 0 tells that
      // the message has replaced the frame.
      other += p != 0 && (p & 0xFF) != ((p >> 8) & 0xFF);  // anything not grey
    }
    EXPECT_GT(text, 20) << bm.bmWidth << "x" << bm.bmHeight << "x" << bm.bmBitsPixel;
    EXPECT_EQ(0, other);
  }
  EXPECT_EQ(S_OK, surface->PresentBitmap(nullptr));
  // The announced format is still in force after the misfits, so a matching frame is shown again
  // without another PrepareSurfaces.
  ASSERT_EQ(S_OK, surface->PresentBitmap(&announced));
  EXPECT_EQ(kRed, Image()[10 * 200 + 10]);
}

TEST_F(QTPresenterTest, FramesNeedAnAnnouncedFormatThatCouldBeMade) {
  Frame frame(16, 16, 32);
  BITMAP bm = frame.Bitmap();
  // No format has been announced yet, so both handing over a frame and asking for the image fail.
  EXPECT_EQ(E_FAIL, surface->PresentBitmap(&bm));
  DWORD size = 0;
  EXPECT_EQ(E_FAIL, ap->GetCurrentImage(nullptr, &size));
  BITMAP zero{}, huge = bm;
  // 2^20 by 2^20 pixels of 4 bytes come to 2^42 bytes, far beyond what a Direct3D 9 surface can
  // be.
  huge.bmWidth = 1 << 20;
  huge.bmHeight = 1 << 20;
  for (BITMAP* bad : {&zero, &huge}) {
    EXPECT_EQ(E_FAIL, surface->PrepareSurfaces(bad));
    // The bitmap itself is sound; it is refused because a failed PrepareSurfaces leaves no format
    // to match it against. The successful call below puts that right.
    EXPECT_EQ(E_FAIL, surface->PresentBitmap(&bm));
  }
  EXPECT_EQ(E_POINTER, surface->PrepareSurfaces(nullptr));
  ASSERT_EQ(S_OK, surface->PrepareSurfaces(&bm));
  EXPECT_EQ(S_OK, surface->PresentBitmap(&bm));
}

TEST_F(QTPresenterTest, CurrentImageSizeAndPaintPreconditions) {
  Frame frame(64, 48, 32);
  BITMAP bm = frame.Bitmap();
  EXPECT_FALSE(ap->Paint(true));  // no frame format yet
  ASSERT_EQ(S_OK, surface->PrepareSurfaces(&bm));
  Place({0, 0, kWidth, kHeight});
  DWORD size = 0;
  EXPECT_EQ(E_POINTER, ap->GetCurrentImage(nullptr, nullptr));
  ASSERT_EQ(S_OK, ap->GetCurrentImage(nullptr, &size));
  // 64 * 48 * 4 = 12288 bytes of pixels and a 40-byte header make 12328.
  EXPECT_EQ(64u * 48u * 4u + 40u, size);
  std::vector<uint8_t> dib(size);
  // One byte short is enough to be refused; the size passed in is taken as the room in the buffer.
  DWORD small = size - 1;
  EXPECT_EQ(E_OUTOFMEMORY, ap->GetCurrentImage(dib.data(), &small));
  // An announced format is enough for painting; no frame has been handed over yet.
  EXPECT_TRUE(ap->Paint(true));
  EXPECT_TRUE(ap->Paint(false));
  // A window without width leaves no back buffer area to draw on, so Paint reports failure.
  ap->SetWindowAndVideoRects({0, 0, 0, kHeight}, {0, 0, 0, kHeight});
  EXPECT_FALSE(ap->Paint(true));
  IUnknown* renderer = nullptr;
  EXPECT_EQ(E_NOTIMPL, ap->CreateRenderer(&renderer));
}

TEST_F(QTPresenterTest, VideoRectOffTheBackBufferDrawsOnlyTheVisiblePart) {
  Frame frame(64, 48, 32);
  BITMAP bm = frame.Bitmap();
  ASSERT_EQ(S_OK, surface->PrepareSurfaces(&bm));
  // Only the right half of the frame lies in the window: green and white.
  Place({-160, 0, 160, 240});
  // The video is 320 wide and starts at -160, so frame columns 32 to 64 fill window columns 0 to
  // 160 and the rest of the window stays black. The seam between green and white is at row 120.
  ASSERT_EQ(S_OK, surface->PresentBitmap(&bm));
  std::vector<uint32_t> shown = Shown({{60, 60, kGreen}});
  ASSERT_EQ(size_t(kWidth) * kHeight, shown.size());
  EXPECT_EQ(0, Mismatches(shown, kWidth, {5, 5, 155, 115}, kGreen));
  EXPECT_EQ(0, Mismatches(shown, kWidth, {5, 125, 155, 235}, kWhite));
  EXPECT_EQ(0, Mismatches(shown, kWidth, {165, 0, 320, 240}, 0));
  // Wholly outside: letterbox only.
  Place({-400, 0, -10, 240});
  // Having nothing visible to draw is not a failure: the paint succeeds and must also wipe what
  // the last one left.
  EXPECT_TRUE(ap->Paint(true));
  shown = Shown({{60, 60, 0}});
  ASSERT_EQ(size_t(kWidth) * kHeight, shown.size());
  EXPECT_EQ(0, Mismatches(shown, kWidth, {0, 0, 320, 240}, 0));
}

TEST_F(QTPresenterTest, OddSourceEdgesAreRoundedDownToEvenBeforeTheStretch) {
  // A 65 x 49 frame shown 1:1: its last column and row are cut, so the red
  // edges never reach the window and the stretch spreads 64 x 48 pixels
  // over 65 x 49.
  Frame frame(65, 49, 32);
  for (int y = 0; y < 49; ++y)
    for (int x = 0; x < 65; ++x) {
      uint8_t* p = &frame.data[size_t(y) * frame.rowBytes + x * 4];
      // Column 64 and row 48, the last of each, are the ones that rounding 65 x 49 down to 64 x 48
      // cuts off.
      const uint32_t c = x == 64 || y == 48 ? kRed : kBlue;
      p[0] = uint8_t(c), p[1] = uint8_t(c >> 8), p[2] = uint8_t(c >> 16);
    }
  BITMAP bm = frame.Bitmap();
  ASSERT_EQ(S_OK, surface->PrepareSurfaces(&bm));
  Place({0, 0, 65, 49});
  ASSERT_EQ(S_OK, surface->PresentBitmap(&bm));
  const std::vector<uint32_t> shown = Shown({{30, 30, kBlue}});
  ASSERT_EQ(size_t(kWidth) * kHeight, shown.size());
  int reddish = 0;
  for (int y = 0; y < 49; ++y)
    for (int x = 0; x < 65; ++x) reddish += (shown[size_t(y) * kWidth + x] >> 16) > 0x10;
  EXPECT_EQ(0, reddish);
}

TEST_F(QTPresenterTest, FrameAtItsOwnSizeIsCopiedExactlyAndAShrinkStillBlends) {
  // Every pixel differs from its neighbours, so a shift, a flip or any
  // blending at 1:1 shows.
  Frame detailed(64, 48, 32);
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) {
      uint8_t* p = &detailed.data[size_t(y) * detailed.rowBytes + x * 4];
      // Red is 4 times the column (at most 252) and green 5 times the row (at most 235), so the
      // two together name each pixel's position; blue may wrap without harm.
      p[0] = uint8_t((x + y) * 3), p[1] = uint8_t(y * 5), p[2] = uint8_t(x * 4);
    }
  BITMAP bm = detailed.Bitmap();
  ASSERT_EQ(S_OK, surface->PrepareSurfaces(&bm));
  Place({10, 20, 74, 68});
  ASSERT_EQ(S_OK, surface->PresentBitmap(&bm));
  // The probes are two opposite corners, frame (0, 0) at window (10, 20) and frame (63, 47) at
  // (73, 67), so a picture off by one pixel does not match.
  std::vector<uint32_t> shown = Shown({{10, 20, detailed.At(0, 0)}, {73, 67, detailed.At(63, 47)}});
  ASSERT_EQ(size_t(kWidth) * kHeight, shown.size());
  int wrong = 0;
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) wrong += shown[size_t(y + 20) * kWidth + x + 10] != detailed.At(x, y);
  EXPECT_EQ(0, wrong);

  // Red and blue columns one pixel wide, shrunk 2:1: with the linear filter
  // the device offers, every shown pixel mixes both.
  D3DCAPS9 caps{};
  ASSERT_EQ(S_OK, presenter->Device()->GetDeviceCaps(&caps));
  // Without linear filtering when shrinking, the device would pick single pixels and the check
  // below would say nothing about the presenter.
  ASSERT_TRUE(caps.StretchRectFilterCaps & D3DPTFILTERCAPS_MINFLINEAR) << "no linear shrink on this device";
  Frame striped(64, 48, 32);
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) {
      uint8_t* p = &striped.data[size_t(y) * striped.rowBytes + x * 4];
      p[0] = x % 2 ? 0xFF : 0, p[1] = 0, p[2] = x % 2 ? 0 : 0xFF;
    }
  bm = striped.Bitmap();
  Place({100, 100, 132, 124});
  ASSERT_EQ(S_OK, surface->PresentBitmap(&bm));
  // Each shown pixel averages one red and one blue column: 255 / 2 rounds to 0x80 in both
  // channels. If the device rounds otherwise, Shown merely uses up its tries and the range check
  // below decides.
  shown = Shown({{100, 100, 0x800080}});
  ASSERT_EQ(size_t(kWidth) * kHeight, shown.size());
  int unmixed = 0;
  for (int y = 100; y < 124; ++y)
    for (int x = 100; x < 132; ++x) {
      const uint32_t c = shown[size_t(y) * kWidth + x];
      const uint32_t red = c >> 16, blue = c & 0xFF;
      // Leaves room for filter rounding around 0x80, while a pixel taken from one column alone has
      // 0 or 0xFF and is counted.
      unmixed += red < 0x60 || red > 0xA0 || blue < 0x60 || blue > 0xA0;
    }
  EXPECT_EQ(0, unmixed);
}

// One frame, then only repaints while the video rectangle changes: larger
// (the frame must reach the video surface), its own size across a reset,
// smaller than the frame (shrunk again from the kept frame each time), its
// own size, smaller again and across a reset. The frame arrives shrunk,
// at its own size or enlarged: each takes its own route to the device.
TEST_F(QTPresenterTest, ResizedRepaintsShowTheLastFrameAndTheWholeFrameStaysCurrent) {
  Frame frame(128, 96, 32);
  BITMAP bm = frame.Bitmap();
  // Against the 128 x 96 frame, the steps are: enlarged, own size with a reset, half, 100 x 75,
  // own size, half with a reset, and 100 x 60, which also changes the proportions.
  const std::vector<Step> steps = {{{0, 0, kWidth, kHeight}, false}, {{0, 0, 128, 96}, true},
                                   {{0, 0, 64, 48}, false},          {{10, 10, 110, 85}, false},
                                   {{20, 30, 148, 126}, false},      {{5, 5, 69, 53}, true},
                                   {{100, 100, 200, 160}, false}};
  // The layouts in force when the frame arrives: half size, own size and enlarged 2.5 times. All
  // seven steps run after each, since every route must leave enough behind to repaint at another
  // size.
  const RECT arrivals[] = {{0, 0, 64, 48}, {0, 0, 128, 96}, {0, 0, kWidth, kHeight}};
  for (const RECT& arrival : arrivals) {
    SCOPED_TRACE(arrival.right);
    // Announces the format again, so each round starts from its own frame.
    ASSERT_EQ(S_OK, surface->PrepareSurfaces(&bm));
    Place(arrival);
    ASSERT_EQ(S_OK, surface->PresentBitmap(&bm));
    RepaintsShow(frame, steps);
  }
}

TEST(ClipRectsTest, DestinationIsCutToTheSurfaceAndTheSourceByTheSameShare) {
  TestWindow window(64, 64);
  CComPtr<IDirect3DDevice9> device;
  device.Attach(MakeDevice(window.hwnd(), 64, 64).Detach());
  ASSERT_TRUE(device);
  CComPtr<IDirect3DSurface9> target;
  ASSERT_EQ(S_OK, device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &target));  // 64 x 64
  // The surface is 64 x 64. A destination of -32..32 loses its left half, so the source loses
  // 0..50 of its 100 columns. One of 32..96 both ways keeps its first half, which leaves 50 x 25
  // of a 100 x 50 source. With nothing visible, or an empty source, both rectangles become all
  // zero.
  struct Case {
    RECT src, dst, clippedSrc, clippedDst;
  } cases[] = {
      {{0, 0, 100, 100}, {0, 0, 64, 64}, {0, 0, 100, 100}, {0, 0, 64, 64}},
      {{0, 0, 100, 100}, {-32, 0, 32, 64}, {50, 0, 100, 100}, {0, 0, 32, 64}},
      {{0, 0, 100, 50}, {32, 32, 96, 96}, {0, 0, 50, 25}, {32, 32, 64, 64}},
      {{0, 0, 100, 100}, {64, 0, 100, 64}, {0, 0, 0, 0}, {0, 0, 0, 0}},
      {{0, 0, 100, 100}, {-50, -50, -1, -1}, {0, 0, 0, 0}, {0, 0, 0, 0}},
      {{0, 0, 0, 100}, {0, 0, 64, 64}, {0, 0, 0, 0}, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    // Working copies, because the call changes both rectangles in place.
    RECT src = c.src, dst = c.dst;
    // True even when nothing remains to draw, so callers must look for empty rectangles; a null
    // surface gives false, as checked below.
    EXPECT_TRUE(DSObjects::CDX9AllocatorPresenter::ClipRectsToSurface(target, src, dst));
    EXPECT_TRUE(EqualRect(&src, &c.clippedSrc)) << src.left << "," << src.top << "," << src.right << "," << src.bottom;
    EXPECT_TRUE(EqualRect(&dst, &c.clippedDst)) << dst.left << "," << dst.top << "," << dst.right << "," << dst.bottom;
  }
  RECT src{0, 0, 1, 1}, dst = src;
  EXPECT_FALSE(DSObjects::CDX9AllocatorPresenter::ClipRectsToSurface(nullptr, src, dst));
}

TEST_F(QTPresenterTest, LostDeviceIsResetWithNewSurfacesAndTheSameProvider) {
  Frame frame(64, 48, 32);
  BITMAP bm = frame.Bitmap();
  ASSERT_EQ(S_OK, surface->PrepareSurfaces(&bm));
  Place({0, 0, kWidth, kHeight});
  Held<TestProvider> provider(new TestProvider({{0, 10000000, false}}));
  ap->SetSubPicProvider(provider.p);
  ap->SetCurrentTime(100);
  ASSERT_EQ(S_OK, surface->PresentBitmap(&bm));
  // Kept for comparing addresses only; the paint after the loss replaces the device, so this
  // pointer must not be used any more.
  IDirect3DDevice9* before = presenter->Device();
  presenter->InjectDeviceLoss();
  EXPECT_TRUE(ap->Paint(true));
  EXPECT_NE(before, presenter->Device());
  // Taken after the reset, so a later rise means that the rebuilt queue asked the provider again.
  const size_t renders = provider->renderTimes.size();
  ASSERT_EQ(S_OK, surface->PresentBitmap(&bm));
  EXPECT_EQ(kRed, Image()[5 * 64 + 5]);
  EXPECT_GT(provider->renderTimes.size(), renders);  // the new queue has the provider
}

// A paused movie is repainted from what the video surface holds: after a
// reset that must still be the last frame, or the message frame, not black.
TEST_F(QTPresenterTest, LastFrameIsShownAgainAfterAReset) {
  Frame frame(64, 48, 32);
  BITMAP announced = frame.Bitmap();
  BITMAP unfit = announced;
  // Shares the announced bitmap's size and bits and differs in depth alone, which is enough to
  // bring up the message frame.
  unfit.bmBitsPixel = 8;
  struct Case {
    const char* name;
    BITMAP* presented;
    bool message;
    // The frame is tried both enlarged and at its own size, 64 x 48, because the two are kept in
    // different places and each has to survive the reset.
    RECT video;
  } cases[] = {{"frame", &announced, false, {0, 0, kWidth, kHeight}},
               {"frame at its own size", &announced, false, {8, 8, 72, 56}},
               {"message", &unfit, true, {0, 0, kWidth, kHeight}}};
  for (const Case& c : cases) {
    ASSERT_EQ(S_OK, surface->PrepareSurfaces(&announced));
    Place(c.video);
    ASSERT_EQ(S_OK, surface->PresentBitmap(c.presented));
    IDirect3DDevice9* before = presenter->Device();
    presenter->InjectDeviceLoss();
    EXPECT_TRUE(ap->Paint(true)) << c.name;
    // Makes sure that the reset really took place; otherwise the image check below would pass
    // without testing anything.
    ASSERT_NE(before, presenter->Device()) << c.name;
    const std::vector<uint32_t> image = Image();
    ASSERT_EQ(64u * 48u, image.size());
    if (c.message) {
      int text = 0;
      for (uint32_t p : image) text += p == 0x404040;
      EXPECT_GT(text, 20) << c.name;
    } else {
      int wrong = 0;
      for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) wrong += image[size_t(y) * 64 + x] != frame.At(x, y);
      EXPECT_EQ(0, wrong) << c.name;
    }
  }
  // The window repainted with no new frame shows it too.
  ASSERT_EQ(S_OK, surface->PresentBitmap(&announced));
  // The layout is still that of the last case, the whole window, so the quarters meet at (160,
  // 120). The first paint below does the reset and the second is an ordinary repaint.
  presenter->InjectDeviceLoss();
  ASSERT_TRUE(ap->Paint(true));
  ASSERT_TRUE(ap->Paint(true));
  const std::vector<uint32_t> shown = Shown({{60, 60, kRed}, {260, 200, kWhite}});
  ASSERT_EQ(size_t(kWidth) * kHeight, shown.size());
  EXPECT_EQ(0, Mismatches(shown, kWidth, {5, 5, 155, 115}, kRed));
  EXPECT_EQ(0, Mismatches(shown, kWidth, {165, 125, 315, 235}, kWhite));
}

TEST_F(QTPresenterTest, FramesFromThePlayersThreadMeetPaintsAndGrabsSafely) {
  Frame frame(64, 48, 32);
  BITMAP bm = frame.Bitmap();
  ASSERT_EQ(S_OK, surface->PrepareSurfaces(&bm));
  Place({0, 0, kWidth, kHeight});
  // Counted on the player's thread and checked on this one after the join, hence atomic.
  std::atomic<int> failures{0};
  std::thread player([&] {
    for (int i = 0; i < 60; ++i) {
      if (surface->PresentBitmap(&bm) != S_OK) ++failures;
      // The format is announced again at frames 10, 30 and 50, so surfaces are also remade while
      // this thread paints and grabs.
      if (i % 20 == 10 && surface->PrepareSurfaces(&bm) != S_OK) ++failures;
    }
  });
  for (int i = 0; i < 60; ++i) {
    // Losses at rounds 0, 15, 30 and 45 put resets among the frames arriving from the other
    // thread.
    if (i % 15 == 0) presenter->InjectDeviceLoss();
    ap->Paint(true);
    DWORD size = 0;
    // The results of painting and grabbing are not counted here; what has to hold is that every
    // frame handed over is accepted.
    if (SUCCEEDED(ap->GetCurrentImage(nullptr, &size))) {
      std::vector<uint8_t> dib(size);
      ap->GetCurrentImage(dib.data(), &size);
    }
  }
  // The thread uses surface, bm and failures by reference, so it must end before they are read or
  // go out of scope.
  player.join();
  EXPECT_EQ(0, failures.load());
  // One more frame after the turmoil shows that the presenter still works; (40, 40) lies in the
  // white quarter, beyond column 32 and row 24.
  ASSERT_EQ(S_OK, surface->PresentBitmap(&bm));
  EXPECT_EQ(kWhite, Image()[40 * 64 + 40]);
}

TEST_F(QTPresenterTest, FramesOfAMovieDrawnOffScreenArriveFromItsThread) {
  qm::quicktime::MovieFramesDouble movie(96, 64);
  ASSERT_TRUE(movie.ok());
  Place({0, 0, kWidth, kHeight});
  HRESULT prepared = E_UNEXPECTED;
  std::vector<HRESULT> presented;
  // As the movie window does: the format right after the bitmap is made,
  // then every drawn frame, each described anew, on the movie's thread.
  std::thread player([&] {
    BITMAP bm = movie.Describe();
    prepared = surface->PrepareSurfaces(&bm);
    for (int n = 0; n < 30; ++n) {
      movie.DrawFrame(n);
      // The description is taken again after each drawing, so the bitmap passed on matches the
      // movie's present state and not an earlier one.
      bm = movie.Describe();
      presented.push_back(surface->PresentBitmap(&bm));
    }
  });
  // After the join this thread can read prepared and presented without a lock.
  player.join();
  EXPECT_EQ(S_OK, prepared);
  EXPECT_EQ(std::vector<HRESULT>(30, S_OK), presented);
  EXPECT_EQ(96, ap->GetVideoSize(false).cx);
  EXPECT_EQ(64, ap->GetVideoSize(false).cy);
  const std::vector<uint32_t> image = Image();
  ASSERT_EQ(96u * 64u, image.size());
  int wrong = 0;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 96; ++x) wrong += image[size_t(y) * 96 + x] != movie.ExpectedPixel(96, 29, x, y);
  EXPECT_EQ(0, wrong);
}

TEST_F(QTPresenterTest, PixelShadersAreCheckedAndKeptOnlyWhenTheyCompile) {
  // Source and profile go together: one without the other is refused and adds nothing, while null
  // for both, at the end, empties the list.
  EXPECT_EQ(E_INVALIDARG, ap->SetPixelShader("float4 main() : COLOR { return 1; }", nullptr));
  EXPECT_EQ(E_INVALIDARG, ap->SetPixelShader(nullptr, "ps_2_0"));
  EXPECT_EQ(0u, presenter->PixelShaderCount());
  // Wine's compiler knows no tex2D: the resizer shaders cannot be compiled
  // here, a shader without it can.
  EXPECT_EQ(S_OK, ap->SetPixelShader("float4 main() : COLOR { return float4(1, 0, 0, 1); }", "ps_2_0"));
  EXPECT_EQ(1u, presenter->PixelShaderCount());
  EXPECT_TRUE(FAILED(ap->SetPixelShader(
      "sampler s : register(s0); float4 main(float2 t : TEXCOORD0) : COLOR { return tex2D(s, t); }", "ps_2_0")));
  // The failed compile leaves the list as it was, with the earlier shader still in it.
  EXPECT_EQ(1u, presenter->PixelShaderCount());
  EXPECT_EQ(S_OK, ap->SetPixelShader(nullptr, nullptr));
  EXPECT_EQ(0u, presenter->PixelShaderCount());
}

// A presenter on a child window (the player view's) shows the frame on
// the screen: under Wine a device's own presents there never do.
TEST(ChildWindowPresenterTest, FrameReachesTheScreen) {
  TestWindow top(200, 200);
  HWND child = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 20, 20, 160, 160, top.hwnd(), nullptr,
                               nullptr, nullptr);
  ASSERT_TRUE(child);
  // Both class ids are tried on the same child window. The smart pointers belong to the loop body,
  // so the first presenter is let go before the second is made.
  for (const CLSID& clsid : {CLSID_QT9AllocatorPresenter, CLSID_DS9AllocatorPresenter}) {
    CComPtr<ISubPicAllocatorPresenter> ap;
    ASSERT_EQ(S_OK, CreateAllocatorPresenter9(clsid, child, &ap));
    CComPtr<IQTVideoSurface> surface;
    ASSERT_EQ(S_OK, ap->QueryInterface(IID_IQTVideoSurface, reinterpret_cast<void**>(&surface)));
    Frame frame(64, 48, 32);
    BITMAP bm = frame.Bitmap();
    ASSERT_EQ(S_OK, surface->PrepareSurfaces(&bm));
    // The video is 160 x 120, set 20 rows down in the child, so its quarters meet at (80, 80),
    // with black above row 20 and below row 140.
    ap->SetWindowAndVideoRects({0, 0, 160, 160}, {0, 20, 160, 140});
    ASSERT_EQ(S_OK, surface->PresentBitmap(&bm));
    RECT r;
    // Gives the child's place in screen coordinates, which the screen read needs, and not its
    // place within the parent.
    GetWindowRect(child, &r);
    std::vector<uint32_t> shown;
    for (int tries = 0; tries < 40; ++tries) {
      TestWindow::Pump();
      shown = qmtest::XScreenPixels(r);
      // The size is tested first because a failed read may give fewer pixels than the indexes
      // reach. The two points lie well inside the red and the white quarter.
      if (shown.size() == 160u * 160 && shown[40 * 160 + 40] == kRed && shown[120 * 160 + 120] == kWhite) break;
      ap->Paint(true);
      Sleep(50);
    }
    ASSERT_EQ(shown.size(), 160u * 160);
    EXPECT_EQ(0, Mismatches(shown, 160, {5, 25, 75, 75}, kRed));
    EXPECT_EQ(0, Mismatches(shown, 160, {85, 85, 155, 135}, kWhite));
    EXPECT_EQ(0, Mismatches(shown, 160, {0, 0, 160, 15}, 0)) << "letterbox";
  }
  // Reached after the loop has released both presenters, so neither outlives its window.
  DestroyWindow(child);
}

TEST(PresenterFactoryTest, MakesOnlyTheMoviePresenterAndOnlyOnAWindow) {
  CComPtr<ISubPicAllocatorPresenter> ap;
  EXPECT_EQ(E_POINTER, CreateAllocatorPresenter9(CLSID_QT9AllocatorPresenter, nullptr, nullptr));
  // A junk value that is not null, so the check for null proves that the factory clears the
  // pointer when it fails.
  ISubPicAllocatorPresenter* out = reinterpret_cast<ISubPicAllocatorPresenter*>(1);
  EXPECT_EQ(E_INVALIDARG,
            CreateAllocatorPresenter9(CLSID_QT9AllocatorPresenter, reinterpret_cast<HWND>(0x4321), &out));
  EXPECT_EQ(nullptr, out);
  TestWindow window(32, 32);
  out = reinterpret_cast<ISubPicAllocatorPresenter*>(1);
  EXPECT_EQ(E_FAIL, CreateAllocatorPresenter9(GUID_NULL, window.hwnd(), &out));
  EXPECT_EQ(nullptr, out);
  // The base classes count their live objects; the same count at the end shows that the presenter
  // and all it made are gone.
  const LONG before = CBaseObject::ObjectsActive();
  ASSERT_EQ(S_OK, CreateAllocatorPresenter9(CLSID_QT9AllocatorPresenter, window.hwnd(), &out));
  CComPtr<IQTVideoSurface> frames;
  EXPECT_EQ(S_OK, out->QueryInterface(IID_IQTVideoSurface, reinterpret_cast<void**>(&frames)));
  CComPtr<IUnknown> unknown;
  EXPECT_EQ(S_OK, frames->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)));
  frames.Release();
  unknown.Release();
  // A raw pointer is used so that Release's result can be read: with frames and unknown let go
  // first, this is the last reference and the count must reach 0.
  EXPECT_EQ(0u, out->Release());
  EXPECT_EQ(before, CBaseObject::ObjectsActive());
}

}  // namespace
}  // namespace videotest
