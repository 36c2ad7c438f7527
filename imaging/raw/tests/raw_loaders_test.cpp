// Loaders: for every layout the writers make, the mosaic loaded from the file
// equals, value for value, the one the writer packed (before white balance).
#include <gtest/gtest.h>

#include "imaging/raw/tests/raw_test_util.h"

using rawtest::CoreOnFile;
using rawtest::Expected;

namespace {

// Compares every visible position's loaded sample with the expected one.
void ExpectMosaic(RawCore& core, const Expected& e, const std::string& name) {
  // These assertions leave only this helper, not the calling test. They must come first, because
  // the loop indexes both pictures by the expected size.
  ASSERT_EQ(core.pictureHeight, e.rows) << name;
  ASSERT_EQ(core.pictureWidth, e.cols) << name;
  long mismatches = 0;
  for (uint32_t y = 0; y < e.rows; ++y)
    for (uint32_t x = 0; x < e.cols; ++x) {
      uint16_t want = e.values[size_t(y) * e.cols + x];
      uint16_t got = core.raw_cell(int(y), int(x));
      // The counter rises on each difference, but only the first five are printed, so a wrong
      // loader doesn't flood the log and the total is still right.
      if (got != want && mismatches++ < 5) ADD_FAILURE() << name << " at " << y << "," << x << ": " << got << " != " << want;
    }
  EXPECT_EQ(mismatches, 0) << name;
}

}  // namespace

TEST(RawLoaders, LoadedMosaicEqualsTheWrittenOne) {
  struct Case {
    const char* file;
    RawLoader loader;
    unsigned black;  // black level the loader or the rules leave
  } cases[] = {
      {"tiff16_ii.tif", RawLoader::Unpacked, 0},   {"tiff16_mm.tif", RawLoader::Unpacked, 0},
      {"tiff12_ii.tif", RawLoader::BitPacked, 0},  {"tiff12_mm.tif", RawLoader::BitPacked, 0},
      {"smooth.dng", RawLoader::AdobeDngNc, 0},    {"rose.dng", RawLoader::AdobeDngNc, 0},
      {"dng12_mm.dng", RawLoader::AdobeDngNc, 0},  {"a460.raw", RawLoader::BitPacked, 32},
      {"e5000.raw", RawLoader::BitPacked, 0},      {"stv680.raw", RawLoader::EightBit, 16},
      {"nokia.raw", RawLoader::Nokia, 8},          {"dc120.tif", RawLoader::Dc120, 0},
      {"preview.tif", RawLoader::Unpacked, 0},    {"leaf.tif", RawLoader::LeafHdr, 0},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(qmtest::HaveFixture("imaging/raw", c.file)) << c.file;
    CoreOnFile f(rawtest::Fixture(c.file));
    ASSERT_TRUE(f.ok()) << c.file;
    f.IdentifyAndLoad();
    EXPECT_EQ(f.core.rawCount != 0, true) << c.file;
    EXPECT_EQ(f.core.rawLoader, c.loader) << c.file;
    EXPECT_EQ(f.core.dataErrors, 0u) << c.file;
    // The black level is only recorded at this point: the samples compared below still contain it.
    EXPECT_EQ(f.core.blackLevel, c.black) << c.file;
    ExpectMosaic(f.core, rawtest::ReadExpected(rawtest::Fixture(std::string(c.file) + ".mosaic"), 1), c.file);
  }
}

TEST(RawLoaders, FullColourLayouts) {
  for (const char* file : {"sinar4.tif", "imacon.tif"}) {
    ASSERT_TRUE(qmtest::HaveFixture("imaging/raw", file)) << file;
    CoreOnFile f(rawtest::Fixture(file));
    f.IdentifyAndLoad();
    // A pattern of zero means that a position carries all its colours instead of one mosaic
    // sample.
    EXPECT_EQ(f.core.cfaPattern, 0u) << file;
    Expected e = rawtest::ReadExpected(rawtest::Fixture(std::string(file) + ".rgb16"), 3);
    // The four-shot sensor is a row and a column larger than the shifted shots cover.
    ASSERT_GE(f.core.pictureHeight, e.rows) << file;
    ASSERT_GE(f.core.pictureWidth, e.cols) << file;
    ASSERT_LE(f.core.pictureWidth, e.cols + 1) << file;
    long mismatches = 0;
    for (size_t i = 0; i < size_t(e.rows) * e.cols; ++i) {
      // The index i runs over the expected picture, while the loaded one may have wider rows. With
      // 10 expected and 11 loaded columns, i = 12 is row 1, column 2, which is element 13; using i
      // directly would drift by one each row.
      const uint16_t* p = f.core.pixels[(i / e.cols) * f.core.pictureWidth + i % e.cols];
      // The second green of a four-shot mosaic lands in channel 3.
      uint16_t green = p[1] ? p[1] : p[3];
      if (p[0] != e.values[i * 3] || green != e.values[i * 3 + 1] || p[2] != e.values[i * 3 + 2]) ++mismatches;
    }
    EXPECT_EQ(mismatches, 0) << file;
  }
}

