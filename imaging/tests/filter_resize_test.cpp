// Area-averaging resize: exact pixels against the coverage definition, the
// target sizes of each mode, the depths, and ImageMagick's area average on a
// photograph.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "filter_test_pictures.h"
#include "image_test_util.h"
#include "imaging/filter_resize.h"

using namespace filtertest;

namespace {

// How much of cell `i` of a grid whose cells are `cell` wide lies in [d, d + 1).
double Overlap(int32_t d, int32_t i, double cell) {
  double lo = std::max(double(d), i * cell), hi = std::min(d + 1.0, (i + 1) * cell);
  return hi > lo ? hi - lo : 0.0;
}

// The expected result from the definition of area averaging: each
// destination row sums the source rows it covers by their share of it (then
// rounds to a level), each destination pixel the columns of that row likewise.
std::vector<uint8_t> AreaAverage(const CImage* src, int32_t dw, int32_t dh) {
  int32_t c = src->bitsPerPixel / 8, sw = src->width, sh = src->height;
  std::vector<uint8_t> out(size_t(dw) * dh * c);
  std::vector<double> column(size_t(sw) * c);
  for (int32_t r = 0; r < dh; ++r) {
    for (int32_t i = 0; i < sw * c; ++i) {
      double v = 0;
      for (int32_t j = 0; j < sh; ++j) v += Overlap(r, j, double(dh) / sh) * src->GetScanLine(j, true)[i];
      column[size_t(i)] = dh == sh ? src->GetScanLine(r, true)[i] : std::floor(std::min(v, 255.0) + 0.5);
    }
    for (int32_t q = 0; q < dw; ++q)
      for (int32_t k = 0; k < c; ++k) {
        double v = 0;
        for (int32_t i = 0; i < sw; ++i) v += Overlap(q, i, double(dw) / sw) * column[size_t(i) * c + k];
        out[(size_t(r) * dw + q) * c + k] =
            dw == sw ? uint8_t(column[size_t(q) * c + k]) : uint8_t(v > 255 ? 255 : v + 0.5);
      }
  }
  return out;
}

std::vector<uint8_t> Bytes(const CImage* image) {
  std::vector<uint8_t> out;
  int32_t rowBytes = image->width * image->bitsPerPixel / 8;
  for (int32_t y = 0; y < image->height; ++y)
    out.insert(out.end(), image->GetScanLine(y, true), image->GetScanLine(y, true) + rowBytes);
  return out;
}

bool Resize(CImage* dst, const CImage* src, int32_t w, int32_t h) {
  FilterResize resize;
  resize.width = w;
  resize.height = h;
  return resize.Apply(dst, src);
}

// Sizes whose covered shares are multiples of 1/3, 1/5, 1/7 or 1/11, so no
// exact average falls on a half level where rounding noise could tip it.
TEST(FilterResize, MatchesTheAreaAverageExactly) {
  struct {
    int32_t sw, sh, dw, dh;
  } sizes[] = {{11, 7, 4, 3}, {5, 5, 12, 8}, {11, 5, 4, 8}, {7, 9, 3, 9}, {6, 7, 6, 3}, {3, 11, 7, 5}};
  for (int32_t bpp : {8, 24, 32}) {
    for (const auto& s : sizes) {
      SCOPED_TRACE(testing::Message() << bpp << " bits " << s.sw << "x" << s.sh << " -> " << s.dw << "x" << s.dh);
      Img src, dst;
      ASSERT_TRUE(MakeNoise(src.get(), s.sw, s.sh, bpp, uint32_t(s.sw * 100 + s.dw)));
      if (bpp == 8) {
        for (int i = 0; i < 256; ++i) src->palette[i] = RgbaColor{uint8_t(i), uint8_t(i), uint8_t(i), 0};
      }
      ASSERT_TRUE(Resize(dst.get(), src.get(), s.dw, s.dh));
      EXPECT_TRUE(Finished(dst.get()));
      EXPECT_EQ(dst->bitsPerPixel, bpp);
      EXPECT_EQ(dst->fullWidth, s.dw);
      EXPECT_EQ(dst->fullHeight, s.dh);
      std::vector<uint8_t> expected = AreaAverage(src.get(), s.dw, s.dh), got = Bytes(dst.get());
      long at = imtest::FirstDifference(got, expected, 1);
      EXPECT_EQ(at, -1) << "byte " << at << ": " << int(got[size_t(std::max(at, 0L))]) << " instead of "
                        << int(expected[size_t(std::max(at, 0L))]);
    }
  }
}

TEST(FilterResize, FlatGreyStaysFlatAndHalvingRoundsHalvesUp) {
  for (auto [w, h] : {std::pair{150, 100}, {450, 300}, {299, 201}}) {
    Img src, dst;
    ASSERT_TRUE(src->Create(300, 200, 24, 0));
    std::memset(src->bits, 100, src->GetImageSize());
    ASSERT_TRUE(Resize(dst.get(), src.get(), w, h));
    std::vector<uint8_t> got = Bytes(dst.get());
    EXPECT_TRUE(std::all_of(got.begin(), got.end(), [](uint8_t v) { return v == 100; })) << w << "x" << h;
  }
  Img pair, half;
  ASSERT_TRUE(pair->Create(2, 1, 24, 0));
  const uint8_t px[] = {10, 20, 0, 11, 21, 255};
  std::memcpy(pair->bits, px, sizeof(px));
  ASSERT_TRUE(Resize(half.get(), pair.get(), 1, 1));
  EXPECT_EQ(Pixel(half.get(), 0, 0), 0x80150Bu);  // 10.5 -> 11, 20.5 -> 21, 127.5 -> 128
}

TEST(FilterResize, SameSizeIsIdentity) {
  for (int32_t bpp : {8, 24, 32}) {
    Img src, dst;
    ASSERT_TRUE(MakeNoise(src.get(), 17, 9, bpp, 11));
    if (bpp == 8)
      for (int i = 0; i < 256; ++i) src->palette[i] = RgbaColor{uint8_t(i), uint8_t(i), uint8_t(i), 0};
    ASSERT_TRUE(Resize(dst.get(), src.get(), 17, 9));
    EXPECT_TRUE(SamePixels(dst.get(), src.get())) << bpp;
  }
}

TEST(FilterResize, TargetSizeOfEachMode) {
  struct Case {
    int32_t mode, percent, width, height;  // filter parameters
    int32_t sw, sh, fullW, fullH;          // source (full size 0: the size)
    int32_t dw, dh;                        // result; 0: refused
  } cases[] = {
      {0, 0, 30, 20, 40, 10, 0, 0, 30, 20},
      {0, 0, 0, 20, 40, 10, 0, 0, 0, 0},
      {1, 50, 0, 0, 101, 101, 0, 0, 50, 50},
      {1, 0, 0, 0, 101, 101, 0, 0, 0, 0},
      {1, 150, 0, 0, 10, 7, 0, 0, 15, 10},
      {2, 0, 200, 200, 400, 100, 0, 0, 200, 50},
      {2, 0, 200, 200, 100, 400, 0, 0, 50, 200},
      {2, 0, 200, 100, 40, 20, 0, 0, 200, 100},  // equal ratios
      {7, 0, 200, 200, 400, 100, 0, 0, 200, 50},   // any other mode fits too
      {2, 0, 200, 200, 100, 50, 400, 100, 200, 50}, // fitted by the full size
      {3, 0, 200, 200, 100, 50, 0, 0, 0, 0},       // already fits
      {3, 0, 200, 200, 400, 100, 0, 0, 200, 50},
      {4, 0, 50, 50, 100, 60, 0, 0, 0, 0},         // larger than the box
      {4, 0, 200, 200, 100, 50, 0, 0, 200, 100},
      {2, 0, 100, 100, 4000, 10, 0, 0, 0, 0},      // the height would truncate to 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " box " << c.width << "x" << c.height << " on " << c.sw
                                    << "x" << c.sh);
    Img src, dst;
    ASSERT_TRUE(src->Create(c.sw, c.sh, 24, 0));
    if (c.fullW) src->fullWidth = c.fullW, src->fullHeight = c.fullH;
    FilterResize resize;
    resize.mode = c.mode;
    resize.percent = c.percent;
    resize.width = c.width;
    resize.height = c.height;
    bool ok = resize.Apply(dst.get(), src.get());
    EXPECT_EQ(ok, c.dw != 0);
    if (!ok) {
      EXPECT_TRUE(dst->IsEmpty());
      continue;
    }
    EXPECT_EQ(dst->width, c.dw);
    EXPECT_EQ(dst->height, c.dh);
  }
}

