// Demosaicing: the border pass, bilinear and VNG (gradient-selected averages
// from per-site neighbour lists), PPG (gradient-directed green, then colour
// differences), and AHD (horizontal and vertical candidates in 256 x 256 tiles,
// chosen per pixel by their homogeneity in CIELab).
//
// Hot loops index the working image through precomputed offsets; there is no
// per-pixel call through a pointer.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "imaging/raw/raw_core.h"

namespace {

// Results are clamped here before they are stored as 16-bit samples, because a plain cast would
// wrap: -1 would become 65535.
inline int Clip(int v) { return v < 0 ? 0 : v > 65535 ? 65535 : v; }
inline int Lim(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }
// Takes its two bounds in either order, so callers can pass two neighbours without sorting them.
// Ulim(50, 40, 10) gives 40.
inline int Ulim(int v, int a, int b) { return a < b ? Lim(v, a, b) : Lim(v, b, a); }

// Each row is one gradient term: the offsets y1, x1 and y2, x2 of the two pixels compared, a left
// shift that weights their difference, and a mask of the directions it counts towards. Bit g of
// the mask stands for kDirections[g]. The masks -128 and -120 are 0x80 and 0x88 held in a signed
// char, so they must be read through & 0xFF.
const signed char kVngTerms[64][6] = {
    {-2, -2, 0, -1, 0, 0x01}, {-2, -2, 0, 0, 1, 0x01},  {-2, -1, -1, 0, 0, 0x01}, {-2, -1, 0, -1, 0, 0x02},
    {-2, -1, 0, 0, 0, 0x03},  {-2, -1, 0, 1, 1, 0x01},  {-2, 0, 0, -1, 0, 0x06},  {-2, 0, 0, 0, 1, 0x02},
    {-2, 0, 0, 1, 0, 0x03},   {-2, 1, -1, 0, 0, 0x04},  {-2, 1, 0, -1, 1, 0x04},  {-2, 1, 0, 0, 0, 0x06},
    {-2, 1, 0, 1, 0, 0x02},   {-2, 2, 0, 0, 1, 0x04},   {-2, 2, 0, 1, 0, 0x04},   {-1, -2, -1, 0, 0, -128},
    {-1, -2, 0, -1, 0, 0x01}, {-1, -2, 1, -1, 0, 0x01}, {-1, -2, 1, 0, 1, 0x01},  {-1, -1, -1, 1, 0, -120},
    {-1, -1, 1, -2, 0, 0x40}, {-1, -1, 1, -1, 0, 0x22}, {-1, -1, 1, 0, 0, 0x33},  {-1, -1, 1, 1, 1, 0x11},
    {-1, 0, -1, 2, 0, 0x08},  {-1, 0, 0, -1, 0, 0x44},  {-1, 0, 0, 1, 0, 0x11},   {-1, 0, 1, -2, 1, 0x40},
    {-1, 0, 1, -1, 0, 0x66},  {-1, 0, 1, 0, 1, 0x22},   {-1, 0, 1, 1, 0, 0x33},   {-1, 0, 1, 2, 1, 0x10},
    {-1, 1, 1, -1, 1, 0x44},  {-1, 1, 1, 0, 0, 0x66},   {-1, 1, 1, 1, 0, 0x22},   {-1, 1, 1, 2, 0, 0x10},
    {-1, 2, 0, 1, 0, 0x04},   {-1, 2, 1, 0, 1, 0x04},   {-1, 2, 1, 1, 0, 0x04},   {0, -2, 0, 0, 1, -128},
    {0, -1, 0, 1, 1, -120},   {0, -1, 1, -2, 0, 0x40},  {0, -1, 1, 0, 0, 0x11},   {0, -1, 2, -2, 0, 0x40},
    {0, -1, 2, -1, 0, 0x20},  {0, -1, 2, 0, 0, 0x30},   {0, -1, 2, 1, 1, 0x10},   {0, 0, 0, 2, 1, 0x08},
    {0, 0, 2, -2, 1, 0x40},   {0, 0, 2, -1, 0, 0x60},   {0, 0, 2, 0, 1, 0x20},    {0, 0, 2, 1, 0, 0x30},
    {0, 0, 2, 2, 1, 0x10},    {0, 1, 1, 0, 0, 0x44},    {0, 1, 1, 2, 0, 0x10},    {0, 1, 2, -1, 1, 0x40},
    {0, 1, 2, 0, 0, 0x60},    {0, 1, 2, 1, 0, 0x20},    {0, 1, 2, 2, 0, 0x10},    {1, -2, 1, 0, 0, -128},
    {1, -1, 1, 1, 0, -120},   {1, 0, 1, 2, 0, 0x08},    {1, 0, 2, -1, 0, 0x40},   {1, 0, 2, 1, 0, 0x10},
};
// The order is shared with the mask bits of kVngTerms and with the offset pairs that
// vng_interpolate stores after its gradient terms, so reordering one means reordering all.
const signed char kDirections[8][2] = {{-1, -1}, {-1, 0}, {-1, 1}, {0, 1}, {1, 1}, {1, 0}, {1, -1}, {0, -1}};

const double kXyzRgb[3][3] = {
    {0.412453, 0.357580, 0.180423}, {0.212671, 0.715160, 0.072169}, {0.019334, 0.119193, 0.950227}};
// These are the row sums of kXyzRgb, so dividing by them makes equal full red, green and blue give
// 1 in X, Y and Z.
const float kD65[3] = {0.950456f, 1.0f, 1.088754f};

// Built once, on the first call, and shared by later decodes. The index is a 16-bit linear value
// standing for 0 to 1, so callers must clip to 0..65535 first. Small values follow a straight line
// instead of the cube root; index 0 gives 16/116, which makes the lightness 116 * 16/116 - 16 = 0.
const float* CubeRootTable() {
  static const std::vector<float> table = [] {
    std::vector<float> t(0x10000);
    for (int i = 0; i < 0x10000; ++i) {
      double r = i / 65535.0;
      t[i] = float(r > 0.008856 ? pow(r, double(1.0f / 3.0f)) : 7.787 * r + 16 / 116.0);
    }
    return t;
  }();
  return table.data();
}

}  // namespace

