// Three-layer X3F files: the coded samples load value for value (fixed words,
// code trees, the padding word of older models), the scrambled calibration
// block reads back, and the correction crops, repairs named bad pixels and
// leaves the picture alone without a known illuminant.
#include <gtest/gtest.h>

#include <algorithm>

#include "imaging/raw/tests/raw_test_util.h"

using rawtest::CoreOnFile;

namespace {

const int16_t* At(const RawCore& core, int row, int col) {
  return reinterpret_cast<const int16_t*>(core.pixels[size_t(row) * core.pictureWidth + col]);
}

}  // namespace

TEST(RawFoveon, LoadedSamplesEqualTheCodedOnes) {
  // Signed samples in fixed 30-bit words; a code tree; 4-bit codes filling
  // every row of a model numbered below 14, which pads such rows with a word.
  for (const char* file : {"foveon_fixed.x3f", "foveon_tree.x3f", "foveon_padded.x3f"}) {
    ASSERT_TRUE(qmtest::HaveFixture("imaging/raw", file)) << file;
    CoreOnFile f(rawtest::Fixture(file));
    f.IdentifyAndLoad();
    EXPECT_EQ(f.core.rawCount, 1u) << file;
    EXPECT_EQ(f.core.rawLoader, RawLoader::FoveonX3) << file;
    EXPECT_EQ(f.core.cfaPattern, 0u) << file;
    EXPECT_EQ(f.core.dataErrors, 0u) << file;
    rawtest::Expected e = rawtest::ReadExpected(rawtest::Fixture(std::string(file) + ".rgb16"), 3);
    ASSERT_EQ(f.core.pictureHeight, e.rows) << file;
    ASSERT_EQ(f.core.pictureWidth, e.cols) << file;
    long mismatches = 0;
    for (size_t i = 0; i < size_t(e.rows) * e.cols; ++i)
      for (int c = 0; c < 3; ++c)
        if (f.core.pixels[i][c] != e.values[i * 3 + c] && mismatches++ < 3)
          ADD_FAILURE() << file << " at " << i << "," << c << ": " << f.core.pixels[i][c] << " != " << e.values[i * 3 + c];
    EXPECT_EQ(mismatches, 0) << file;
  }
}

TEST(RawFoveon, CalibrationBlockReadsBack) {
  ASSERT_TRUE(qmtest::HaveFixture("imaging/raw", "foveon_card.x3f"));
  CoreOnFile f(rawtest::Fixture("foveon_card.x3f"));
  f.IdentifyAndLoad();
  RawCore& core = f.core;
  ASSERT_EQ(core.makerBlock.size(), core.makerBlockLength);
  const char* name = core.foveon_camf_lookup("WhiteBalanceIlluminants", "Daylight");
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(name, "DaylightIll");
  EXPECT_EQ(core.foveon_camf_lookup("WhiteBalanceIlluminants", "Shade"), nullptr);
  EXPECT_EQ(core.foveon_camf_lookup("NoSuchList", "Daylight"), nullptr);
  unsigned dim[3];
  // Dimensions are given slowest first: 3 rows, 3 columns, 3 channels.
  EXPECT_EQ(core.foveon_camf_matrix(dim, "SpatialGain").size(), 27u);
  EXPECT_EQ(dim[0], 3u);
  // 16-bit elements.
  std::vector<uint32_t> keep = core.foveon_camf_matrix(dim, "KeepImageArea");
  EXPECT_EQ(keep, (std::vector<uint32_t>{0, 1, 95, 64}));
  EXPECT_EQ(dim[0], 4u);
  EXPECT_EQ(dim[1], 1u);
  float illuminant[9] = {};
  EXPECT_EQ(core.foveon_camf_copy(illuminant, 9, "DaylightIll"), 1);
  EXPECT_FLOAT_EQ(illuminant[8], 0.9f);
  EXPECT_EQ(core.foveon_camf_copy(illuminant, 9, "Missing"), 0);
  EXPECT_EQ(core.foveon_camf_copy(illuminant, 9, nullptr), 0);
}

