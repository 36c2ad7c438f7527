// TGA: ImageMagick's and netpbm's files decode to ImageMagick's pixels; the
// 16-bit layout, packets, row order and alpha hold byte for byte.
#include "codec_check.h"

namespace {

struct TgaCase {
  const char* name;
  int bpp;
  bool topDown;
};

class TgaFixtures : public ::testing::TestWithParam<TgaCase> {};

TEST_P(TgaFixtures, MatchImageMagick) {
  const TgaCase& c = GetParam();
  std::string file = std::string(c.name) + ".tga";
  ASSERT_IMAGING_FIXTURE(file);
  TgaDecoder decoder;
  CImage* image = codectest::DecodeAndCompare(decoder, file, imtest::FixtureBytes(std::string(c.name) + ".rgb"));
  EXPECT_EQ(image->bitsPerPixel, c.bpp);
  EXPECT_EQ(image->topDown != 0, c.topDown);
  EXPECT_EQ(image->GetFormat(), kFormatTga);
  image->Release();
}

INSTANTIATE_TEST_SUITE_P(
    Variants, TgaFixtures,
    ::testing::Values(TgaCase{"tga24", 24, false}, TgaCase{"tga24_rle", 24, false}, TgaCase{"tga_top", 24, true},
                      TgaCase{"tga32", 32, false}, TgaCase{"tga8", 8, false}, TgaCase{"tga8_rle", 8, false},
                      TgaCase{"tga_gray", 8, false}, TgaCase{"nb_tga24_rle", 24, false},
                      TgaCase{"nb_tga8_rle", 8, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TgaDecoder, AlphaSixteenBitsAndPackets) {
  ASSERT_IMAGING_FIXTURE("tga32.tga");
  TgaDecoder d1, d2, d3;
  CImage* alpha = imtest::Load(d1, imtest::Fixture("tga32.tga"));
  EXPECT_EQ(imtest::Alpha(alpha), imtest::FixtureBytes("tga32.alpha"));
  EXPECT_TRUE(alpha->HasAlpha());
  alpha->Release();

  // 0x7FFF white is F8 F8 F8, 0x7C00 pure red F8.
  CImage* sixteen = imtest::Load(d2, imtest::Fixture("tga16.tga"));
  EXPECT_EQ(imtest::ToRgb(sixteen), (std::vector<uint8_t>{0xF8, 0xF8, 0xF8, 0xF8, 0, 0, 0, 0xF8, 0, 0, 0, 0xF8}));
  sixteen->Release();

  // 0x83 repeats one pixel four times; 0x01 brings two literal pixels.
  CImage* packets = imtest::Load(d3, imtest::Fixture("tga24_packets.tga"));
  std::vector<uint8_t> expected;
  for (int i = 0; i < 4; ++i) expected.insert(expected.end(), {0x30, 0x20, 0x10});
  expected.insert(expected.end(), {3, 2, 1, 6, 5, 4});
  EXPECT_EQ(imtest::ToRgb(packets), expected);
  packets->Release();
}

}  // namespace
