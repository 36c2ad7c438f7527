// Photo CD: the Base picture of ImageMagick's pack, the colour conversion,
// the row order byte and the header-only path.
#include "codec_check.h"

namespace {

TEST(PcdYccToRgb, Conversion) {
  struct Case {
    uint8_t y, c1, c2;
    PcdRgb rgb;
  } cases[] = {{0, 156, 137, {0, 0, 0}}, {181, 156, 137, {255, 255, 255}}, {100, 156, 255, {255, 61, 141}}};
  for (const Case& c : cases) {
    PcdRgb rgb = PcdYccToRgb(c.y, c.c1, c.c2);
    EXPECT_EQ(rgb.red, c.rgb.red);
    EXPECT_EQ(rgb.green, c.rgb.green);
    EXPECT_EQ(rgb.blue, c.rgb.blue);
  }
}

// The mean absolute difference per channel value.
double MeanDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  double sum = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) sum += std::abs(int(a[i]) - int(b[i]));
  return sum / double(std::max<size_t>(1, a.size()));
}

TEST(PcdDecoder, BasePictureAndRowOrder) {
  ASSERT_IMAGING_FIXTURE("pcd_base.pcd");
  PcdDecoder d;
  CImage* image = imtest::Load(d, imtest::Fixture("pcd_base.pcd"));
  ASSERT_TRUE(image->complete);
  EXPECT_EQ(image->GetFormat(), kFormatPcd);
  EXPECT_EQ(image->width, 768);
  EXPECT_EQ(image->height, 512);
  // ImageMagick converts PhotoYCC by its own table: close, not equal.
  std::vector<uint8_t> reference = imtest::FixtureBytes("pcd_base.rgb");
  std::vector<uint8_t> rgb = imtest::ToRgb(image);
  EXPECT_LT(MeanDifference(rgb, reference), 24.0);
  const size_t greenBox = (60 * 768 + 100) * 3;  // inside the green rectangle near the top left
  EXPECT_LT(rgb[greenBox], 100);
  EXPECT_GT(rgb[greenBox + 1], rgb[greenBox]);

  // Orientation byte 0: the first stored row is the bottom row.
  std::vector<uint8_t> file = imtest::FixtureBytes("pcd_base.pcd");
  file[72] = 0;
  qmtest::TempDir dir;
  qmtest::WriteFileBytes(dir.File(L"flip.pcd"), file);
  PcdDecoder d2;
  CImage* flipped = imtest::Load(d2, dir.File(L"flip.pcd"));
  EXPECT_TRUE(flipped->topDown);
  for (int32_t y : {0, 100, 511})
    EXPECT_EQ(std::memcmp(flipped->GetScanLine(y, true), image->GetScanLine(511 - y, true), 768 * 3), 0) << y;
  flipped->Release();
  image->Release();
}

TEST(PcdDecoder, HeaderOnlyNeedsNoFile) {
  CImage* probe = new CImage();
  probe->headerOnly = 1;
  EXPECT_TRUE(PcdDecoder().Decode(L"C:\\no\\such\\pack.pcd", probe));
  EXPECT_EQ(probe->fullWidth, 768);
  EXPECT_EQ(probe->fullHeight, 512);
  probe->Release();
}

}  // namespace
