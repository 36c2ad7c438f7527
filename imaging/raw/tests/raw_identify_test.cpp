// Camera identification: headerless files by size, TIFF directories into the
// members, the texts normalised, the rules, the pattern's second green.
#include <gtest/gtest.h>

#include <algorithm>

#include "imaging/raw/tests/raw_test_util.h"

using rawtest::CoreOnBytes;
using rawtest::TiffBuilder;

namespace {

using Entries = std::vector<TiffBuilder::Entry>;

// A raw directory of the given size (16-bit, uncompressed) plus extra entries.
std::vector<uint8_t> RawTiff(uint32_t width, uint32_t height, Entries extra, bool big = false) {
  TiffBuilder t(big);
  Entries entries = {t.Long(256, {width}), t.Long(257, {height}), t.Short(258, {16}), t.Short(259, {1}),
                     t.Long(273, {8}), t.Short(277, {1}), t.Long(279, {width * height * 2})};
  // Extras are added, not swapped in, so repeating a tag from the list above would put it in the
  // directory twice.
  entries.insert(entries.end(), extra.begin(), extra.end());
  // TIFF wants the entries of a directory in ascending tag order, and the extras come after the
  // base tags whatever their numbers.
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.tag < b.tag; });
  t.First(t.Directory(entries));
  return t.bytes();
}

}  // namespace

TEST(RawIdentify, HeaderlessFileBySize) {
  ASSERT_TRUE(qmtest::HaveFixture("imaging/raw", "a460.raw"));
  rawtest::CoreOnFile f(rawtest::Fixture("a460.raw"));
  ASSERT_TRUE(f.ok());
  f.core.identify();
  EXPECT_STREQ(f.core.cameraMake, "Canon");
  EXPECT_STREQ(f.core.cameraModel, "PowerShot A460");
  // The margins are not symmetric: 1968 rows less 4 at the top and 1960 visible leave 4 at the
  // bottom, while 2664 columns less 4 and 2616 leave 44 on the right.
  EXPECT_EQ(f.core.pictureHeight, 1960);
  EXPECT_EQ(f.core.pictureWidth, 2616);
  EXPECT_EQ(f.core.sensorHeight, 1968);
  EXPECT_EQ(f.core.sensorWidth, 2664);
  EXPECT_EQ(f.core.cropTop, 4);
  EXPECT_EQ(f.core.cropLeft, 4);
  EXPECT_EQ(f.core.loaderFlags, 40u);
  EXPECT_EQ(f.core.tiffBitsPerSample, 10u);
  EXPECT_EQ(f.core.rawLoader, RawLoader::BitPacked);
  EXPECT_EQ(f.core.rawCount, 1u);
  // The layout above takes 2664 x 1968 samples of 10 bits, 6553440 bytes. One byte less or more
  // must match no camera, since the size is the only clue such a file gives.
  for (size_t size : {size_t(6553439), size_t(6553441)}) {
    CoreOnBytes g(std::vector<uint8_t>(size, 0));
    g.core().identify();
    EXPECT_STREQ(g.core().cameraMake, "") << size;
    EXPECT_EQ(g.core().rawCount, 0u) << size;
  }
}

TEST(RawIdentify, MakeAndModelAreNormalised) {
  struct Case {
    const char* make;
    const char* model;
    const char* wantMake;
    const char* wantModel;
  } cases[] = {
      {"NIKON CORPORATION", "NIKON D70", "NIKON", "D70"},
      {"NIKON", "NIKON NIKON X", "NIKON", "NIKON X"},
      {"Quillmarten   ", "Digital Camera Q1  ", "Quillmarten", "Q1"},
      {"EASTMAN KODAK COMPANY", "KODAK DCS Pro 14N DIGITAL CAMERA", "KODAK", "DCS Pro 14N"},
  };
  // The cases pin where trimming stops: trailing blanks go, "Digital Camera" goes from either end,
  // and the make is taken off the front of the model once only, so "NIKON NIKON X" keeps its
  // second NIKON.
  for (const Case& c : cases) {
    TiffBuilder t;
    CoreOnBytes f(RawTiff(64, 48, {t.Ascii(271, c.make), t.Ascii(272, c.model)}));
    f.core().detect_camera();
    EXPECT_STREQ(f.core().cameraMake, c.wantMake) << c.make;
    EXPECT_STREQ(f.core().cameraModel, c.wantModel) << c.model;
  }
}

