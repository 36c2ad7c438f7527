// From loaded mosaic to picture: demosaicing quality per method, the decode
// entry end to end (white balance, orientation, non-square pixels, half size,
// header-only requests, cancel) and the embedded preview.
#include <gtest/gtest.h>

#include <cstring>

#include "imaging/filter_geometry.h"
#include "imaging/jpeg_codec.h"
#include "imaging/raw/raw_decoder.h"
#include "imaging/raw/tests/raw_test_util.h"

namespace {

struct Rgb8 {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
};

Rgb8 ReadRgb(const std::string& name, int w, int h) {
  Rgb8 p{w, h, {}};
  std::vector<unsigned char> bytes = qmtest::ReadFileBytes(rawtest::Fixture(name));
  if (bytes.size() == size_t(w) * h * 3) p.rgb.assign(bytes.begin(), bytes.end());
  return p;
}

// The picture's pixels as 8-bit RGB, top row first.
Rgb8 Pixels(const CImage* image) {
  Rgb8 p{image->width, image->height, {}};
  for (int y = 0; y < image->height; ++y) {
    const uint8_t* row = image->GetScanLine(y, true);
    for (int x = 0; x < image->width; ++x) {
      p.rgb.push_back(row[x * 3 + 2]);
      p.rgb.push_back(row[x * 3 + 1]);
      p.rgb.push_back(row[x * 3]);
    }
  }
  return p;
}

// The part of a picture inside a margin (demosaicing leaves borders simpler).
std::vector<int> Inner(const Rgb8& p, int margin) {
  std::vector<int> out;
  for (int y = margin; y < p.height - margin; ++y)
    for (int x = margin; x < p.width - margin; ++x)
      for (int c = 0; c < 3; ++c) out.push_back(p.rgb[(size_t(y) * p.width + x) * 3 + c]);
  return out;
}

struct Decoded {
  CImage* image = nullptr;
  bool ok = false;
  ~Decoded() {
    if (image) image->Release();
  }
};

void Decode(Decoded* d, const std::string& file, int requestW = -1, int requestH = -1, bool preview = false,
            DecodeCallback callback = nullptr) {
  RawDecoder decoder;
  decoder.requestedWidth = requestW;
  decoder.requestedHeight = requestH;
  decoder.preview = preview ? 1 : 0;
  decoder.callback = callback;
  d->image = new CImage();
  d->ok = decoder.Load(rawtest::Fixture(file).c_str(), d->image);
}

// Demosaics a mosaic of the picture (16-bit, pattern RGGB or a four-colour
// one) with one method and returns its PSNR against the picture.
double DemosaicPsnr(const Rgb8& p, int method, bool fourColours) {
  RawCore core;
  core.pictureWidth = core.workWidth = uint16_t(p.width);
  core.pictureHeight = core.workHeight = uint16_t(p.height);
  core.channelCount = fourColours ? 4 : 3;
  // Three colours: RGGB as pre-interpolation leaves it (both greens 1); four:
  // R G / G2 B with the second green its own channel.
  core.cfaPattern = fourColours ? 0xB4B4B4B4 : 0x94949494;
  memset(core.cameraToRgb, 0, sizeof core.cameraToRgb);
  for (int i = 0; i < 3; ++i) core.cameraToRgb[i][i] = 1;
  core.allocate_pixels();
  const int source[4] = {0, 1, 2, 1};
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      int c = core.pattern_color(y, x);
      core.pixels[size_t(y) * p.width + x][c] = uint16_t(p.rgb[(size_t(y) * p.width + x) * 3 + source[c]] * 257);
    }
  if (method == 0) core.ahd_interpolate();
  if (method == 1) core.ppg_demosaic();
  if (method == 2) core.vng_interpolate();
  Rgb8 out{p.width, p.height, {}};
  for (int i = 0; i < p.width * p.height; ++i)
    for (int c = 0; c < 3; ++c) out.rgb.push_back(uint8_t(core.pixels[i][c] >> 8));
  return rawtest::Psnr(Inner(out, 6), Inner(p, 6), 255);
}

}  // namespace

TEST(RawDemosaic, EachMethodRestoresSmoothAndDetailedPictures) {
  Rgb8 smooth = ReadRgb("smooth.rgb", 96, 64), rose = ReadRgb("rose.rgb", 70, 46);
  ASSERT_FALSE(smooth.rgb.empty());
  ASSERT_FALSE(rose.rgb.empty());
  struct Case {
    const char* name;
    int method;
    bool four;
    double smoothDb, roseDb;
  } cases[] = {
      {"AHD", 0, false, 48, 26},
      {"PPG", 1, false, 48, 26},
      {"VNG", 2, false, 48, 26},
      {"VNG four colours", 2, true, 48, 26},
  };
  for (const Case& c : cases) {
    double s = DemosaicPsnr(smooth, c.method, c.four), r = DemosaicPsnr(rose, c.method, c.four);
    EXPECT_GE(s, c.smoothDb) << c.name;
    EXPECT_GE(r, c.roseDb) << c.name;
    printf("%s: smooth %.1f dB, rose %.1f dB\n", c.name, s, r);
  }
}