// Gives each pixel of the frame the mean of the same-coloured samples in its 3 x 3 neighbourhood.
// Only measured samples are read and only the other channels written, so the visiting order does
// not affect the result.
void RawCore::interpolate_border(int border) {
  int H = pictureHeight, W = pictureWidth;
  for (int row = 0; row < H; ++row)
    for (int col = 0; col < W; ++col) {
      // Jumps over the interior on middle rows. The test W - border > col keeps the jump forward:
      // with W = 8 and border = 5 it would otherwise go from 5 back to 3 and never finish.
      if (col == border && row >= border && row < H - border && W - border > col) col = W - border;
      unsigned sum[8] = {};
      // Coordinates outside the picture are dropped by the unsigned comparison, where -1 becomes a
      // huge number. Totals go to sum[0..3] and counts to sum[4..7].
      for (int y = row - 1; y < row + 2; ++y)
        for (int x = col - 1; x < col + 2; ++x)
          if (unsigned(y) < unsigned(H) && unsigned(x) < unsigned(W)) {
            int f = color_at(y, x);
            sum[f] += pixels[size_t(y) * W + x][f];
            sum[f + 4]++;
          }
      // The pixel's own colour keeps its measured value, and a channel with no neighbour of its
      // colour is left as it was, which also avoids a division by zero.
      int f = color_at(row, col);
      for (int c = 0; c < channelCount; ++c)
        if (c != f && sum[c + 4]) pixels[size_t(row) * W + col][c] = uint16_t(sum[c] / sum[c + 4]);
    }
}