TEST(RawLoaders, CanonCompressedBlocks) {
  ASSERT_TRUE(qmtest::HaveFixture("imaging/raw", "crw.bin"));
  CoreOnFile f(rawtest::Fixture("crw.bin"));
  RawCore& core = f.core;
  // What identification takes from the CIFF heap of such a file.
  core.sensorWidth = 96;
  core.sensorHeight = 62;
  core.pictureWidth = 90;
  // After the margins of 2 rows and 4 columns, the 96 x 62 sensor leaves two columns unseen on the
  // right and none of the rows.
  core.pictureHeight = 60;
  core.cropTop = 2;
  core.cropLeft = 4;
  // 0x94 is RGGB with both greens as colour 1, the form before identification renumbers one of
  // them.
  core.cfaPattern = 0x94949494;
  core.tiffCompression = 0;
  core.rawLoader = RawLoader::CanonCompressed;
  core.workWidth = 90;
  core.workHeight = 60;
  // Allocation has to follow the size members and precede load_raw, which stores its samples in
  // this memory. Identification doesn't run here, so the test sets by hand each member the loader
  // depends on.
  core.allocate_pixels();
  core.load_raw();
  EXPECT_EQ(core.whiteLevel, 0x3FFu);  // no low bits
  EXPECT_EQ(core.dataErrors, 0u);
  ExpectMosaic(core, rawtest::ReadExpected(rawtest::Fixture("crw.bin.mosaic"), 1), "crw");
}

TEST(RawLoaders, CanonCompressedWithLowBits) {
  ASSERT_TRUE(qmtest::HaveFixture("imaging/raw", "crw_low.bin"));
  CoreOnFile f(rawtest::Fixture("crw_low.bin"));
  RawCore& core = f.core;
  core.sensorWidth = core.pictureWidth = core.workWidth = 2672;
  core.sensorHeight = core.pictureHeight = core.workHeight = 8;
  core.cfaPattern = 0x94949494;
  // Unlike the test above, this one sets a twelve-bit white level beforehand, and the loader must
  // leave it alone when low bits are present.
  core.whiteLevel = 0xFFF;
  core.rawLoader = RawLoader::CanonCompressed;
  core.allocate_pixels();
  core.load_raw();
  EXPECT_EQ(core.whiteLevel, 0xFFFu);  // low bits: twelve-bit samples
  // Values below 512 come out raised by 2 on this width.
  ExpectMosaic(core, rawtest::ReadExpected(rawtest::Fixture("crw_low.bin.mosaic"), 1), "crw low bits");
}

TEST(RawLoaders, FujiDiagonalLayout) {
  ASSERT_TRUE(qmtest::HaveFixture("imaging/raw", "fuji.bin"));
  CoreOnFile f(rawtest::Fixture("fuji.bin"));
  RawCore& core = f.core;
  // 0x4D4D is "MM", so samples are read high byte first.
  core.byteOrder = 0x4D4D;
  core.diagonalWidth = 24;
  core.fujiRowLayout = 0;
  core.sensorHeight = 40;
  core.sensorWidth = 48;
  // The sensor is stored diagonally: 24 + 40 gives the 64 columns, and there is one row less. Its
  // 48 x 40 = 1920 samples can't fill the 64 x 63 = 4032 positions, so the comparison also covers
  // places no sample reaches.
  core.pictureHeight = 63;
  core.pictureWidth = 64;
  core.cfaPattern = 0x94949494;
  core.rawLoader = RawLoader::Fuji;
  core.workWidth = 64;
  core.workHeight = 63;
  core.allocate_pixels();
  core.load_raw();
  ExpectMosaic(core, rawtest::ReadExpected(rawtest::Fixture("fuji.bin.mosaic"), 1), "fuji");
}

TEST(RawLoaders, RolleiTenBitGroups) {
  ASSERT_TRUE(qmtest::HaveFixture("imaging/raw", "rollei.bin"));
  CoreOnFile f(rawtest::Fixture("rollei.bin"));
  RawCore& core = f.core;
  // Sensor, picture and work sizes are equal, so there are no margins and no halving to account
  // for.
  core.sensorWidth = core.pictureWidth = core.workWidth = 64;
  core.sensorHeight = core.pictureHeight = core.workHeight = 40;
  core.cfaPattern = 0x94949494;
  core.rawLoader = RawLoader::Rollei10Bit;
  core.allocate_pixels();
  core.load_raw();
  // The white level isn't set by this test; the loader itself supplies the ten-bit maximum, 1023.
  EXPECT_EQ(core.whiteLevel, 0x3FFu);
  ExpectMosaic(core, rawtest::ReadExpected(rawtest::Fixture("rollei.bin.mosaic"), 1), "rollei");
}

TEST(RawLoaders, ZeroSamplesAreFilledFromTheirColour) {
  // No file is needed, as the repair works only on samples already in memory.
  RawCore core;
  core.pictureWidth = core.workWidth = 6;
  core.pictureHeight = core.workHeight = 6;
  core.cfaPattern = 0x94949494;
  core.allocate_pixels();
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 6; ++x) core.raw_cell(y, x) = uint16_t(100 + core.pattern_color(y, x));
  core.raw_cell(2, 2) = 0;  // red; red neighbours at distance 2 hold 100
  core.fill_zero_pixels();
  // The cells hold 100 for red, 101 for green and 102 for blue, so exactly 100 shows that no other
  // colour entered the mean.
  EXPECT_EQ(core.raw_cell(2, 2), 100);
  // A zero whose same-colour neighbours are all zero stays.
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 6; ++x)
      if (core.pattern_color(y, x) == 2) core.raw_cell(y, x) = 0;
  core.fill_zero_pixels();
  // Position (1, 1) is blue, and with all blue cells zero there is nothing to average, so it must
  // remain zero and not borrow from another colour.
  EXPECT_EQ(core.raw_cell(1, 1), 0);
}
