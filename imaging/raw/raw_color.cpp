// Camera colour: the matrix table lookup, fixed matrices, a camera-to-XYZ
// matrix turned into camera-to-sRGB plus daylight multipliers, the colour
// conversion of the working image with its histogram, and the output curve
// whose white point is the brightest 1 % of that histogram.
#include <cstring>

#include "imaging/raw/raw_core.h"

namespace {

// Rows give X, Y and Z, columns the red, green and blue primaries. The Y row adds up to 1, so sRGB
// white has luminance 1.
const double kSrgbToXyz[3][3] = {
    {0.412453, 0.357580, 0.180423}, {0.212671, 0.715160, 0.072169}, {0.019334, 0.119193, 0.950227}};

const float kFixedMatrices[4][12] = {
    {1.4032f, -0.2231f, -0.1016f, -0.5263f, 1.4816f, 0.017f, -0.0112f, 0.0183f, 0.9113f},
    {2.25f, 0.75f, -1.75f, -0.25f, -0.25f, 0.75f, 0.75f, -0.25f, -0.25f, -1.75f, 0.75f, 2.25f},
    {1.893f, -0.418f, -0.476f, -0.495f, 1.773f, -0.278f, -1.017f, -0.655f, 2.672f},
    {-1.93628f, 1.800443f, -1.448486f, 2.584324f, 1.405365f, -0.524955f, -0.28909f, 0.40868f, -1.204965f, 1.082304f,
     2.941367f, -1.818705f},
};

}  // namespace

// The first row whose prefix begins "make model" wins and ends the search, so a longer prefix has
// to stand in the table before a shorter one that it starts with.
void RawCore::lookup_camera_matrix(const char* make, const char* model) {
  char name[130];
  snprintf(name, sizeof name, "%s %s", make, model);
  for (size_t i = 0; i < kCameraMatrixCount; ++i) {
    const CameraMatrixRow& row = kCameraMatrices[i];
    if (strncmp(name, row.prefix, strlen(row.prefix))) continue;
    // A zero black or maximum means the row has no figure for it, and the level found earlier
    // stays.
    if (row.black) blackLevel = row.black;
    if (row.maximum) whiteLevel = row.maximum;
    if (row.matrix[0]) {
      double m[4][3];
      for (int j = 0; j < 12; ++j) m[j / 3][j % 3] = row.matrix[j] / 10000.0;
      set_camera_xyz(m);
    }
    return;
  }
}

void RawCore::set_fixed_matrix(int index) {
  // The table row is read with a stride of channelCount: for three channels the second output row
  // starts at element 1 * 3 = 3, for four at element 4.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < channelCount && j < 4; ++j) cameraToRgb[i][j] = kFixedMatrices[index][i * channelCount + j];
  noColorMatrix = 0;
}

// Takes XYZ-to-camera rows, one for each channel. Multiplying by kSrgbToXyz gives sRGB-to-camera;
// each row is then scaled to add up to 1, so white gives equal channels, and the inverse becomes
// cameraToRgb. The scale is kept as the daylight multiplier: a row sum of 0.5 gives 2.
void RawCore::set_camera_xyz(const double (*m)[3]) {
  int n = channelCount < 1 ? 1 : channelCount > 4 ? 4 : channelCount;
  double r[4][3] = {}, p[4][3];
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) r[i][j] += m[i][k] * kSrgbToXyz[k][j];
  for (int i = 0; i < n; ++i) {
    double s = r[i][0] + r[i][1] + r[i][2];
    if (s == 0) return;  // a degenerate matrix from a damaged file is not used
    for (int j = 0; j < 3; ++j) r[i][j] /= s;
    daylightMultipliers[i] = float(1 / s);
  }
  matrix_pseudo_inverse(r, p, n);
  noColorMatrix = 0;
  // The inverse comes back transposed, channel first, hence p[j][i].
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < n; ++j) cameraToRgb[i][j] = float(p[j][i]);
}

// Gauss-Jordan elimination on the 3 by 6 array w: the left half starts as in-transposed times in,
// the right half as the identity, and the right half ends as the inverse. Multiplying in by it
// gives the n by 3 result.
void RawCore::matrix_pseudo_inverse(const double (*in)[3], double (*out)[3], int n) {
  double w[3][6] = {};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 6; ++j) w[i][j] = j == i + 3;
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < n; ++k) w[i][j] += in[k][i] * in[k][j];
  }
  for (int i = 0; i < 3; ++i) {
    double num = w[i][i];
    for (int j = 0; j < 6; ++j) w[i][j] /= num;
    for (int k = 0; k < 3; ++k) {
      if (k == i) continue;
      num = w[k][i];
      for (int j = 0; j < 6; ++j) w[k][j] -= w[i][j] * num;
    }
  }
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < 3; ++j) {
      out[i][j] = 0;
      for (int k = 0; k < 3; ++k) out[i][j] += w[j][k + 3] * in[i][k];
    }
}

void RawCore::convert_to_rgb() {
  build_gamma_curve(curveParams[0], curveParams[1], 0, 0);
  if (channelCount == 1) noColorMatrix = 1;
  memset(outputHistogram, 0, sizeof outputHistogram);
  size_t count = size_t(pictureHeight) * pictureWidth;
  int colors = channelCount;
  const bool convert = !noColorMatrix;
  float m[3][4];
  memcpy(m, cameraToRgb, sizeof m);
  for (size_t i = 0; i < count; ++i) {
    uint16_t* p = pixels[i];
    if (convert) {
      float out[3];
      for (int r = 0; r < 3; ++r) {
        float sum = 0;
        for (int c = 0; c < colors; ++c) sum += m[r][c] * p[c];
        out[r] = sum;
      }
      // The negated test also sends NaN to 0, which a plain "<= 0" would let through to the
      // integer cast.
      for (int r = 0; r < 3; ++r) p[r] = uint16_t(!(out[r] > 0) ? 0 : out[r] >= 65535 ? 65535 : int(out[r]));
    }
    // Dropping three bits maps 16-bit values to 8192 bins; build_output_curve starts at 0x1FFF and
    // shifts back by 3 to match.
    for (int c = 0; c < colors; ++c) outputHistogram[c][p[c] >> 3]++;
  }
  if (channelCount == 4) channelCount = 3;
}

void RawCore::build_output_curve() {
  int perc = int(double(pictureWidth) * pictureHeight * 0.01);
  int white = 0;
  for (int c = 0; c < channelCount; ++c) {
    int total = 0, v = 0x1FFF;
    // Counts down from the brightest bin until more than 1 % of the pixels are passed, 240000 for
    // 6000 x 4000. Stopping at bin 32 keeps a nearly black picture from getting a white point near
    // zero. The highest result among the channels is used.
    for (; v > 32; --v)
      if ((total += outputHistogram[c][v]) > perc) break;
    if (white < v) white = v;
  }
  build_gamma_curve(curveParams[0], curveParams[1], 2, int((white << 3) / brightness));
}