// Fills the one-pixel frame first, then runs a small precomputed program at each interior site.
// The offsets contain the picture width, so the table is rebuilt on every call.
void RawCore::bilinear_interpolate() {
  int W = pictureWidth, H = pictureHeight;
  interpolate_border(1);
  // Per site of the 16 x 16 period: 8 (offset, shift, colour) triples, then
  // (channel, 256 / weight) pairs; a channel without weight is left alone.
  static thread_local int code[16][16][32];
  for (int row = 0; row < 16; ++row)
    for (int col = 0; col < 16; ++col) {
      // A site needs at most 24 ints of neighbours, 6 of weights and the closing -1, 31 in all,
      // which fits the 32 reserved.
      int* ip = code[row][col];
      int sum[4] = {};
      for (int y = -1; y <= 1; ++y)
        for (int x = -1; x <= 1; ++x) {
          // A neighbour sharing a row or column gets shift 1, so weight 2; a diagonal gets weight
          // 1. The centre reaches 2 and is skipped.
          int shift = (y == 0) + (x == 0);
          if (shift == 2) continue;
          int color = color_at(row + y, col + x);
          *ip++ = (W * y + x) * 4 + color;
          *ip++ = shift;
          *ip++ = color;
          // At a red site of a Bayer pattern, green collects four edge neighbours, 4 * 2 = 8, and
          // is later multiplied by 256 / 8 = 32; blue collects four diagonals and gets 256 / 4 =
          // 64.
          sum[color] += 1 << shift;
        }
      int f = color_at(row, col);
      for (int c = 0; c < channelCount; ++c)
        if (c != f) {
          *ip++ = c;
          *ip++ = sum[c] ? 256 / sum[c] : 0;
        }
      *ip = -1;
    }
  // Row 0, column 0 and their opposites stay with the border pass, since every offset here reaches
  // one pixel out.
  for (int row = 1; row < H - 1; ++row)
    for (int col = 1; col < W - 1; ++col) {
      uint16_t* pix = pixels[size_t(row) * W + col];
      const int* ip = code[row & 15][col & 15];
      int sum[4] = {};
      // Each offset already points at the neighbour's measured channel, which this loop never
      // overwrites, so the picture can be filled in place.
      for (int i = 0; i < 8; ++i, ip += 3) sum[ip[2]] += pix[ip[0]] << ip[1];
      for (; *ip >= 0; ip += 2)
        if (ip[1]) pix[ip[0]] = uint16_t(sum[ip[0]] * ip[1] >> 8);
    }
}

