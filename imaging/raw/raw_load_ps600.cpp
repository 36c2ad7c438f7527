// The PowerShot 600 loader: 10-bit samples in 10-byte groups, rows stored
// interlaced (even rows first), levelled per row and column parity; the
// camera keeps no usable colour data, so the loader also estimates white
// balance from grey sample groups and picks one of six colour matrices.
#include <algorithm>
#include <cmath>

#include "imaging/raw/raw_core.h"

namespace {

// Gains in 1/512 units, by row modulo 4 and column parity.
const int kRowMultipliers[4][2] = {{1141, 1145}, {1128, 1109}, {1178, 1149}, {1128, 1109}};

// Each row is a temperature followed by four channel responses. ps600_fixed_white_balance relies
// on the temperatures rising from row to row.
const int kWhiteTable[4][5] = {
    {667, 358, 397, 565, 452}, {731, 390, 367, 499, 517}, {1119, 396, 348, 448, 537}, {1399, 485, 431, 508, 688}};

// Coefficients in 1/1024 units, four per output colour. Each set of four adds up to 1024, so equal
// channels give equal red, green and blue.
const short kMatrices[6][12] = {
    {-190, 702, -1878, 2390, 1861, -1349, 905, -393, -432, 944, 2617, -2105},
    {-1203, 1715, -1136, 1648, 1388, -876, 267, 245, -1641, 2153, 3921, -3409},
    {-615, 1127, -1563, 2075, 1437, -925, 509, 3, -756, 1268, 2519, -2007},
    {-190, 702, -1886, 2398, 2153, -1641, 763, -251, -452, 964, 3040, -2528},
    {-190, 702, -1878, 2390, 1861, -1349, 905, -393, -432, 944, 2617, -2105},
    {-807, 1319, -1785, 2297, 1388, -876, 769, -257, -230, 742, 2067, -1555}};

}  // namespace

void RawCore::ps600_load_raw() {
  // The buffers hold at most 896 samples, which take 896 * 5 / 4 = 1120 bytes.
  if (sensorWidth > 896 || sensorWidth < pictureWidth) return;
  uint8_t data[1120];
  uint16_t sample[896];
  const size_t rowBytes = size_t(sensorWidth) * 5 / 4;
  int target = 0;
  int64_t black = 0;
  for (int row = 0; row < pictureHeight; ++row) {
    // Clearing first makes a short read decode as zeros rather than as the previous row.
    std::fill(data, data + sizeof data, 0);
    if (fread(data, 1, rowBytes, input) < rowBytes) report_data_error();
    for (int g = 0, s = 0; g < 1120; g += 10, s += 8) {
      const uint8_t* b = data + g;
      // Byte 1 holds the low bits of samples 0 to 3 from the top pair down, while byte 9 serves
      // samples 4 to 7 from the bottom pair up. Bytes 0x80 and 0x40 give 512 + 1 = 513.
      sample[s] = uint16_t(b[0] << 2 | b[1] >> 6);
      sample[s + 1] = uint16_t(b[2] << 2 | (b[1] >> 4 & 3));
      sample[s + 2] = uint16_t(b[3] << 2 | (b[1] >> 2 & 3));
      sample[s + 3] = uint16_t(b[4] << 2 | (b[1] & 3));
      sample[s + 4] = uint16_t(b[5] << 2 | (b[9] & 3));
      sample[s + 5] = uint16_t(b[6] << 2 | (b[9] >> 2 & 3));
      sample[s + 6] = uint16_t(b[7] << 2 | (b[9] >> 4 & 3));
      sample[s + 7] = uint16_t(b[8] << 2 | b[9] >> 6);
    }
    for (int col = 0; col < pictureWidth; ++col) raw_cell(target, col) = sample[col];
    // Columns right of the picture are summed to measure black.
    for (int col = pictureWidth; col < sensorWidth; ++col) black += sample[col];
    // With 5 rows the targets run 0, 2, 4, 1, 3.
    if ((target += 2) >= pictureHeight) target = 1;
  }
  if (pictureWidth < sensorWidth) black = black / ((sensorWidth - pictureWidth) * int64_t(pictureHeight)) - 4;
  for (int row = 0; row < pictureHeight; ++row)
    for (int col = 0; col < pictureWidth; ++col) {
      uint16_t& cell = raw_cell(row, col);
      int64_t v = std::max<int64_t>(int64_t(cell) - black, 0);
      // A sample of 100 with black 32 gives 68 * 1141 >> 9 = 151.
      cell = uint16_t(std::min<int64_t>(v * kRowMultipliers[row & 3][col & 1] >> 9, 65535));
    }
  // The order matters: the fixed balance is the fallback, the automatic one replaces it where grey
  // groups are found in the levelled cells, and the matrix choice reads the result.
  ps600_fixed_white_balance(1311);
  ps600_auto_white_balance();
  ps600_color_coefficients();
  // Uses 1109, the smallest gain, so a clipped sample reaches white in every channel; with black
  // at 0 this is 2215.
  whiteLevel = unsigned(std::max<int64_t>((0x3FF - black) * 1109 >> 9, 0));
  blackLevel = 0;
}

