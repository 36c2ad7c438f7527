// Crop, flip and rotate: exact pixel mappings on every depth, the refused
// rectangles, and the free turn's canvas and sampling.
#include <gtest/gtest.h>

#include <cmath>

#include "filter_test_pictures.h"
#include "imaging/filter_geometry.h"

using namespace filtertest;

namespace {

TEST(FilterCrop, KeepsTheRectangleOnEveryDepth) {
  for (int32_t bpp : kDepths) {
    SCOPED_TRACE(bpp);
    Img src;
    // Only the 8-bit source gets a short palette of 16 colours, so that the palette checks below
    // can tell the copied entries from the rest.
    ASSERT_TRUE(MakeNoise(src.get(), 29, 11, bpp, 1, bpp == 8 ? 16 : 0));
    Img whole;
    FilterCrop all;
    all.width = 29;
    all.height = 11;
    ASSERT_TRUE(all.Apply(whole.get(), src.get()));
    EXPECT_TRUE(SamePixels(whole.get(), src.get()));

    // An unaligned left edge: each 1-bit row starts with source pixel 3 in its top bit.
    FilterCrop crop;
    // Seventeen pixels from column 3 cover source columns 3 to 19, so a 1-bit row is put together
    // from three source bytes.
    crop.left = 3;
    crop.top = 2;
    crop.width = 17;
    crop.height = 8;
    Img dst;
    ASSERT_TRUE(crop.Apply(dst.get(), src.get()));
    EXPECT_TRUE(Finished(dst.get()));
    EXPECT_EQ(dst->width, 17);
    EXPECT_EQ(dst->height, 8);
    // The full size of the result is that of the crop itself.
    EXPECT_EQ(dst->fullWidth, 17);
    EXPECT_EQ(dst->fullHeight, 8);
    EXPECT_EQ(dst->bitsPerPixel, bpp);
    if (bpp <= 8) {
      // The 8-bit result has 256 entries although the source has 16; only the source's entries are
      // compared.
      EXPECT_EQ(dst->colorCount, bpp == 1 ? 2 : 256);
      EXPECT_TRUE(SamePalette(dst.get(), src.get(), src->colorCount));
    }
    // The last pixel (16, 7) comes from (19, 9), still inside the 29 x 11 source.
    for (int32_t y = 0; y < 8; ++y)
      for (int32_t x = 0; x < 17; ++x) ASSERT_EQ(Pixel(dst.get(), x, y), Pixel(src.get(), 3 + x, 2 + y)) << x << "," << y;
  }
}

TEST(FilterCrop, RefusesRectanglesOutsideTheSource) {
  // Each rectangle breaks one rule. In the last one, left + width is 2147483700, which is 53 more
  // than an int32_t holds; wrapped to a negative number, it would pass a plain comparison with the
  // source width.
  struct Case {
    int32_t left, top, width, height;
  } cases[] = {
      {0, 0, 0, 5},     // the default: empty
      {1, 0, 20, 5},    // one past the right edge
      {0, 1, 20, 10},   // one past the bottom
      {-1, 0, 5, 5},    // negative left
      {0, -1, 5, 5},    // negative top
      {0, 0, 5, -3},    // negative height
      {2147483600, 0, 100, 1},  // a sum that would wrap
  };
  Img src;
  ASSERT_TRUE(MakeNoise(src.get(), 20, 10, 24, 2));
  for (const Case& c : cases) {
    FilterCrop crop;
    crop.left = c.left;
    crop.top = c.top;
    crop.width = c.width;
    crop.height = c.height;
    Img dst;
    EXPECT_FALSE(crop.Apply(dst.get(), src.get())) << c.left << " " << c.top << " " << c.width << " " << c.height;
    // A refusal has to come before the destination is created, so the caller's image stays empty.
    EXPECT_TRUE(dst->IsEmpty());
  }
}

TEST(FilterFlip, MirrorsAndTurnsUpsideDownExactly) {
  for (int32_t bpp : kDepths) {
    SCOPED_TRACE(bpp);
    Img src;
    ASSERT_TRUE(MakeNoise(src.get(), 13, 5, bpp, 3));  // 13: 1-bit rows end inside a byte
    // Direction 0 mirrors left to right, direction 1 turns upside down.
    for (int32_t direction : {0, 1}) {
      FilterFlip flip;
      flip.direction = direction;
      Img once, twice;
      ASSERT_TRUE(flip.Apply(once.get(), src.get()));
      EXPECT_TRUE(Finished(once.get()));
      for (int32_t y = 0; y < 5; ++y)
        for (int32_t x = 0; x < 13; ++x) {
          // In a 13 x 5 picture, mirroring fills column 0 from column 12, and turning upside down
          // fills row 0 from row 4.
          uint32_t expected = direction == 1 ? Pixel(src.get(), x, 4 - y) : Pixel(src.get(), 12 - x, y);
          ASSERT_EQ(Pixel(once.get(), x, y), expected) << direction << " " << x << "," << y;
        }
      // Both flips are their own inverse, so a second run has to give back the source.
      ASSERT_TRUE(flip.Apply(twice.get(), once.get()));
      EXPECT_TRUE(SamePixels(twice.get(), src.get()));
      // Thirteen pixels take one byte and the top five bits of the next; the mask 0x07 picks the
      // three unused bits. MakeNoise fills the source's padding as well, so bits carried over from
      // there would show.
      if (bpp == 1 && direction == 0) {
        // A mirrored 1-bit row writes only the bytes of its pixels, with no
        // stray bits past the last one.
        for (int32_t y = 0; y < 5; ++y) EXPECT_EQ(once->GetScanLine(y, true)[1] & 0x07, 0);
      }
    }
  }
}

// Where the exact turns put source pixel (x, y) of a w x h picture.
struct Turn {
  // In degrees. At 90, pixel (0, 0) goes to the right end of row 0.
  double angle;
  // True when width and height change places.
  bool swaps;
  // A plain function pointer is enough because the lambdas below capture nothing.
  void (*map)(int32_t w, int32_t h, int32_t x, int32_t y, int32_t* dx, int32_t* dy);
};
// On the 70 x 9 picture used below, source pixel (0, 0) goes to (8, 0) at 90 degrees, to (69, 8)
// at 180 and to (0, 69) at 270.
const Turn kTurns[] = {
    {90.0, true, [](int32_t, int32_t h, int32_t x, int32_t y, int32_t* dx, int32_t* dy) { *dx = h - 1 - y, *dy = x; }},
    {180.0, false,
     [](int32_t w, int32_t h, int32_t x, int32_t y, int32_t* dx, int32_t* dy) { *dx = w - 1 - x, *dy = h - 1 - y; }},
    {270.0, true, [](int32_t w, int32_t, int32_t x, int32_t y, int32_t* dx, int32_t* dy) { *dx = y, *dy = w - 1 - x; }},
};

TEST(FilterRotate, RightAnglesMoveEveryPixelExactly) {
  for (int32_t bpp : kDepths) {
    for (const Turn& turn : kTurns) {
      SCOPED_TRACE(testing::Message() << bpp << " bits, " << turn.angle);
      Img src;
      ASSERT_TRUE(MakeNoise(src.get(), 70, 9, bpp, 4, bpp == 8 ? 16 : 0));  // 70: more than one tile wide
      // A full size of twice the real one shows whether it turns along with the pixels: 140 x 18
      // has to become 18 x 140 for a quarter turn.
      src->fullWidth = 140;
      src->fullHeight = 18;
      FilterRotate rotate;
      rotate.angle = turn.angle;
      Img dst;
      ASSERT_TRUE(rotate.Apply(dst.get(), src.get()));
      EXPECT_TRUE(Finished(dst.get()));
      EXPECT_EQ(dst->width, turn.swaps ? 9 : 70);
      EXPECT_EQ(dst->fullWidth, turn.swaps ? 18 : 140);
      EXPECT_EQ(dst->fullHeight, turn.swaps ? 140 : 18);
      if (bpp <= 8) {
        // The exact turns keep the source's colour count of 16, where FilterCrop gives 256.
        EXPECT_EQ(dst->colorCount, src->colorCount);
        EXPECT_TRUE(SamePalette(dst.get(), src.get(), src->colorCount));
      }
      // The loop runs over source pixels. The mapping is one to one, so the 630 pixels land on 630
      // different places and none can hide another's mistake.
      for (int32_t y = 0; y < 9; ++y)
        for (int32_t x = 0; x < 70; ++x) {
          int32_t dx, dy;
          turn.map(70, 9, x, y, &dx, &dy);
          ASSERT_EQ(Pixel(dst.get(), dx, dy), Pixel(src.get(), x, y)) << x << "," << y;
        }
    }
  }
}

TEST(FilterRotate, FourQuarterTurnsAndOppositeTurnsAreIdentity) {
  for (int32_t bpp : kDepths) {
    SCOPED_TRACE(bpp);
    Img src;
    // Neither 21 nor 34 is a multiple of 8, so 1-bit rows end inside a byte both before and after
    // each quarter turn.
    ASSERT_TRUE(MakeNoise(src.get(), 21, 34, bpp, 5));
    FilterRotate quarter;
    quarter.angle = 90.0;
    Img a, b, c, d;
    ASSERT_TRUE(quarter.Apply(a.get(), src.get()));
    ASSERT_TRUE(quarter.Apply(b.get(), a.get()));
    ASSERT_TRUE(quarter.Apply(c.get(), b.get()));
    ASSERT_TRUE(quarter.Apply(d.get(), c.get()));
    EXPECT_TRUE(SamePixels(d.get(), src.get()));
    FilterRotate back;
    back.angle = 270.0;
    Img e;
    // Starts from the picture already turned by 90, so 270 more completes the circle.
    ASSERT_TRUE(back.Apply(e.get(), a.get()));
    EXPECT_TRUE(SamePixels(e.get(), src.get()));
  }
}

TEST(FilterRotate, CornerPixelOfALargePicture) {
  Img src;
  ASSERT_TRUE(src->Create(640, 480, 24, 0));
  uint8_t* corner = src->GetPixel24(0, 0, true);
  // Pixel() packs the bytes low first, so 1, 2, 3 reads back as 0x030201.
  corner[0] = 1, corner[1] = 2, corner[2] = 3;
  struct {
    double angle;
    int32_t x, y, w, h;
  } cases[] = {{90, 479, 0, 480, 640}, {270, 0, 639, 480, 640}, {180, 639, 479, 640, 480}, {-90, 0, 639, 480, 640}};
  for (const auto& c : cases) {
    FilterRotate rotate;
    rotate.angle = c.angle;
    Img dst;
    ASSERT_TRUE(rotate.Apply(dst.get(), src.get()));
    // The sizes are asserted first because Pixel() checks no bounds.
    ASSERT_EQ(dst->width, c.w) << c.angle;
    ASSERT_EQ(dst->height, c.h) << c.angle;
    EXPECT_EQ(Pixel(dst.get(), c.x, c.y), 0x030201u) << c.angle;
  }
}

TEST(FilterRotate, MinusNinetyTakesTheFreeTurnWithTheGeometryOf270) {
  for (int32_t bpp : kDepths) {
    SCOPED_TRACE(bpp);
    Img src;
    ASSERT_TRUE(MakeNoise(src.get(), 15, 6, bpp, 6, bpp == 8 ? 16 : 0));
    FilterRotate free, exact;
    // The cosine of a right angle is not exactly 0 in floating point, so the free turn matches the
    // exact one only because it rounds positions to whole pixels.
    free.angle = -90.0;
    exact.angle = 270.0;
    Img a, b;
    ASSERT_TRUE(free.Apply(a.get(), src.get()));
    ASSERT_TRUE(exact.Apply(b.get(), src.get()));
    EXPECT_TRUE(SamePixels(a.get(), b.get()));
    if (bpp == 8) {
      EXPECT_EQ(a->colorCount, 256);  // the free turn's default, not the source's 16
      EXPECT_EQ(b->colorCount, 16);
    }
  }
}

TEST(FilterRotate, AngleZeroIsAnUnchangedCopy) {
  for (int32_t bpp : kDepths) {
    Img src, dst;
    ASSERT_TRUE(MakeNoise(src.get(), 11, 7, bpp, 7));
    // The angle is left at its default, which has to mean no turn.
    FilterRotate rotate;
    ASSERT_TRUE(rotate.Apply(dst.get(), src.get()));
    EXPECT_TRUE(SamePixels(dst.get(), src.get())) << bpp;
    EXPECT_TRUE(Finished(dst.get()));
  }
}

TEST(FilterRotate, FreeTurnCanvasCornersTakeTheBackground) {
  struct {
    int32_t bpp;
    // Both are values as Pixel() returns them: a bit, an index, or the colour bytes with blue
    // lowest.
    uint32_t defaultBackground, customBackground;
  } cases[] = {{1, 1, 0}, {8, 0, 9}, {24, 0, 0x332211}, {32, 0, 0x44332211}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bpp);
    Img src;
    ASSERT_TRUE(src->Create(100, 100, c.bpp, 0));
    // 1-bit: every bit set, so that the custom background 0 stands out.
    std::memset(src->bits, c.bpp == 1 ? 0xFF : 0x77, src->GetImageSize());
    FilterRotate rotate;
    rotate.angle = 45.0;
    Img dst;
    ASSERT_TRUE(rotate.Apply(dst.get(), src.get()));
    int32_t w = dst->width, h = dst->height;
    EXPECT_EQ(w, 141);  // corners at x -70 .. 70 (99 * sin 45 = 70.0036)
    for (auto [x, y] : {std::pair{0, 0}, {w - 1, 0}, {0, h - 1}, {w - 1, h - 1}})
      EXPECT_EQ(Pixel(dst.get(), x, y), c.defaultBackground);
    // The picture has one flat value, so the exact source position does not matter here.
    EXPECT_EQ(Pixel(dst.get(), w / 2, h / 2), Pixel(src.get(), 50, 50));

    // All four background fields are set at once; the depth of the source decides which one is
    // used.
    rotate.backgroundBit = 0;
    rotate.backgroundIndex = 9;
    rotate.backgroundColor.Set(0x33, 0x22, 0x11);
    rotate.backgroundRgba = RgbaColor{0x11, 0x22, 0x33, 0x44};
    Img custom;
    ASSERT_TRUE(rotate.Apply(custom.get(), src.get()));
    EXPECT_EQ(Pixel(custom.get(), 0, 0), c.customBackground);
  }
}