// Starts from the bilinear picture because the direction averages read all channels of a
// neighbour. Each site then averages only over directions with small gradients, and finished rows
// wait in a buffer so that later rows still see the bilinear values.
void RawCore::vng_interpolate() {
  bilinear_interpolate();
  int W = pictureWidth, H = pictureHeight;
  int prow = cfaPattern == 1 ? 16 : 8, pcol = cfaPattern == 1 ? 16 : 2;
  std::vector<std::vector<int>> codes(size_t(prow) * pcol);
  for (int row = 0; row < prow; ++row)
    for (int col = 0; col < pcol; ++col) {
      std::vector<int>& ip = codes[size_t(row) * pcol + col];
      ip.reserve(320);
      for (const signed char* cp : kVngTerms) {
        // Masking with 0xFF undoes the sign extension of the direction bits.
        int y1 = cp[0], x1 = cp[1], y2 = cp[2], x2 = cp[3], weight = cp[4], grads = cp[5] & 0xFF;
        int color = color_at(row + y1, col + x1);
        // Only two samples of the same colour can form a gradient; otherwise the difference would
        // measure colour rather than detail.
        if (color_at(row + y2, col + x2) != color) continue;
        // The distance is 2 where the term's colour lies both to the right of and below the site,
        // else 1. Pairs exactly that far apart on both axes are left out for this site.
        int diag = (color_at(row, col + 1) == color && color_at(row + 1, col) == color) ? 2 : 1;
        if (abs(y1 - y2) == diag && abs(x1 - x2) == diag) continue;
        // A term is stored as two offsets, the shift, its direction numbers and a closing -1.
        ip.push_back((y1 * W + x1) * 4 + color);
        ip.push_back((y2 * W + x2) * 4 + color);
        ip.push_back(weight);
        for (int g = 0; g < 8; ++g)
          if (grads & (1 << g)) ip.push_back(g);
        ip.push_back(-1);
      }
      // INT_MAX ends the terms. Eight pairs follow, one per direction, so they need no end mark.
      ip.push_back(INT_MAX);
      for (const signed char* dir : kDirections) {
        int y = dir[0], x = dir[1];
        ip.push_back((y * W + x) * 4);
        int color = color_at(row, col);
        // If the neighbour has another colour but the pixel two steps out has the site's own, that
        // farther sample is recorded, at twice the offset. Zero means the neighbour's own value is
        // used.
        if (color_at(row + y, col + x) != color && color_at(row + y * 2, col + x * 2) == color)
          ip.push_back((y * W + x) * 8 + color);
        else
          ip.push_back(0);
      }
    }
  // The terms reach two pixels out, so a smaller picture keeps its bilinear result.
  if (H < 5 || W < 5) return;
  std::vector<Pixel> buffer(size_t(W) * 3);
  memset(buffer.data(), 0, buffer.size() * sizeof(Pixel));
  // Three rows suffice: once a row is computed, the row two above it is no longer read and can be
  // overwritten.
  Pixel* brow[3] = {buffer.data(), buffer.data() + W, buffer.data() + 2 * W};
  int colors = channelCount;
  for (int row = 2; row < H - 2; ++row) {
    for (int col = 2; col < W - 2; ++col) {
      uint16_t* pix = pixels[size_t(row) * W + col];
      const int* ip = codes[size_t(row % prow) * pcol + col % pcol].data();
      int gval[8] = {};
      while (*ip != INT_MAX) {
        // The difference is added to each direction the term lists, giving one activity figure per
        // direction.
        int diff = abs(pix[ip[0]] - pix[ip[1]]) << ip[2];
        for (ip += 3; *ip != -1; ++ip) gval[*ip] += diff;
        ++ip;
      }
      ++ip;
      int gmin = INT_MAX, gmax = 0;
      for (int g = 0; g < 8; ++g) {
        gmin = std::min(gmin, gval[g]);
        gmax = std::max(gmax, gval[g]);
      }
      // No gradient at all means a flat area, where the bilinear value is kept.
      if (gmax == 0) {
        memcpy(brow[2][col], pix, sizeof(Pixel));
        continue;
      }
      // The direction holding gmin passes this limit, so num is at least 1 below. With gmin 10 and
      // gmax 100 the limit is 60.
      int thold = gmin + (gmax >> 1);
      int sum[4] = {}, num = 0;
      int color = color_at(row, col);
      for (int g = 0; g < 8; ++g, ip += 2) {
        if (gval[g] > thold) continue;
        for (int c = 0; c < colors; ++c) {
          if (c == color && ip[1])
            sum[c] += (pix[c] + pix[ip[1]]) >> 1;
          else
            sum[c] += pix[ip[0] + c];
        }
        ++num;
      }
      // Other channels are the site's own sample plus the mean colour difference. With own value
      // 1000, two directions, sums of 2100 for the own colour and 1700 for green, green becomes
      // 1000 + (1700 - 2100) / 2 = 800.
      for (int c = 0; c < colors; ++c) {
        int t = pix[color];
        if (c != color) t += (sum[c] - sum[color]) / num;
        brow[2][col][c] = uint16_t(Clip(t));
      }
    }
    // On rows 2 and 3 brow[0] holds no result yet; from row 4 on it holds the row two above.
    if (row > 3) memcpy(pixels + size_t(row - 2) * W + 2, brow[0] + 2, size_t(W - 4) * sizeof(Pixel));
    Pixel* first = brow[0];
    brow[0] = brow[1];
    brow[1] = brow[2];
    brow[2] = first;
  }
  // The last two computed rows are still in the buffer when the loop ends. The tests skip a row
  // that was never computed, as with a height of 5.
  if (H - 4 >= 2) memcpy(pixels + size_t(H - 4) * W + 2, brow[0] + 2, size_t(W - 4) * sizeof(Pixel));
  if (H - 3 >= 2) memcpy(pixels + size_t(H - 3) * W + 2, brow[1] + 2, size_t(W - 4) * sizeof(Pixel));
}

