// The X3F correction: the camera's own calibration from its CAMF block (dark
// level per row, colour correction, spatial gain, bad pixels, sharpening,
// noise smoothing through tone curves), then the crop to the active area.
// Samples are signed 16-bit throughout.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "imaging/raw/raw_core.h"

namespace {

// Limits the top only, below the 16-bit maximum of 32767; negative values pass through.
int Cap(int v) { return v > 32000 ? 32000 : v; }

using Triple = int16_t[3];

}  // namespace

// Runs its stages in place, each reading what the one before left, so their order matters. The
// early returns for a small picture, an unknown white balance or an unusable gain grid come before
// any pixel is changed.
void RawCore::foveon_interpolate() {
  const int height = pictureHeight, width = pictureWidth;
  // The black level repair copies from 22 rows above the bottom, and the filters span five
  // columns.
  if (height < 22 || width < 5) return;
  // Subtracting black can take samples below zero, so the same memory is viewed as signed.
  int16_t (*image)[4] = reinterpret_cast<int16_t(*)[4]>(pixels);
  auto pix = [&](int row, int col) -> int16_t* { return image[size_t(row) * width + col]; };

  post_message(4, "Foveon interpolation...\n");
  // Defaults where the block lacks an entry: no dark shield, no colour terms,
  // no saturation limit, the whole picture kept, no noise smoothing.
  int dscr[2][2] = {}, sat[3] = {0xFFFF, 0xFFFF, 0xFFFF}, keep[4] = {}, active[4] = {0, 0, width, height + 2};
  // ddft[1] and ddft[2] hold the drift at the top and bottom, and ddft[0] that of the current row.
  // For each channel, entry 0 is a slope across the columns and entry 1 a constant.
  float ppm[3][3][3] = {}, chroma_dq[3] = {}, color_dq[3] = {}, cfilt = 0, ddft[3][3][2] = {};
  float camXyz[3][3] = {}, correct[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, div[3], last[3][3];
  foveon_camf_copy(dscr, 4, "DarkShieldColRange");
  foveon_camf_copy(ppm, 27, "PostPolyMatrix");
  foveon_camf_copy(sat, 3, "SaturationLevel");
  foveon_camf_copy(keep, 4, "KeepImageArea");
  foveon_camf_copy(active, 4, "ActiveImageArea");
  foveon_camf_copy(chroma_dq, 3, "ChromaDQ");
  foveon_camf_copy(color_dq, 3, foveon_camf_lookup("IncludeBlocks", "ColorDQ") ? "ColorDQ" : "ColorDQCamRGB");
  if (foveon_camf_lookup("IncludeBlocks", "ColumnFilter")) foveon_camf_copy(&cfilt, 1, "ColumnFilter");

  // Dark drift at the top and bottom, measured from the shields when the
  // block does not give it.
  if (!foveon_camf_lookup("IncludeBlocks", "DarkDrift") || !foveon_camf_copy(ddft[1], 12, "DarkDrift")) {
    // Each shield's mean becomes the constant term for its end of the picture. The area's corners
    // are inclusive, hence the + 1 in the count, and are clamped to the picture first.
    for (int i = 0; i < 2; ++i) {
      int area[4] = {};
      if (!foveon_camf_copy(area, 4, i ? "DarkShieldBottom" : "DarkShieldTop")) continue;
      int top = std::max(area[1], 0), bottom = std::min(area[3], height - 1);
      int left = std::max(area[0], 0), right = std::min(area[2], width - 1);
      if (top > bottom || left > right) continue;
      double sum[3] = {};
      for (int row = top; row <= bottom; ++row)
        for (int col = left; col <= right; ++col)
          for (int c = 0; c < 3; ++c) sum[c] += pix(row, col)[c];
      double count = double(bottom - top + 1) * (right - left + 1);
      for (int c = 0; c < 3; ++c) ddft[i + 1][c][1] = float(sum[c] / count);
    }
  }

  const char* illuminant = foveon_camf_lookup("WhiteBalanceIlluminants", modelExtra);
  if (!illuminant || !foveon_camf_copy(camXyz, 9, illuminant)) {
    post_message(1, "%ls: Invalid white balance \"%s\"\n", inputPath, modelExtra);
    return;
  }
  foveon_camf_copy(correct, 9, foveon_camf_lookup("WhiteBalanceCorrections", modelExtra));

  // The product of the correction and the white balance matrix.
  memset(last, 0, sizeof last);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int c = 0; c < 3; ++c) last[i][j] += correct[i][c] * camXyz[c][j];
  float diag[3][3];
  // The cofactors form the inverse of last without the division by its determinant. That common
  // factor drops out when div is scaled to its largest entry.
  for (int c = 0; c < 3; ++c)
    for (int i = 0; i < 3; ++i)
      diag[c][i] = last[(i + 1) % 3][(c + 1) % 3] * last[(i + 2) % 3][(c + 2) % 3] -
                   last[(i + 1) % 3][(c + 2) % 3] * last[(i + 2) % 3][(c + 1) % 3];
  // The response of each layer to D65 white, given by its x, y and z chromaticities, which sum to
  // 1. A neutral stored under the white balance name replaces it.
  for (int c = 0; c < 3; ++c) div[c] = diag[c][0] * 0.3127f + diag[c][1] * 0.329f + diag[c][2] * 0.3583f;
  char neutral[96];
  snprintf(neutral, sizeof neutral, "%sRGBNeutral", modelExtra);
  if (foveon_camf_lookup("IncludeBlocks", neutral)) foveon_camf_copy(div, 3, neutral);
  // Brings the largest divisor to 1: 0.5, 0.8 and 0.4 become 0.625, 1 and 0.5.
  float largest = 0;
  for (float d : div) largest = std::max(largest, d);
  for (float& d : div) d /= largest;

  float trans[3][3];
  double trsum[3] = {};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      trans[i][j] = 0;
      for (int c = 0; c < 3; ++c) trans[i][j] += cameraToRgb[i][c] * last[c][j] * div[j];
      trsum[i] += trans[i][j];
    }
  // A weighted mean of the three row sums. Scaling each row to this sum makes equal inputs give
  // equal outputs, so greys stay grey.
  double dsum = (6 * trsum[0] + 11 * trsum[1] + 3 * trsum[2]) / 20;
  for (int i = 0; i < 3; ++i)
    for (int c = 0; c < 3; ++c) last[i][c] = float(trans[i][c] * dsum / trsum[i]);
  // Takes 32/30 of a row less 1/30 of each other row. The weights add up to 1, so colours gain
  // strength while the common row sum is kept.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      trans[i][j] = 0;
      for (int c = 0; c < 3; ++c) trans[i][j] += (i == c ? 32 : -1) * last[c][j] / 30;
    }

  std::vector<int16_t> curve[8];
  // Curves 0 to 2 serve the colour correction, 3 to 5 the chroma smoothing, 6 the luminance pass
  // and 7 the per-channel pass.
  foveon_make_curve_set(curve, color_dq, div, cfilt);
  for (float& q : chroma_dq) q /= 3;
  foveon_make_curve_set(curve + 3, chroma_dq, div, cfilt);
  // dsum still holds the matrix sum from above and is added to, not restarted, so curves 6 and 7
  // depend on both.
  for (int c = 0; c < 3; ++c) dsum += chroma_dq[c] / div[c];
  curve[6] = foveon_make_curve(dsum, dsum, cfilt);
  curve[7] = foveon_make_curve(dsum * 2, dsum * 2, cfilt);

  unsigned dim[3];
  std::vector<uint32_t> sgainWords = foveon_camf_matrix(dim, "SpatialGain");
  // The gain grid needs two rows and two columns of three channels.
  if (sgainWords.empty() || dim[0] < 3 || dim[1] < 2 || dim[2] < 2) return;
  // The grid is stored as channels within columns within rows, with floats kept as raw 32-bit
  // words.
  auto sgain = [&](unsigned row, unsigned col, int c) {
    return bits_as_float(sgainWords[(size_t(row) * dim[1] + col) * dim[0] + c]);
  };
  // Cell width rounded up, so that the last column still has a grid point to its right. Width 100
  // with 4 grid columns gives 34, and column 99 falls in cell 2, between points 2 and 3.
  const unsigned sgx = (width + dim[1] - 2) / (dim[1] - 1);
  std::vector<float> gain(size_t(dim[1]) * 3);
  std::vector<float> black(size_t(height) * 3);
  // Overwrites ddft[0] with the drift at this row, so it must be called before ddft[0] is read for
  // a row.
  auto current_drift = [&](int row) {
    float f = float(row) / float(height - 1);
    for (int c = 0; c < 3; ++c)
      for (int k = 0; k < 2; ++k) ddft[0][c][k] = ddft[1][c][k] + f * (ddft[2][c][k] - ddft[1][c][k]);
  };

  // Black level per row from the dark shield.
  for (int row = 0; row < height; ++row) {
    current_drift(row);
    for (int c = 0; c < 3; ++c)
      black[size_t(row) * 3 + c] = (foveon_trimmed_mean(row, c, dscr[0], cfilt) +
                                    foveon_trimmed_mean(row, c, dscr[1], cfilt) * 3 - ddft[0][c][0]) / 4 -
                                   ddft[0][c][1];
  }
  auto B = [&](int row, int c) -> float& { return black[size_t(row) * 3 + c]; };
  // The first 8 and last 11 rows take the levels of the rows next to them instead of their own
  // readings.
  for (int row = 0; row < 8; ++row)
    for (int c = 0; c < 3; ++c) B(row, c) = B(row + 8, c);
  for (int i = 0; i < 11; ++i)
    for (int c = 0; c < 3; ++c) B(height - 11 + i, c) = B(height - 22 + i, c);
  {
    // The filter reads from a copy, so a row already changed does not influence the next.
    std::vector<float> before(black);
    auto P = [&](int row, int c) { return before[size_t(row) * 3 + c]; };
    for (int row = 1; row < height - 1; ++row)
      for (int c = 0; c < 3; ++c) {
        // The median of three rows, which removes a spike of one row: 10, 90, 12 gives max(10,
        // min(90, 12)) = 12.
        float a = P(row - 1, c), b = P(row, c), d = P(row + 1, c);
        B(row, c) = std::max(std::min(a, b), std::min(std::max(a, b), d));
      }
    for (int c = 0; c < 3; ++c) {
      B(height - 1, c) = (P(height - 1, c) + P(height - 2, c)) / 2;
      // Uses rows 1 and 3 after filtering, so it has to follow the loop above.
      B(0, c) = (B(1, c) + B(3, c)) / 2;
    }
  }
  // About 0.041, the step of an exponential smoothing with a length of 24 rows.
  const float v = float(1 - exp(-1.0 / 24));
  float fsum[3] = {B(0, 0), B(0, 1), B(0, 2)};
  // The downward pass smooths in place and sums the results for the mean taken below.
  for (int row = 1; row < height; ++row)
    for (int c = 0; c < 3; ++c) fsum[c] += B(row, c) = (B(row, c) - B(row - 1, c)) * v + B(row - 1, c);
  for (float& s : fsum) s /= float(height);
  // The upward pass offsets the lag of the downward one and subtracts the mean from each row's
  // level, leaving mainly the variation between rows.
  for (int c = 0; c < 3; ++c) {
    float lastValue = B(height - 1, c);
    for (int row = height - 1; row >= 0; --row) B(row, c) = lastValue = (B(row, c) - fsum[c] - lastValue) * v + lastValue;
  }
  double total[3] = {};
  long count = 0;
  // One pixel in sixteen is enough for the picture's mean. Half the black mean and a hundredth of
  // the picture mean are then added to all rows.
  for (int row = 2; row < height; row += 4)
    for (int col = 2; col < width; col += 4, ++count)
      for (int c = 0; c < 3; ++c) total[c] += pix(row, col)[c];
  for (int row = 0; row < height; ++row)
    for (int c = 0; c < 3; ++c) B(row, c) += float(fsum[c] / 2 + total[c] / (count * 100.0));

  // Per pixel: black, column filter, second and third order terms, gain.
  for (int row = 0; row < height; ++row) {
    current_drift(row);
    float frow = float(row) / float(height - 1) * float(dim[2] - 1);
    unsigned irow = unsigned(frow);
    // On the last row frow equals dim[2] - 1, so the index steps back by one and the fraction
    // becomes 1. This keeps irow + 1 inside the grid.
    if (irow >= dim[2] - 1) irow = dim[2] - 2;
    frow -= float(irow);
    for (unsigned i = 0; i < dim[1]; ++i)
      for (int c = 0; c < 3; ++c) gain[i * 3 + c] = sgain(irow, i, c) * (1 - frow) + sgain(irow + 1, i, c) * frow;
    // Starting from the pixel itself makes the column filter's difference zero at column 0.
    int prev[3] = {pix(row, 0)[0], pix(row, 0)[1], pix(row, 0)[2]};
    for (int col = 0; col < width; ++col) {
      int16_t* p = pix(row, col);
      int ip[3];
      int64_t work[3][3];
      for (int c = 0; c < 3; ++c) {
        // prev keeps the raw sample, not the corrected one, since the filter responds to the step
        // between raw neighbours.
        int64_t d = p[c] - prev[c];
        prev[c] = p[c];
        ip[c] = p[c] + SaturatingInt(floor(float(d + ((d * d) >> 14)) * cfilt - ddft[0][c][1] -
                                   ddft[0][c][0] * (float(col) / float(width) - 0.5f) - B(row, c)));
      }
      // Row 0 holds squares, row 2 cubes and row 1 the products of two different channels, each
      // scaled back by 2^14: 8192 gives a square of 4096 and a cube of 2048. All three ip values
      // must be ready first, as the products mix them.
      for (int c = 0; c < 3; ++c) {
        work[0][c] = (int64_t(ip[c]) * ip[c]) >> 14;
        work[2][c] = (ip[c] * work[0][c]) >> 14;
        work[1][2 - c] = (int64_t(ip[(c + 1) % 3]) * ip[(c + 2) % 3]) >> 14;
      }
      const unsigned cell = col / sgx, part = col % sgx;
      for (int c = 0; c < 3; ++c) {
        float val = 0;
        for (int i = 0; i < 3; ++i)
          for (int j = 0; j < 3; ++j) val += ppm[c][i][j] * float(work[i][j]);
        // Gain is linear between the two grid points around the column. The weights add up to sgx,
        // which the next line divides out together with the white balance.
        double g = double(gain[cell * 3 + c]) * (sgx - part) + double(gain[(cell + 1) * 3 + c]) * part;
        ip[c] = Cap(SaturatingInt(floor((ip[c] + floor(val)) * g / sgx / div[c])));
        p[c] = int16_t(ip[c]);
      }
    }
  }
  // Swapping with an empty vector gives the memory back now; clear() would keep it.
  std::vector<uint32_t>().swap(sgainWords);
  std::vector<float>().swap(black);

  // Bad pixels: the average of the neighbours the entry names.
  {
    static const int steps[8][2] = {{-1, -1}, {-1, 0}, {-1, 1}, {0, -1}, {0, 1}, {1, -1}, {1, 0}, {1, 1}};
    unsigned badDim[3];
    std::vector<uint32_t> bad = foveon_camf_matrix(badDim, "BadPixels");
    for (uint32_t word : bad) {
      // A word holds the row in its top 12 bits, the column in the next 12 and a mask of usable
      // neighbours in the low 8. Positions count from the kept area's origin.
      unsigned col = ((word >> 8) & 0xFFF) - unsigned(keep[0]);
      unsigned row = (word >> 20) - unsigned(keep[1]);
      // In unsigned arithmetic, 0 and positions before the origin wrap to huge values, so one
      // comparison per axis leaves 1 to size - 2, where all eight neighbours exist.
      if (row - 1 > unsigned(height - 3) || col - 1 > unsigned(width - 3)) continue;
      int sum[3] = {}, n = 0;
      for (int j = 0; j < 8; ++j)
        if (word & (1u << j)) {
          const int16_t* q = pix(int(row) + steps[j][0], int(col) + steps[j][1]);
          for (int c = 0; c < 3; ++c) sum[c] += q[c];
          ++n;
        }
      // An entry that names no neighbour leaves its pixel alone.
      if (n)
        for (int c = 0; c < 3; ++c) pix(int(row), int(col))[c] = int16_t(sum[c] / n);
    }
  }

  // Five rolling row buffers of pixel triples, filled a row ahead of use.
  std::vector<Triple> rows(size_t(width) * 5);
  auto buffered = [&](int row) { return rows.data() + size_t(row % 5) * width; };

  // Sharpen the red layer.
  {
    int filled = 0;
    for (int row = 2; row < height - 2; ++row) {
      // Rows are buffered up to two ahead, before the current row is overwritten, so the vertical
      // filter sees unsharpened values only. The weights 1, 4, 6, 4, 1 add up to 16, and the 8
      // rounds.
      for (; filled <= row + 2; ++filled) {
        Triple* b = buffered(filled);
        for (int col = 2; col < width - 2; ++col) {
          const int16_t* p = pix(filled, col);
          b[col][0] = int16_t((6 * p[0] + 4 * (pix(filled, col - 1)[0] + pix(filled, col + 1)[0]) +
                               pix(filled, col - 2)[0] + pix(filled, col + 2)[0] + 8) >> 4);
        }
      }
      int previous = 0;
      for (int col = 2; col < width - 2; ++col) {
        int smred = (6 * buffered(row)[col][0] + 4 * (buffered(row - 1)[col][0] + buffered(row + 1)[col][0]) +
                     buffered(row - 2)[col][0] + buffered(row + 2)[col][0] + 8) >> 4;
        if (col == 2) previous = smred;
        int16_t* p = pix(row, col);
        // Adds an eighth of the pixel's distance from the smoothed value, which itself leans one
        // eighth on the column before. A pixel of 1000 over a smooth 920 rises by 10.
        p[0] = int16_t(Cap(p[0] + ((p[0] - ((smred * 7 + previous) >> 3)) >> 3)));
        previous = smred;
      }
    }
  }

  // Pull very bright pixels towards their brightest channel.
  {
    int limit = 0xFFFF;
    for (int c = 0; c < 3; ++c) limit = std::min(limit, SaturatingInt(sat[c] / div[c]));
    // Nine sixteenths of the lowest saturation level. With the default levels this is 36863, more
    // than a 16-bit sample can hold, so the stage then does nothing.
    limit = int((int64_t(limit) * 9) >> 4);
    for (size_t i = 0; i < size_t(height) * width; ++i) {
      int16_t* p = image[i];
      if (p[0] <= limit || p[1] <= limit || p[2] <= limit) continue;
      int min = std::min({p[0], p[1], p[2]}), max = std::max({p[0], p[1], p[2]});
      // From twice the limit upwards the pixel becomes neutral at its brightest channel.
      if (min >= 2 * limit) {
        p[0] = p[1] = p[2] = int16_t(max);
        continue;
      }
      // The blend rises smoothly from 0 at the limit to 0x4000, meaning 1, at twice the limit.
      // Halfway, f goes from 8192 to 12288 to 9216, about 0.56 of the way to the brightest
      // channel.
      int64_t f = 0x4000 - ((int64_t(min - limit) << 14) / limit);
      f = 0x4000 - ((f * f) >> 14);
      f = (f * f) >> 14;
      for (int c = 0; c < 3; ++c) p[c] = int16_t(p[c] + (((max - p[c]) * f) >> 14));
    }
  }

  // Smooth each channel against curve 7, then the luminance against curve 6.
  for (int pass = 0; pass < 2; ++pass) {
    int filled = 0;
    for (int row = 2; row < height - 2; ++row) {
      for (; filled <= row + 2; ++filled) {
        Triple* b = buffered(filled);
        for (int col = 2; col < width - 2; ++col)
          for (int c = 0; c < 3; ++c) {
            int m1 = pix(filled, col - 1)[c], p0 = pix(filled, col)[c], p1 = pix(filled, col + 1)[c];
            b[col][c] = int16_t(pass == 0 ? (m1 + 2 * p0 + p1 + 2) >> 2
                                          : (pix(filled, col - 2)[c] + m1 + p0 + p1 + pix(filled, col + 2)[c] + 2) >> 2);
          }
      }
      for (int col = 2; col < width - 2; ++col) {
        int16_t* p = pix(row, col);
        if (pass == 0) {
          int dev[3];
          for (int c = 0; c < 3; ++c)
            dev[c] = -foveon_curve_lookup(
                curve[7], p[c] - ((buffered(row - 1)[col][c] + 2 * buffered(row)[col][c] + buffered(row + 1)[col][c]) >> 2));
          // Three eighths of the mean change is taken back from all channels, so brightness moves
          // less than colour.
          int s = (dev[0] + dev[1] + dev[2]) >> 3;
          for (int c = 0; c < 3; ++c) p[c] = int16_t(p[c] + dev[c] - s);
        } else {
          int64_t sum[3] = {};
          // Five rows of five-pixel sums, each already divided by 4, so the total weighs 6.25
          // pixels.
          for (int k = -2; k <= 2; ++k)
            for (int c = 0; c < 3; ++c) sum[c] += buffered(row + k)[col][c];
          // The offset 375 is 6.25 times the 60 added to the pixel's own sum, so both sides of the
          // ratio match. At or below 375 the fixed factor 174, which is 65536 / 375 rounded down,
          // avoids dividing by zero or a negative number.
          int64_t t = 375 + sum[0] + sum[1] + sum[2];
          int64_t s = std::max<int64_t>(60 + p[0] + p[1] + p[2], 0);
          int64_t j = t > 375 ? (s << 16) / t : s * 174;
          // The target is the neighbourhood's colour at this pixel's brightness; the curve decides
          // how much of the difference is applied.
          for (int c = 0; c < 3; ++c)
            p[c] = int16_t(p[c] + foveon_curve_lookup(curve[6], int(((j * sum[c] + 0x8000) >> 16) - p[c])));
        }
      }
    }
  }

  // Colour correction.
  for (size_t i = 0; i < size_t(height) * width; ++i) {
    int16_t* p = image[i];
    int q[3];
    for (int c = 0; c < 3; ++c) q[c] = p[c] - foveon_curve_lookup(curve[c], p[c]);
    // A grey estimate with green counted twice. The second lookup then acts on each channel's
    // distance from it, so on colour rather than brightness.
    int s = (q[0] + 2 * q[1] + q[2]) >> 2;
    for (int c = 0; c < 3; ++c) q[c] -= foveon_curve_lookup(curve[c], q[c] - s);
    for (int c = 0; c < 3; ++c) {
      double out = 0;
      for (int k = 0; k < 3; ++k) out += double(trans[c][k]) * q[k];
      // The limit is applied before the conversion to 16 bits, and adding 0.5 rounds.
      p[c] = int16_t(int(std::clamp(out, 0.0, 24000.0) + 0.5));
    }
  }

  // Chroma smoothing against a quarter-scale picture.
  {
    // Sizes round down, so up to three rows and columns at the bottom and right are left out of
    // this stage.
    const int qh = height / 4, qw = width / 4;
    std::vector<int> quarter(size_t(qh) * qw * 3);
    // Goes from the bottom up because each cell blends in the finished cell below. ip is a sum of
    // 16 pixels, so the weights are 1840 + 16 * 141 = 4096, which the shift by 12 removes. The
    // bottom row is a plain mean.
    for (int row = qh - 1; row >= 0; --row)
      for (int col = 0; col < qw; ++col) {
        int ip[3] = {};
        for (int y = 0; y < 4; ++y)
          for (int x = 0; x < 4; ++x)
            for (int c = 0; c < 3; ++c) ip[c] += pix(row * 4 + y, col * 4 + x)[c];
        int* cell = &quarter[(size_t(row) * qw + col) * 3];
        for (int c = 0; c < 3; ++c)
          cell[c] = row + 2 > qh ? ip[c] >> 4
                                 : int((int64_t(cell[qw * 3 + c]) * 1840 + int64_t(ip[c]) * 141 + 2048) >> 12);
      }
    const int h4 = height & ~3, w4 = width & ~3;
    std::vector<int> smooth(size_t(width) * 3 * 3);
    int* b0 = smooth.data();
    int* b1 = b0 + size_t(width) * 3;
    int* b2 = b1 + size_t(width) * 3;
    for (int row = 0; row < h4; ++row) {
      if ((row & 3) == 0) {
        int ip[3] = {};
        // A running average from right to left, then one from left to right over its result, so
        // neither side is favoured. The weights 1485 and 6707 add up to 8192, the shift by 13.
        for (int col = w4 - 1; col >= 0; --col)
          for (int c = 0; c < 3; ++c)
            b0[col * 3 + c] = ip[c] =
                int((int64_t(quarter[((size_t(row) / 4) * qw + col / 4) * 3 + c]) * 1485 + int64_t(ip[c]) * 6707 + 4096) >> 13);
        ip[0] = ip[1] = ip[2] = 0;
        for (int col = 0; col < w4; ++col)
          for (int c = 0; c < 3; ++c)
            b1[col * 3 + c] = ip[c] = int((int64_t(b0[col * 3 + c]) * 1485 + int64_t(ip[c]) * 6707 + 4096) >> 13);
        // b2 carries over from one group of four rows to the next, which adds the downward
        // smoothing; the first group has nothing to blend with.
        for (int col = 0; col < w4 * 3; ++col)
          b2[col] = row == 0 ? b1[col] : int((int64_t(b2[col]) * 6707 + int64_t(b1[col]) * 1485 + 4096) >> 13);
      }
      for (int col = 0; col < w4; ++col) {
        int16_t* p = pix(row, col);
        int64_t i = 30 + int64_t(b2[col * 3]) + b2[col * 3 + 1] + b2[col * 3 + 2];
        int64_t j = 30 + int64_t(p[0]) + p[1] + p[2];
        // The ratio of the pixel's brightness to the smoothed one, in 16.16 fixed point, so that
        // the smoothed colour is compared at equal brightness.
        j = i ? (j << 16) / i : 0;
        int ip[3];
        for (int c = 0; c < 3; ++c)
          ip[c] = foveon_curve_lookup(curve[c + 3], int(((b2[col * 3 + c] * j + 0x8000) >> 16) - p[c]));
        // As in the per-channel pass, an eighth of the summed change is taken off each channel to
        // limit the shift in brightness.
        int s = (ip[0] + ip[1] + ip[2]) >> 3;
        for (int c = 0; c < 3; ++c) p[c] = int16_t(std::max(p[c] + ip[c] - s, 0));
      }
    }
  }

  // Keep the active area, rows packed with the new width.
  int left = active[0], top = active[1] - keep[1], bottom = active[3] - 2, right = active[2];
  // An area that does not fit leaves the corrected picture at its full size.
  if (left < 0 || top < 0 || right > width || bottom > height || left >= right || top >= bottom) return;
  const int w = right - left;
  int row = 0;
  // Rows move towards the start and a packed row never lies beyond its source, so going from the
  // top down overwrites no row still to be moved. A row may overlap its own source, hence memmove.
  for (; row < bottom - top; ++row)
    memmove(image[size_t(row) * w], image[size_t(row + top) * width + left], size_t(w) * sizeof(Pixel));
  pictureWidth = uint16_t(w);
  pictureHeight = uint16_t(row);
}
