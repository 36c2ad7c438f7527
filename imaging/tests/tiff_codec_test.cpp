// TIFF: pages of every kind decode as ImageMagick decodes them (within small
// tolerances where libtiff's RGBA reader converts colour: CMYK, YCbCr);
// palettes, fax stretching, pages and progress as specified; what we encode
// reads back unchanged, every frame a page.
#include <gtest/gtest.h>

#include <memory>

#include "codec_lib_test_util.h"
#include "imaging/png_codec.h"
#include "imaging/tiff_codec.h"

namespace {

using codectest::LoadFixture;
using codectest::MaxDifference;

struct TiffCase {
  const char* name;
  int bpp;
  int tolerance;
};

class TiffFixtures : public ::testing::TestWithParam<TiffCase> {};

TEST_P(TiffFixtures, MatchImageMagick) {
  const TiffCase& c = GetParam();
  std::string file = std::string(c.name) + ".tif";
  ASSERT_IMAGING_FIXTURE(file);
  CImage* image = LoadFixture<TiffDecoder>(file);
  ASSERT_TRUE(image->complete) << file;
  EXPECT_EQ(image->bitsPerPixel, c.bpp);
  EXPECT_EQ(image->GetFormat(), kFormatTiff);
  EXPECT_EQ(image->rowsDecoded, image->height);
  EXPECT_EQ(image->GetFrameCount(), 1);
  EXPECT_LE(MaxDifference(imtest::ToRgb(image), imtest::FixtureBytes(std::string(c.name) + ".rgb")), c.tolerance)
      << file;
  image->Release();
}

// Depths follow the decoder's sums: 4-bit grey is spread to one byte a pixel (8), CMYK is four
// 8-bit samples (32). 16-bit grey gets a tolerance of 1 because UnpackRow keeps the high byte:
// 0x01FF becomes 1, while scaling by 255 / 65535 with rounding gives 2. The names become test
// names, so they must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Kinds, TiffFixtures,
    ::testing::Values(TiffCase{"tf_g4", 1, 0}, TiffCase{"tf_b1", 1, 0}, TiffCase{"tf_gray4", 8, 0},
                      TiffCase{"tf_gray8", 8, 0}, TiffCase{"tf_gray16", 8, 1}, TiffCase{"tf_pal4", 8, 0},
                      TiffCase{"tf_pal8", 8, 0}, TiffCase{"tf_rgb", 24, 0}, TiffCase{"tf_planar", 24, 0},
                      TiffCase{"tf_rgb16", 24, 1}, TiffCase{"tf_cmyk", 32, 2}, TiffCase{"tf_ycbcr", 24, 3},
                      TiffCase{"tf_tiled", 24, 0}, TiffCase{"tf_float", 32, 1}, TiffCase{"tf_grayfloat", 32, 1},
                      TiffCase{"tf_double", 32, 1}, TiffCase{"tf_float_tiled", 32, 1},
                      TiffCase{"tf_float_planar", 32, 1}, TiffCase{"tf_double_planar", 32, 1},
                      TiffCase{"tf_grayfloat_tiled", 32, 1}, TiffCase{"tf_float_tiledplanar", 32, 1},
                      TiffCase{"tf_double_tiledplanar", 32, 1}, TiffCase{"tf_gray8_tiled", 8, 0},
                      TiffCase{"tf_gray4_tiled", 8, 0}, TiffCase{"tf_gray16_tiled", 8, 1},
                      TiffCase{"tf_pal4_tiled", 8, 0},
                      TiffCase{"tf_pal8_tiled", 8, 0}, TiffCase{"tf_b1_tiled", 1, 0},
                      TiffCase{"tf_g4_tiled", 1, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TiffDecoder, PalettesAsSpecified) {
  ASSERT_IMAGING_FIXTURE("tf_pal_8bitmap.tif");
  CImage* g1 = LoadFixture<TiffDecoder>("tf_g4.tif");  // WhiteIsZero
  // With WhiteIsZero a 0 bit shows white: FillPalette writes white into entry 0 and black into
  // entry 1, and the bits themselves are copied unchanged.
  EXPECT_EQ(g1->palette[0].red, 255);
  EXPECT_EQ(g1->palette[1].red, 0);
  g1->Release();
  CImage* b1 = LoadFixture<TiffDecoder>("tf_b1.tif");  // BlackIsZero
  EXPECT_EQ(b1->palette[0].red, 0);
  EXPECT_EQ(b1->palette[1].red, 255);
  b1->Release();
  CImage* g4 = LoadFixture<TiffDecoder>("tf_gray4.tif");
  ASSERT_EQ(g4->colorCount, 16);
  // FillPalette steps grey by 255 / (16 - 1) = 17, so entry 15 reaches exactly 255.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(g4->palette[i].green, i * 17);
  g4->Release();
  // A colour map of values up to 255 is taken as 8-bit colours.
  CImage* p = LoadFixture<TiffDecoder>("tf_pal_8bitmap.tif");
  ASSERT_TRUE(p->complete);
  // Scaled as a 16-bit map these values would vanish: 240 * 255 / 65535 is 0 in whole numbers.
  // Kept as they are, entry 15 reads red 240, green 15, blue 120.
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(p->palette[i].red, i * 16);
    EXPECT_EQ(p->palette[i].green, 255 - i * 16);
    EXPECT_EQ(p->palette[i].blue, i * 8);
    EXPECT_EQ(p->GetScanLine(1, true)[i], i);
  }
  p->Release();
}

// Unassociated alpha keeps its colours as stored (the library's RGBA reader
// would premultiply them, and a faint pixel would lose its colour), in
// strips and in tiles of planes.
TEST(TiffDecoder, UnassociatedAlphaKeepsItsColours) {
  // Both files share one reference; the first is read strip by strip, the second a tile of each
  // plane at a time, both through SampleRows(1).
  for (const char* file : {"tf_rgba.tif", "tf_rgba_tiledplanar.tif"}) {
    SCOPED_TRACE(file);
    ASSERT_IMAGING_FIXTURE(file);
    CImage* image = LoadFixture<TiffDecoder>(file);
    ASSERT_EQ(image->bitsPerPixel, 32);
    std::vector<uint8_t> ref = imtest::FixtureBytes("tf_rgba.rgba"), rgb = imtest::ToRgb(image),
                         alpha = imtest::Alpha(image);
    ASSERT_EQ(ref.size(), alpha.size() * 4);
    int worst = 0;
    for (size_t i = 0; i < alpha.size(); ++i) {
      worst = std::max(worst, std::abs(alpha[i] - ref[4 * i + 3]));
      for (int k = 0; k < 3; ++k) worst = std::max(worst, std::abs(rgb[3 * i + k] - ref[4 * i + k]));
    }
    EXPECT_EQ(worst, 0);
    image->Release();
  }
}

TEST(TiffDecoder, FaxPageIsStretchedWithRowsInPairs) {
  ASSERT_IMAGING_FIXTURE("tf_fax.tif");
  // The list of reports is shared, so entries left by earlier tests have to go before the counts
  // and positions below mean anything.
  codectest::Reports().clear();
  TiffDecoder decoder;
  decoder.callback = codectest::Record;
  CImage* image = imtest::Load(decoder, imtest::Fixture("tf_fax.tif"));
  ASSERT_TRUE(image->complete);
  EXPECT_EQ(image->width, 1728);
  EXPECT_EQ(image->height, 2156);
  EXPECT_EQ(image->fullHeight, 2156);
  std::vector<uint8_t> got = imtest::ToRgb(image), ref = imtest::FixtureBytes("tf_fax.rgb");
  const size_t row = 1728 * 3;
  ASSERT_EQ(ref.size(), row * 1078);
  // Image rows 2y and 2y + 1 must both equal file row y: rows 6 and 7 are compared with reference
  // row 3.
  for (size_t y = 0; y < 2156; ++y)
    ASSERT_TRUE(std::equal(got.begin() + y * row, got.begin() + (y + 1) * row, ref.begin() + (y / 2) * row)) << y;
  const auto& r = codectest::Reports();
  // One report for each of the 1078 file rows, plus DecodeCreated before them and DecodeFinished
  // after, 1080 in all. The first row report is therefore r[1], and each covers two image rows.
  ASSERT_EQ(r.size(), 1078u + 2u);
  EXPECT_EQ(r[1], (codectest::Report{DecodeRows, 0, 2}));
  EXPECT_EQ(r[2], (codectest::Report{DecodeRows, 2, 2}));
  image->Release();
}

TEST(TiffDecoder, EveryPageOrUpToTheLastPage) {
  ASSERT_IMAGING_FIXTURE("tf_multi.tif");
  CImage* image = LoadFixture<TiffDecoder>("tf_multi.tif");
  ASSERT_TRUE(image->complete);
  ASSERT_EQ(image->GetFrameCount(), 3);
  const int bpps[] = {24, 8, 1};
  for (int i = 0; i < 3; ++i) {
    CImage* page = image->GetFrame(i);
    EXPECT_EQ(page->bitsPerPixel, bpps[i]);
    EXPECT_EQ(MaxDifference(imtest::ToRgb(page), imtest::FixtureBytes("tf_multi." + std::to_string(i) + ".rgb")), 0)
        << i;
  }
  EXPECT_EQ(image->GetFrame(1)->width, 20);
  image->Release();

  TiffDecoder first;
  // lastPage is compared with the number of pages read so far, so 1 stops after the first page.
  // That is an ordinary end: the image is still marked complete.
  first.lastPage = 1;
  image = imtest::Load(first, imtest::Fixture("tf_multi.tif"));
  EXPECT_TRUE(image->complete);
  EXPECT_EQ(image->GetFrameCount(), 1);
  image->Release();
}

TEST(TiffDecoder, BadFilesFailCleanly) {
  ASSERT_IMAGING_FIXTURE("tf_rgb.tif");
  qmtest::TempDir dir;
  std::vector<uint8_t> good = imtest::FixtureBytes("tf_rgb.tif");
  // In order: an empty file, a header cut off before its directory offset, a full big-endian
  // header whose offset 8 points just past its own 8 bytes, and a real file cut to 16 bytes.
  std::vector<std::vector<uint8_t>> inputs = {{}, {'I', 'I', 42, 0}, {'M', 'M', 0, 42, 0, 0, 0, 8},
                                              std::vector<uint8_t>(good.begin(), good.begin() + 16)};
  for (const auto& bytes : inputs) {
    qmtest::WriteFileBytes(dir.File(L"x.tif"), bytes);
    CImage* image = imtest::Load(*std::make_unique<TiffDecoder>(), dir.File(L"x.tif"));
    EXPECT_FALSE(image->ready) << bytes.size();
    image->Release();
  }
}

// A page of which not one row can be read (every tile or strip lies past the
// end of the file) fails with the library's words instead of showing blank.
TEST(TiffDecoder, PageWithNothingReadableFails) {
  for (const char* file : {"tf_unreadable_tiled.tif", "tf_unreadable_strips.tif", "tf_unreadable_rgb.tif",
                           "tf_unreadable_float.tif", "tf_unreadable_rgba.tif"}) {
    SCOPED_TRACE(file);
    ASSERT_IMAGING_FIXTURE(file);
    TiffDecoder decoder;
    CImage* image = new CImage();
    // Read returns false for page 0, so firstRead goes false and DecodePages leaves before
    // MarkComplete; Decode then stores the library's last message for ErrorText.
    EXPECT_FALSE(decoder.Decode(imtest::Fixture(file).c_str(), image));
    EXPECT_FALSE(image->complete);
    EXPECT_EQ(image->rowsDecoded, 0);
    EXPECT_FALSE(decoder.ErrorText().empty());
    image->Release();
  }
}

// In a file of three pages, a page of which nothing can be read is left
// undrawn (no rows) and the pages after it are read as ImageMagick reads
// them; the decode fails only when that page is the first.
TEST(TiffDecoder, UnreadablePageFailsAloneAmongPages) {
  // bad is the index of the unreadable page and also decides the expected result: with 1 the
  // decode must succeed, with 0 it must fail.
  struct Case {
    const char* file;
    int bad;
  };
  for (const Case& c : {Case{"tf_multi_bad_middle", 1}, Case{"tf_multi_bad_first", 0}}) {
    SCOPED_TRACE(c.file);
    const std::string file = std::string(c.file) + ".tif";
    ASSERT_IMAGING_FIXTURE(file.c_str());
    TiffDecoder decoder;
    CImage* image = new CImage();
    EXPECT_EQ(decoder.Decode(imtest::Fixture(file.c_str()).c_str(), image), c.bad != 0);
    EXPECT_EQ(image->complete, c.bad != 0);
    // Three frames are expected even where the decode fails: the loop over directories goes on
    // past a bad page and keeps its place, so later indices still match the reference files.
    ASSERT_EQ(image->GetFrameCount(), 3);
    for (int i = 0; i < 3; ++i) {
      CImage* page = image->GetFrame(i);
      if (i == c.bad) {
        EXPECT_EQ(page->rowsDecoded, 0) << i;
        continue;
      }
      EXPECT_EQ(page->rowsDecoded, page->height) << i;
      const std::string reference = std::string(c.file) + "." + std::to_string(i) + ".rgb";
      EXPECT_EQ(MaxDifference(imtest::ToRgb(page), imtest::FixtureBytes(reference.c_str())), 0) << i;
    }
    image->Release();
  }
}

// ---- encoder ----

CImage* Reload(const std::wstring& path) { return imtest::Load(*std::make_unique<TiffDecoder>(), path); }

TEST(TiffEncoder, DepthsRoundTripAndFramesBecomePages) {
  ASSERT_IMAGING_FIXTURE("p_rgba8.png");
  qmtest::TempDir dir;
  CImage* rgb = LoadFixture<TiffDecoder>("tf_rgb.tif");
  CImage* rgba = LoadFixture<PngDecoder>("p_rgba8.png");
  CImage* pal = LoadFixture<TiffDecoder>("tf_pal8.tif");
  CImage* bits = LoadFixture<TiffDecoder>("tf_g4.tif");
  CImage* bitsBlack = LoadFixture<TiffDecoder>("tf_b1.tif");
  // The sources cover the four depths the encoder writes. The two 1-bit ones have opposite
  // palettes, so comparing colours instead of raw bits also tests the photometric kind that was
  // written.
  for (CImage* source : {rgb, rgba, pal, bits, bitsBlack}) {
    std::wstring out = dir.File(L"out.tif");
    ASSERT_TRUE(TiffEncoder().Encode(out.c_str(), source));
    CImage* back = Reload(out);
    ASSERT_TRUE(back->complete);
    EXPECT_EQ(back->bitsPerPixel, source->bitsPerPixel);
    EXPECT_EQ(MaxDifference(imtest::ToRgb(back), imtest::ToRgb(source)), 0) << source->bitsPerPixel;
    if (source->bitsPerPixel == 32) {
      EXPECT_EQ(imtest::Alpha(back), imtest::Alpha(source));
    }
    back->Release();
  }
  // The palette is written as a 16-bit colour map (entry x 257).
  pal->palette[5] = RgbaColor{0, 0, 255, 255};
  ASSERT_TRUE(pal->UpdateColorTable());
  // Frames: the image and two more, each its own page.
  rgb->frames.push_back(pal);
  rgb->frames.push_back(bits);
  ASSERT_TRUE(TiffEncoder().Encode(dir.File(L"pages.tif").c_str(), rgb));
  CImage* back = Reload(dir.File(L"pages.tif"));
  // The image itself counts as frame 0, so two pushed frames give three pages.
  ASSERT_EQ(back->GetFrameCount(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(back->GetFrame(i)->width, rgb->GetFrame(i)->width);
    EXPECT_EQ(MaxDifference(imtest::ToRgb(back->GetFrame(i)), imtest::ToRgb(rgb->GetFrame(i))), 0) << i;
  }
  EXPECT_EQ(back->GetFrame(1)->palette[5].red, 255);
  EXPECT_EQ(back->GetFrame(1)->palette[5].green, 0);
  back->Release();
  rgb->Release();  // owns pal and bits now
  // rgba and bitsBlack were not added to rgb's frames, so they still need their own release; pal
  // and bits must not get a second one.
  rgba->Release();
  bitsBlack->Release();
}

}  // namespace