// Works in three passes whose order matters: green at red and blue sites, then red and blue at
// green sites, then the opposite colour at red and blue sites. The later passes interpolate
// differences from green, so green must be complete first.
void RawCore::ppg_demosaic() {
  int W = pictureWidth, H = pictureHeight;
  // The first two entries step right and down; the sums of adjacent entries, 1 + W and W - 1, are
  // the two diagonals used in the last pass.
  const int dir[5] = {1, W, -1, -W, 1};
  // The green pass looks three pixels away on both axes, hence a frame of 3.
  interpolate_border(3);
  for (int row = 3; row < H - 3; ++row) {
    // Starts on the row's first red or blue site: a green at column 3 has its low bit set and
    // moves the start by one.
    int first = 3 + (pattern_color(row, 3) & 1);
    int c = pattern_color(row, first);
    for (int col = first; col < W - 3; col += 2) {
      Pixel* pix = pixels + size_t(row) * W + col;
      int guess[2], diff[2];
      for (int i = 0; i < 2; ++i) {
        int d = dir[i];
        // Four times the estimate: the mean of the two greens plus a correction from the curvature
        // of the site's own colour. Greens 100 and 120, centre 80 and outer samples 70 and 70 give
        // 600 - 140 = 460, so 115.
        guess[i] = (pix[-d][1] + pix[0][c] + pix[d][1]) * 2 - pix[-2 * d][c] - pix[2 * d][c];
        diff[i] = (abs(pix[-2 * d][c] - pix[0][c]) + abs(pix[2 * d][c] - pix[0][c]) + abs(pix[-d][1] - pix[d][1])) * 3 +
                  (abs(pix[3 * d][1] - pix[d][1]) + abs(pix[-3 * d][1] - pix[-d][1])) * 2;
      }
      // Picks the direction with the smaller change, so the estimate runs along an edge rather
      // than across it. A tie goes to horizontal.
      int i = diff[0] > diff[1];
      int d = dir[i];
      pix[0][1] = uint16_t(Ulim(guess[i] >> 2, pix[d][1], pix[-d][1]));
    }
  }
  // At green sites, the colour of the left and right neighbours is filled first, then 2 - c from
  // above and below. Each is the pixel's green plus the mean difference from green of two
  // neighbours.
  for (int row = 1; row < H - 1; ++row) {
    int first = 1 + (pattern_color(row, 2) & 1);
    int c0 = pattern_color(row, first + 1);
    for (int col = first; col < W - 1; col += 2) {
      Pixel* pix = pixels + size_t(row) * W + col;
      int c = c0;
      for (int i = 0, d = 1; i < 2; d = W, c = 2 - c, ++i)
        pix[0][c] = uint16_t(Clip((pix[-d][c] + pix[d][c] + 2 * pix[0][1] - pix[-d][1] - pix[d][1]) >> 1));
    }
  }
  // The missing colour lies on the four diagonals. The smoother diagonal is used, or both averaged
  // when equal, where the sum of two doubled guesses needs a shift of 2.
  for (int row = 1; row < H - 1; ++row) {
    int first = 1 + (pattern_color(row, 1) & 1);
    int c = 2 - pattern_color(row, first);
    for (int col = first; col < W - 1; col += 2) {
      Pixel* pix = pixels + size_t(row) * W + col;
      int diff[2], guess[2];
      for (int i = 0; i < 2; ++i) {
        int d = dir[i] + dir[i + 1];
        diff[i] = abs(pix[-d][c] - pix[d][c]) + abs(pix[-d][1] - pix[0][1]) + abs(pix[d][1] - pix[0][1]);
        guess[i] = pix[-d][c] + pix[d][c] + 2 * pix[0][1] - pix[-d][1] - pix[d][1];
      }
      if (diff[0] != diff[1])
        pix[0][c] = uint16_t(Clip(guess[diff[0] > diff[1]] >> 1));
      else
        pix[0][c] = uint16_t(Clip((guess[0] + guess[1]) >> 2));
    }
  }
}

