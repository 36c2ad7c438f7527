// Loaders of three early cameras with codes of their own: Kodak's RADC (a
// hierarchical predictive code with per-band channel scales), the QuickTake
// 100 (8-bit prediction with sharpness-dependent steps) and the RD175 (three
// CCD fields in interleaved 768-byte lines).
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "imaging/raw/raw_core.h"

namespace {

// Pairs of code length and value, table after table without separators. The loader's kPairs says
// where each table ends, so a pair added here needs its count raised there.
const int8_t kRadcSource[] = {
    1, 1, 2, 3, 3, 4, 4, 2, 5, 7, 6, 5, 7, 6, 7, 8,                 // 0
    1, 0, 2, 1, 3, 3, 4, 4, 5, 2, 6, 7, 7, 6, 8, 5, 8, 8,           // 1
    2, 1, 2, 3, 3, 0, 3, 2, 3, 4, 4, 6, 5, 5, 6, 7, 6, 8,           // 2
    2, 0, 2, 1, 2, 3, 3, 2, 4, 4, 5, 6, 6, 7, 7, 5, 7, 8,           // 3
    2, 1, 2, 4, 3, 0, 3, 2, 3, 3, 4, 7, 5, 5, 6, 6, 6, 8,           // 4
    2, 3, 3, 1, 3, 2, 3, 4, 3, 5, 3, 6, 4, 7, 5, 0, 5, 8,           // 5
    2, 3, 2, 6, 3, 0, 3, 1, 4, 4, 4, 5, 4, 7, 5, 2, 5, 8,           // 6
    2, 4, 2, 7, 3, 3, 3, 6, 4, 1, 4, 2, 4, 5, 5, 0, 5, 8,           // 7
    2, 6, 3, 1, 3, 3, 3, 5, 3, 7, 3, 8, 4, 0, 5, 2, 5, 4,           // 8
    2, 0, 2, 1, 3, 2, 3, 3, 4, 4, 4, 5, 5, 6, 5, 7, 4, 8,           // 9
    1, 0, 2, 2, 2, -2,                                              // 10
    1, -3, 1, 3,                                                    // 11
    2, -17, 2, -5, 2, 5, 2, 17,                                     // 12
    2, -7, 2, 2, 2, 9, 2, 18,                                       // 13
    2, -18, 2, -9, 2, -2, 2, 7,                                     // 14
    2, -28, 2, 28, 3, -49, 3, -9, 3, 9, 4, 49, 5, -79, 5, 79,       // 15
    2, -1, 2, 13, 2, 26, 3, 39, 4, -16, 5, 55, 6, -37, 6, 76,       // 16
    2, -26, 2, -13, 2, 1, 3, -39, 4, 16, 5, -55, 6, -76, 6, 37,     // 17
};

const uint16_t kRadcCurve[6][2] = {{0, 0}, {1280, 1344}, {2320, 3616}, {3328, 8000}, {4095, 16383}, {65535, 16383}};

const int16_t kQuicktakeGreen[16] = {-89, -60, -44, -32, -22, -15, -8, -2, 2, 8, 15, 22, 32, 44, 60, 89};
const int16_t kQuicktakeRedBlue[6][4] = {{-3, -1, 1, 3},   {-5, -1, 1, 5},   {-8, -2, 2, 8},
                                         {-13, -3, 3, 13}, {-19, -4, 4, 19}, {-28, -6, 6, 28}};
const uint16_t kQuicktakeCurve[256] = {
    0,   1,   2,   3,   4,   5,   6,   7,   8,   9,   11,  12,  13,  14,  15,  16,  17,  18,  19,  20,  21,  22,
    23,  24,  25,  26,  27,  28,  29,  30,  32,  33,  34,  35,  36,  37,  38,  39,  40,  41,  42,  43,  44,  45,
    46,  47,  48,  49,  50,  51,  53,  54,  55,  56,  57,  58,  59,  60,  61,  62,  63,  64,  65,  66,  67,  68,
    69,  70,  71,  72,  74,  75,  76,  77,  78,  79,  80,  81,  82,  83,  84,  86,  88,  90,  92,  94,  97,  99,
    101, 103, 105, 107, 110, 112, 114, 116, 118, 120, 123, 125, 127, 129, 131, 134, 136, 138, 140, 142, 144, 147,
    149, 151, 153, 155, 158, 160, 162, 164, 166, 168, 171, 173, 175, 177, 179, 181, 184, 186, 188, 190, 192, 195,
    197, 199, 201, 203, 205, 208, 210, 212, 214, 216, 218, 221, 223, 226, 230, 235, 239, 244, 248, 252, 257, 261,
    265, 270, 274, 278, 283, 287, 291, 296, 300, 305, 309, 313, 318, 322, 326, 331, 335, 339, 344, 348, 352, 357,
    361, 365, 370, 374, 379, 383, 387, 392, 396, 400, 405, 409, 413, 418, 422, 426, 431, 435, 440, 444, 448, 453,
    457, 461, 466, 470, 474, 479, 483, 487, 492, 496, 500, 508, 519, 531, 542, 553, 564, 575, 587, 598, 609, 620,
    631, 643, 654, 665, 676, 687, 698, 710, 721, 732, 743, 754, 766, 777, 788, 799, 810, 822, 833, 844, 855, 866,
    878, 889, 900, 911, 922, 933, 945, 956, 967, 978, 989, 1001, 1012, 1023};

}  // namespace

