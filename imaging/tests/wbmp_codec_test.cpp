// WBMP: ImageMagick's and netpbm's bitmaps decode to ImageMagick's pixels;
// the encoder writes multi-byte sizes and reduces any picture to black and
// white, and its output decodes back.
#include "codec_check.h"

namespace {

TEST(WBmpDecoder, MatchImageMagickAndSkipTheFixedHeader) {
  for (const char* name : {"wbmp1", "nb_wbmp1"}) {
    std::string file = std::string(name) + ".wbmp";
    if (!qmtest::FixtureMade("imaging", file)) continue;
    WBmpDecoder decoder;
    CImage* image = codectest::DecodeAndCompare(decoder, file, imtest::FixtureBytes(std::string(name) + ".rgb"));
    EXPECT_EQ(image->bitsPerPixel, 1);
    EXPECT_EQ(image->GetFormat(), kFormatWbmp);
    image->Release();
  }
  // Fixed header 0x80 0x00, width 10, height 2: two-byte rows, the last six bits ignored.
  WBmpDecoder d;
  CImage* image = imtest::Load(d, imtest::Fixture("wbmp_ext_header.wbmp"));
  ASSERT_TRUE(image->complete);
  EXPECT_EQ(image->width, 10);
  EXPECT_EQ(image->bits[0], 0xFF);
  EXPECT_EQ(image->bits[1], 0xC0);
  EXPECT_EQ(image->GetScanLine(1, true)[1], 0x00);
  image->Release();
}

TEST(WBmpEncoder, MultiByteSizes) {
  std::vector<uint8_t> out;
  WriteWBmpInteger(out, 200);
  WriteWBmpInteger(out, 100);
  WriteWBmpInteger(out, 0);
  WriteWBmpInteger(out, 16384);
  EXPECT_EQ(out, (std::vector<uint8_t>{0x81, 0x48, 0x64, 0x00, 0x81, 0x80, 0x00}));
}

TEST(WBmpEncoder, RoundTripsAndReducesColour) {
  ASSERT_IMAGING_FIXTURE("wbmp1.wbmp");
  qmtest::TempDir dir;
  WBmpDecoder d1, d2;
  CImage* src = imtest::Load(d1, imtest::Fixture("wbmp1.wbmp"));
  WBmpEncoder encoder;
  std::vector<uint8_t> bytes = codectest::EncodeOverLongerFile(encoder, src, dir.File(L"a.wbmp"));
  EXPECT_EQ(bytes.size(), 4 + 5 * 23u);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 4), (std::vector<uint8_t>{0, 0, 37, 23}));
  CImage* back = imtest::Load(d2, dir.File(L"a.wbmp"));
  EXPECT_EQ(imtest::ToRgb(back), imtest::FixtureBytes("wbmp1.rgb"));
  back->Release();
  src->Release();

  // 24 bits: pure red (grey 53) becomes black, white stays white; a 1-bit
  // picture whose palette is inverted keeps its look.
  CImage* colour = new CImage();
  ASSERT_TRUE(colour->Create(2, 1, 24, 0));
  const uint8_t pixels[6] = {0, 0, 255, 255, 255, 255};
  std::memcpy(colour->bits, pixels, 6);
  CImage* inverted = new CImage();
  ASSERT_TRUE(inverted->Create(2, 1, 1, 2));
  std::swap(inverted->palette[0], inverted->palette[1]);
  inverted->bits[0] = 0x80;  // black, white
  for (CImage* image : {colour, inverted}) {
    std::wstring path = dir.File(L"b.wbmp");
    ASSERT_TRUE(WBmpEncoder().Encode(path.c_str(), image));
    std::vector<uint8_t> b = qmtest::ReadFileBytes(path);
    ASSERT_EQ(b.size(), 5u);
    EXPECT_EQ(b[4] & 0xC0, 0x40) << "black, white";
    image->Release();
  }
}

}  // namespace
