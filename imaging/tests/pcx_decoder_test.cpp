// PCX: every plane layout ImageMagick and netpbm write decodes to
// ImageMagick's pixels.
#include "codec_check.h"

namespace {

struct PcxCase {
  const char* name;
  int bpp;
};

class PcxFixtures : public ::testing::TestWithParam<PcxCase> {};

TEST_P(PcxFixtures, MatchImageMagick) {
  const PcxCase& c = GetParam();
  std::string file = std::string(c.name) + ".pcx";
  ASSERT_IMAGING_FIXTURE(file);
  PcxDecoder decoder;
  CImage* image = codectest::DecodeAndCompare(decoder, file, imtest::FixtureBytes(std::string(c.name) + ".rgb"));
  EXPECT_EQ(image->bitsPerPixel, c.bpp);
  EXPECT_EQ(image->GetFormat(), kFormatPcx);
  if (c.bpp == 32) EXPECT_EQ(imtest::Alpha(image), imtest::FixtureBytes(std::string(c.name) + ".alpha"));
  image->Release();
}

// The case name also becomes the test's name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Variants, PcxFixtures,
                         ::testing::Values(PcxCase{"pcx24", 24}, PcxCase{"pcx8", 8}, PcxCase{"pcx32", 32},
                                           PcxCase{"nb_pcx4planes", 8}, PcxCase{"nb_pcx4packed", 8},
                                           PcxCase{"nb_pcx2planes", 8},
                                           PcxCase{"nb_pcx2packed", 8}, PcxCase{"nb_pcx8", 8},
                                           PcxCase{"nb_pcx24", 24}, PcxCase{"nb_pcx1", 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PcxDecoder, OffsetOriginAndGreyWithoutPalette) {
  ASSERT_IMAGING_FIXTURE("pcx_offset.pcx");
  // x min 10, x max 19: 10 pixels; no 256-colour palette at the end: the grey ramp.
  PcxDecoder d;
  CImage* image = imtest::Load(d, imtest::Fixture("pcx_offset.pcx"));
  ASSERT_TRUE(image->complete);
  EXPECT_EQ(image->width, 10);
  std::vector<uint8_t> expected;
  // On the grey ramp index v shows as (v, v, v), so pixel 3 must be 3, 3, 3. Comparing all 30
  // bytes also pins the height to one row.
  for (uint8_t v = 0; v < 10; ++v) expected.insert(expected.end(), {v, v, v});
  EXPECT_EQ(imtest::ToRgb(image), expected);
  image->Release();
}

}  // namespace