// Each tile builds two full pictures, one with green interpolated along rows and one along
// columns, converts both to Lab, counts how alike each pixel is to its neighbours and copies the
// better candidate.
void RawCore::ahd_interpolate() {
  constexpr int kTile = 256;
  int W = pictureWidth, H = pictureHeight;
  const float* cbrt = CubeRootTable();
  float xyzCam[3][4];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < channelCount; ++j) {
      xyzCam[i][j] = 0;
      for (int k = 0; k < 3; ++k) xyzCam[i][j] += float(kXyzRgb[i][k] * cameraToRgb[k][j] / kD65[i]);
    }
  // The final choice leaves out five pixels on each side, so the border pass must supply them.
  interpolate_border(5);
  // Per tile pixel: 12 bytes for two RGB candidates, 12 for their Lab values and 2 for the
  // homogeneity counts.
  uint8_t* buffer = static_cast<uint8_t*>(malloc(26 * kTile * kTile));
  check_allocation(buffer, "ahd_interpolate()");
  auto rgb = reinterpret_cast<uint16_t(*)[kTile][kTile][3]>(buffer);
  auto lab = reinterpret_cast<int16_t(*)[kTile][kTile][3]>(buffer + 12 * kTile * kTile);
  auto homo = reinterpret_cast<uint8_t(*)[kTile][kTile]>(buffer + 24 * kTile * kTile);
  int colors = std::min(channelCount, 3);
  // Each tile yields results only 3 pixels inside its edges, so tiles overlap by 6. The first
  // writes rows 5 to 254 and the next, starting at 252, continues at 255.
  for (int top = 2; top < H - 5; top += kTile - 6)
    for (int left = 2; left < W - 5; left += kTile - 6) {
      // Green, horizontally and vertically.
      for (int row = top; row < top + kTile && row < H - 2; ++row) {
        int col = left + (pattern_color(row, left) & 1);
        int c = pattern_color(row, col);
        for (; col < left + kTile && col < W - 2; col += 2) {
          Pixel* pix = pixels + size_t(row) * W + col;
          // The same estimate as in ppg_demosaic, made in both directions and held between the two
          // green neighbours.
          int val = ((pix[-1][1] + pix[0][c] + pix[1][1]) * 2 - pix[-2][c] - pix[2][c]) >> 2;
          rgb[0][row - top][col - left][1] = uint16_t(Ulim(val, pix[-1][1], pix[1][1]));
          val = ((pix[-W][1] + pix[0][c] + pix[W][1]) * 2 - pix[-2 * W][c] - pix[2 * W][c]) >> 2;
          rgb[1][row - top][col - left][1] = uint16_t(Ulim(val, pix[-W][1], pix[W][1]));
        }
      }
      // Red and blue for each candidate, and its CIELab.
      for (int d = 0; d < 2; ++d)
        for (int row = top + 1; row < top + kTile - 1 && row < H - 3; ++row)
          for (int col = left + 1; col < left + kTile - 1 && col < W - 3; ++col) {
            Pixel* pix = pixels + size_t(row) * W + col;
            uint16_t(*rix)[3] = &rgb[d][row - top][col - left];
            int16_t* lix = lab[d][row - top][col - left];
            int val, c = 2 - pattern_color(row, col);
            if (c == 1) {
              // At a green site the vertical neighbours have colour c and the horizontal ones 2 -
              // c. Only that case needs two estimates; the second is stored by the shared line
              // below.
              c = pattern_color(row + 1, col);
              val = pix[0][1] + ((pix[-1][2 - c] + pix[1][2 - c] - rix[-1][1] - rix[1][1]) >> 1);
              rix[0][2 - c] = uint16_t(Clip(val));
              val = pix[0][1] + ((pix[-W][c] + pix[W][c] - rix[-kTile][1] - rix[kTile][1]) >> 1);
            } else {
              val = rix[0][1] + ((pix[-W - 1][c] + pix[-W + 1][c] + pix[W - 1][c] + pix[W + 1][c] - rix[-kTile - 1][1] -
                                  rix[-kTile + 1][1] - rix[kTile - 1][1] - rix[kTile + 1][1] + 1) >> 2);
            }
            rix[0][c] = uint16_t(Clip(val));
            // The measured sample goes into the candidate unchanged. At green sites this also
            // supplies the green that the first loop skipped.
            c = pattern_color(row, col);
            rix[0][c] = pix[0][c];
            float xyz[3] = {0.5f, 0.5f, 0.5f};
            for (int k = 0; k < colors; ++k)
              for (int i = 0; i < 3; ++i) xyz[i] += xyzCam[i][k] * rix[0][k];
            for (float& v : xyz) v = cbrt[Clip(int(v))];
            // Scaling by 64 keeps fractions in 16 bits; a lightness of 100 becomes 6400.
            lix[0] = int16_t(64 * (116 * xyz[1] - 16));
            lix[1] = int16_t(64 * 500 * (xyz[0] - xyz[1]));
            lix[2] = int16_t(64 * 200 * (xyz[1] - xyz[2]));
          }
      // Homogeneity maps.
      memset(homo, 0, 2 * kTile * kTile);
      // Entries 0 and 1 are the horizontal neighbours, 2 and 3 the vertical; the tolerances below
      // depend on this order.
      const int ndir[4] = {-1, 1, -kTile, kTile};
      for (int row = top + 2; row < top + kTile - 2 && row < H - 4; ++row) {
        int tr = row - top;
        for (int col = left + 2; col < left + kTile - 2 && col < W - 4; ++col) {
          int tc = col - left;
          unsigned ldiff[2][4], abdiff[2][4];
          for (int d = 0; d < 2; ++d) {
            const int16_t(*lix)[3] = &lab[d][tr][tc];
            for (int i = 0; i < 4; ++i) {
              ldiff[d][i] = unsigned(abs(lix[0][0] - lix[ndir[i]][0]));
              int da = lix[0][1] - lix[ndir[i]][1], db = lix[0][2] - lix[ndir[i]][2];
              abdiff[d][i] = unsigned(da * da + db * db);
            }
          }
          // Each candidate is judged along its own direction, and the stricter of the two limits
          // applies to both. Horizontal differences of 30 and 50 against vertical ones of 20 and
          // 40 give min(50, 40) = 40.
          unsigned leps = std::min(std::max(ldiff[0][0], ldiff[0][1]), std::max(ldiff[1][2], ldiff[1][3]));
          unsigned abeps = std::min(std::max(abdiff[0][0], abdiff[0][1]), std::max(abdiff[1][2], abdiff[1][3]));
          for (int d = 0; d < 2; ++d)
            for (int i = 0; i < 4; ++i)
              if (ldiff[d][i] <= leps && abdiff[d][i] <= abeps) homo[d][tr][tc]++;
        }
      }
      // The more homogeneous candidate, or both averaged.
      for (int row = top + 3; row < top + kTile - 3 && row < H - 5; ++row) {
        int tr = row - top;
        for (int col = left + 3; col < left + kTile - 3 && col < W - 5; ++col) {
          int tc = col - left;
          int hm[2];
          // Summing over 3 x 3 pixels gives a score of 0 to 36 and steadies the choice against
          // single pixels.
          for (int d = 0; d < 2; ++d) {
            hm[d] = 0;
            for (int i = tr - 1; i <= tr + 1; ++i)
              for (int j = tc - 1; j <= tc + 1; ++j) hm[d] += homo[d][i][j];
          }
          // Writing in place is possible because both candidates hold the measured sample of this
          // site, so it survives either choice, and later tiles read only measured samples outside
          // the border frame.
          Pixel& out = pixels[size_t(row) * W + col];
          if (hm[0] != hm[1]) {
            const uint16_t* src = rgb[hm[1] > hm[0]][tr][tc];
            for (int c = 0; c < 3; ++c) out[c] = src[c];
          } else {
            for (int c = 0; c < 3; ++c) out[c] = uint16_t((rgb[0][tr][tc][c] + rgb[1][tr][tc][c]) >> 1);
          }
        }
      }
    }
  free(buffer);
}