TEST(RawDecode, MosaicDecodesLikeTheFullColourFile) {
  struct Case {
    const char* mosaic;
    const char* linear;
    double minDb;
  } cases[] = {{"smooth.dng", "smooth_linear.dng", 40}, {"rose.dng", "rose_linear.dng", 26}};
  for (const Case& c : cases) {
    Decoded a, b;
    Decode(&a, c.mosaic);
    Decode(&b, c.linear);
    ASSERT_TRUE(a.ok) << c.mosaic;
    ASSERT_TRUE(b.ok) << c.linear;
    EXPECT_EQ(a.image->format, GetImageFormatFromPath(L"x.dng"));
    Rgb8 pa = Pixels(a.image), pb = Pixels(b.image);
    ASSERT_EQ(pa.width, pb.width);
    ASSERT_EQ(pa.height, pb.height);
    double db = rawtest::Psnr(Inner(pa, 6), Inner(pb, 6), 255);
    printf("%s: %.1f dB\n", c.mosaic, db);
    EXPECT_GE(db, c.minDb) << c.mosaic;
    EXPECT_TRUE(a.image->complete);
    EXPECT_EQ(a.image->rowsDecoded, a.image->height);
  }
}

TEST(RawDecode, WhiteBalanceMakesAGreyCardNeutral) {
  Decoded d;
  Decode(&d, "greycard.dng");
  ASSERT_TRUE(d.ok);
  Rgb8 p = Pixels(d.image);
  int worst = 0;
  for (size_t i = 0; i < p.rgb.size(); i += 3) {
    worst = std::max(worst, abs(p.rgb[i] - p.rgb[i + 1]));
    worst = std::max(worst, abs(p.rgb[i + 2] - p.rgb[i + 1]));
  }
  EXPECT_LE(worst, 2);
  EXPECT_GT(p.rgb[0], 100);  // and it is not black
}

TEST(RawDecode, HeaderOnlyReportsTheOrientedSize) {
  RawDecoder decoder;
  CImage* image = new CImage();
  image->headerOnly = 1;
  EXPECT_TRUE(decoder.Decode(rawtest::Fixture("portrait.tif").c_str(), image));
  // Stored 64 x 96 and turned by a quarter.
  EXPECT_EQ(image->fullWidth, 96);
  EXPECT_EQ(image->fullHeight, 64);
  EXPECT_TRUE(image->IsEmpty());
  image->Release();
}

TEST(RawDecode, OrientationTurnsTheOutput) {
  // portrait.tif holds preview.tif's picture transposed, with orientation 6
  // (rows and columns exchanged, then mirrored top to bottom).
  Decoded turned, plain;
  Decode(&turned, "portrait.tif");
  Decode(&plain, "preview.tif");
  ASSERT_TRUE(turned.ok);
  ASSERT_TRUE(plain.ok);
  Rgb8 t = Pixels(turned.image), p = Pixels(plain.image);
  ASSERT_EQ(t.width, 96);
  ASSERT_EQ(t.height, 64);
  // Output (r, c) is the working pixel (95 - c, r), that is picture (r, 95 - c).
  Rgb8 mirrored = p;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 96; ++x)
      for (int c = 0; c < 3; ++c) mirrored.rgb[(y * 96 + x) * 3 + c] = p.rgb[(y * 96 + 95 - x) * 3 + c];
  EXPECT_GE(rawtest::Psnr(Inner(t, 6), Inner(mirrored, 6), 255), 35);
}

TEST(RawDecode, NonSquarePixelsComeOutSquare) {
  Decoded d;
  Decode(&d, "tall.dng");
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.image->width, 96);
  EXPECT_EQ(d.image->height, 128);
  EXPECT_EQ(d.image->fullHeight, 128);
}

TEST(RawDecode, HalfSizeWhenHalfCoversTheRequest) {
  Decoded d;
  Decode(&d, "smooth.dng", 40, 30);
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.image->width, 48);
  EXPECT_EQ(d.image->height, 32);
  EXPECT_EQ(d.image->fullWidth, 96);
}

TEST(RawDecode, CancelBeforeAndDuringTheRows) {
  RawDecoder decoder;
  CImage* image = new CImage();
  image->cancelled = 1;
  EXPECT_FALSE(decoder.Load(rawtest::Fixture("smooth.dng").c_str(), image));
  EXPECT_TRUE(image->IsEmpty());
  image->Release();
  Decoded d;
  Decode(&d, "smooth.dng", -1, -1, false, [](CImage* image, int32_t state, int32_t first, int32_t) {
    if (state == DecodeRows && first == 9) image->cancelled = 1;
  });
  EXPECT_TRUE(d.ok);
  EXPECT_EQ(d.image->rowsDecoded, 10);
  EXPECT_TRUE(d.image->complete);
}