void RawCore::radc_load_raw() {
  for (int k = 1; k < 6; ++k) {
    const double x0 = kRadcCurve[k - 1][0], y0 = kRadcCurve[k - 1][1];
    const double x1 = kRadcCurve[k][0], y1 = kRadcCurve[k][1];
    // Straight lines join the knots: 1800 lies halfway between 1280 and 2320 and gives 2480. The
    // counter must be wider than 16 bits, or it would wrap at 65535 and never end.
    for (unsigned c = kRadcCurve[k - 1][0]; c <= kRadcCurve[k][0]; ++c)
      toneCurve[c] = uint16_t((c - x0) / (x1 - x0) * (y1 - y0) + y0 + 0.5);
  }
  // Code tables: (length << 8) | signed value, indexed by the next 8 bits.
  uint16_t table[19][256];
  const int8_t* source = kRadcSource;
  for (int t = 0; t < 18; ++t) {
    // Tables 0-9 have 8 or 9 pairs, the others as listed.
    static const int kPairs[18] = {8, 9, 9, 9, 9, 9, 9, 9, 9, 9, 3, 2, 4, 4, 4, 8, 8, 8};
    // A code of length n takes 256 >> n neighbouring entries, so length 1 fills 128 of them.
    int filled = 0;
    for (int pair = 0; pair < kPairs[t]; ++pair, source += 2)
      for (int n = 0; n < 256 >> source[0] && filled < 256; ++n)
        table[t][filled++] = uint16_t(source[0] << 8 | uint8_t(source[1]));
    while (filled < 256) table[t][filled++] = 0;
  }
  const int s = kodakComponentBits == 243 ? 2 : 3;
  // Table 18 keeps the top 8 - s bits as a literal and sets the middle of the range dropped: with
  // s = 3, 0xB6 becomes 0xB4 at length 5.
  for (int c = 0; c < 256; ++c) table[18][c] = uint16_t((8 - s) << 8 | ((c >> s) << s) | (1 << (s - 1)));
  auto token = [&](int t) { return int(int8_t(bit_read(8, table[t]))); };

  const int w = pictureWidth;
  // The work rows hold half a row; the run loop steps two columns at a time.
  if (w > 768 || (w / 2) % 2) return;
  reset_bits();
  // In each channel row 0 is the context from above, and rows 1 and 2 are being decoded. The two
  // columns beyond 384 leave room for reading i + 1 at the right edge.
  int16_t buf[3][3][386];
  for (auto& channel : buf)
    for (auto& row : channel) std::fill(row, row + 386, int16_t(2048));
  int last[3] = {16, 16, 16};
  for (int band = 0; band < pictureHeight && !cancelled(); band += 4) {
    int mul[3];
    for (int& m : mul) m = int(read_bits(6));
    if (!mul[0] || !mul[1] || !mul[2]) {  // a scale of 0 cannot be undone
      report_data_error();
      break;
    }
    for (int c = 0; c < 3; ++c) {
      // The context is still in the previous band's scale and is brought to the new one: from 16
      // to 32, val is 256 * 32 = 8192, and 100 becomes 200.
      int val = ((0x1000000 / last[c] + 0x7FF) >> 12) * mul[c];
      const int shift = val < 65565 ? 12 : 10;
      const int x = (1 << (shift - 1)) - 1;
      val <<= 12 - shift;
      for (auto& row : buf[c])
        for (int16_t& v : row) v = int16_t(int32_t(uint32_t(int64_t(v) * val + x)) >> shift);
      last[c] = mul[c];
      for (int r = 0; r <= (c == 0); ++r) {
        // Decoding runs from right to left, so the column past the end is seeded. The value is
        // 2048 in scaled form: the output step's << 4 and division by mul give 2048 back.
        buf[c][1][w / 2] = buf[c][2][w / 2] = int16_t(mul[c] << 7);
        auto predict = [&](int y, int i) {
          if (c == 0) return (buf[0][y - 1][i + 1] + 2 * buf[0][y - 1][i] + buf[0][y][i + 1]) / 4;
          return (buf[c][y - 1][i] + buf[c][y][i + 1]) / 2;
        };
        int tree = 1, col = w / 2;
        while (col > 0) {
          // The value read selects the next table and also the kind of 2x2 block: 8 is four
          // literals, 1 to 7 add corrections from table tree + 10 to the prediction, and 0 starts
          // a run.
          tree = token(tree);
          if (tree) {
            col -= 2;
            for (int y = 1; y < 3; ++y)
              for (int i = col + 1; i >= col; --i)
                buf[c][y][i] = int16_t(tree == 8 ? uint8_t(token(18)) * mul[c] : token(tree + 10) * 16 + predict(y, i));
          } else {
            int reps;
            do {
              // A run counts blocks of plain prediction, with a step added to every second one. A
              // count of 9 means eight blocks and another count after them; for the last block of
              // a row no count is coded.
              reps = col > 2 ? token(9) + 1 : 1;
              for (int rep = 0; rep < 8 && rep < reps && col > 0; ++rep) {
                col -= 2;
                for (int y = 1; y < 3; ++y)
                  for (int i = col + 1; i >= col; --i) buf[c][y][i] = int16_t(predict(y, i));
                if (rep & 1) {
                  int step = token(10) << 4;
                  for (int y = 1; y < 3; ++y)
                    for (int i = col + 1; i >= col; --i) buf[c][y][i] = int16_t(buf[c][y][i] + step);
                }
              }
            } while (reps == 9);
          }
        }
        for (int y = 0; y < 2; ++y)
          for (int i = 0; i < w / 2; ++i) {
            int v = (buf[c][y + 1][i] << 4) / mul[c];
            if (v < 0) v = 0;
            // Green goes where row and column have equal parity, channel 1 to odd columns of even
            // rows, channel 2 to even columns of odd rows.
            int row = c ? band + 2 * y + c - 1 : band + 2 * r + y, column = c ? 2 * i + 2 - c : 2 * i + y;
            if (row < pictureHeight) raw_cell(row, column) = uint16_t(v);
          }
        // Green rows are staggered by a column, so their context moves one place: entries i and i
        // + 1 are then the greens at upper left and upper right for either row.
        if (c)
          memcpy(buf[c][0], buf[c][2], sizeof buf[c][0]);
        else
          for (int i = 385; i > 0; --i) buf[c][0][i] = buf[c][2][i - 1];
      }
    }
    // Red and blue were coded as differences from the green beside them.
    for (int row = band; row < band + 4 && row < pictureHeight; ++row)
      for (int x = (row & 1) ^ 1; x < w; x += 2) {
        // At the picture's edge the one neighbour counts twice. A value of 2100 between greens
        // 1000 and 1100 gives 52 * 2 + 1050 = 1154.
        int l = x ? x - 1 : 1, r = x + 1 < w ? x + 1 : x - 1;
        int v = (raw_cell(row, x) - 2048) * 2 + (raw_cell(row, l) + raw_cell(row, r)) / 2;
        raw_cell(row, x) = uint16_t(v < 0 ? 0 : v);
      }
  }
  const size_t count = size_t(workHeight) * workWidth;
  for (size_t i = 0; i < count && !cancelled(); ++i)
    for (int c = 0; c < 4; ++c) pixels[i][c] = toneCurve[pixels[i][c]];
  whiteLevel = 0x3FFF;
}

