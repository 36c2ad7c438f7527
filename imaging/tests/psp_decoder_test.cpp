// PSP: the hand-built files of codec_fixtures.py (no Debian tool writes the
// format): paletted channels raw and deflated, a 24-bit picture from its
// three channels, and a JPEG composite image.
#include "codec_check.h"

namespace {

constexpr int kW = 7, kH = 5;

// The pictures codec_fixtures.py draws.
std::vector<uint8_t> PalettedPicture() {
  std::vector<uint8_t> rgb;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      int i = (x + 2 * y) % 16;
      rgb.insert(rgb.end(), {uint8_t(i * 16), uint8_t(255 - i * 16), uint8_t(i * 40)});
    }
  return rgb;
}

std::vector<uint8_t> ChannelPicture() {
  std::vector<uint8_t> rgb;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) rgb.insert(rgb.end(), {uint8_t(30 * x), uint8_t(40 * y), uint8_t(x * y)});
  return rgb;
}

TEST(PspDecoder, PalettedAndChannelPictures) {
  struct Case {
    const char* file;
    int bpp, colors;
    std::vector<uint8_t> rgb;
  } cases[] = {{"psp8_raw.psp", 8, 16, PalettedPicture()},
               {"psp8_deflate.psp", 8, 16, PalettedPicture()},
               {"psp24_deflate.psp", 24, 0, ChannelPicture()},
               {"psp24_rle.psp", 24, 0, ChannelPicture()}};
  for (const Case& c : cases) {
    if (!qmtest::FixtureMade("imaging", c.file)) continue;
    PspDecoder decoder;
    CImage* image = codectest::DecodeAndCompare(decoder, c.file, c.rgb);
    EXPECT_EQ(image->bitsPerPixel, c.bpp) << c.file;
    EXPECT_EQ(image->colorCount, c.colors) << c.file;
    EXPECT_EQ(image->GetFormat(), kFormatPsp) << c.file;
    image->Release();
  }
}

TEST(PspDecoder, JpegCompositeThroughTheJpegDecoder) {
  ASSERT_IMAGING_FIXTURE("psp_jpeg.psp");
  CImage* probe = new CImage();
  probe->headerOnly = 1;
  EXPECT_TRUE(PspDecoder().Decode(imtest::Fixture("psp_jpeg.psp").c_str(), probe));
  EXPECT_EQ(probe->fullWidth, 37);
  EXPECT_EQ(probe->fullHeight, 23);
  EXPECT_EQ(probe->GetFormat(), kFormatPsp);
  EXPECT_TRUE(probe->IsEmpty()) << "no JPEG data read";
  probe->Release();

  // A JPEG block of another image type is passed over; the composite one
  // decodes (ImageMagick's decode of the same JPEG may round differently).
  PspDecoder d;
  CImage* image = codectest::DecodeAndCompare(d, "psp_jpeg.psp", imtest::FixtureBytes("psp_jpeg.rgb"), 2);
  EXPECT_EQ(image->GetFormat(), kFormatJpeg);
  image->Release();
}

// Real files of later versions, with layers and transparency: the composite
// decodes as an independent reading shows it (the composite JPEG through
// djpeg; deflated channels, whose stored unpacked length is that of all
// three, as inflated by psp_reference.py).
TEST(PspDecoder, RealFilesShowTheirComposite) {
  struct Case {
    const char* file;
    int tolerance;
  } cases[] = {{"psp_real5.psp", 0}, {"psp_real6.psp", 0}};
  for (const Case& c : cases) {
    ASSERT_IMAGING_FIXTURE(c.file);
    PspDecoder decoder;
    const std::string name(c.file);
    CImage* image = codectest::DecodeAndCompare(
        decoder, c.file, imtest::FixtureBytes(name.substr(0, name.size() - 4) + ".rgb"), c.tolerance);
    image->Release();
  }
}

}  // namespace
