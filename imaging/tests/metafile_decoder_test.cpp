// Metafiles: enhanced metafiles recorded through GDI here, and hand-written
// Windows metafiles (plain and placeable, from codec_fixtures.py) open as
// vector pictures whose pixel size follows from their frame and the
// screen's own metrics, and play through GDI at that size.
#include "codec_check.h"
#include "seh/seh_guard.h"

namespace {

// The screen's size in pixels and in millimetres, read at run time so that the sizes the tests
// expect hold on whatever monitor they run on. The memory DC reports the metrics of the screen it
// was made from, so the screen DC can be released before they are read.
struct ScreenMetrics {
  int horzRes, vertRes, horzSize, vertSize;
  ScreenMetrics() {
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    ReleaseDC(nullptr, screen);
    horzRes = GetDeviceCaps(dc, HORZRES);
    vertRes = GetDeviceCaps(dc, VERTRES);
    horzSize = GetDeviceCaps(dc, HORZSIZE);
    vertSize = GetDeviceCaps(dc, VERTSIZE);
    DeleteDC(dc);
  }
};

// Plays the picture onto white at its own pixel size; returns RGB, top row first.
std::vector<uint8_t> Render(const CImage* image) {
  BITMAPINFO info{};
  // The negative height makes the bitmap top-down, so row 0 in memory is the top row.
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), image->width, -image->height, 1, 24, BI_RGB};
  void* bits = nullptr;
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP dib = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(dc, dib);
  RECT all{0, 0, image->width, image->height};
  // A metafile paints only what its records cover; the white fill gives the remaining pixels a
  // known colour.
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  PlayEnhMetaFile(dc, image->metafile, &all);
  // GDI may batch drawing calls, so they must be flushed before the bitmap's memory is read
  // directly.
  GdiFlush();
  std::vector<uint8_t> rgb;
  // Rows of a DIB are padded to a multiple of four bytes: a width of 5 takes 15 bytes, rounded up
  // to 16.
  const size_t stride = (size_t(image->width) * 3 + 3) & ~size_t(3);
  for (int32_t y = 0; y < image->height; ++y)
    for (int32_t x = 0; x < image->width; ++x) {
      const uint8_t* p = static_cast<uint8_t*>(bits) + y * stride + 3 * x;
      // The bitmap stores blue, green, red; the result is packed as RGB without padding.
      rgb.insert(rgb.end(), {p[2], p[1], p[0]});
    }
  // The bitmap has to be out of the DC before it is deleted. Deleting it also frees `bits`, which
  // is why the pixels were copied first.
  SelectObject(dc, old);
  DeleteObject(dib);
  DeleteDC(dc);
  return rgb;
}

// Expects the unpadded rows Render returns; x and y are not checked against the picture's size.
std::vector<uint8_t> PixelAt(const std::vector<uint8_t>& rgb, int width, int x, int y) {
  size_t at = (size_t(y) * width + x) * 3;
  return {rgb[at], rgb[at + 1], rgb[at + 2]};
}

const std::vector<uint8_t> kRed = {255, 0, 0}, kBlue = {0, 0, 255}, kWhite = {255, 255, 255};

TEST(MetafilePixelSize, FollowsTheDeviceMetrics) {
  // The frame is in 0.01 mm, and fractions of a pixel are dropped: 21000 * 1920 / (508 * 100) =
  // 793.7 gives 793, and 29700 * 1080 / (286 * 100) = 1121.5 gives 1121.
  RECTL a4{0, 0, 21000, 29700};
  int32_t w, h;
  MetafilePixelSize(a4, 1920, 1080, 508, 286, &w, &h);
  EXPECT_EQ(w, 793);
  EXPECT_EQ(h, 1121);
}