// The samples sit inside a two-cell border preset to 0x80, so predictions read left and above
// without edge tests. The bits hold all of green first, then one pass for each other colour, and
// the passes must keep that order.
void RawCore::quicktake_load_raw() {
  const int height = pictureHeight, width = pictureWidth;
  if (height > 480 || width > 640) return;
  std::vector<std::array<uint8_t, 644>> area(484);
  auto p = area.data();
  memset(p, 0x80, 484 * 644);
  auto limit = [](int v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); };
  reset_bits();
  for (int y = 2; y < height + 2 && !cancelled(); ++y) {
    int x = 2 + (y & 1), v = 0;
    for (; x < width + 2; x += 2) {
      v = limit(((p[y - 1][x - 1] + 2 * p[y - 1][x + 1] + p[y][x - 2]) >> 2) + kQuicktakeGreen[read_bits(4)]);
      p[y][x] = uint8_t(v);
      // Copies into the border give this row and the next a left neighbour; those made on the
      // first row also fill the row above it.
      if (x < 4) p[y][x - 2] = p[y + 1][(y & 1) ^ 1] = uint8_t(v);
      if (y == 2) p[y - 1][x + 1] = p[y - 1][x + 3] = uint8_t(v);
    }
    p[y][x] = uint8_t(v);
  }
  for (int rb = 0; rb < 2; ++rb)
    for (int y = 2 + rb; y < height + 2 && !cancelled(); y += 2)
      for (int x = 3 - (y & 1); x < width + 2; x += 2) {
        int k = 2;
        if (y >= 4 && x >= 4) {
          // With 100 above, 110 to the left and 104 diagonally, d = 10 + 4 + 6 = 20 and k = 3:
          // rougher surroundings get wider steps. Beside the border k stays 2.
          int d = abs(p[y - 2][x] - p[y][x - 2]) + abs(p[y - 2][x] - p[y - 2][x - 2]) + abs(p[y][x - 2] - p[y - 2][x - 2]);
          k = d < 4 ? 0 : d < 8 ? 1 : d < 16 ? 2 : d < 32 ? 3 : d < 48 ? 4 : 5;
        }
        uint8_t v = limit(((p[y - 2][x] + p[y][x - 2]) >> 1) + kQuicktakeRedBlue[k][read_bits(2)]);
        p[y][x] = v;
        if (y < 4) p[y - 2][x + 2] = v;
        if (x < 4) p[y + 2][x - 2] = v;
      }
  // Red and blue hold half their distance from green, around 128: 140 between 100 and 110 gives
  // 385 - 256 = 129, which is 105 + 2 * 12. This waits for both passes, as they predict from the
  // undoubled form.
  for (int y = 2; y < height + 2 && !cancelled(); ++y)
    for (int x = 3 - (y & 1); x < width + 2; x += 2)
      p[y][x] = limit(((p[y][x - 1] + 4 * p[y][x] + p[y][x + 1]) >> 1) - 256);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) raw_cell(y, x) = kQuicktakeCurve[p[y + 2][x + 2]];
  whiteLevel = 0x3FF;
}