TEST(RawIdentify, EmptyModelBecomesTheSizeAndOrientationDefaultsToZero) {
  TiffBuilder t;
  // Neither a model (272) nor an orientation (274) entry is written, so both results below are
  // fallbacks. The loader follows from uncompressed 16-bit data whose byte count is two per
  // sample.
  CoreOnBytes f(RawTiff(2048, 1536, {t.Ascii(271, "Quillmarten")}));
  f.core().detect_camera();
  EXPECT_STREQ(f.core().cameraModel, "2048x1536");
  EXPECT_EQ(f.core().orientation, 0);
  EXPECT_EQ(f.core().rawLoader, RawLoader::Unpacked);
}

// A pattern holds two bits a cell, lowest bits first, and its byte is repeated four times. {0, 1,
// 1, 2} would pack to 0x94; with the green beside blue renumbered to 3 the cells are 0, 1, 3, 2,
// which is 0xB4. It is blue's row that decides, not the order of the greens: {2, 1, 1, 0} becomes
// 2, 3, 1, 0, with the 3 in the first row.
TEST(RawIdentify, SecondGreenBecomesColourThree) {
  struct Case {
    std::vector<uint8_t> bytes;
    unsigned pattern;
  } cases[] = {
      {{0, 1, 1, 2}, 0xB4B4B4B4}, {{1, 0, 2, 1}, 0xE1E1E1E1}, {{2, 1, 1, 0}, 0x1E1E1E1E}, {{1, 2, 0, 1}, 0x4B4B4B4B}};
  for (const Case& c : cases) {
    TiffBuilder t;
    CoreOnBytes f(RawTiff(64, 48, {t.Ascii(271, "Quillmarten"), t.Bytes(33422, 1, c.bytes)}));
    f.core().detect_camera();
    EXPECT_EQ(f.core().cfaPattern, c.pattern) << std::hex << c.pattern;
  }
  // Without a pattern tag the default is RGGB.
  TiffBuilder t;
  CoreOnBytes f(RawTiff(64, 48, {t.Ascii(271, "Quillmarten")}));
  f.core().detect_camera();
  EXPECT_EQ(f.core().cfaPattern, 0xB4B4B4B4u);
}

TEST(RawIdentify, SoftwareOfConvertersRefusesTheFile) {
  struct Case {
    const char* software;
    unsigned rawCount;
  } cases[] = {{"Adobe Photoshop", 0}, {"Digital Photo Professional", 0}, {"Digital Photo Professional 3.1", 1},
               {"pelmo 9.04", 0}, {"Camera firmware 1.0", 1}};
  // The directory is otherwise a valid raw one, so the software text alone decides the count.
  // "Digital Photo Professional" is refused only as the whole text: with " 3.1" after it the file
  // is accepted.
  for (const Case& c : cases) {
    TiffBuilder t;
    CoreOnBytes f(RawTiff(64, 48, {t.Ascii(271, "Quillmarten"), t.Ascii(305, c.software)}));
    f.core().detect_camera();
    EXPECT_EQ(f.core().rawCount, c.rawCount) << c.software;
  }
}

TEST(RawTiffParsing, OversizedDirectoryAndTheEleventhDirectory) {
  // A directory claiming 513 entries takes a record but sets nothing.
  std::vector<uint8_t> bytes = {'I', 'I', 42, 0, 8, 0, 0, 0, 0x01, 0x02};
  // The entry count at offset 8 is stored low byte first: 0x01, 0x02 reads as 0x0201, which is
  // 513.
  bytes.resize(64, 0);
  CoreOnBytes f(bytes);
  EXPECT_TRUE(f.core().read_tiff_header(0));
  EXPECT_EQ(f.core().tiffIfdCount, 1u);
  EXPECT_EQ(f.core().tiffIfds[0].width, 0);
  // Twelve chained directories: only ten are read.
  TiffBuilder t;
  uint32_t next = 0;
  // Built from the last to the first, because each directory stores the offset of the one after
  // it; the zero given to number 12 ends the chain. The width is the position in the chain, so a
  // width of 10 in record 9 shows that the first ten were kept in order.
  for (int i = 12; i >= 1; --i) next = t.Directory({t.Long(256, {uint32_t(i)})}, next);
  t.First(next);
  CoreOnBytes g(t.bytes());
  g.core().tiffIfdCount = 0;
  EXPECT_TRUE(g.core().read_tiff_header(0));
  EXPECT_EQ(g.core().tiffIfdCount, 10u);
  EXPECT_EQ(g.core().tiffIfds[9].width, 10);
  // The first two bytes must be a byte order mark, II or MM.
  CoreOnBytes bad({'X', 'X', 42, 0});
  EXPECT_FALSE(bad.core().read_tiff_header(0));
}

