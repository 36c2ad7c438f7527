// Icons: every image a frame, the mask painting transparent pixels grey;
// images stored as PNG data decode with their alpha.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "image_test_util.h"

namespace {

TEST(IcoDecoder, ThreeSizesWithMasksAsImageMagickShowsThem) {
  ASSERT_IMAGING_FIXTURE("icon4.ico");
  IcoDecoder d;
  CImage* icon = imtest::Load(d, imtest::Fixture("icon4.ico"));
  ASSERT_TRUE(icon->complete);
  EXPECT_EQ(icon->width, 16);
  EXPECT_EQ(icon->GetFrameCount(), 3);
  EXPECT_EQ(icon->GetFrame(2)->width, 48);
  EXPECT_EQ(icon->GetFormat(), kFormatIco);
  // Pixels are compared for the first two sizes; the 48-pixel frame is checked by its width alone.
  for (int f = 0; f < 2; ++f) {
    CImage* frame = icon->GetFrame(f);
    std::vector<uint8_t> ours = imtest::ToRgb(frame);
    std::vector<uint8_t> ref = imtest::FixtureBytes("icon4." + std::to_string(f) + ".rgba");
    int n = frame->width;
    // Frames are square, four reference bytes per pixel. This has to stop the test on a mismatch,
    // because the loop indexes `ref` without further checks.
    ASSERT_EQ(ref.size(), size_t(n * n * 4));
    for (int i = 0; i < n * n; ++i) {
      int x = i % n, y = i / n;
      // The transparent area is the 3x3 block at the bottom left: for n = 16, x 0 to 2 and y 13 to
      // 15, counted from the top.
      bool corner = x < 3 && y >= n - 3;
      if (x == n - 2 && y == n - 1) continue;  // masked but not index 0: checked below
      if (ref[4 * i + 3] == 0) {
        EXPECT_TRUE(corner) << f << ": " << x << "," << y;
        // A masked pixel of index 0 is rewritten to palette entry 7, whose channels are 192. The
        // two checks after the loop show that both conditions are needed: index 0 without a mask
        // bit stays 0, and a masked 9 stays 9.
        EXPECT_EQ(frame->GetScanLine(y, true)[x], 7) << "the grey entry";
        EXPECT_EQ(ours[3 * i], 192);
        continue;
      }
      ASSERT_EQ(ours[3 * i], ref[4 * i]) << f << ": " << x << "," << y;
      ASSERT_EQ(ours[3 * i + 1], ref[4 * i + 1]);
      ASSERT_EQ(ours[3 * i + 2], ref[4 * i + 2]);
    }
    EXPECT_EQ(frame->GetScanLine(n - 1, true)[n - 1], 0) << "black without a mask bit stays black";
    EXPECT_EQ(frame->GetScanLine(n - 1, true)[n - 2], 9) << "a masked pixel that is not index 0 keeps its colour";
  }
  icon->Release();
}

TEST(IcoDecoder, ImagesStoredAsPngAreDecodedWithTheirAlpha) {
  ASSERT_IMAGING_FIXTURE("icon_png.ico");
  IcoDecoder d;
  CImage* icon = imtest::Load(d, imtest::Fixture("icon_png.ico"));
  ASSERT_TRUE(icon->complete);
  EXPECT_EQ(icon->GetFormat(), kFormatIco);
  ASSERT_EQ(icon->GetFrameCount(), 3) << "the bitmaps after a PNG entry are read too";
  const int sizes[] = {256, 32, 16};
  for (int f = 0; f < 3; ++f) EXPECT_EQ(icon->GetFrame(f)->width, sizes[f]);
  // These two frames must come out as 32-bit with alpha; the third is checked by width alone.
  for (int f = 0; f < 2; ++f) {
    CImage* frame = icon->GetFrame(f);
    ASSERT_EQ(frame->bitsPerPixel, 32) << f;
    std::vector<uint8_t> rgb = imtest::ToRgb(frame), alpha = imtest::Alpha(frame);
    std::vector<uint8_t> ref = imtest::FixtureBytes("icon_png." + std::to_string(f) + ".rgba");
    ASSERT_EQ(ref.size(), alpha.size() * 4);
    int worst = 0;
    for (size_t i = 0; i < alpha.size(); ++i) {
      // Alpha is compared before the skip below, so fully transparent pixels still count here.
      worst = std::max(worst, std::abs(alpha[i] - ref[4 * i + 3]));
      if (ref[4 * i + 3] == 0) continue;  // no colour to compare under full transparency
      for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(rgb[3 * i + c] - ref[4 * i + c]));
    }
    // One step of difference is allowed because keeping the high byte is not rounding: the sample
    // 0x12FF becomes 18, while scaling it to 8 bits gives 18.9, rounded to 19.
    EXPECT_LE(worst, 1) << "frame " << f << " (16-bit PNG samples keep their high byte)";
  }
  icon->Release();
}

TEST(IcoDecoder, AlphaIconsCursorsHeaderOnlyAndBadEntries) {
  ASSERT_IMAGING_FIXTURE("ico32.ico");
  IcoDecoder d;
  CImage* alpha = imtest::Load(d, imtest::Fixture("ico32.ico"));
  EXPECT_EQ(alpha->bitsPerPixel, 32);
  EXPECT_EQ(imtest::Alpha(alpha)[0], 128) << "alpha kept, mask not applied";
  alpha->Release();

  qmtest::TempDir dir;
  std::vector<uint8_t> bytes = imtest::FixtureBytes("icon4.ico");
  // The 16-bit type field at offset 2 is 1 for icons and 2 for cursors. Everything else stays a
  // valid icon, so the refusal below can come only from this field.
  bytes[2] = 2;
  qmtest::WriteFileBytes(dir.File(L"c.cur"), bytes);
  CImage* cursor = new CImage();
  EXPECT_FALSE(IcoDecoder().Load(dir.File(L"c.cur").c_str(), cursor));
  // A failed Load leaves the image with the caller, who still has to release it.
  cursor->Release();

  CImage* probe = new CImage();
  probe->headerOnly = 1;
  EXPECT_TRUE(IcoDecoder().Decode(imtest::Fixture("icon4.ico").c_str(), probe));
  // Unlike the GIF probe, a header-only icon decode succeeds without reporting a size; it does set
  // the format.
  EXPECT_EQ(probe->fullWidth, 0);
  EXPECT_EQ(probe->format, kFormatIco);
  probe->Release();

  // An entry pointing outside the file ends the list: the first image stays.
  CImage* partial = new CImage();
  // Load still returns true, since a bad later entry does not discard the 16-pixel image already
  // read.
  EXPECT_TRUE(IcoDecoder().Load(imtest::Fixture("bad_ico_offset.ico").c_str(), partial));
  EXPECT_EQ(partial->GetFrameCount(), 1);
  EXPECT_EQ(partial->width, 16);
  partial->Release();
}

}  // namespace
