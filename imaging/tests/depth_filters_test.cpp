// Depth conversion and quantization results.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>

#include "image_test_util.h"

namespace {

// Holds one image for the length of a test; the destructor releases it on every way out, including
// the early return of a failed ASSERT.
struct Img {
  CImage* p = new CImage();
  ~Img() { p->Release(); }
  CImage* operator->() { return p; }
};

TEST(FilterGrayscale, WeightsAndSourceDepths) {
  Img src, dst;
  ASSERT_TRUE(src->Create(4, 1, 24, 0));
  // Red, green, blue and white, each stored blue byte first. The three primaries come out as 53 +
  // 182 + 18 = 253 while white reaches 255.
  const uint8_t bgr[] = {0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255};
  std::memcpy(src->bits, bgr, sizeof(bgr));
  ASSERT_TRUE(FilterGrayscale().Apply(dst.p, src.p));
  EXPECT_EQ(std::vector<uint8_t>(dst->bits, dst->bits + 4), (std::vector<uint8_t>{53, 182, 18, 255}));
  EXPECT_TRUE(dst->IsGrayscale());
  EXPECT_TRUE(dst->complete);

  Img mono, grey;
  ASSERT_TRUE(mono->Create(2, 1, 1, 2));
  // The top bit is the leftmost pixel, so pixel 0 has index 1 and pixel 1 has index 0.
  mono->bits[0] = 0x80;
  ASSERT_TRUE(FilterGrayscale().Apply(grey.p, mono.p));
  EXPECT_EQ(grey->bits[0], 255);
  EXPECT_EQ(grey->bits[1], 0);

  Img pal, grey8;
  ASSERT_TRUE(pal->Create(1, 1, 8, 2));
  // Entry 1 is pure red, so the result must be the same 53 as for the red 24-bit pixel above.
  pal->palette[1] = RgbaColor{0, 0, 255, 0};
  pal->bits[0] = 1;
  ASSERT_TRUE(FilterGrayscale().Apply(grey8.p, pal.p));
  EXPECT_EQ(grey8->bits[0], 53);
}

TEST(FilterRGBColor, ConvertsEverythingButTrueColour) {
  Img rgb24, out24;
  ASSERT_TRUE(rgb24->Create(2, 2, 24, 0));
  // A 24-bit source is refused, not copied, so a caller has to go on with the source itself.
  EXPECT_FALSE(FilterRGBColor().Apply(out24.p, rgb24.p));
  Img rgba, out;
  ASSERT_TRUE(rgba->Create(1, 1, 32, 0));
  const uint8_t px[] = {10, 20, 30, 40};
  std::memcpy(rgba->bits, px, 4);
  ASSERT_TRUE(FilterRGBColor().Apply(out.p, rgba.p));
  EXPECT_EQ(out->bitsPerPixel, 24);
  EXPECT_EQ(std::vector<uint8_t>(out->bits, out->bits + 3), (std::vector<uint8_t>{10, 20, 30}));
  Img mono, out1;
  // With nine pixels, pixel 8 is the top bit of the second byte, which checks the step from one
  // byte to the next.
  ASSERT_TRUE(mono->Create(9, 1, 1, 2));
  mono->bits[1] = 0x80;
  ASSERT_TRUE(FilterRGBColor().Apply(out1.p, mono.p));
  EXPECT_EQ(out1->GetPixel24(8, 0, true)[0], 255);
  EXPECT_EQ(out1->GetPixel24(7, 0, true)[0], 0);
}

TEST(FilterBitmap, TopBitOfGreyOnlyFromAGreyRamp) {
  Img grey, out;
  ASSERT_TRUE(grey->Create(2, 1, 8, 0));
  grey->bits[0] = 127;
  grey->bits[1] = 128;
  ASSERT_TRUE(FilterBitmap().Apply(out.p, grey.p));
  // Level 127 gives 0 and level 128 gives 1, so the row starts with the bits 01, which is 0x40.
  EXPECT_EQ(out->bits[0], 0x40);
  Img sixteen, out2;
  ASSERT_TRUE(sixteen->Create(2, 1, 8, 16));
  EXPECT_FALSE(FilterBitmap().Apply(out2.p, sixteen.p));
}

TEST(FilterQuantize, FewColoursBecomeTheirCellCentres) {
  Img src, dst;
  ASSERT_TRUE(src->Create(10, 3, 24, 0));
  for (int x = 0; x < 10; ++x)
    for (int y = 0; y < 3; ++y) {
      // Blue moves 25 levels per column, more than a cell of 8, so the ten columns fall in ten
      // different cells.
      uint8_t* p = src->GetPixel24(x, y, true);
      p[0] = uint8_t(x * 25);       // blue
      p[1] = uint8_t(255 - x * 20);  // green
      p[2] = uint8_t(x * 9);         // red
    }
  ASSERT_TRUE(FilterQuantize().Apply(dst.p, src.p));
  EXPECT_EQ(dst->bitsPerPixel, 8);
  std::set<std::vector<uint8_t>> used;
  for (int i = 0; i < 10; ++i) {
    const RgbaColor& c = dst->palette[i];
    // Blue and red cells are 8 levels wide and green cells 4. Column 3 has blue 75, in cell 72 to
    // 79 with centre 76, and green 195, in cell 192 to 195 with centre 194.
    EXPECT_EQ(c.blue % 8, 4);
    EXPECT_EQ(c.green % 4, 2);
    EXPECT_EQ(c.red % 8, 4);
  }
  for (int i = 10; i < 256; ++i) EXPECT_EQ(dst->palette[i], (RgbaColor{uint8_t(i), uint8_t(i), uint8_t(i), 0}));
  for (int x = 0; x < 10; ++x) {
    const RgbaColor& c = dst->palette[dst->GetScanLine(0, true)[x]];
    EXPECT_EQ(c.blue >> 3, (x * 25) >> 3) << x;
    EXPECT_EQ(c.green >> 2, (255 - x * 20) >> 2) << x;
    EXPECT_EQ(c.red >> 3, (x * 9) >> 3) << x;
  }
}

TEST(FilterQuantize, OneColourAndTwoColours) {
  Img one, q1;
  ASSERT_TRUE(one->Create(5, 5, 32, 0));
  one->Fill(RgbaColor{100, 150, 200, 255});
  ASSERT_TRUE(FilterQuantize().Apply(q1.p, one.p));
  // 100 is already the centre of 96 to 103 and 150 that of 148 to 151; 200 moves to 204, the
  // centre of 200 to 207.
  EXPECT_EQ(q1->palette[0], (RgbaColor{100, 150, 204, 0}));
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(q1->GetScanLine(y, true)[x], 0);

  // Black and white halves, two colours: the split lands on the green axis
  // (largest scaled extent), each half gets its own entry.
  Img two, q2;
  ASSERT_TRUE(two->Create(8, 2, 24, 0));
  two->Fill(RgbaColor{0, 0, 0, 0});
  for (int x = 4; x < 8; ++x) std::memset(two->GetPixel24(x, 0, true), 255, 3), std::memset(two->GetPixel24(x, 1, true), 255, 3);
  FilterQuantize f;
  f.maxColors = 2;
  ASSERT_TRUE(f.Apply(q2.p, two.p));
  // Black lies in the lowest cell and white in the highest: 248 + 4 = 252 for blue and red, 252 +
  // 2 = 254 for green.
  EXPECT_EQ(q2->palette[0], (RgbaColor{4, 2, 4, 0}));
  EXPECT_EQ(q2->palette[1], (RgbaColor{252, 254, 252, 0}));
  EXPECT_EQ(q2->bits[0], 0);
  EXPECT_EQ(q2->bits[7], 1);
  f.maxColors = 1;
  Img q3;
  EXPECT_FALSE(f.Apply(q3.p, two.p));
}

TEST(FilterQuantize, DitheredPictureStaysClose) {
  ASSERT_IMAGING_FIXTURE("bmp24.bmp");
  BmpDecoder d;
  CImage* src = imtest::Load(d, imtest::Fixture("bmp24.bmp"));
  Img q;
  ASSERT_TRUE(FilterQuantize().Apply(q.p, src));
  std::vector<uint8_t> a = imtest::ToRgb(src), b = imtest::ToRgb(q.p);
  ASSERT_EQ(a.size(), b.size());
  double err = 0;
  // Mean difference per channel byte; the size check above keeps the index inside both vectors.
  for (size_t i = 0; i < a.size(); ++i) err += std::abs(int(a[i]) - int(b[i]));
  EXPECT_LT(err / a.size(), 4.0);
  src->Release();
}

}  // namespace
