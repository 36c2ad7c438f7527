// BMP: every variant decodes pixel for pixel as ImageMagick decodes it; what
// we encode decodes back to ImageMagick's pixels of the same picture.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>

#include "image_test_util.h"

namespace {

struct BmpCase {
  const char* name;
  int bpp;       // depth of the image made
  bool topDown;  // rows stored top row first
  uint8_t greenMask = 0xFF;  // 16-bit pixels: their bits land on top of each byte,
  uint8_t redBlueMask = 0xFF;  // where ImageMagick scales them to 0..255
};

// ImageMagick's reference with each channel cut to the bits the file holds.
std::vector<uint8_t> Reference(const BmpCase& c) {
  std::vector<uint8_t> rgb = imtest::FixtureBytes(std::string(c.name) + ".rgb");
  for (size_t i = 0; i + 2 < rgb.size(); i += 3) {
    rgb[i] &= c.redBlueMask;
    rgb[i + 1] &= c.greenMask;
    rgb[i + 2] &= c.redBlueMask;
  }
  return rgb;
}

class BmpFixtures : public ::testing::TestWithParam<BmpCase> {};

TEST_P(BmpFixtures, MatchImageMagickPixelForPixel) {
  const BmpCase& c = GetParam();
  std::string file = std::string(c.name) + ".bmp";
  ASSERT_IMAGING_FIXTURE(file);
  BmpDecoder decoder;
  CImage* image = imtest::Load(decoder, imtest::Fixture(file));
  ASSERT_TRUE(image->complete) << file;
  EXPECT_EQ(image->bitsPerPixel, c.bpp);
  EXPECT_EQ(image->topDown != 0, c.topDown);
  EXPECT_EQ(image->GetFormat(), kFormatBmp);
  EXPECT_EQ(image->rowsDecoded, image->height);
  EXPECT_GT(image->fileSize, 0u);
  EXPECT_EQ(imtest::FirstDifference(imtest::ToRgb(image), Reference(c), 3), -1)
      << file;
  image->Release();
}

INSTANTIATE_TEST_SUITE_P(
    Variants, BmpFixtures,
    ::testing::Values(BmpCase{"bmp1", 1, false}, BmpCase{"bmp4", 8, false}, BmpCase{"bmp8", 8, false},
                      BmpCase{"imrle8", 8, false}, BmpCase{"rle8", 8, false}, BmpCase{"rle4", 8, false},
                      BmpCase{"bf555v5", 24, false, 0xF8, 0xF8}, BmpCase{"bf565v3", 24, false, 0xFC, 0xF8}, BmpCase{"bf565v5", 24, false, 0xFC, 0xF8},
                      BmpCase{"rgb555", 24, false, 0xF8, 0xF8},
                      BmpCase{"bmp24", 24, false}, BmpCase{"topdown24", 24, true}, BmpCase{"topdown8", 8, true},
                      BmpCase{"bf32v5", 32, false}, BmpCase{"bf32rgba", 32, false}, BmpCase{"rgb32", 32, false},
                      BmpCase{"os2_24", 24, false},
                      BmpCase{"os2_8", 8, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BmpDecoder, AlphaOfThirtyTwoBitVariants) {
  ASSERT_IMAGING_FIXTURE("rgb32.bmp");
  BmpDecoder d1;
  CImage* plain = imtest::Load(d1, imtest::Fixture("rgb32.bmp"));
  for (uint8_t a : imtest::Alpha(plain)) ASSERT_EQ(a, 0x80) << "kept as stored";
  EXPECT_TRUE(plain->HasAlpha());
  plain->Release();
  // The alpha mask of the longer headers gives the alpha ImageMagick sees.
  for (const char* name : {"bf32v5", "bf32rgba"}) {
    BmpDecoder d;
    CImage* fields = imtest::Load(d, imtest::Fixture(std::string(name) + ".bmp"));
    EXPECT_EQ(imtest::Alpha(fields), imtest::FixtureBytes(std::string(name) + ".alpha")) << name;
    fields->Release();
  }
}

TEST(BmpDecoder, HeaderOnlyAndPackedDibs) {
  ASSERT_IMAGING_FIXTURE("bmp24.bmp");
  std::vector<int> states;
  static std::vector<int>* seen;
  seen = &states;
  BmpDecoder d;
  d.callback = [](CImage*, int32_t s, int32_t, int32_t) { seen->push_back(s); };
  CImage* probe = new CImage();
  probe->headerOnly = 1;
  EXPECT_TRUE(d.Decode(imtest::Fixture("bmp24.bmp").c_str(), probe));
  EXPECT_EQ(probe->fullWidth, 37);
  EXPECT_EQ(probe->fullHeight, 23);
  EXPECT_TRUE(probe->IsEmpty());
  EXPECT_TRUE(states.empty());
  EXPECT_EQ(WaitForSingleObject(probe->sizeEvent, 0), WAIT_OBJECT_0);
  probe->Release();

  std::vector<uint8_t> file = imtest::FixtureBytes("bmp24.bmp");
  std::vector<uint8_t> packed(file.begin() + 14, file.end());
  nDB::Stream withHeader(file.data(), uint32_t(file.size()), uint32_t(file.size()));
  nDB::Stream dib(packed.data(), uint32_t(packed.size()), uint32_t(packed.size()));
  CImage* a = new CImage();
  CImage* b = new CImage();
  EXPECT_FALSE(d.DecodeStream(&dib, a, true)) << "no BM magic";
  EXPECT_TRUE(a->IsEmpty());
  EXPECT_TRUE(d.DecodeStream(&withHeader, a, true));
  EXPECT_TRUE(d.DecodeStream(&dib, b, false));
  EXPECT_EQ(imtest::ToRgb(a), imtest::ToRgb(b));
  EXPECT_EQ(imtest::ToRgb(b), imtest::FixtureBytes("bmp24.rgb"));
  a->Release();
  b->Release();
}

TEST(BmpDecoder, SixteenBitWhiteAndTruncatedRows) {
  // 2 x 2, 16 bits, no bit fields: 0x7FFF is F8 F8 F8.
  std::vector<uint8_t> bmp = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0,
                              1, 0, 16, 0};
  bmp.resize(54, 0);
  for (int i = 0; i < 4; ++i) bmp.insert(bmp.end(), {0xFF, 0x7F});
  nDB::Stream s(bmp.data(), uint32_t(bmp.size()), uint32_t(bmp.size()));
  BmpDecoder d;
  CImage* img = new CImage();
  ASSERT_TRUE(d.DecodeStream(&s, img, true));
  EXPECT_EQ(imtest::ToRgb(img), std::vector<uint8_t>(12, 0xF8));
  img->Release();

  bmp.resize(bmp.size() - 2);  // the top row is cut short
  nDB::Stream cut(bmp.data(), uint32_t(bmp.size()), uint32_t(bmp.size()));
  img = new CImage();
  ASSERT_TRUE(d.DecodeStream(&cut, img, true));
  EXPECT_EQ(img->rowsDecoded, 1);
  EXPECT_TRUE(img->complete);
  img->Release();
}

// Packed DIBs whose depth and compression the decoder has no rows for (video
// renderers hand out their frames in YUV layouts) fail and leave no pixels,
// header probes included; the plain 24-bit DIB beside them decodes.
TEST(BmpDecoder, UndecodableLayoutsFailWithoutPixels) {
  auto fourcc = [](const char (&c)[5]) {
    return uint32_t(uint8_t(c[0])) | uint32_t(uint8_t(c[1])) << 8 | uint32_t(uint8_t(c[2])) << 16 |
           uint32_t(uint8_t(c[3])) << 24;
  };
  struct Case {
    uint16_t bpp;
    uint32_t compression;
    bool decodes;
  };
  const Case cases[] = {
      {12, fourcc("YV12"), false}, {16, fourcc("YUY2"), false}, {32, fourcc("AYUV"), false},
      {24, 1, false} /* RLE8 */,   {8, 3, false} /* bit fields */, {0, 4, false} /* JPEG */,
      {24, 0, true},
  };
  for (const Case& c : cases) {
    for (bool headerOnly : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.bpp << " bits, compression " << std::hex << c.compression
                                      << (headerOnly ? ", header only" : ""));
      // 4 x 2 pixels; rows of 16 bytes cover every depth here.
      std::vector<uint8_t> dib(40 + 2 * 16, 0x5A);
      BITMAPINFOHEADER h{};
      h.biSize = 40;
      h.biWidth = 4;
      h.biHeight = 2;
      h.biPlanes = 1;
      h.biBitCount = c.bpp;
      h.biCompression = c.compression;
      std::memcpy(dib.data(), &h, 40);
      nDB::Stream s(dib.data(), uint32_t(dib.size()), uint32_t(dib.size()));
      BmpDecoder d;
      CImage* img = new CImage();
      img->headerOnly = headerOnly ? 1 : 0;
      EXPECT_EQ(d.DecodeStream(&s, img, false), c.decodes);
      EXPECT_EQ(img->IsEmpty(), !c.decodes || headerOnly);
      if (c.decodes && !headerOnly) {
        EXPECT_EQ(imtest::ToRgb(img), std::vector<uint8_t>(24, 0x5A));
      }
      img->Release();
    }
  }
}

// Encoding round trip: ImageMagick's file -> our decoder -> our encoder -> our
// decoder gives ImageMagick's pixels again, and the file layout is as written.
TEST(BmpEncoder, RoundTripsEveryDepth) {
  qmtest::TempDir dir;
  for (const char* name : {"bmp1", "bmp8", "bmp24", "rgb32", "topdown8"}) {
    std::string file = std::string(name) + ".bmp";
    if (!qmtest::FixtureMade("imaging", file)) continue;
    BmpDecoder d1, d2;
    CImage* src = imtest::Load(d1, imtest::Fixture(file));
    std::wstring out = dir.File(qmtest::Widen(file));
    qmtest::WriteFileBytes(out, std::string(100000, 'x'));  // an older, longer file
    ASSERT_TRUE(BmpEncoder().Encode(out.c_str(), src)) << name;
    CImage* back = imtest::Load(d2, out);
    EXPECT_EQ(imtest::ToRgb(back), imtest::FixtureBytes(std::string(name) + ".rgb")) << name;
    std::vector<uint8_t> bytes = qmtest::ReadFileBytes(out);
    uint32_t colors = src->bitsPerPixel == 1 ? 2 : src->bitsPerPixel == 8 ? src->colorCount : 0;
    EXPECT_EQ(bytes.size(), 54 + 4 * colors + src->GetImageSize()) << name;
    EXPECT_EQ(bytes[10] | bytes[11] << 8, int(54 + 4 * colors)) << name;
    src->Release();
    back->Release();
  }
}

TEST(BmpEncoder, SixteenColourPaletteOffset) {
  CImage* img = new CImage();
  ASSERT_TRUE(img->Create(3, 3, 8, 16));
  qmtest::TempDir dir;
  ASSERT_TRUE(BmpEncoder().Encode(dir.File(L"p.bmp").c_str(), img));
  std::vector<uint8_t> b = qmtest::ReadFileBytes(dir.File(L"p.bmp"));
  EXPECT_EQ(b[10], 118);
  EXPECT_EQ(b[46], 16);
  EXPECT_FALSE(BmpEncoder().Encode(dir.File(L"no\\such\\folder.bmp").c_str(), img));
  img->Release();
}

}  // namespace
