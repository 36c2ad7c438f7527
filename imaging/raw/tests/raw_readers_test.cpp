// The readers: byte order and end of file, JPEG byte stuffing, Huffman tables,
// lossless-JPEG differences, the fixed colour table and the byte search.
#include <gtest/gtest.h>

#include "imaging/raw/tests/raw_test_util.h"

using rawtest::CoreOnBytes;

TEST(RawBitReader, ByteStuffingDropsZerosAndHaltsAtAMarker) {
  struct Case {
    std::vector<uint8_t> bytes;
    unsigned stuffing;
    std::vector<uint32_t> reads;
    unsigned errors;
  } cases[] = {
      {{0x12, 0xFF, 0x00, 0x34}, 1, {0x12, 0xFF, 0x34}, 0},
      {{0x12, 0xFF, 0xD9, 0x34}, 1, {0x12, 0, 0, 0}, 1},
      {{0x12, 0xFF, 0x00, 0x34}, 0, {0x12, 0xFF, 0x00, 0x34}, 0},
  };
  for (const Case& c : cases) {
    CoreOnBytes f(c.bytes);
    RawCore& core = f.core();
    core.byteStuffing = c.stuffing;
    core.reset_bits();
    std::vector<uint32_t> got;
    for (size_t i = 0; i < c.reads.size(); ++i) got.push_back(core.read_bits(8));
    EXPECT_EQ(got, c.reads);
    EXPECT_EQ(core.dataErrors, c.errors);
  }
  // After a marker nothing more is read until the reader is reset.
  CoreOnBytes f({0x12, 0xFF, 0xD9, 0x34});
  f.core().byteStuffing = 1;
  f.core().reset_bits();
  f.core().read_bits(8);
  f.core().read_bits(8);
  EXPECT_EQ(f.core().tell(), 3);
}

TEST(RawByteOrder, ReadsBothOrdersAndTheEndOfFile) {
  CoreOnBytes f({0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07});
  RawCore& core = f.core();
  core.byteOrder = 0x4949;
  EXPECT_EQ(core.read_u16(), 0x0201);
  core.byteOrder = 0x4D4D;
  EXPECT_EQ(core.read_u32(), 0x03040506u);
  EXPECT_EQ(core.read_u16(), 0x07FF);  // the missing byte reads as 0xFF
  EXPECT_EQ(core.read_u16(), 0xFFFF);
  EXPECT_EQ(core.dataErrors, 0u);
  core.seek(0);
  uint16_t four[4];
  core.byteOrder = 0x4D4D;
  core.read_u16_array(four, 4);  // three values left
  EXPECT_EQ(core.dataErrors, 1u);
  EXPECT_EQ(four[0], 0x0102);
}

TEST(RawHuffman, TableSizesAndCodeLengths) {
  RawCore core;
  std::vector<uint8_t> source = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
  for (int i = 0; i < 12; ++i) source.push_back(uint8_t(i));
  HuffmanTable table = core.make_decoder_at(source.data(), source.size());
  EXPECT_EQ(table[0], 9);
  EXPECT_EQ(table.size(), 513u);
  // The 2-bit code (symbol 0) fills 128 entries, the next code (3 bits) 64.
  EXPECT_EQ(table[1], (2 << 8) | 0);
  EXPECT_EQ(table[128], (2 << 8) | 0);
  EXPECT_EQ(table[129], (3 << 8) | 1);
  // Empty counts give a table of one entry and length 0.
  std::vector<uint8_t> empty(16, 0);
  EXPECT_EQ(core.make_decoder_at(empty.data(), empty.size()).size(), 2u);
}

TEST(RawLosslessJpeg, LengthSixteenDifferenceDependsOnTheDngVersion) {
  // A table whose only code "0" has length 16.
  std::vector<uint8_t> source = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16};
  struct Case {
    unsigned dng;
    int32_t expected;
  } cases[] = {{0, -32768}, {0x01010000, -32768}, {0x01000000, -65535}};
  for (const Case& c : cases) {
    CoreOnBytes f({0x00, 0x00, 0x00, 0x00});
    RawCore& core = f.core();
    HuffmanTable table = core.make_decoder_at(source.data(), source.size());
    core.dngRevision = c.dng;
    core.reset_bits();
    EXPECT_EQ(core.ljpeg_read_difference(table), c.expected) << std::hex << c.dng;
  }
}

