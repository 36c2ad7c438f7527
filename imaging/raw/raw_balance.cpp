// White balance from the picture itself (grey world over 8 x 8 blocks, blocks
// near saturation left out), black subtraction and scaling to 16 bits; the
// layout step before demosaicing; and the power curve with a linear toe that
// serves both as output curve and as linearisation table.
#include <cfloat>
#include <cmath>

#include "imaging/raw/raw_core.h"

// Each multiplier is the reciprocal of a channel's mean, count / sum over the accepted blocks.
// Black and white level are changed in place, so a second call would count blackLevel twice.
void RawCore::scale_colors() {
  for (int c = 0; c < 4; ++c) channelBlack[c] += blackLevel;
  double dsum[8] = {};
  for (int row = 0; row < pictureHeight; row += 8)
    for (int col = 0; col < pictureWidth; col += 8) {
      unsigned sum[8] = {};
      bool dropped = false;
      for (int y = row; y < row + 8 && y < pictureHeight && !dropped; ++y)
        for (int x = col; x < col + 8 && x < pictureWidth; ++x) {
          if (cfaPattern) {
            int c = pattern_color(y, x);
            unsigned v = raw_cell(y, x);
            if (v > whiteLevel - 25) {
              // The break leaves only this row of the block; the !dropped test in the row loop
              // ends the rest. With whiteLevel 4095, one sample of 4071 or more discards the whole
              // block.
              dropped = true;
              break;
            }
            v = v > channelBlack[c] ? v - channelBlack[c] : 0;
            sum[c] += v;
            sum[c + 4]++;
          } else {
            const uint16_t* p = pixels[size_t(y) * pictureWidth + x];
            for (int c = 0; c < 4; ++c)
              if (p[c] > whiteLevel - 25) dropped = true;
            if (dropped) break;
            for (int c = 0; c < 4; ++c) {
              unsigned v = p[c] > channelBlack[c] ? p[c] - channelBlack[c] : 0;
              sum[c] += v;
              sum[c + 4]++;
            }
          }
        }
      if (dropped) continue;
      for (int c = 0; c < 8; ++c) dsum[c] += sum[c];
    }
  // A channel without any sum keeps the multiplier it had. Means of 500 and 1000 give 0.002 and
  // 0.001, which the division by dmin turns into 2 and 1.
  for (int c = 0; c < 4; ++c)
    if (dsum[c]) daylightMultipliers[c] = float(dsum[c + 4] / dsum[c]);
  if (daylightMultipliers[3] == 0) daylightMultipliers[3] = channelCount < 4 ? daylightMultipliers[1] : 1;
  whiteLevel -= blackLevel;
  double dmin = DBL_MAX;
  for (int c = 0; c < 4; ++c)
    if (dmin > daylightMultipliers[c]) dmin = daylightMultipliers[c];
  float gain[4];
  for (int c = 0; c < 4; ++c) {
    // A multiplier of 0 (a damaged file) would make every other one infinite.
    if (dmin > 0) daylightMultipliers[c] = float(daylightMultipliers[c] / dmin);
    // The least amplified channel maps the full range onto 65535, so stronger ones clip. With 4095
    // left in whiteLevel and a multiplier of 2 the gain is about 32, and 2100 above black ends at
    // 65535.
    gain[c] = whiteLevel ? float(daylightMultipliers[c] * 65535.0 / whiteLevel) : 0.0f;
  }
  size_t count = size_t(workHeight) * workWidth;
  for (size_t i = 0; i < count; ++i)
    for (int c = 0; c < 4; ++c) {
      unsigned sample = pixels[i][c];
      if (!sample) continue;
      int v = int(sample) - int(channelBlack[c]);
      float scaled = float(v) * gain[c];
      int out = scaled >= 65535.0f ? 65535 : scaled <= 0.0f ? 0 : int(scaled);
      pixels[i][c] = uint16_t(out);
    }
}

void RawCore::pre_interpolate() {
  if (halfScale) {
    pictureHeight = workHeight;
    pictureWidth = workWidth;
  }
  if (cfaPattern && channelCount == 3) {
    mergeGreens = 0;
    for (int row = pattern_color(1, 0) >> 1; row < pictureHeight; row += 2)
      for (int col = pattern_color(row, 1) & 1; col < pictureWidth; col += 2) {
        uint16_t* p = pixels[size_t(row) * pictureWidth + col];
        p[1] = p[3];
      }
    // A set low bit clears the high bit of its pair, so colour 3 becomes 1 while 0, 1 and 2 stay:
    // 0xB4 turns into 0x94. This must follow the loop, which still looks for colour 3.
    cfaPattern &= ~((cfaPattern & 0x55555555) << 1);
  }
  if (decodeHalf) cfaPattern = 0;
}

void RawCore::build_gamma_curve(double pwr, double ts, int mode, int imax) {
  double g[6] = {pwr, ts, 0, 0, 0, 0}, bnd[2] = {0, 0};
  bnd[g[1] >= 1] = 1;
  if (g[1] && (g[1] - 1) * (g[0] - 1) <= 0) {
    // Halving 48 times finds g[2], the output level where toe and curve join; g[3] is the same
    // point on the input side. Power 0.45 and slope 4.5 give about 0.081 and 0.018.
    for (int i = 0; i < 48; ++i) {
      g[2] = (bnd[0] + bnd[1]) / 2;
      if (g[0])
        bnd[(pow(g[2] / g[1], -g[0]) - 1) / g[0] - 1 / g[2] > -1] = g[2];
      else
        bnd[g[2] / exp(1 - 1 / g[2]) < g[1]] = g[2];
    }
    g[3] = g[2] / g[1];
    if (g[0]) g[4] = g[2] * (1 / g[0] - 1);
  }
  if (g[0])
    g[5] = 1 / (g[1] * g[3] * g[3] / 2 - g[4] * (1 - g[3]) + (1 - pow(g[3], 1 + g[0])) * (1 + g[4]) / (1 + g[0])) - 1;
  else
    g[5] = 1 / (g[1] * g[3] * g[3] / 2 + 1 - g[2] - g[3] - g[2] * g[3] * (log(g[3]) - 1)) - 1;
  if (mode == 0) {
    for (int i = 0; i < 6; ++i) curveParams[i] = g[i];
    return;
  }
  // Entries from imax upward stay 0xFFFF. Mode 1 runs the curve backwards, from output to input;
  // other modes run it forwards.
  for (int i = 0; i < 0x10000; ++i) {
    toneCurve[i] = 0xFFFF;
    if (imax <= 0) continue;
    double r = double(i) / imax;
    if (r >= 1) continue;
    double f;
    if (mode == 1) {
      if (r < g[2]) f = r / g[1];
      else if (g[0]) f = pow((r + g[4]) / (1 + g[4]), 1 / g[0]);
      else f = exp((r - 1) / g[2]);
    } else {
      if (r < g[3]) f = r * g[1];
      else if (g[0]) f = pow(r, g[0]) * (1 + g[4]) - g[4];
      else f = log(r) * g[2] + 1;
    }
    toneCurve[i] = uint16_t(int(0x10000 * f));
  }
}
