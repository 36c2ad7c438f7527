// Loaders of coded raw data (lossless JPEG in slices and tiles, pair coding,
// predictive Huffman and the other coded layouts): the loaded samples equal,
// value for value, what the test-only writers coded.
#include <gtest/gtest.h>

#include "imaging/raw/tests/raw_test_util.h"

using rawtest::CoreOnFile;

namespace {

void ExpectMosaic(RawCore& core, const std::string& file) {
  rawtest::Expected e = rawtest::ReadExpected(rawtest::Fixture(file + ".mosaic"), 1);
  ASSERT_EQ(core.pictureHeight, e.rows) << file;
  ASSERT_EQ(core.pictureWidth, e.cols) << file;
  long mismatches = 0;
  for (uint32_t y = 0; y < e.rows; ++y)
    for (uint32_t x = 0; x < e.cols; ++x) {
      uint16_t want = e.values[size_t(y) * e.cols + x], got = core.raw_cell(int(y), int(x));
      if (got != want && mismatches++ < 3) ADD_FAILURE() << file << " at " << y << "," << x << ": " << got << " != " << want;
    }
  EXPECT_EQ(mismatches, 0) << file;
}

}  // namespace

TEST(RawCodedLoaders, LoadedMosaicEqualsTheCodedOne) {
  struct Case {
    const char* file;
    RawLoader loader;
  } cases[] = {
      {"slices.cr2", RawLoader::Ljpeg},
      {"tiles.dng", RawLoader::DngLjpeg},
      {"tiles_mm.dng", RawLoader::DngLjpeg},
      {"pairs.3fr", RawLoader::HasselbladPairs},
      {"nikon12.nef", RawLoader::NikonHuffman},
      {"nikon14.nef", RawLoader::NikonHuffman},
      {"pentax.pef", RawLoader::PentaxHuffman},
      {"olympus.orf", RawLoader::OlympusAdaptive},
      {"panasonic.rw2", RawLoader::PanasonicBlocks},
      {"sony2.arw", RawLoader::SonyArw2},
      {"sony1.arw", RawLoader::SonyHuffman},
      {"kodak_delta.dcr", RawLoader::KodakDelta},
      {"kodak262.dcr", RawLoader::Kodak262},
      {"phase1.iiq", RawLoader::PhaseOne},
      {"phase1c.iiq", RawLoader::PhaseOneC},
      // With its calibration block: a tone polynomial (+100) and a defective pixel.
      {"phase1cal.iiq", RawLoader::PhaseOne},
      {"ps600.crw", RawLoader::Ps600},
      // Early cameras: the RADC and QuickTake 100 writers keep the camera's
      // own reconstruction of what they coded.
      {"radc.qtk", RawLoader::Radc},
      // A Kodak file with component bits 243: literals keep six bits.
      {"radc243.kdc", RawLoader::Radc},
      {"quicktake.qtk", RawLoader::Quicktake},
      // Steps and the sharpening past white are held at 255.
      {"quicktake_white.qtk", RawLoader::Quicktake},
      {"rd175.mdc", RawLoader::Rd175},
      {"sony.srf", RawLoader::Sony},
      // Split at row 20: lossless table above, the lossy one below.
      {"nikon_split.nef", RawLoader::NikonHuffman},
      // The range code: one segment; three segments with hole rows, whose
      // skipped positions are filled from their neighbours.
      {"smal6_coded.raw", RawLoader::SmalSingle},
      {"smal9_coded.raw", RawLoader::SmalMulti},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(qmtest::HaveFixture("imaging/raw", c.file)) << c.file;
    CoreOnFile f(rawtest::Fixture(c.file));
    f.IdentifyAndLoad();
    EXPECT_NE(f.core.rawCount, 0u) << c.file;
    EXPECT_EQ(f.core.rawLoader, c.loader) << c.file;
    EXPECT_EQ(f.core.dataErrors, 0u) << c.file;
    ExpectMosaic(f.core, c.file);
  }
}

TEST(RawCodedLoaders, FullColourLayoutsKeepThreeSamplesAPixel) {
  // YCbCr layouts are converted by the loader; the YRGB file's values are
  // written before the camera's curve, which the loader applies.
  struct Case {
    const char* file;
    RawLoader loader;
    bool curve;
  } cases[] = {{"tiles_linear.dng", RawLoader::DngLjpeg, false},
               {"kodak_rgb.dcr", RawLoader::KodakRgbDelta, false},
               {"kodak_ycc.dcr", RawLoader::KodakYccDelta, false},
               {"kodak_yrgb.raw", RawLoader::KodakYrgb, true},
               {"sraw.cr2", RawLoader::LjpegYcc, false}};
  for (const Case& k : cases) {
    ASSERT_TRUE(qmtest::HaveFixture("imaging/raw", k.file)) << k.file;
    CoreOnFile f(rawtest::Fixture(k.file));
    f.IdentifyAndLoad();
    EXPECT_EQ(f.core.cfaPattern, 0u) << k.file;
    EXPECT_EQ(f.core.rawLoader, k.loader) << k.file;
    EXPECT_EQ(f.core.dataErrors, 0u) << k.file;
    rawtest::Expected e = rawtest::ReadExpected(rawtest::Fixture(std::string(k.file) + ".rgb16"), 3);
    ASSERT_EQ(f.core.pictureHeight, e.rows) << k.file;
    ASSERT_EQ(f.core.pictureWidth, e.cols) << k.file;
    long mismatches = 0;
    for (size_t i = 0; i < size_t(e.rows) * e.cols; ++i)
      for (int c = 0; c < 3; ++c) {
        uint16_t want = k.curve ? f.core.toneCurve[e.values[i * 3 + c]] : e.values[i * 3 + c];
        mismatches += f.core.pixels[i][c] != want;
      }
    EXPECT_EQ(mismatches, 0) << k.file;
  }
}