TEST(FilterResize, DepthsItConvertsAndAlpha) {
  // 1-bit: grey result, each bit the grey of its palette colour.
  Img mono, grey;
  ASSERT_TRUE(mono->Create(4, 2, 1, 2));
  mono->bits[0] = 0xA0;  // 1 0 1 0
  mono->GetScanLine(1, true)[0] = 0xA0;
  ASSERT_TRUE(Resize(grey.get(), mono.get(), 2, 1));
  EXPECT_EQ(grey->bitsPerPixel, 8);
  EXPECT_TRUE(grey->IsGrayscale());
  EXPECT_EQ(Pixel(grey.get(), 0, 0), 128u);  // (255 + 0) / 2 rounded up

  // A 16-colour palette: 24-bit result through the palette colours.
  Img pal, rgb;
  ASSERT_TRUE(MakeNoise(pal.get(), 6, 3, 8, 12, 16));
  ASSERT_TRUE(Resize(rgb.get(), pal.get(), 3, 3));
  EXPECT_EQ(rgb->bitsPerPixel, 24);
  Img expanded, direct;
  ASSERT_TRUE(ConvertPaletteToRgb(expanded.get(), pal.get()));
  ASSERT_TRUE(Resize(direct.get(), expanded.get(), 3, 3));
  EXPECT_TRUE(SamePixels(rgb.get(), direct.get()));

  // 32-bit: alpha is averaged like a colour, not premultiplied.
  Img rgba, out;
  ASSERT_TRUE(rgba->Create(2, 1, 32, 0));
  const uint8_t px[] = {200, 0, 0, 0, 0, 0, 0, 255};
  std::memcpy(rgba->bits, px, sizeof(px));
  ASSERT_TRUE(Resize(out.get(), rgba.get(), 1, 1));
  EXPECT_EQ(out->bitsPerPixel, 32);
  EXPECT_EQ(Pixel(out.get(), 0, 0), 0x80000064u);
  EXPECT_TRUE(out->HasAlpha());
}