TEST(RawTiffParsing, RawRecordChoice) {
  TiffBuilder t;
  // Two sub-directories of equal area: the earlier is the raw image.
  uint32_t a = t.Directory({t.Long(256, {40}), t.Long(257, {30}), t.Short(258, {16}), t.Short(259, {1}),
                            t.Long(273, {1000}), t.Long(279, {2400})});
  // Both areas are 1200 samples, so only the order in tag 330 can separate them. The data offsets
  // 1000, 2000 and 3000 lie beyond any real data and merely show which record was taken.
  uint32_t b = t.Directory({t.Long(256, {30}), t.Long(257, {40}), t.Short(258, {16}), t.Short(259, {1}),
                            t.Long(273, {2000}), t.Long(279, {2400})});
  // A larger 3-sample JPEG record never becomes the raw image.
  uint32_t c = t.Directory({t.Long(256, {400}), t.Long(257, {300}), t.Short(258, {8, 8, 8}), t.Short(259, {6}),
                            t.Long(273, {3000}), t.Short(277, {3}), t.Long(279, {100})});
  t.First(t.Directory({t.Ascii(271, "Quillmarten"), t.Long(330, {a, b, c})}));
  CoreOnBytes f(t.bytes());
  f.core().detect_camera();
  EXPECT_EQ(f.core().rawDataOffset, 1000u);
  EXPECT_EQ(f.core().sensorWidth, 40);
  // The three-sample JPEG is not discarded: with a hundred times the area of the others it
  // supplies the preview members.
  EXPECT_EQ(f.core().previewOffset, 3000u);
  EXPECT_EQ(f.core().previewWidth, 400);
}

TEST(RawTiffParsing, TenBitByteCountSwitchesToPacked) {
  TiffBuilder t;
  // 12-bit samples in 24-bit units with a byte after every tenth: 1.6 bytes a sample.
  uint32_t w = 64, h = 50;
  // Ten 12-bit samples take 15 bytes and the extra one makes 16. For 64 x 50 that is 5120 bytes
  // instead of the 6400 that tag 258 implies, and the byte count wins over the stated 16 bits.
  // RawTiff can't be used here, as it writes its own count.
  t.First(t.Directory({t.Long(256, {w}), t.Long(257, {h}), t.Short(258, {16}), t.Short(259, {1}),
                       t.Ascii(271, "Quillmarten"), t.Long(273, {8}), t.Long(279, {w * h * 8 / 5})}));
  CoreOnBytes f(t.bytes());
  f.core().detect_camera();
  EXPECT_EQ(f.core().rawLoader, RawLoader::BitPacked);
  EXPECT_EQ(f.core().loaderFlags, 17u);
  EXPECT_EQ(f.core().tiffBitsPerSample, 12u);
}

TEST(RawTiffParsing, DngBlackRepeatPattern) {
  // Two columns, one row: d1 read from the file, d2 = d0, d3 = d1.
  TiffBuilder t;
  // Tag 50713 gives rows before columns, so {1, 2} is one row of two levels: the even columns,
  // holding R and G2, get 100 and the odd ones, holding G and B, get 200.
  CoreOnBytes f(RawTiff(64, 48, {t.Ascii(271, "Quillmarten"), t.Bytes(33422, 1, {0, 1, 1, 2}),
                                 t.Bytes(50706, 1, {1, 1, 0, 0}), t.Short(50713, {1, 2}), t.Long(50714, {100, 200})}));
  f.core().detect_camera();
  // RGGB with the second green as 3: (0,0) R, (0,1) G, (1,0) G2, (1,1) B.
  EXPECT_EQ(f.core().channelBlack[0], 100u);
  EXPECT_EQ(f.core().channelBlack[1], 200u);
  EXPECT_EQ(f.core().channelBlack[3], 100u);
  EXPECT_EQ(f.core().channelBlack[2], 200u);
  // The levels stay in the channel members; the 100 they have in common is not moved to the shared
  // level at this stage.
  EXPECT_EQ(f.core().blackLevel, 0u);
  // The version tag 50706 makes this a DNG; without it the same uncompressed layout goes to
  // Unpacked.
  EXPECT_EQ(f.core().rawLoader, RawLoader::AdobeDngNc);
}

TEST(RawRules, CanonSensorWidthRuleCutsTheMargins) {
  TiffBuilder t;
  CoreOnBytes f(RawTiff(3516, 2328, {t.Ascii(271, "Canon"), t.Ascii(272, "Canon EOS 350D DIGITAL")}));
  f.core().detect_camera();
  EXPECT_STREQ(f.core().cameraModel, "EOS 350D DIGITAL");
  EXPECT_EQ(f.core().cropTop, 14);
  EXPECT_EQ(f.core().cropLeft, 42);
  // The margins come off the top and left only, which leaves a picture of 2314 rows by 3474
  // columns.
  EXPECT_EQ(f.core().pictureHeight, 2328 - 14);
  EXPECT_EQ(f.core().pictureWidth, 3516 - 42);
  // Canon's own data is lossless JPEG.
  EXPECT_EQ(f.core().rawLoader, RawLoader::Ljpeg);
  EXPECT_EQ(f.core().rawCount, 1u);
}

