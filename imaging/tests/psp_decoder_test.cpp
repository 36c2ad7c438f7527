// PSP: the hand-built files of codec_fixtures.py (no Debian tool writes the
// format): paletted channels raw and deflated, a 24-bit picture from its
// three channels, and a JPEG composite image.
#include <zlib.h>

#include "codec_check.h"
#include "support/peak_memory.h"

namespace {

constexpr int kW = 7, kH = 5;
constexpr std::string_view kSignatureBytes{"Paint Shop Pro Image File\n\x1a\0\0\0\0", 32};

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

// A picture whose height is damaged (millions of rows in a file of a few
// hundred bytes) decodes what its channel holds; the channel is not unpacked
// into a buffer of the height's size first, and the rows it does not reach
// are not reported one by one.
TEST(PspDecoder, AHugeHeightCostsOnlyWhatItsDataHolds) {
  constexpr int32_t kWidth = 7;
  struct Case {
    uint16_t bits, compression;
    int32_t height;  // the unpacked channel would be hundreds of megabytes
  } cases[] = {{24, 1, 0x02000005}, {8, 2, 0x04000005}};  // the heap may keep what one case gave back: the smaller first
  for (const Case& c : cases) {
    std::vector<uint8_t> channel(kWidth * 2);
    for (size_t i = 0; i < channel.size(); ++i) channel[i] = uint8_t(10 * i + 5);
    std::vector<uint8_t> packed;
    if (c.compression == 2) {
      uLongf length = compressBound(uLong(channel.size()));
      packed.resize(length);
      ASSERT_EQ(compress(packed.data(), &length, channel.data(), uLong(channel.size())), Z_OK);
      packed.resize(length);
    } else {
      packed.push_back(uint8_t(channel.size() - 1));  // one literal run
      packed.insert(packed.end(), channel.begin(), channel.end());
    }
    std::vector<uint8_t> file(kSignatureBytes.begin(), kSignatureBytes.end());
    auto u16 = [&](uint32_t v) { file.insert(file.end(), {uint8_t(v), uint8_t(v >> 8)}); };
    auto u32 = [&](uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
    auto block = [&](uint16_t id, uint32_t length) { file.insert(file.end(), {'~', 'B', 'K', 0}), u16(id), u32(length); };
    u16(5), u16(0);  // version
    block(0, 30), u32(30), u32(kWidth), u32(uint32_t(c.height)), file.resize(file.size() + 9);
    u16(c.compression), u16(c.bits), file.resize(file.size() + 5);
    block(5, uint32_t(16 + packed.size())), u32(16), u32(uint32_t(packed.size())), u32(uint32_t(channel.size()));
    u16(0), u16(1);  // bitmap type, red channel
    file.insert(file.end(), packed.begin(), packed.end());

    qmtest::TempDir dir;
    const std::wstring path = dir.File(L"tall.psp");
    ASSERT_TRUE(qmtest::WriteFileBytes(path, file));
    const qmtest::PeakMemory memory;
    PspDecoder decoder;
    int rowReports = 0;
    CImage* image = imtest::LoadCountingRowReports(decoder, path, &rowReports);
    EXPECT_LT(memory.Rise(), size_t(64) << 20) << c.bits << " bits";
    EXPECT_LE(rowReports, 3) << c.bits << " bits: two rows of data, then the rest at once";
    ASSERT_TRUE(image->complete) << c.bits << " bits";
    EXPECT_EQ(image->fullHeight, c.height);
    const int step = c.bits / 8, at = c.bits == 24 ? 2 : 0;  // red
    EXPECT_EQ(image->GetScanLine(1, true)[3 * step + at], channel[kWidth + 3]) << c.bits << " bits";
    EXPECT_EQ(image->rowsDecoded, c.height) << c.bits << " bits";
    image->Release();
  }
}

}  // namespace
