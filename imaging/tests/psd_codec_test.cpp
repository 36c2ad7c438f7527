// PSD: ImageMagick's documents decode to ImageMagick's pixels; what we encode
// decodes back to them, with the header and planes as written.
#include "codec_check.h"

namespace {

// Fixtures are decoded and compared with raw reference pixels, each within its own tolerance.
// Further tests cover CMYK ink, header-only probing and a little-endian file built by hand. The
// encoder tests decode a fixture, encode it, decode the result and compare it with the same
// reference, then check header fields and file size at fixed offsets. A last test checks the plane
// order for 32 bits and the refusal of a depth that cannot be written.
struct PsdCase {
  const char* name;
  int bpp;
  int tolerance;  // CMYK: ImageMagick rounds where the decoder truncates
  // Set when the reference holds 16-bit samples, which are cut to their high bytes before
  // comparing.
  bool sixteen = false;
  // The pixels written, where ImageMagick's reading alters them (it applies
  // the alpha channel, which the decoder leaves aside).
  const char* reference = nullptr;
};

class PsdFixtures : public ::testing::TestWithParam<PsdCase> {};

TEST_P(PsdFixtures, MatchImageMagick) {
  const PsdCase& c = GetParam();
  std::string file = std::string(c.name) + ".psd";
  ASSERT_IMAGING_FIXTURE(file);
  // The 16-bit flag is tested first, so such a case ignores its reference field. Otherwise a given
  // reference replaces the case's own name: psd_rgba is compared with src.rgb.
  std::vector<uint8_t> reference = c.sixteen ? codectest::HighBytes(imtest::FixtureBytes(std::string(c.name) + ".rgb16"))
                                             : imtest::FixtureBytes(std::string(c.reference ? c.reference : c.name) + ".rgb");
  PsdDecoder decoder;
  CImage* image = codectest::DecodeAndCompare(decoder, file, reference, c.tolerance);
  EXPECT_EQ(image->bitsPerPixel, c.bpp);
  EXPECT_EQ(image->GetFormat(), kFormatPsd);
  EXPECT_EQ(image->fullWidth, 37);
  image->Release();
}

// Alpha adds nothing to the expected depth: psd_graya stays at 8 bits and psd_rgba at 24. CMYK is
// expected as 24-bit RGB.
INSTANTIATE_TEST_SUITE_P(
    Variants, PsdFixtures,
    ::testing::Values(PsdCase{"psd_rgb", 24, 0}, PsdCase{"psd_rgb_raw", 24, 0}, PsdCase{"psd_rgb16", 24, 0, true},
                      PsdCase{"psd_gray", 8, 0}, PsdCase{"psd_graya", 8, 0}, PsdCase{"psd_indexed", 8, 0},
                      PsdCase{"psd_bitmap", 1, 0}, PsdCase{"psd_cmyk", 24, 1}, PsdCase{"psd_cmyk16", 24, 1, true},
                      PsdCase{"psd_rgba", 24, 0, false, "src"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PsdDecoder, CmykInkAndHeaderOnly) {
  ASSERT_IMAGING_FIXTURE("psd_cmyk_edges.psd");
  PsdDecoder d;
  CImage* image = imtest::Load(d, imtest::Fixture("psd_cmyk_edges.psd"));
  EXPECT_EQ(imtest::ToRgb(image), (std::vector<uint8_t>{0, 0, 0, 255, 255, 255})) << "full K black, no ink white";
  image->Release();

  CImage* probe = new CImage();
  probe->headerOnly = 1;
  EXPECT_TRUE(PsdDecoder().Decode(imtest::Fixture("psd_rgb.psd").c_str(), probe));
  EXPECT_EQ(probe->fullWidth, 37);
  EXPECT_EQ(probe->fullHeight, 23);
  // A header-only decode fills in the full size but must leave the image without pixels.
  EXPECT_TRUE(probe->IsEmpty());
  probe->Release();
}

// The 26 header bytes are signature, version, 6 reserved bytes, channels, height, width, depth and
// mode. Byte order matters in each integer: the width bytes 2, 0, 0, 0 would read as 33554432 the
// other way round.
TEST(PsdDecoder, LittleEndianVariant) {
  // ".PSD": every integer little-endian. 2 x 1 greyscale, raw.
  std::vector<uint8_t> file = {'.', 'P', 'S', 'D', 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 2, 0, 0, 0, 8, 0, 1, 0};
  file.insert(file.end(), 12, 0);  // three empty sections
  // The first two bytes are the compression type, 0 for raw; the other two are the pixels.
  file.insert(file.end(), {0, 0, 0x40, 0xC0});
  qmtest::TempDir dir;
  std::wstring path = dir.File(L"le.psd");
  qmtest::WriteFileBytes(path, file);
  PsdDecoder d;
  CImage* image = imtest::Load(d, path);
  ASSERT_TRUE(image->complete);
  EXPECT_EQ(imtest::ToRgb(image), (std::vector<uint8_t>{0x40, 0x40, 0x40, 0xC0, 0xC0, 0xC0}));
  image->Release();
}

TEST(PsdEncoder, RoundTripsAndWritesPlanes) {
  qmtest::TempDir dir;
  struct Case {
    const char* name;
    // The modes are 0 bitmap, 1 grey, 2 indexed and 3 RGB.
    uint16_t channels, depth, mode;
  } cases[] = {{"psd_rgb", 3, 8, 3}, {"psd_gray", 1, 8, 1}, {"psd_indexed", 1, 8, 2}, {"psd_bitmap", 1, 1, 0}};
  for (const Case& c : cases) {
    std::string file = std::string(c.name) + ".psd";
    // A fixture that was not made skips only its own case; the rest still run.
    if (!qmtest::FixtureMade("imaging", file)) continue;
    PsdDecoder d1, d2;
    CImage* src = imtest::Load(d1, imtest::Fixture(file));
    std::wstring out = dir.File(qmtest::Widen(file));
    PsdEncoder encoder;
    std::vector<uint8_t> bytes = codectest::EncodeOverLongerFile(encoder, src, out);
    CImage* back = imtest::Load(d2, out);
    EXPECT_EQ(imtest::ToRgb(back), imtest::FixtureBytes(std::string(c.name) + ".rgb")) << c.name;
    // The encoder writes big-endian, high byte first. The lambda does no bounds check, so it is
    // used only after the size check below.
    auto u16 = [&](size_t at) { return bytes[at] << 8 | bytes[at + 1]; };
    ASSERT_GT(bytes.size(), 40u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "8BPS");
    EXPECT_EQ(u16(12), c.channels) << c.name;
    EXPECT_EQ(u16(22), c.depth) << c.name;
    EXPECT_EQ(u16(24), c.mode) << c.name;
    // An indexed file carries 256 entries of 3 bytes; the other modes leave this section empty.
    const size_t colorData = c.mode == 2 ? 768 : 0;
    // One-bit rows are padded to whole bytes: (37 + 7) / 8 = 5.
    const size_t rowBytes = c.depth == 1 ? (37 + 7) / 8 : 37;
    // The terms are the header, the colour data with its length, two empty sections, the
    // compression type and the raw planes. For psd_rgb that is 40 + 3 * 37 * 23 = 2593 bytes, for
    // psd_bitmap 40 + 5 * 23 = 155. Bytes left over from a longer file would show here.
    EXPECT_EQ(bytes.size(), 26 + 4 + colorData + 4 + 4 + 2 + c.channels * rowBytes * 23) << c.name;
    if (c.channels == 3) {  // red plane first: the top-left pixel's red byte
      EXPECT_EQ(bytes[26 + 12 + 2], imtest::FixtureBytes("psd_rgb.rgb")[0]);
    }
    src->Release();
    back->Release();
  }
}

TEST(PsdEncoder, ThirtyTwoBitsWriteAlphaPlaneAndOddDepthsAreRefused) {
  CImage* image = new CImage();
  ASSERT_TRUE(image->Create(2, 1, 32, 0));
  uint8_t* p = image->GetScanLine(0, true);
  const uint8_t pixels[8] = {1, 2, 3, 4, 5, 6, 7, 8};  // B G R A, B G R A
  std::memcpy(p, pixels, 8);
  qmtest::TempDir dir;
  std::wstring path = dir.File(L"a.psd");
  ASSERT_TRUE(PsdEncoder().Encode(path.c_str(), image));
  std::vector<uint8_t> bytes = qmtest::ReadFileBytes(path);
  // Four planes of two pixels fill the last 8 bytes. Red comes first, 3 and 7 from the third byte
  // of each pixel, then green, blue and alpha.
  EXPECT_EQ(std::vector<uint8_t>(bytes.end() - 8, bytes.end()), (std::vector<uint8_t>{3, 7, 2, 6, 1, 5, 4, 8}));

  // A depth the format does not take leaves an existing file as it was.
  image->bitsPerPixel = 16;
  qmtest::WriteFileBytes(path, std::string("keep"));
  EXPECT_FALSE(PsdEncoder().Encode(path.c_str(), image));
  EXPECT_EQ(qmtest::ReadFileBytes(path).size(), 4u);
  // The depth goes back to the one the image was created with before it is released.
  image->bitsPerPixel = 32;
  image->Release();
}

}  // namespace