TEST(RawFoveon, CorrectionCropsToTheActiveArea) {
  // The same card with the whole area kept and with columns 10-91 and rows
  // 1-59 kept: rows are packed with the new width.
  ASSERT_TRUE(qmtest::HaveFixture("imaging/raw", "foveon_card.x3f"));
  CoreOnFile crop(rawtest::Fixture("foveon_card.x3f")), full(rawtest::Fixture("foveon_card_full.x3f"));
  crop.IdentifyAndLoad();
  full.IdentifyAndLoad();
  ASSERT_TRUE(crop.core.process());
  ASSERT_TRUE(full.core.process());
  ASSERT_EQ(full.core.pictureWidth, 96);
  ASSERT_EQ(full.core.pictureHeight, 64);
  ASSERT_EQ(crop.core.pictureWidth, 82);
  ASSERT_EQ(crop.core.pictureHeight, 59);
  long mismatches = 0;
  for (int row = 0; row < 59; ++row)
    for (int col = 0; col < 82; ++col)
      mismatches += !std::equal(At(crop.core, row, col), At(crop.core, row, col) + 3, At(full.core, row + 1, col + 10));
  EXPECT_EQ(mismatches, 0);

  // A flat card stays flat and every channel lit; the dark shield's level is
  // taken off.
  int16_t lo[3] = {32767, 32767, 32767}, hi[3] = {-32768, -32768, -32768};
  for (int row = 4; row < 55; ++row)
    for (int col = 4; col < 78; ++col) {
      if ((row == 19 && col == 50) || (row == 29 && col == 30)) continue;
      for (int c = 0; c < 3; ++c) {
        lo[c] = std::min(lo[c], At(crop.core, row, col)[c]);
        hi[c] = std::max(hi[c], At(crop.core, row, col)[c]);
      }
    }
  for (int c = 0; c < 3; ++c) {
    EXPECT_GT(lo[c], 3000) << c;
    EXPECT_LT(hi[c] - lo[c], lo[c] / 50) << c;
  }
  EXPECT_LT(At(full.core, 30, 2)[1], 50);

  // Bad pixels: the one named with all eight neighbours takes their mean;
  // the one named with none keeps its value.
  for (int c = 0; c < 3; ++c) {
    EXPECT_NEAR(At(crop.core, 29, 30)[c], At(crop.core, 29, 31)[c], lo[c] / 50) << c;
    EXPECT_GT(At(crop.core, 19, 50)[c], At(crop.core, 19, 51)[c] * 5 / 4) << c;
  }
}

TEST(RawFoveon, UnknownIlluminantLeavesThePictureAsLoaded) {
  ASSERT_TRUE(qmtest::HaveFixture("imaging/raw", "foveon_shade.x3f"));
  CoreOnFile f(rawtest::Fixture("foveon_shade.x3f"));
  f.IdentifyAndLoad();
  ASSERT_STREQ(f.core.modelExtra, "Shade");
  ASSERT_TRUE(f.core.process());
  rawtest::Expected e = rawtest::ReadExpected(rawtest::Fixture("foveon_shade.x3f.rgb16"), 3);
  ASSERT_EQ(f.core.pictureWidth, e.cols);
  ASSERT_EQ(f.core.pictureHeight, e.rows);
  long mismatches = 0;
  for (size_t i = 0; i < size_t(e.rows) * e.cols; ++i)
    for (int c = 0; c < 3; ++c) mismatches += f.core.pixels[i][c] != e.values[i * 3 + c];
  EXPECT_EQ(mismatches, 0);
}

TEST(RawFoveon, ToneCurvesAreOddAndEndAtTheirSize) {
  std::vector<int16_t> curve = RawCore::foveon_make_curve(20, 20, 0);
  ASSERT_GT(curve.size(), 2u);
  const int n = curve[0];
  EXPECT_EQ(size_t(n) + 1, curve.size());
  EXPECT_EQ(RawCore::foveon_curve_lookup(curve, 5), curve[6]);
  EXPECT_EQ(RawCore::foveon_curve_lookup(curve, -5), -curve[6]);
  EXPECT_EQ(RawCore::foveon_curve_lookup(curve, n), 0);
  EXPECT_EQ(RawCore::foveon_curve_lookup(curve, -n), 0);
  // An empty curve (no noise entry) changes nothing.
  EXPECT_EQ(RawCore::foveon_curve_lookup(RawCore::foveon_make_curve(0, 0, 0), 3), 0);
}