// The free turn's nearest-neighbour sampling, computed here from its
// definition: corners rounded to whole pixels, and each destination pixel
// taking the source pixel its centre maps back to.
TEST(FilterRotate, FreeTurnSamplesTheNearestSourcePixel) {
  // A small angle, a negative one, one past 90 and one past 180, so that sine and cosine take
  // different signs.
  for (double angle : {7.0, -33.5, 135.0, 300.0}) {
    for (int32_t bpp : kDepths) {
      SCOPED_TRACE(testing::Message() << angle << " degrees, " << bpp << " bits");
      Img src;
      ASSERT_TRUE(MakeNoise(src.get(), 23, 17, bpp, 8));
      FilterRotate rotate;
      rotate.angle = angle;
      Img dst;
      ASSERT_TRUE(rotate.Apply(dst.get(), src.get()));
      double t = angle * 3.141592653589793 / 180, c = std::cos(t), s = std::sin(t);
      // Rounds halves upward for negative values too: -2.5 becomes -2, where std::round would give
      // -3.
      auto round = [](double v) { return int32_t(std::floor(v + 0.5)); };
      // Starting at 0 accounts for the corner (0, 0), which stays in place, so the loop needs only
      // the other three.
      int32_t xmin = 0, xmax = 0, ymin = 0, ymax = 0;
      for (auto [x, y] : {std::pair{22, 0}, {0, 16}, {22, 16}}) {
        xmin = std::min(xmin, round(x * c - y * s));
        xmax = std::max(xmax, round(x * c - y * s));
        ymin = std::min(ymin, round(x * s + y * c));
        ymax = std::max(ymax, round(x * s + y * c));
      }
      // At 7 degrees the corners round to x -2 to 22 and y 0 to 19, which makes a canvas of 25 x
      // 20.
      ASSERT_EQ(dst->width, xmax - xmin + 1);
      ASSERT_EQ(dst->height, ymax - ymin + 1);
      uint32_t background = bpp == 1 ? 1 : 0;
      int32_t covered = 0;
      for (int32_t r = 0; r < dst->height; ++r)
        for (int32_t q = 0; q < dst->width; ++q) {
          double X = xmin + q, Y = ymin + r;
          // The inverse turn: the same sine and cosine as for the corners, with the sign of the
          // sine swapped.
          int32_t sx = round(Y * s + X * c), sy = round(Y * c - X * s);
          bool inside = sx >= 0 && sx < 23 && sy >= 0 && sy < 17;
          covered += inside;
          ASSERT_EQ(Pixel(dst.get(), q, r), inside ? Pixel(src.get(), sx, sy) : background) << q << "," << r;
        }
      // A turn keeps the area, so about 391 pixels must come from the source, give or take 39.
      // Without this, a canvas that is nearly all background could pass.
      EXPECT_NEAR(covered, 23 * 17, 23 * 17 / 10);
    }
  }
}

TEST(GeometryFilters, RefuseAnEmptySource) {
  Img empty, dst;
  FilterCrop crop;
  // A valid size, so that the refusal comes from the empty source and not from the default empty
  // rectangle.
  crop.width = crop.height = 1;
  FilterRotate rotate;
  FilterFlip flip;
  flip.direction = 0;
  EXPECT_FALSE(crop.Apply(dst.get(), empty.get()));
  EXPECT_FALSE(rotate.Apply(dst.get(), empty.get()));
  EXPECT_FALSE(flip.Apply(dst.get(), empty.get()));
}

}  // namespace
