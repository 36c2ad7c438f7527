// PNG: every colour type and depth decodes as ImageMagick decodes it (16-bit
// samples within 1: we keep the high byte, ImageMagick rounds); palettes and
// progress as specified; what we encode decodes back exactly.
#include <gtest/gtest.h>

#include <memory>

#include "codec_lib_test_util.h"
#include "imaging/png_codec.h"

namespace {

using codectest::LoadFixture;
using codectest::MaxDifference;

// Decoded fixtures are checked against raw reference pixels, then against the palette, progress
// and damaged-file rules. The encoder tests write a file and read it back through PngDecoder, so
// they rely on the decoder tests holding. Two checks look at the written bytes directly, to see
// which colour type was chosen. Progress reports gather in a list shared between decodes, which
// has to be cleared before each one.
struct PngCase {
  const char* name;
  int bpp;
  int colors;
  bool alpha;      // reference is RGBA
  int tolerance;   // 16-bit samples
};

// Weaves the separate colour and alpha arrays into the byte order of the .rgba references. The
// loop runs over the alpha bytes, one per pixel: pixel 2 takes rgb[6] to rgb[8] and a[2], and
// lands at out[8] to out[11].
std::vector<uint8_t> Rgba(const CImage* image) {
  std::vector<uint8_t> rgb = imtest::ToRgb(image), a = imtest::Alpha(image), out;
  for (size_t i = 0; i < a.size(); ++i) out.insert(out.end(), {rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2], a[i]});
  return out;
}

class PngFixtures : public ::testing::TestWithParam<PngCase> {};

TEST_P(PngFixtures, MatchImageMagick) {
  const PngCase& c = GetParam();
  std::string file = std::string(c.name) + ".png";
  ASSERT_IMAGING_FIXTURE(file);
  CImage* image = LoadFixture<PngDecoder>(file);
  ASSERT_TRUE(image->complete) << file;
  EXPECT_EQ(image->bitsPerPixel, c.bpp);
  EXPECT_EQ(image->colorCount, c.colors);
  EXPECT_EQ(image->GetFormat(), kFormatPng);
  // This must hold for interlaced files too, although they report their rows only once.
  EXPECT_EQ(image->rowsDecoded, image->height);
  // The flag picks both the reference file and its layout: four bytes per pixel with alpha, three
  // without.
  if (c.alpha)
    EXPECT_LE(MaxDifference(Rgba(image), imtest::FixtureBytes(std::string(c.name) + ".rgba")), c.tolerance);
  else
    EXPECT_LE(MaxDifference(imtest::ToRgb(image), imtest::FixtureBytes(std::string(c.name) + ".rgb")), c.tolerance);
  image->Release();
}