// Interpolates between the two table rows around temperature and inverts the responses. 1311 falls
// between 1119 and 1399, so f = 192 / 280. An exact match or a temperature outside the table makes
// lo equal hi, which avoids a zero division.
void RawCore::ps600_fixed_white_balance(int temperature) {
  int lo = 0, hi = 3;
  for (int r = 1; r < 4; ++r)
    if (kWhiteTable[r][0] <= temperature) lo = r;
  for (int r = 2; r >= 0; --r)
    if (kWhiteTable[r][0] >= temperature) hi = r;
  float f = lo == hi ? 0.0f
                     : float(temperature - kWhiteTable[lo][0]) / float(kWhiteTable[hi][0] - kWhiteTable[lo][0]);
  for (int i = 0; i < 4; ++i)
    daylightMultipliers[i] = 1.0f / (f * kWhiteTable[hi][i + 1] + (1 - f) * kWhiteTable[lo][i + 1]);
}

// Tests a pair of colour ratios, in 1/1024 units, against a line of expected greys. Returns 0 if
// they fit, 1 if they were moved in place to fit, and 2 if they are too far off.
int RawCore::ps600_color_ratio(int ratio[2], int margin) {
  bool clipped = false;
  if (flashState) {
    if (ratio[1] < -104) ratio[1] = -104, clipped = true;
    if (ratio[1] > 12) ratio[1] = 12, clipped = true;
  } else {
    if (ratio[1] < -264 || ratio[1] > 461) return 2;
    if (ratio[1] < -50) ratio[1] = -50, clipped = true;
    if (ratio[1] > 307) ratio[1] = 307, clipped = true;
  }
  int target = flashState || ratio[1] < 197 ? -38 - (398 * ratio[1] >> 10) : -123 + (48 * ratio[1] >> 10);
  if (target - margin <= ratio[0] && ratio[0] <= target + 20 && !clipped) return 0;
  int miss = target - ratio[0];
  if (abs(miss) >= margin * 4) return 2;
  // With margin 80 and ratio[1] at 0 the target is -38; a ratio[0] of -150 misses by 112, is
  // limited to 80 and becomes -118.
  miss = std::clamp(miss, -20, margin);
  ratio[0] = target - miss;
  return 1;
}

void RawCore::ps600_auto_white_balance() {
  int e = int(exposureBias + 0.5);
  // Values of 10, 11 and 12 give margins of 80, 60 and 40; flash overrides them all.
  int margin = e < 10 ? 150 : e > 12 ? 20 : 280 - 20 * e;
  if (flashState) margin = 80;
  int64_t total[2][8] = {};
  int count[2] = {};
  for (int row = 14; row < pictureHeight - 14; row += 4)
    for (int col = 10; col < pictureWidth; col += 2) {
      int test[8];
      for (int i = 0; i < 8; ++i) {
        int y = row + (i >> 1), x = col + (i & 1);
        // Four rows by two columns form two 2x2 halves, sorted by colour within each half. A
        // column outside the picture gives 0, which the brightness test rejects.
        test[(i & 4) + pattern_color(y, x)] = x < pictureWidth ? raw_cell(y, x) : 0;
      }
      bool skip = false;
      // The lower limit also keeps the divisors below from being zero.
      for (int i = 0; i < 8; ++i)
        if (test[i] < 150 || test[i] > 1500) skip = true;
      // The two halves must agree within 50 in every colour, which rejects edges.
      for (int i = 0; i < 4; ++i)
        if (abs(test[i] - test[i + 4]) > 50) skip = true;
      if (skip) continue;
      int ratio[2][2], stat[2];
      for (int h = 0; h < 2; ++h) {
        // Channels 400 and 500 give 100 * 1024 / 400 = 256.
        for (int j = 0; j < 2; ++j)
          ratio[h][j] = ((test[h * 4 + j * 2 + 1] - test[h * 4 + j * 2]) << 10) / test[h * 4 + j * 2];
        stat[h] = ps600_color_ratio(ratio[h], margin);
      }
      // One rejected half discards the whole group; otherwise 1 means that at least one half was
      // adjusted.
      int st = stat[0] | stat[1];
      if (st > 1) continue;
      // Rebuilds the odd channels from the even ones so that the totals use the adjusted ratios.
      for (int h = 0; h < 2; ++h)
        if (stat[h])
          for (int j = 0; j < 2; ++j) test[h * 4 + j * 2 + 1] = test[h * 4 + j * 2] * (1024 + ratio[h][j]) >> 10;
      for (int i = 0; i < 8; ++i) total[st][i] += test[i];
      count[st]++;
    }
  if (count[0] | count[1]) {
    // Groups that fit unchanged are preferred unless adjusted ones outnumber them more than 200 to
    // 1. With no groups at all the fixed multipliers stay.
    int s = count[0] * 200 < count[1] ? 1 : 0;
    for (int i = 0; i < 4; ++i) {
      int64_t sum = total[s][i] + total[s][i + 4];
      if (sum) daylightMultipliers[i] = 1.0f / float(sum);
    }
  }
}

// Picks a matrix from two multiplier ratios, so the white balance must be final by now. Ratios
// outside the listed ranges fall back to matrix 0, and flash overrides the choice.
void RawCore::ps600_color_coefficients() {
  float mc = daylightMultipliers[1] / daylightMultipliers[2];
  float yc = daylightMultipliers[3] / daylightMultipliers[2];
  int t = 0;
  if (mc > 1 && mc <= 1.28f && yc < 0.8789f) t = 1;
  if (mc > 1.28f && mc <= 2) t = yc < 0.8789f ? 3 : yc <= 2 ? 4 : 0;
  if (flashState) t = 5;
  noColorMatrix = 0;
  for (int i = 0; i < 3; ++i)
    for (int c = 0; c < channelCount && c < 4; ++c) cameraToRgb[i][c] = kMatrices[t][i * 4 + c] / 1024.0f;
}