TEST(RawCodedLoaders, KodakBlockWithALongLengthIsThePackedForm) {
  // Lengths above 12 cannot be differences: the block is read again as six
  // words per eight values, whose top nibbles make the first two. The first
  // bytes of these little-endian words read as lengths 3, 2, 1 and 15.
  const uint16_t words[6] = {0xF123, 0x2456, 0x3789, 0x4ABC, 0x5DEF, 0x6012};
  std::vector<uint8_t> bytes;
  for (uint16_t w : words) bytes.push_back(uint8_t(w)), bytes.push_back(uint8_t(w >> 8));
  rawtest::CoreOnBytes f(bytes);
  RawCore& c = f.core();
  c.byteOrder = 0x4949;
  c.seek(0);
  int16_t out[16] = {};
  EXPECT_EQ(c.kodak_delta_block(out, 8), 1);
  const int16_t want[8] = {0xF35, 0x246, 0x123, 0x456, 0x789, 0xABC, 0xDEF, 0x012};
  for (int j = 0; j < 8; ++j) EXPECT_EQ(out[j], want[j]) << j;
}

TEST(RawCodedLoaders, SlicesAndMaskedColumns) {
  // The slice rule places sample k of a slice-ordered stream: with slices
  // (2, 1728, 1904) the third slice covers columns 3456 to 5359.
  ASSERT_TRUE(qmtest::HaveFixture("imaging/raw", "slices.cr2"));
  CoreOnFile f(rawtest::Fixture("slices.cr2"));
  f.core.identify();
  EXPECT_EQ(f.core.sliceLayout[0], 2);
  EXPECT_EQ(f.core.sliceLayout[1], 32);
  EXPECT_EQ(f.core.sliceLayout[2], 32);
  // With the picture inside the sensor, columns left of it measure black per colour.
  f.core.cropLeft = 8;
  f.core.pictureWidth = 80;
  f.core.halfScale = 0;
  f.core.workWidth = 80;
  f.core.workHeight = f.core.pictureHeight;
  f.core.allocate_pixels();
  f.core.seek(f.core.rawDataOffset);
  f.core.load_raw();
  rawtest::Expected e = rawtest::ReadExpected(rawtest::Fixture("slices.cr2.mosaic"), 1);
  // Red sites (even rows and columns) of columns 2-5 and 90-95: columns 0 and
  // 1 and the two next to each side of the picture are left out.
  unsigned sum = 0, count = 0;
  for (uint32_t y = 0; y < e.rows; y += 2)
    for (uint32_t x : {2u, 4u, 90u, 92u, 94u}) {
      sum += e.values[y * e.cols + x];
      ++count;
    }
  EXPECT_EQ(f.core.channelBlack[0], sum / count);
  EXPECT_EQ(f.core.raw_cell(0, 0), e.values[8]);
}

TEST(RawCodedLoaders, PowerShot600WhiteBalance) {
  RawCore c;
  // 1311 lies between the rows of 1119 and 1399: f = 192 / 280.
  c.ps600_fixed_white_balance(1311);
  const float f = 192.0f / 280;
  const int lo[4] = {396, 348, 448, 537}, hi[4] = {485, 431, 508, 688};
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(c.daylightMultipliers[i], 1 / (f * hi[i] + (1 - f) * lo[i])) << i;
  // Without flash a green ratio of 500 rejects the group and leaves the pair;
  // with flash it is clamped to 12 and the group cannot fit as it is.
  int ratio[2] = {0, 500};
  EXPECT_EQ(c.ps600_color_ratio(ratio, 150), 2);
  EXPECT_EQ(ratio[1], 500);
  c.flashState = 1;
  EXPECT_NE(c.ps600_color_ratio(ratio, 80), 0);
  EXPECT_EQ(ratio[1], 12);
  // With flash the sixth matrix is used whatever the multipliers.
  c.channelCount = 4;
  c.ps600_color_coefficients();
  EXPECT_EQ(c.noColorMatrix, 0u);
  EXPECT_FLOAT_EQ(c.cameraToRgb[0][0], -807 / 1024.0f);
  EXPECT_FLOAT_EQ(c.cameraToRgb[2][3], -1555 / 1024.0f);
}