// Depths with no direct match are widened: p_g2 becomes 8 bits with 4 colours, while p_p2 also
// becomes 8 bits but with a full 256-entry palette. Grey with alpha and RGB with a transparent
// colour both come out as 32 bits. Only the 16-bit samples get a tolerance of 1.
INSTANTIATE_TEST_SUITE_P(
    Types, PngFixtures,
    ::testing::Values(PngCase{"p_g1", 1, 2, false, 0}, PngCase{"p_g2", 8, 4, false, 0}, PngCase{"p_g4", 8, 16, false, 0},
                      PngCase{"p_g8", 8, 256, false, 0}, PngCase{"p_g16", 8, 256, false, 1},
                      PngCase{"p_rgb8", 24, 0, false, 0}, PngCase{"p_rgb16", 24, 0, false, 1},
                      PngCase{"p_rgb8_i", 24, 0, false, 0}, PngCase{"p_p1", 1, 2, false, 0},
                      PngCase{"p_p2", 8, 256, false, 0}, PngCase{"p_p4", 8, 256, false, 0},
                      PngCase{"p_p4_i", 8, 256, false, 0}, PngCase{"p_p8_16", 8, 256, false, 0},
                      PngCase{"p_p8", 8, 256, false, 0}, PngCase{"p_ga8", 32, 0, true, 0},
                      PngCase{"p_ga16", 32, 0, true, 1}, PngCase{"p_rgba8", 32, 0, true, 0},
                      PngCase{"p_rgba16", 32, 0, true, 1}, PngCase{"p_rgb8_trns", 32, 0, true, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PngDecoder, PalettesAsSpecified) {
  ASSERT_IMAGING_FIXTURE("p_g2.png");
  CImage* g2 = LoadFixture<PngDecoder>("p_g2.png");
  // Two-bit grey has four levels spread evenly over the byte, 255 / 3 = 85 apart.
  const uint8_t levels[] = {0, 85, 170, 255};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(g2->palette[i].red, levels[i]);
    EXPECT_EQ(g2->palette[i].alpha, 255);
  }
  // The pixels must hold the indices 0 to 3, not the grey levels; a stored 85 would fail here.
  for (uint8_t v : codectest::Indices(g2)) EXPECT_LT(v, 4);
  g2->Release();

  // 16 PLTE entries: they come first, the grey ramp fills the rest.
  CImage* p = LoadFixture<PngDecoder>("p_p8_16.png");
  // Entry 16 is the first one past the file's own 16, and on the ramp an entry's value equals its
  // index.
  EXPECT_EQ(p->palette[16].red, 16);
  EXPECT_EQ(p->palette[255].blue, 255);
  p->Release();
}

TEST(PngDecoder, ProgressPerRowOrOnceForInterlaced) {
  ASSERT_IMAGING_FIXTURE("p_rgb8_i.png");
  for (const char* name : {"p_rgb8.png", "p_rgb8_i.png"}) {
    // Without this the second file's count would include the first file's reports.
    codectest::Reports().clear();
    PngDecoder decoder;
    decoder.callback = codectest::Record;
    CImage* image = imtest::Load(decoder, imtest::Fixture(name));
    const auto& r = codectest::Reports();
    bool interlaced = std::string(name) == "p_rgb8_i.png";
    // The picture has 23 rows. Read row by row it gives 23 row reports between an opening and a
    // closing one, 25 in all; interlaced, a single row report stands between them.
    ASSERT_EQ(r.size(), interlaced ? 3u : 2u + 23u) << name;
    // The first row report follows the opening one. It carries 0 and 1 for a single row, or 0 and
    // 23 for the whole interlaced picture, whose rows are final only after the last pass.
    EXPECT_EQ(r[1], (codectest::Report{DecodeRows, interlaced ? 0 : 0, interlaced ? 23 : 1}));
    EXPECT_EQ(r.back().state, DecodeFinished);
    image->Release();
  }
}

TEST(PngDecoder, ShortOrForeignOrCorruptFiles) {
  ASSERT_IMAGING_FIXTURE("p_rgb8.png");
  std::vector<uint8_t> good = imtest::FixtureBytes("p_rgb8.png");
  qmtest::TempDir dir;
  // A file becomes ready only once image data is reached. The 40-byte cut keeps the 8-byte
  // signature and the whole 25-byte IHDR chunk, and still must not be ready. The cut of 30 bytes
  // at the end reaches past the 12-byte IEND chunk, so the image is ready but not complete.
  struct Case {
    std::vector<uint8_t> bytes;
    bool ready;
  } cases[] = {
      {std::vector<uint8_t>(good.begin(), good.begin() + 7), false},  // refused before libpng
      {std::vector<uint8_t>(good.begin(), good.begin() + 40), false},
      {std::vector<uint8_t>(good.begin(), good.end() - 30), true},  // rows stop, not complete
      {{'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0}, false},
  };
  std::vector<uint8_t> badCrc = good;
  // IHDR's 13 data bytes fill offsets 16 to 28, so offset 29 is the first byte of the checksum
  // itself. Size and colour type stay valid, and only the CRC can give the damage away.
  badCrc[29] ^= 0x40;  // inside IHDR: CRC error
  for (auto& c : cases) {
    qmtest::WriteFileBytes(dir.File(L"x.png"), c.bytes);
    // The decoder is destroyed at the end of this statement, so the image must stay usable without
    // it.
    CImage* image = imtest::Load(*std::make_unique<PngDecoder>(), dir.File(L"x.png"));
    EXPECT_EQ(image->ready != 0, c.ready) << c.bytes.size();
    EXPECT_FALSE(image->complete);
    image->Release();
  }
  qmtest::WriteFileBytes(dir.File(L"crc.png"), badCrc);
  CImage* image = imtest::Load(*std::make_unique<PngDecoder>(), dir.File(L"crc.png"));
  EXPECT_FALSE(image->ready);
  image->Release();
}

// ---- encoder ----

CImage* Reload(const std::wstring& path) { return imtest::Load(*std::make_unique<PngDecoder>(), path); }

TEST(PngEncoder, EveryDepthRoundTripsExactly) {
  ASSERT_IMAGING_FIXTURE("p_rgba8.png");
  qmtest::TempDir dir;
  struct Case {
    const char* source;
    int bpp;
  } cases[] = {{"p_rgb8.png", 24}, {"p_rgba8.png", 32}, {"p_g8.png", 8}, {"p_p8.png", 8}, {"p_g1.png", 1},
               {"p_p1.png", 1}};
  for (const Case& c : cases) {
    CImage* source = LoadFixture<PngDecoder>(c.source);
    // Interlacing changes the order of the stored pixels, so both settings must read back the
    // same.
    for (uint8_t interlace : {0, 1}) {
      PngEncoder e;
      e.interlace = interlace;
      std::wstring out = dir.File(L"out.png");
      ASSERT_TRUE(e.Encode(out.c_str(), source)) << c.source;
      CImage* back = Reload(out);
      ASSERT_TRUE(back->complete) << c.source;
      EXPECT_EQ(back->bitsPerPixel, c.bpp) << c.source;
      EXPECT_EQ(MaxDifference(imtest::ToRgb(back), imtest::ToRgb(source)), 0) << c.source;
      if (c.bpp == 32) {
        EXPECT_EQ(imtest::Alpha(back), imtest::Alpha(source));
      }
      // Equal colours could hide a changed index when two palette entries match, so the indices
      // are compared as well.
      if (c.bpp == 8) {
        EXPECT_EQ(codectest::Indices(back), codectest::Indices(source)) << c.source;
      }
      back->Release();
    }
    source->Release();
  }
}

TEST(PngEncoder, GreyRampWritesGreyOtherPalettesWritePalette) {
  qmtest::TempDir dir;
  CImage* image = new CImage();
  ASSERT_TRUE(image->Create(20, 10, 8, 0));
  // The largest value is 19 * 12 + 9 = 237, so nothing wraps. Index 3 occurs at x 0, y 3, so the
  // entry changed below is really in use.
  for (int32_t y = 0; y < 10; ++y)
    for (int32_t x = 0; x < 20; ++x) image->GetScanLine(y, true)[x] = uint8_t(x * 12 + y);
  PngEncoder e;
  ASSERT_TRUE(e.Encode(dir.File(L"g.png").c_str(), image));
  // Offset 25 is the 8-byte signature, 8 bytes of chunk length and type, 8 of width and height,
  // and 1 of bit depth.
  EXPECT_EQ(qmtest::ReadFileBytes(dir.File(L"g.png"))[25], 0);  // IHDR colour type: grey
  // The fields run blue, green, red, alpha, so this is pure red. One entry off the ramp is enough
  // to require a palette.
  image->palette[3] = RgbaColor{0, 0, 255, 0};
  ASSERT_TRUE(e.Encode(dir.File(L"p.png").c_str(), image));
  std::vector<uint8_t> bytes = qmtest::ReadFileBytes(dir.File(L"p.png"));
  EXPECT_EQ(bytes[25], 3);  // palette
  CImage* back = Reload(dir.File(L"p.png"));
  EXPECT_EQ(back->palette[3].red, 255);
  EXPECT_EQ(codectest::Indices(back), codectest::Indices(image));
  back->Release();
  image->Release();
}

}  // namespace