void RawCore::rd175_load_raw() {
  // The cells written are fixed and reach row 985 and column 1533, so a smaller picture is
  // refused.
  if (pictureHeight < 986 || pictureWidth < 1534) return;
  uint8_t line[768];
  for (int l = 0; l < 1481 && !cancelled(); ++l) {
    if (fread(line, 1, 768, input) < 768) {
      report_data_error();
      break;
    }
    int box = l / 82, row = l % 82 * 12 + (box < 12 ? box | 1 : (box - 12) * 2);
    switch (l) {
      case 1477:
      case 1479: continue;
      case 1476: row = 984; break;
      case 1480: row = 985; break;
      case 1478: row = 985, box = 1; break;
      default: break;
    }
    if (box < 12 && (box & 1)) {
      // An interpolated field: the row alternates with its neighbour column by column.
      int r = row;
      for (int x = 0; x < 1533; ++x, r ^= 1) {
        if (x == 1) continue;
        // A cell is one byte doubled or the sum of two, so either way it reaches at most 510. For
        // x = 5 it is line[1] + line[3]; x = 1 would need line[-1], so it is written after the
        // loop, when r has come to the right row for it.
        raw_cell(r, x) = uint16_t((x + 1) & 2 ? line[x / 2 - 1] + line[x / 2 + 1] : line[x / 2] << 1);
      }
      raw_cell(r, 1) = uint16_t(line[1] << 1);
      raw_cell(r, 1533) = uint16_t(line[765] << 1);
    } else {
      for (int x = row & 1; x < 1534; x += 2) raw_cell(row, x) = uint16_t(line[x / 2] << 1);
    }
  }
  whiteLevel = 510;
}