TEST(RawLosslessJpeg, HeaderOnlyReadsSizeAndRefusesNonJpeg) {
  // SOI, SOF3 (precision 12, 3 x 4, 2 components, first sampled 2 x 1), SOS.
  std::vector<uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xC3, 0, 14, 12, 0, 3, 0, 4, 2, 1, 0x21, 0, 2, 0x11, 0,
                               0xFF, 0xDA, 0, 10, 2, 1, 0, 2, 0, 1, 0, 0};
  CoreOnBytes f(jpeg);
  LosslessJpegHeader jh;
  ASSERT_TRUE(f.core().ljpeg_start(&jh, true));
  EXPECT_EQ(jh.bits, 12);
  EXPECT_EQ(jh.rows, 3);
  EXPECT_EQ(jh.columns, 4);
  EXPECT_EQ(jh.subsampling, 1);
  EXPECT_EQ(jh.components, 3);  // one more than the header lists
  EXPECT_EQ(jh.predictor, 1);
  CoreOnBytes g({0x00, 0xD9, 0xFF, 0xC0});
  EXPECT_FALSE(g.core().ljpeg_start(&jh, true));
  CoreOnBytes h({0xFF, 0xD8, 0x12, 0x34, 0, 4});  // marker not above 0xFF00
  EXPECT_FALSE(h.core().ljpeg_start(&jh, true));
}

TEST(RawMosaic, FixedTableAndPatternColours) {
  RawCore core;
  core.cfaPattern = 1;
  core.cropTop = core.cropLeft = 0;
  EXPECT_EQ(core.color_at(0, 0), 2);
  EXPECT_EQ(core.color_at(0, 1), 1);
  core.cropTop = 1;
  EXPECT_EQ(core.color_at(0, 0), 0);  // the table's second row
  core.cfaPattern = 0x94949494;
  EXPECT_EQ(core.color_at(0, 0), 0);
  EXPECT_EQ(core.color_at(0, 1), 1);
  EXPECT_EQ(core.color_at(1, 0), 1);
  EXPECT_EQ(core.color_at(1, 1), 2);
}

TEST(RawFindBytes, FirstMatchOrNone) {
  const uint8_t block[] = {1, 2, 3, 1, 2, 3};
  const uint8_t needle[] = {2, 3};
  EXPECT_EQ(RawCore::find_bytes(block, 6, needle, 2), block + 1);
  EXPECT_EQ(RawCore::find_bytes(block, 1, needle, 2), nullptr);
  const uint8_t missing[] = {3, 2};
  EXPECT_EQ(RawCore::find_bytes(block, 6, missing, 2), nullptr);
}

TEST(RawCurves, DefaultParametersGiveTheBt709Toe) {
  RawCore core;
  core.build_gamma_curve(0.45, 4.5, 0, 0);
  EXPECT_NEAR(core.curveParams[2], 0.0812, 0.0005);
  EXPECT_NEAR(core.curveParams[3], 0.0181, 0.0005);
  EXPECT_NEAR(core.curveParams[4], 0.0993, 0.0005);
  EXPECT_NEAR(core.curveParams[5], 0.517, 0.0005);
  // Same side of 1 for both: no bisection, no toe.
  core.build_gamma_curve(0.45, 0.5, 0, 0);
  EXPECT_EQ(core.curveParams[2], 0);
  EXPECT_EQ(core.curveParams[3], 0);
  // Forward curve: saturates at imax, and imax 0 saturates everything.
  core.build_gamma_curve(0.45, 4.5, 2, 256);
  EXPECT_EQ(core.toneCurve[256], 0xFFFF);
  EXPECT_EQ(core.toneCurve[0], 0);
  EXPECT_LT(core.toneCurve[128], 0xFFFF);
  core.build_gamma_curve(0.45, 4.5, 2, 0);
  EXPECT_EQ(core.toneCurve[0], 0xFFFF);
}