double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) sum += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
  double mse = sum / double(a.size());
  return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

TEST(FilterResize, AgreesWithImageMagicksAreaAverageOnAPhotograph) {
  ASSERT_IMAGING_FIXTURE("photo.bmp");
  BmpDecoder decoder;
  Img photo;
  photo.p->Release();
  photo.p = imtest::Load(decoder, imtest::Fixture("photo.bmp"));
  ASSERT_TRUE(photo->complete);
  for (auto [w, h] : {std::pair{211, 157}, {320, 240}, {1000, 750}}) {
    std::string name = "photo_scale_" + std::to_string(w) + "x" + std::to_string(h) + ".bmp";
    SCOPED_TRACE(name);
    BmpDecoder refDecoder;
    Img ref, ours;
    ref.p->Release();
    ref.p = imtest::Load(refDecoder, imtest::Fixture(name));
    ASSERT_TRUE(ref->complete);
    ASSERT_TRUE(Resize(ours.get(), photo.get(), w, h));
    double psnr = Psnr(imtest::ToRgb(ours.get()), imtest::ToRgb(ref.get()));
    RecordProperty(name, std::to_string(psnr));
    std::printf("PSNR against ImageMagick -scale %dx%d: %.2f dB\n", w, h, psnr);
    EXPECT_GT(psnr, 40.0);
  }
  // For the record: the box-filter resize is a different (centre-sampled) average.
  BmpDecoder boxDecoder;
  Img box, ours;
  box.p->Release();
  box.p = imtest::Load(boxDecoder, imtest::Fixture("photo_box_211x157.bmp"));
  ASSERT_TRUE(Resize(ours.get(), photo.get(), 211, 157));
  std::printf("PSNR against ImageMagick -filter box -resize 211x157: %.2f dB\n",
              Psnr(imtest::ToRgb(ours.get()), imtest::ToRgb(box.get())));
}

}  // namespace