TEST(RawRules, FileProbes) {
  // probe_e3700_family: key ((b8 & 3) << 4) | (b20 & 3) at offset 3072.
  std::vector<uint8_t> bytes(4096, 0);
  // With these two bytes the key is (3 << 4) | 2 = 50, the value that must give the E3700.
  bytes[3072 + 8] = 3;
  bytes[3072 + 20] = 2;
  CoreOnBytes f(bytes);
  f.core().probe_e3700_family();
  EXPECT_STREQ(f.core().cameraMake, "NIKON");
  EXPECT_STREQ(f.core().cameraModel, "E3700");
  std::vector<uint8_t> tail(3000, 0);
  for (int i = 0; i < 21; ++i) tail[2999 - i] = 1;
  CoreOnBytes g(tail);
  EXPECT_TRUE(g.core().probe_nonzero_tail());
  // The 21 bytes set above end at the last byte of the file, so a single zero there is enough to
  // fail the probe.
  tail[2999] = 0;
  CoreOnBytes h(tail);
  EXPECT_FALSE(h.core().probe_nonzero_tail());
}

TEST(RawIdentify, KodakJpegCompressedDataIsRefused) {
  TiffBuilder t;
  t.First(t.Directory({t.Long(256, {848}), t.Long(257, {976}), t.Short(258, {8}), t.Short(259, {7}),
                       t.Ascii(271, "KODAK"), t.Ascii(272, "DC120"), t.Long(273, {8}), t.Long(279, {100})}));
  CoreOnBytes f(t.bytes());
  f.core().detect_camera();
  EXPECT_EQ(f.core().rawLoader, RawLoader::Unsupported);
  // A count of zero is how a refusal reaches callers: they test it before they allocate and load.
  EXPECT_EQ(f.core().rawCount, 0u);
}

TEST(RawTiffParsing, ExifAndGpsValues) {
  TiffBuilder t;
  auto rational = [&](uint16_t tag, uint16_t type, int32_t num, int32_t den) {
    std::vector<uint8_t> v;
    // The cast to unsigned keeps the two's complement bits of a negative numerator, as the signed
    // rational type 10 needs.
    for (int32_t x : {num, den})
      for (int i = 0; i < 4; ++i) v.push_back(uint8_t(uint32_t(x) >> (8 * i)));
    return t.Bytes(tag, type, v);
  };
  uint32_t exif = t.Directory({rational(33434, 5, 1, 250), rational(33437, 5, 28, 10),
                               rational(37377, 10, -200, 1)});  // 2^200 s is not a shutter time
  uint32_t gps = t.Directory({t.Bytes(1, 2, {'N', 0}), t.Ascii(18, "WGS84")});  // count 6 -> 5 characters
  TiffBuilder::Entry map5 = t.Bytes(18, 2, {'W', 'G', 'S', '8', '4'});
  uint32_t gps5 = t.Directory({map5});
  std::vector<uint8_t> bytes;
  for (uint32_t g : {gps, gps5}) {
    // Each copy already holds the Exif and GPS directories at the same offsets, so the pointers
    // stay valid while every copy gets its own first directory.
    TiffBuilder copy = t;
    copy.First(copy.Directory({copy.Ascii(271, "Quillmarten"), copy.Long(34665, {exif}), copy.Long(34853, {g})}));
    CoreOnBytes f(copy.bytes());
    f.core().tiffIfdCount = 0;
    ASSERT_TRUE(f.core().read_tiff_header(0));
    // 1/250 s from tag 33434 must survive the later tag 37377, whose exponent of -200 is out of
    // range.
    EXPECT_FLOAT_EQ(f.core().shutterTime, 0.004f);
    EXPECT_FLOAT_EQ(f.core().fNumber, 2.8f);
    char text[13] = {};
    // Tag 18 lands at element 14 + 18 / 3 = 20. Twelve bytes are copied into thirteen zeroed ones,
    // so the text is terminated whatever was read.
    memcpy(text, &f.core().gpsFields[14 + 18 / 3], 12);
    EXPECT_STREQ(text, g == gps ? "WGS84" : "WGS8");  // a count of 5 reads at most 4 characters
    if (g == gps) EXPECT_EQ(f.core().gpsFields[29], unsigned('N'));
  }
}
