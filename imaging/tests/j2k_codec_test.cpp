// JPEG-2000 and the anymap family: lossless files made by opj_compress decode
// to their source exactly, lossy ones as opj_decompress decodes them; 12-bit
// samples keep their high byte; unequal components show the first in grey;
// other component counts are refused; anymaps of every kind match ImageMagick.
#include <gtest/gtest.h>

#include <memory>

#include "codec_lib_test_util.h"
#include "imaging/j2k_codec.h"

namespace {

using codectest::LoadFixture;
using codectest::MaxDifference;

TEST(Jp2Decoder, Jpeg2000MatchesTheSourceOrOpjDecompress) {
  ASSERT_IMAGING_FIXTURE("j2_rgb.jp2");
  struct Case {
    const char* file;
    const char* reference;
  } cases[] = {{"j2_rgb.jp2", "j2_rgb.rgb"}, {"j2_rgb.j2k", "j2_rgb.rgb"}, {"j2_lossy.jp2", "j2_lossy.rgb"}};
  for (const Case& c : cases) {
    codectest::Reports().clear();
    Jp2Decoder decoder;
    decoder.callback = codectest::Record;
    CImage* image = imtest::Load(decoder, imtest::Fixture(c.file));
    ASSERT_TRUE(image->complete) << c.file;
    EXPECT_EQ(image->bitsPerPixel, 24);
    EXPECT_EQ(image->format, kFormatJp2);
    EXPECT_EQ(image->height, 1000);
    EXPECT_EQ(MaxDifference(imtest::ToRgb(image), imtest::FixtureBytes(c.reference)), 0) << c.file;
    // 1000 rows: 31 reports of 32 and one of 8.
    const auto& r = codectest::Reports();
    ASSERT_EQ(r.size(), 34u);
    EXPECT_EQ(r[31], (codectest::Report{DecodeRows, 960, 32}));
    EXPECT_EQ(r[32], (codectest::Report{DecodeRows, 992, 8}));
    image->Release();
  }
}

TEST(Jp2Decoder, GreyPathsAndRefusals) {
  ASSERT_IMAGING_FIXTURE("j2_gray12.j2k");
  CImage* grey = LoadFixture<Jp2Decoder>("j2_gray12.j2k");
  ASSERT_TRUE(grey->complete);
  EXPECT_EQ(grey->bitsPerPixel, 8);
  EXPECT_TRUE(grey->IsGrayscale());
  EXPECT_EQ(codectest::Indices(grey), imtest::FixtureBytes("j2_gray12.gray"));
  EXPECT_EQ(grey->rowsDecoded, 0);  // the grey path reports no rows
  grey->Release();

  CImage* sub = LoadFixture<Jp2Decoder>("j2_sub.j2k");
  ASSERT_TRUE(sub->complete);
  EXPECT_EQ(sub->bitsPerPixel, 8);
  EXPECT_EQ(codectest::Indices(sub), imtest::FixtureBytes("j2_sub.gray"));
  sub->Release();

  CImage* rgba = LoadFixture<Jp2Decoder>("j2_rgba.j2k");
  EXPECT_FALSE(rgba->ready);
  EXPECT_EQ(rgba->fullWidth, 8);  // the size was known before the refusal
  rgba->Release();

  EXPECT_FALSE(Jp2Encoder().Encode(L"C:\\never.jp2", nullptr));
  EXPECT_FALSE(qmtest::FileExists(L"C:\\never.jp2"));
}

TEST(Jp2Decoder, AnymapsMatchImageMagick) {
  ASSERT_IMAGING_FIXTURE("n_p6.ppm");
  struct Case {
    const char* name;
    int bpp;
    int tolerance;
  } cases[] = {{"n_p6.ppm", 24, 0},    {"n_p3.ppm", 24, 0},      {"n_p5.pgm", 8, 0},
               {"n_p2.pgm", 8, 0},     {"n_p4.pbm", 8, 0},       {"n_p1.pbm", 8, 0},
               {"n_p6_16.ppm", 24, 1}, {"n_p5_15.pgm", 8, 0},    {"n_p6_1000.ppm", 24, 1},
               {"n_p7.pam", 24, 0},    {"n_p7_gray.pam", 8, 0},  {"n_p7_bw.pam", 8, 0},
               {"n_p7_16.pam", 24, 1}};
  for (const Case& c : cases) {
    CImage* image = LoadFixture<Jp2Decoder>(c.name);
    ASSERT_TRUE(image->complete) << c.name;
    EXPECT_EQ(image->bitsPerPixel, c.bpp) << c.name;
    EXPECT_EQ(image->format, kFormatJp2);
    std::string reference = std::string(c.name).substr(0, std::string(c.name).find('.')) + ".rgb";
    EXPECT_LE(MaxDifference(imtest::ToRgb(image), imtest::FixtureBytes(reference)), c.tolerance) << c.name;
    image->Release();
  }
  // An arbitrary map with alpha is refused like an RGBA JPEG-2000 picture.
  CImage* rgba = LoadFixture<Jp2Decoder>("n_p7_rgba.pam");
  EXPECT_FALSE(rgba->ready);
  EXPECT_EQ(rgba->fullWidth, 33);
  rgba->Release();
}

TEST(Jp2Decoder, BadAnymapHeadersAndShortData) {
  qmtest::TempDir dir;
  const char* inputs[] = {"P7\nWIDTH 2\nHEIGHT 1\nDEPTH 5\nMAXVAL 255\nENDHDR\n0123456789",
                          "P7\nWIDTH 2\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nSIZE 3\nENDHDR\n01",
                          "P7\nWIDTH 2\nHEIGHT 2\nDEPTH 1\nMAXVAL 255\nENDHDR\n012", "P6\n", "P6 0 5 255\n", "P6 2 2 70000\n", "P5 3 3 255\nab", "P6 99999999 99999999 255\n",
                          "P2 2 2 255\n1 2 3", "P1 2 2\n1 0 1 x", "Q6 2 2 255\n"};
  for (const char* text : inputs) {
    qmtest::WriteFileBytes(dir.File(L"x.pnm"), std::string(text));
    CImage* image = imtest::Load(*std::make_unique<Jp2Decoder>(), dir.File(L"x.pnm"));
    EXPECT_FALSE(image->complete) << text;
    image->Release();
  }
  // Plain bitmaps need no spaces between digits; 1 is black.
  qmtest::WriteFileBytes(dir.File(L"b.pbm"), std::string("P1 3 1\n101"));
  CImage* image = imtest::Load(*std::make_unique<Jp2Decoder>(), dir.File(L"b.pbm"));
  ASSERT_TRUE(image->complete);
  EXPECT_EQ(codectest::Indices(image), (std::vector<uint8_t>{0, 255, 0}));
  image->Release();
}

}  // namespace