TEST(EmfDecoder, RecordedEnhancedMetafile) {
  qmtest::TempDir dir;
  std::wstring path = dir.File(L"halves.emf");
  // A 50.8 x 25.4 mm frame: red left half, blue right half, in reference-device pixels.
  ScreenMetrics m;
  RECT frame{0, 0, 5080, 2540};
  HDC screen = GetDC(nullptr);
  // The description is two strings ended by a double null; the literal's own terminator is the
  // second one.
  HDC record = CreateEnhMetaFileW(screen, path.c_str(), &frame, L"test\0halves\0");
  ReleaseDC(nullptr, screen);
  ASSERT_NE(record, nullptr);
  // With 1920 pixels over 508 mm, for example, the width is 5080 * 1920 / 50800 = 192.
  const int pw = 5080 * m.horzRes / (m.horzSize * 100), ph = 2540 * m.vertRes / (m.vertSize * 100);
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0)), blue = CreateSolidBrush(RGB(0, 0, 255));
  RECT left{0, 0, pw / 2, ph}, right{pw / 2, 0, pw, ph};
  FillRect(record, &left, red);
  FillRect(record, &right, blue);
  // Closing completes the file on disk; deleting the handle then leaves that file in place for the
  // decoder.
  DeleteEnhMetaFile(CloseEnhMetaFile(record));
  DeleteObject(red);
  DeleteObject(blue);

  std::vector<int> states;
  // The callback captures nothing, so it reaches the local vector through a static pointer.
  static std::vector<int>* seen;
  seen = &states;
  EmfDecoder d;
  d.callback = [](CImage*, int32_t s, int32_t, int32_t) { seen->push_back(s); };
  CImage* image = imtest::Load(d, path);
  ASSERT_TRUE(image->complete);
  // No DecodeRows report comes in between, as there are no pixel rows to announce.
  EXPECT_EQ(states, (std::vector<int>{DecodeCreated, DecodeFinished}));
  ASSERT_NE(image->metafile, nullptr);
  ASSERT_NE(image->metafileHeader, nullptr);
  EXPECT_TRUE(image->IsEmpty()) << "no pixels";
  EXPECT_EQ(image->bitsPerPixel, 0);
  EXPECT_EQ(image->GetFormat(), kFormatEmf);
  EXPECT_GT(image->fileSize, 0u);
  const RECTL& f = image->metafileHeader->rclFrame;
  EXPECT_NEAR(f.right, 5080, 1);
  EXPECT_NEAR(f.bottom, 2540, 1);
  int32_t w, h;
  // Computed from the frame stored in the file, which may differ by a unit from the one requested,
  // so the sizes can be compared exactly.
  MetafilePixelSize(f, m.horzRes, m.vertRes, m.horzSize, m.vertSize, &w, &h);
  EXPECT_EQ(image->width, w);
  EXPECT_EQ(image->height, h);
  EXPECT_EQ(image->fullWidth, w);
  EXPECT_EQ(image->rowsDecoded, h);
  EXPECT_NEAR(w, pw, 1);

  std::vector<uint8_t> rgb = Render(image);
  // The samples lie at the quarter points, well away from the red and blue edge, which rounding
  // can shift by a pixel.
  EXPECT_EQ(PixelAt(rgb, w, w / 4, h / 2), kRed);
  EXPECT_EQ(PixelAt(rgb, w, 3 * w / 4, h / 2), kBlue);
  image->Release();
}

TEST(EmfDecoder, WindowsMetafilesPlainAndPlaceable) {
  struct Case {
    const char* file;
    int frameRight, frameBottom;  // 0.01 mm: 1000 x 1000 for plain ones, the box for placeable ones
  } cases[] = {{"plain.wmf", 1000, 1000}, {"placeable.wmf", 2540, 1270}};
  ScreenMetrics m;
  for (const Case& c : cases) {
    if (!qmtest::FixtureMade("imaging", c.file)) continue;
    EmfDecoder d;
    // The count is taken before the load and compared after it, so faults caught earlier in the
    // run don't matter.
    const long faults = qm::seh::CaughtFaults();
    CImage* image = imtest::Load(d, imtest::Fixture(c.file));
    EXPECT_EQ(qm::seh::CaughtFaults(), faults) << c.file;
    ASSERT_TRUE(image->complete) << c.file;
    EXPECT_EQ(image->GetFormat(), kFormatEmf) << "a Windows metafile reports 8";
    const RECTL& f = image->metafileHeader->rclFrame;
    EXPECT_NEAR(f.right, c.frameRight, 2) << c.file;
    EXPECT_NEAR(f.bottom, c.frameBottom, 2) << c.file;
    // Worked out in floating point, hence the tolerance: 1000 * 1920 / 50800 is 37.8, where whole
    // pixels give 37.
    EXPECT_NEAR(image->width, c.frameRight * m.horzRes / (m.horzSize * 100.0), 1) << c.file;
    EXPECT_NEAR(image->height, c.frameBottom * m.vertRes / (m.vertSize * 100.0), 1) << c.file;
    // The records paint the left half red over a 100 x 100 window.
    std::vector<uint8_t> rgb = Render(image);
    EXPECT_EQ(PixelAt(rgb, image->width, image->width / 4, image->height / 2), kRed) << c.file;
    EXPECT_EQ(PixelAt(rgb, image->width, 3 * image->width / 4, image->height / 2), kWhite) << c.file;
    image->Release();
  }
}

}  // namespace