TEST(RawPreview, SmallRequestDecodesTheEmbeddedJpeg) {
  Decoded d;
  Decode(&d, "preview.tif", 64, 48, true);
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.image->width, 80);
  EXPECT_EQ(d.image->height, 60);
  EXPECT_EQ(d.image->fullWidth, 96);
  EXPECT_EQ(d.image->fullHeight, 64);
  EXPECT_EQ(d.image->format, GetImageFormatFromPath(L"x.jpg"));
  // Too large a request, or no preview allowed: the sensor data at full size.
  Decoded big, none;
  Decode(&big, "preview.tif", 90, 60, true);
  Decode(&none, "preview.tif", 64, 48, false);
  ASSERT_TRUE(big.ok);
  ASSERT_TRUE(none.ok);
  EXPECT_EQ(big.image->width, 96);
  EXPECT_EQ(none.image->width, 96);
  EXPECT_EQ(none.image->format, GetImageFormatFromPath(L"x.tif"));
}

TEST(RawPreview, TurnedToThePictureAndEqualToWhatExiftoolExtracts) {
  Decoded d;
  Decode(&d, "portrait.tif", 32, 32, true);
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.image->width, 60);
  EXPECT_EQ(d.image->height, 80);
  EXPECT_EQ(d.image->rowsDecoded, 80);

  std::vector<unsigned char> oracle = qmtest::ReadFileBytes(rawtest::Fixture("preview.exiftool.jpg"));
  ASSERT_GT(oracle.size(), 100u);
  rawtest::CoreOnFile f(rawtest::Fixture("preview.tif"));
  f.core.identify();
  std::vector<uint8_t> jpeg;
  ASSERT_TRUE(f.core.extract_jpeg_preview(&jpeg));
  // Start of image, our Exif block (the preview has none), then the preview
  // after its own start marker.
  ASSERT_EQ(jpeg.size(), oracle.size() + 10 + 1376);
  EXPECT_TRUE(std::equal(oracle.begin() + 2, oracle.end(), jpeg.begin() + 2 + 10 + 1376));
  EXPECT_EQ(jpeg[2], 0xFF);
  EXPECT_EQ(jpeg[3], 0xE1);
  EXPECT_EQ(memcmp(jpeg.data() + 6, "Exif\0\0", 6), 0);
  // The block reads back as TIFF with the camera's make.
  std::vector<uint8_t> block(jpeg.begin() + 12, jpeg.begin() + 12 + 1376);
  rawtest::CoreOnBytes b(block);
  ASSERT_TRUE(b.core().read_tiff_header(0));
  EXPECT_STREQ(b.core().cameraMake, "Quillmarten");
  EXPECT_STREQ(reinterpret_cast<const char*>(block.data() + 1292), "1970:01:01 00:00:00");
}

TEST(RawGeometry, FujiAndStretchSizes) {
  RawCore core;
  core.diagonalWidth = 1441;
  core.pictureHeight = 2881;
  core.pictureWidth = 2881 + 1;
  int32_t w, h;
  core.full_size(&w, &h);
  EXPECT_EQ(w, 2036);
  EXPECT_EQ(h, 2037);
  // A small diagonal picture turned upright: (d / s) x ((height - d) / s).
  RawCore small;
  small.diagonalWidth = 9;
  small.pictureHeight = 17;
  small.pictureWidth = 18;
  small.channelCount = 3;
  small.workWidth = 18;
  small.workHeight = 17;
  small.allocate_pixels();
  for (int i = 0; i < 17 * 18; ++i) small.pixels[i][0] = small.pixels[i][1] = small.pixels[i][2] = 1000;
  small.fuji_rotate();
  EXPECT_EQ(small.pictureWidth, 11);
  EXPECT_EQ(small.pictureHeight, 12);
  EXPECT_EQ(small.diagonalWidth, 0);
  EXPECT_NEAR(small.pixels[5 * 11 + 5][0], 1000, 1);
  // Pixels twice as tall as wide: 100 rows become 200, row 1 halfway.
  RawCore tall;
  tall.pictureWidth = tall.workWidth = 2;
  tall.pictureHeight = tall.workHeight = 100;
  tall.channelCount = 3;
  tall.pixelRatio = 0.5;
  tall.allocate_pixels();
  for (int y = 0; y < 100; ++y) tall.pixels[y * 2][0] = uint16_t(y * 100);
  tall.stretch();
  EXPECT_EQ(tall.pictureHeight, 200);
  EXPECT_EQ(tall.pixels[2][0], 50);
}

TEST(RawGeometry, OrientationMapsOutputToWorkingPixels) {
  RawCore core;
  core.workWidth = 4;
  core.workHeight = 3;
  core.orientation = 6;
  EXPECT_EQ(core.oriented_index(0, 0), 2 * 4 + 0);  // bottom-left
  EXPECT_EQ(core.oriented_index(0, 1), 1 * 4 + 0);  // going up the first column
  core.orientation = 3;
  EXPECT_EQ(core.oriented_index(0, 0), 2 * 4 + 3);  // bottom-right
  EXPECT_EQ(core.oriented_index(0, 1), 2 * 4 + 2);  // right to left
}
