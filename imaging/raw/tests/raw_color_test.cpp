// The camera matrix table (first matching prefix wins), the camera-to-sRGB
// conversion with its daylight multipliers, colour conversion limits and the
// output curve's white point.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "imaging/raw/tests/raw_test_util.h"

namespace {

void ResetColour(RawCore& core, int channels) {
  core.channelCount = channels;
  core.noColorMatrix = 1;
  core.blackLevel = 0;
  core.whiteLevel = 0;
  memset(core.cameraToRgb, 0, sizeof core.cameraToRgb);
  for (int i = 0; i < 3; ++i) core.cameraToRgb[i][i] = 1;
  for (float& m : core.daylightMultipliers) m = 0;
}

}  // namespace

TEST(RawMatrixTable, RowsInTheirFixedOrder) {
  EXPECT_EQ(kCameraMatrixCount, 257u);
  std::set<std::string> seen;
  for (size_t i = 0; i < kCameraMatrixCount; ++i) EXPECT_TRUE(seen.insert(kCameraMatrices[i].prefix).second);
  // A longer name precedes every shorter name it begins with.
  for (size_t i = 0; i < kCameraMatrixCount; ++i)
    for (size_t j = i + 1; j < kCameraMatrixCount; ++j) {
      std::string a = kCameraMatrices[i].prefix, b = kCameraMatrices[j].prefix;
      EXPECT_FALSE(b.size() > a.size() && b.compare(0, a.size(), a) == 0) << a << " shadows " << b;
    }
}

TEST(RawMatrixTable, FirstMatchingPrefixWins) {
  struct Case {
    const char* make;
    const char* model;
    unsigned white;
    unsigned black;
    float firstEntryOfMatrix;  // 0: no matrix (the identity stays)
  } cases[] = {
      {"Canon", "EOS 5D Mark II", 15600, 0, 1},
      {"Canon", "EOS 5D", 3692, 0, 1},
      {"Canon", "EOS 999D", 0, 0, 1},       // the generic "Canon EOS" row
      {"Canon", "PowerShot A530", 0, 0, 0},  // a row without a matrix
      {"Panasonic", "DMC-FZ35", 4095, 147, 1},
      {"Unknown", "Camera", 0, 0, 0},
  };
  for (const Case& c : cases) {
    RawCore core;
    ResetColour(core, 3);
    core.lookup_camera_matrix(c.make, c.model);
    EXPECT_EQ(core.whiteLevel, c.white) << c.model;
    EXPECT_EQ(core.blackLevel, c.black) << c.model;
    EXPECT_EQ(core.noColorMatrix, c.firstEntryOfMatrix ? 0u : 1u) << c.model;
    if (!c.firstEntryOfMatrix) EXPECT_EQ(core.cameraToRgb[0][0], 1.0f) << c.model;
  }
  // 5D Mark II and 5D hold different matrices.
  RawCore a, b;
  ResetColour(a, 3);
  ResetColour(b, 3);
  a.lookup_camera_matrix("Canon", "EOS 5D Mark II");
  b.lookup_camera_matrix("Canon", "EOS 5D");
  EXPECT_NE(a.cameraToRgb[0][0], b.cameraToRgb[0][0]);
}

TEST(RawMatrixTable, CameraMatrixInvertsBackToXyz) {
  // cameraToRgb times (camera-to-XYZ x sRGB-to-XYZ, rows normalised) is the identity.
  RawCore core;
  ResetColour(core, 3);
  core.lookup_camera_matrix("NIKON", "D70");
  const double m[3][3] = {{0.7732, -0.2422, -0.0789}, {-0.8238, 1.5884, 0.2498}, {-0.0859, 0.0783, 0.7330}};
  const double srgb[3][3] = {{0.412453, 0.357580, 0.180423}, {0.212671, 0.715160, 0.072169}, {0.019334, 0.119193, 0.950227}};
  double camRgb[3][3] = {};
  for (int i = 0; i < 3; ++i) {
    double s = 0;
    for (int j = 0; j < 3; ++j) {
      for (int k = 0; k < 3; ++k) camRgb[i][j] += m[i][k] * srgb[k][j];
      s += camRgb[i][j];
    }
    for (int j = 0; j < 3; ++j) camRgb[i][j] /= s;
    EXPECT_NEAR(core.daylightMultipliers[i], 1 / s, 1e-4);
  }
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      double v = 0;
      for (int k = 0; k < 3; ++k) v += core.cameraToRgb[i][k] * camRgb[k][j];
      EXPECT_NEAR(v, i == j ? 1 : 0, 1e-4);
    }
}

TEST(RawMatrixTable, FourChannelCameraGetsAThreeByFourMatrix) {
  RawCore core;
  ResetColour(core, 4);
  core.lookup_camera_matrix("Canon", "PowerShot G1");
  EXPECT_EQ(core.noColorMatrix, 0u);
  for (int c = 0; c < 4; ++c) EXPECT_GT(core.daylightMultipliers[c], 0) << c;
  EXPECT_NE(core.cameraToRgb[0][3], 0);
}

TEST(RawColorConversion, ClipsAndCountsTheHistogram) {
  RawCore core;
  core.pictureWidth = 2;
  core.pictureHeight = 1;
  core.channelCount = 3;
  core.noColorMatrix = 0;
  memset(core.cameraToRgb, 0, sizeof core.cameraToRgb);
  core.cameraToRgb[0][0] = -1;      // negative -> 0
  core.cameraToRgb[1][1] = 1.001f;  // 65535 * 1.001 -> 65535
  core.cameraToRgb[2][2] = 0.5f;
  Pixel pixels[2] = {{100, 65535, 4000, 0}, {0, 8, 16, 0}};
  core.pixels = pixels;
  core.convert_to_rgb();
  EXPECT_EQ(pixels[0][0], 0);
  EXPECT_EQ(pixels[0][1], 65535);
  EXPECT_EQ(pixels[0][2], 2000);
  EXPECT_EQ(core.outputHistogram[0][0], 2);
  EXPECT_EQ(core.outputHistogram[1][65535 >> 3], 1);
  EXPECT_EQ(core.outputHistogram[1][1], 1);
  core.pixels = nullptr;
}

TEST(RawColorConversion, WhitePointIsTheBrightestPercent) {
  RawCore core;
  core.pictureWidth = 100;
  core.pictureHeight = 100;
  core.channelCount = 3;
  memset(core.outputHistogram, 0, sizeof core.outputHistogram);
  for (int c = 0; c < 3; ++c) {
    core.outputHistogram[c][100] = 9000;
    core.outputHistogram[c][1000 + c] = 1000;  // more than 1 % above bin 1000
  }
  core.build_output_curve();
  // White is bin 1002 (the largest of the channels): input 8016 saturates.
  EXPECT_EQ(core.toneCurve[1002 * 8], 0xFFFF);
  EXPECT_LT(core.toneCurve[1002 * 8 - 1], 0xFFFF);
  // All black: white stays at bin 32, so the curve saturates at input 256.
  memset(core.outputHistogram, 0, sizeof core.outputHistogram);
  core.outputHistogram[0][0] = 10000;
  core.build_output_curve();
  EXPECT_EQ(core.toneCurve[256], 0xFFFF);
  EXPECT_LT(core.toneCurve[255], 0xFFFF);
}
