// Sun raster: ImageMagick's and netpbm's rasters (plain, run-length, mapped,
// 1 to 32 bits) decode to ImageMagick's pixels; what we encode decodes back
// to them, with the header, map and row padding the format has.
#include "codec_check.h"
#include "support/peak_memory.h"

namespace {

struct RasCase {
  const char* name;
  int bpp;
};

class RasFixtures : public ::testing::TestWithParam<RasCase> {};

TEST_P(RasFixtures, MatchImageMagick) {
  const RasCase& c = GetParam();
  std::string file = std::string(c.name) + ".ras";
  ASSERT_IMAGING_FIXTURE(file);
  RasDecoder decoder;
  CImage* image = codectest::DecodeAndCompare(decoder, file, imtest::FixtureBytes(std::string(c.name) + ".rgb"));
  EXPECT_EQ(image->bitsPerPixel, c.bpp);
  EXPECT_EQ(image->GetFormat(), kFormatRas);
  image->Release();
}

INSTANTIATE_TEST_SUITE_P(Variants, RasFixtures,
                         ::testing::Values(RasCase{"sun24", 24}, RasCase{"sun8", 8}, RasCase{"sun32", 32},
                                           RasCase{"nb_sun24", 8}, RasCase{"nb_sun24_rle", 8},
                                           RasCase{"nb_sun8_rle", 8}, RasCase{"nb_sun1", 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RasDecoder, RunsByteOrderAndRefusedType) {
  ASSERT_IMAGING_FIXTURE("ras_rle.ras");
  RasDecoder d1, d2, d3;
  // 0x80 0x00 is one 0x80, 0x80 0x03 0x41 four 0x41 (grey ramp).
  CImage* runs = imtest::Load(d1, imtest::Fixture("ras_rle.ras"));
  EXPECT_EQ(std::vector<uint8_t>(runs->bits, runs->bits + 5), (std::vector<uint8_t>{0x80, 0x41, 0x41, 0x41, 0x41}));
  runs->Release();
  // Type 1 stores blue, green, red: 00 00 FF is red.
  CImage* red = imtest::Load(d2, imtest::Fixture("ras_bgr.ras"));
  EXPECT_EQ(imtest::ToRgb(red), (std::vector<uint8_t>{255, 0, 0}));
  red->Release();
  // Type 5 fails after the full size was reported.
  CImage* refused = imtest::Load(d3, imtest::Fixture("bad_ras_type.ras"));
  EXPECT_FALSE(refused->ready);
  EXPECT_EQ(refused->fullWidth, 4);
  refused->Release();
}

// A damaged colour-map length (here 4 GB, in a 56-byte file) is not taken
// as what to allocate: the decode reads the picture with no more memory
// than a small file needs.
TEST(RasDecoder, AHugeColourMapLengthAllocatesNothingOfItsSize) {
  const std::vector<uint8_t> file = {
      0x59, 0xA6, 0x6A, 0x95, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 24,  // magic, 2 x 1, 24 bits
      0, 0, 0, 6, 0, 0, 0, 1, 0, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0xF0,    // length, type 1, RGB map of 4 GB
      0x00, 0x00, 0xFF, 0x00, 0xFF, 0x00};                            // the map's first bytes, no more
  qmtest::TempDir dir;
  const std::wstring path = dir.File(L"map.ras");
  ASSERT_TRUE(qmtest::WriteFileBytes(path, file));
  const qmtest::PeakMemory memory;
  RasDecoder decoder;
  CImage* image = imtest::Load(decoder, path);
  EXPECT_LT(memory.Rise(), size_t(64) << 20);
  EXPECT_TRUE(image->complete);
  EXPECT_EQ(image->fullWidth, 2);
  image->Release();
}

// A damaged height (67 million rows in a 36-byte file) decodes the row the
// data holds; the rows past it are reported at once, not one by one.
TEST(RasDecoder, AHugeHeightReportsTheRowsPastItsDataAtOnce) {
  const std::vector<uint8_t> file = {
      0x59, 0xA6, 0x6A, 0x95, 0, 0, 0, 1, 0x04, 0, 0, 1, 0, 0, 0, 24,  // magic, 1 x 67 million, 24 bits
      0, 0, 0, 4, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0,                  // length, type 1, no map
      0x10, 0x20, 0x30, 0};                                           // one row, padded
  qmtest::TempDir dir;
  const std::wstring path = dir.File(L"tall.ras");
  ASSERT_TRUE(qmtest::WriteFileBytes(path, file));
  RasDecoder decoder;
  int rowReports = 0;
  CImage* image = imtest::LoadCountingRowReports(decoder, path, &rowReports);
  ASSERT_TRUE(image->complete);
  const uint8_t* pixel = image->GetScanLine(0, true);
  EXPECT_EQ((std::vector<int>{pixel[0], pixel[1], pixel[2]}), (std::vector<int>{0x10, 0x20, 0x30}));
  EXPECT_EQ(image->rowsDecoded, 0x04000001);
  EXPECT_LE(rowReports, 2) << "one row of data, then the rest at once";
  image->Release();
}

uint32_t U32BE(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

TEST(RasEncoder, RoundTripsWithHeaderAndPadding) {
  struct Case {
    const char* source;  // decoded by our decoder first
    int bpp;
    uint32_t type, mapType, rowBytes;  // rowBytes with its pad (width 37)
  } cases[] = {{"sun24", 24, 3, 0, 37 * 3 + 1}, {"sun8", 8, 1, 1, 38}, {"sun32", 32, 3, 0, 37 * 4},
               {"nb_sun1", 1, 1, 0, 6}};
  qmtest::TempDir dir;
  for (const Case& c : cases) {
    std::string file = std::string(c.source) + ".ras";
    if (!qmtest::FixtureMade("imaging", file)) continue;
    RasDecoder d1, d2;
    CImage* src = imtest::Load(d1, imtest::Fixture(file));
    ASSERT_EQ(src->bitsPerPixel, c.bpp);
    std::wstring out = dir.File(L"out.ras");
    RasEncoder encoder;
    std::vector<uint8_t> bytes = codectest::EncodeOverLongerFile(encoder, src, out);
    CImage* back = imtest::Load(d2, out);
    EXPECT_EQ(imtest::ToRgb(back), imtest::FixtureBytes(std::string(c.source) + ".rgb")) << c.source;
    ASSERT_GE(bytes.size(), 32u);
    const uint32_t mapLength = c.bpp == 8 ? 3 * uint32_t(src->colorCount) : 0;
    EXPECT_EQ(U32BE(bytes, 0), 0x59A66A95u);
    EXPECT_EQ(U32BE(bytes, 12), uint32_t(c.bpp));
    EXPECT_EQ(U32BE(bytes, 16), c.rowBytes * 23) << c.source << ": the length counts the pad bytes";
    EXPECT_EQ(U32BE(bytes, 20), c.type);
    EXPECT_EQ(U32BE(bytes, 24), c.mapType);
    EXPECT_EQ(U32BE(bytes, 28), mapLength);
    EXPECT_EQ(bytes.size(), 32 + mapLength + c.rowBytes * 23) << c.source;
    src->Release();
    back->Release();
  }
}

TEST(RasEncoder, OneBitPicturesKeepTheirLookWhateverThePalette) {
  // No map (readers apply one to 1-bit rows in opposite ways): set bits are
  // written as the dark colour, which is what every reader assumes then.
  for (bool whiteIsOne : {true, false}) {
    CImage* image = new CImage();
    ASSERT_TRUE(image->Create(8, 1, 1, 2));
    if (!whiteIsOne) std::swap(image->palette[0], image->palette[1]);
    image->bits[0] = whiteIsOne ? 0xF0 : 0x0F;  // four white pixels, then four black
    qmtest::TempDir dir;
    std::wstring path = dir.File(L"b.ras");
    ASSERT_TRUE(RasEncoder().Encode(path.c_str(), image));
    std::vector<uint8_t> bytes = qmtest::ReadFileBytes(path);
    ASSERT_EQ(bytes.size(), 32u + 2);
    EXPECT_EQ(U32BE(bytes, 24), 0u) << "no map";
    EXPECT_EQ(bytes[32], 0x0F) << "set bits are black";
    RasDecoder d;
    CImage* back = imtest::Load(d, path);
    EXPECT_EQ(imtest::ToRgb(back), imtest::ToRgb(image));
    back->Release();
    image->Release();
  }
}

}  // namespace
