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
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(qmtest::HaveFixture("raw", c.file)) << c.file;
    CoreOnFile f(rawtest::Fixture(c.file));
    f.IdentifyAndLoad();
    EXPECT_NE(f.core.rawCount, 0u) << c.file;
    EXPECT_EQ(f.core.rawLoader, c.loader) << c.file;
    EXPECT_EQ(f.core.dataErrors, 0u) << c.file;
    ExpectMosaic(f.core, c.file);
  }
}

TEST(RawCodedLoaders, LinearDngTilesKeepThreeSamplesAPixel) {
  ASSERT_TRUE(qmtest::HaveFixture("raw", "tiles_linear.dng"));
  CoreOnFile f(rawtest::Fixture("tiles_linear.dng"));
  f.IdentifyAndLoad();
  EXPECT_EQ(f.core.cfaPattern, 0u);
  EXPECT_EQ(f.core.rawLoader, RawLoader::DngLjpeg);
  rawtest::Expected e = rawtest::ReadExpected(rawtest::Fixture("tiles_linear.dng.rgb16"), 3);
  ASSERT_EQ(f.core.pictureHeight, e.rows);
  ASSERT_EQ(f.core.pictureWidth, e.cols);
  long mismatches = 0;
  for (size_t i = 0; i < size_t(e.rows) * e.cols; ++i)
    for (int c = 0; c < 3; ++c) mismatches += f.core.pixels[i][c] != e.values[i * 3 + c];
  EXPECT_EQ(mismatches, 0);
}

TEST(RawCodedLoaders, SlicesAndMaskedColumns) {
  // The slice rule places sample k of a slice-ordered stream: with slices
  // (2, 1728, 1904) the third slice covers columns 3456 to 5359.
  ASSERT_TRUE(qmtest::HaveFixture("raw", "slices.cr2"));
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
