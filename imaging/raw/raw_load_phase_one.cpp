// Phase One loaders: 16-bit samples scrambled with two key words, or
// adaptive-length compressed rows with per-row black pairs; then the
// calibration block (tone polynomials, defect lists, flat-field gain grids
// and the column level correction) applied in place.
//
// Bounds: every position read or written lies inside the picture (outside
// reads give 0); grid sizes come from the block and are held to what the
// block's length can hold before allocating.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "imaging/raw/raw_core.h"

namespace {

// The order matters to the defect repair in phase_one_correct: entries 0 to 3 are the touching
// diagonals, 4 to 7 lie two cells away along an axis, and 8 to 11 two cells away on the diagonals.
// Colour 1 sites average entries 0 to 7 and other sites 4 to 11, so on a Bayer mosaic both windows
// hold eight neighbours of the site's own colour.
const int kDirections[12][2] = {{-1, -1}, {-1, 1}, {1, -1}, {1, 1}, {-2, 0}, {0, -2},
                                {0, 2},   {2, 0},  {-2, -2}, {-2, 2}, {2, -2}, {2, 2}};

}  // namespace

uint16_t RawCore::phase_one_pixel(int row, int col) {
  // A negative row or column becomes a huge unsigned number, so one comparison per axis rejects
  // both sides.
  return unsigned(row) < pictureHeight && unsigned(col) < pictureWidth ? raw_cell(row, col) : 0;
}

void RawCore::phase_one_load_raw() {
  seek(phaseOne.keyOffset);
  uint16_t first = read_u16(), second = read_u16();
  const uint16_t mask = phaseOne.format == 1 ? 0x5555 : 0x1354;
  seek(int64_t(rawDataOffset) + int64_t(cropTop) * sensorWidth * 2);
  // The spare entries let the last pair reach one past an odd sensorWidth.
  std::vector<uint16_t> row(size_t(sensorWidth) + 2, 0);
  for (int y = 0; y < pictureHeight; ++y) {
    if (cancelled()) return;
    read_u16_array(row.data(), sensorWidth);
    for (int col = 0; col < sensorWidth; col += 2) {
      // Both words are copied first because the two writes below replace them. Bits under the mask
      // stay with their own sample and the rest are swapped within the pair: with mask 0x5555, a =
      // 0xFFFF and b = 0 become 0x5555 and 0xAAAA.
      uint16_t a = row[size_t(col)] ^ first, b = row[size_t(col) + 1] ^ second;
      row[size_t(col)] = uint16_t((a & mask) | (b & ~mask));
      row[size_t(col) + 1] = uint16_t((b & mask) | (a & ~mask));
    }
    for (int x = 0; x < pictureWidth && x + cropLeft < sensorWidth; ++x) raw_cell(y, x) = row[size_t(x) + cropLeft];
  }
  phase_one_correct();
}

// Rows are found through a table of 32-bit offsets relative to rawDataOffset. The predictors
// restart at zero in each row, while the code lengths carry over from the row before.
void RawCore::phase_one_load_raw_c() {
  static const int kLengths[10] = {8, 7, 6, 9, 11, 10, 5, 12, 14, 13};
  std::vector<uint16_t> pixel(size_t(sensorWidth) + 8, 0);
  std::vector<uint32_t> offsets(sensorHeight, 0);
  std::vector<uint16_t> black(size_t(sensorHeight) * 2, 0);
  seek(firstStripOffset);
  for (uint32_t& o : offsets) o = read_u32();
  seek(phaseOne.blackOffset);
  if (phaseOne.blackOffset) read_u16_array(black.data(), black.size());
  // Squares 8-bit codes onto 14 bits: 255 gives 65025 / 3.969, stored as 16383. Only format 5
  // looks samples up here, and phase_one_correct may overwrite the table afterwards.
  for (int i = 0; i < 256; ++i) toneCurve[i] = uint16_t(i * i / 3.969 + 0.5);
  int length[2] = {};
  for (int row = 0; row < sensorHeight; ++row) {
    if (cancelled()) return;
    seek(int64_t(rawDataOffset) + offsets[size_t(row)]);
    word_bit_read(-1, nullptr);
    int pred[2] = {};
    for (int col = 0; col < sensorWidth; ++col) {
      // Columns after the last full group of eight carry no length codes and are read as plain
      // 16-bit values; a width of 20 makes these columns 16 to 19.
      if (col >= (sensorWidth & ~7)) {
        length[0] = length[1] = 14;
      } else if ((col & 7) == 0) {
        for (int i = 0; i < 2; ++i) {
          // Counts up to five zeros; a fifth zero ends the count without a closing one. No zeros
          // keeps the previous length, otherwise one more bit picks from a pair: 0, 0, 1, 1 gives
          // j = 2 and kLengths[3], which is 9.
          int j = 0;
          while (j < 5 && !word_bit_read(1, nullptr)) ++j;
          if (j) length[i] = kLengths[(j - 1) * 2 + int(word_bit_read(1, nullptr))];
        }
      }
      int n = length[col & 1];
      if (n == 14) {
        pred[col & 1] = int(word_bit_read(16, nullptr));
      } else if (n) {
        // The n bits are offset to straddle zero, so n = 5 covers -15 to 16. Even and odd columns
        // have separate predictors, and a length of 0 would repeat the predictor unchanged.
        pred[col & 1] += int(word_bit_read(n, nullptr)) + 1 - (1 << (n - 1));
      }
      // The shift is nonzero for a negative predictor as well as for one above 65535.
      if (pred[col & 1] >> 16) report_data_error();
      pixel[size_t(col)] = uint16_t(pred[col & 1]);
      if (phaseOne.format == 5 && pixel[size_t(col)] < 256) pixel[size_t(col)] = toneCurve[pixel[size_t(col)]];
    }
    int y = row - cropTop;
    if (unsigned(y) >= pictureHeight) continue;
    for (int x = 0; x < pictureWidth && x + cropLeft < sensorWidth; ++x) {
      // Scales 14 bits to 16, then applies the common black and the row's signed correction for
      // its side of splitColumn. Results of zero or less are not stored.
      int v = (pixel[size_t(x) + cropLeft] << 2) - phaseOne.black +
              int16_t(black[size_t(row) * 2 + (x >= phaseOne.splitColumn ? 1 : 0)]);
      if (v > 0) raw_cell(y, x) = uint16_t(std::min(v, 65535));
    }
  }
  phase_one_correct();
  // 0xFFFC is the largest 14-bit sample, 16383, shifted left by two as above.
  whiteLevel = unsigned(0xFFFC - phaseOne.black);
}

// Applies a grid of gains by bilinear interpolation. head gives left, top, width, height, cell
// width and cell height in sensor units. Even planes of the grid hold the current gain at each
// node and odd planes its change per row, so only one grid line is kept in memory.
void RawCore::phase_one_flat_field(int isFloat, int colors) {
  uint16_t head[8];
  read_u16_array(head, 8);
  if (head[2] == 0 || head[3] == 0 || head[4] == 0 || head[5] == 0) return;
  const int wide = head[2] / head[4];
  if (wide < 1) return;
  std::vector<float> grid(size_t(colors) * wide, 0.0f);
  auto value = [&](int c, int x) -> float& { return grid[size_t(c) * wide + x]; };
  auto step = [&](int c, int x) -> float& { return grid[size_t(c + 1) * wide + x]; };
  for (int y = 0; y < head[3] / head[5]; ++y) {
    if (feof(input)) return;
    for (int x = 0; x < wide; ++x)
      for (int c = 0; c < colors; c += 2) {
        // Fixed-point gains use 32768 for 1.0, so 16384 halves a sample.
        float v = isFloat ? float(read_tiff_real(11)) : read_u16() / 32768.0f;
        if (y == 0)
          value(c, x) = v;
        else
          step(c, x) = (v - value(c, x)) / head[5];
      }
    if (y == 0) continue;
    int end = head[1] - cropTop + y * head[5];
    // Rows above the picture are still walked, because the gains advance by one step per row and
    // would otherwise be out of place at row 0.
    for (int row = end - head[5]; row < pictureHeight && row < end; ++row) {
      for (int x = 1; x < wide; ++x) {
        float m[4];
        for (int c = 0; c < colors; c += 2) {
          m[c] = value(c, x - 1);
          m[c + 1] = (value(c, x) - m[c]) / head[4];
        }
        int cend = head[0] - cropLeft + x * head[4];
        for (int col = cend - head[4]; col < pictureWidth && col < cend; ++col) {
          int k = colors > 2 ? pattern_color(row, col) : 0;
          // With colors at 4 only colours 0 and 2 have planes, so odd colours are left alone; with
          // 2 a single plane scales every cell.
          if (row >= 0 && col >= 0 && !(k & 1)) {
            uint16_t& cell = raw_cell(row, col);
            cell = uint16_t(std::clamp(int(cell * m[k]), 0, 65535));
          }
          // This runs for columns left of the picture too, keeping the gain in step with col.
          for (int c = 0; c < colors; c += 2) m[c] += m[c + 1];
        }
      }
      for (int x = 0; x < wide; ++x)
        for (int c = 0; c < colors; c += 2) value(c, x) += step(c, x);
    }
  }
}

void RawCore::phase_one_correct() {
  if (decodeHalf || makerBlockLength == 0) return;
  post_message(4, "Phase One correction...\n");
  seek(makerBlockOffset);
  // The block's first word sets the byte order for the reads that follow it, so it must come
  // before the directory offset at byte 8.
  byteOrder = int16_t(read_u16());
  seek(6, SEEK_CUR);
  seek(int64_t(makerBlockOffset) + read_u32());
  unsigned entries = read_u32();
  read_u32();
  int best = INT_MAX;
  int64_t chosen = 0;
  auto applyCurve = [&](int fromColumn) {
    for (int row = 0; row < pictureHeight; ++row)
      for (int col = std::max(fromColumn, 0); col < pictureWidth; ++col) {
        uint16_t& cell = raw_cell(row, col);
        cell = toneCurve[cell];
      }
  };
  // Entries are applied in directory order, each to cells already changed by earlier ones. The
  // handlers move the file position, so next is saved to return to the directory.
  for (unsigned e = 0; e < entries && e < 4096 && !feof(input); ++e) {
    unsigned tag = read_u32(), length = read_u32(), data = read_u32();
    int64_t next = tell();
    seek(int64_t(makerBlockOffset) + data);
    if (tag == 0x419) {
      read_u32();
      float p[8];
      for (float& v : p) v = float(read_tiff_real(11));
      // The added 1 makes the linear term relative to identity: with zero coefficients the curve
      // leaves samples unchanged.
      p[3] += (phaseOne.tag210 - p[7]) * p[6] + 1;
      for (int i = 0; i < 0x10000; ++i) {
        float v = (p[5] * i + p[3]) * i + p[1];
        toneCurve[i] = uint16_t(v < 0 ? 0 : v > 65535 ? 65535 : v);
      }
      applyCurve(phaseOne.splitColumn);
    } else if (tag == 0x41A) {
      float p[4];
      for (float& v : p) v = float(read_tiff_real(11));
      for (int i = 0; i < 0x10000; ++i) {
        float n = ((p[3] * i + p[2]) * i + p[1]) * i + p[0];
        float v = n + i;
        toneCurve[i] = uint16_t(v < 0 ? 0 : v > 65535 ? 65535 : v);
      }
      applyCurve(0);
    } else if (tag == 0x400) {
      for (unsigned left = length; left >= 8 && !feof(input); left -= 8) {
        int col = read_u16() - cropLeft, row = read_u16() - cropTop, type = read_u16();
        read_u16();
        if (unsigned(col) >= pictureWidth) continue;
        if (type == 131) {
          for (int y = 0; y < pictureHeight; ++y) {
            if (pattern_color(y, col) == 1) {
              int val[4], sum = 0, worst = 0, max = -1;
              for (int i = 0; i < 4; ++i) sum += val[i] = phase_one_pixel(y + kDirections[i][0], col + kDirections[i][1]);
              for (int i = 0; i < 4; ++i) {
                // This is four times the distance from the mean, which avoids a division. For 100,
                // 104, 102 and 400 the sum is 706, 400 is dropped as the worst, and the other
                // three average to 102.
                int dev = abs(val[i] * 4 - sum);
                if (dev > max) max = dev, worst = i;
              }
              raw_cell(y, col) = uint16_t((sum - val[worst]) / 3.0 + 0.5);
            } else {
              int diagonal = 0;
              for (int i = 8; i < 12; ++i) diagonal += phase_one_pixel(y + kDirections[i][0], col + kDirections[i][1]);
              // The whole column is bad, so only columns two away are used. Four diagonal weights
              // and two horizontal ones add up to 1.
              raw_cell(y, col) = uint16_t(0.5 + diagonal * 0.0732233 +
                                          (phase_one_pixel(y, col - 2) + phase_one_pixel(y, col + 2)) * 0.3535534);
            }
          }
        } else if (type == 129) {
          if (unsigned(row) >= pictureHeight) continue;
          int first = pattern_color(row, col) == 1 ? 0 : 4, sum = 0;
          for (int i = first; i < first + 8; ++i) sum += phase_one_pixel(row + kDirections[i][0], col + kDirections[i][1]);
          raw_cell(row, col) = uint16_t((sum + 4) >> 3);
        }
      }
    } else if (tag == 0x401) {
      phase_one_flat_field(1, 2);
    } else if (tag == 0x410 || tag == 0x416) {
      phase_one_flat_field(0, 2);
    } else if (tag == 0x40B) {
      phase_one_flat_field(0, 4);
    } else if (tag == 0x412) {
      seek(36, SEEK_CUR);
      int diff = abs(int(read_u16()) - phaseOne.referenceValue);
      if (diff < best) {
        best = diff;
        // Steps back over the 36 skipped bytes and the 2-byte reference to the entry's start. The
        // strict comparison keeps the first of equally close entries.
        chosen = tell() - 38;
      }
    }
    seek(next);
  }
  // Runs last, so the level correction sees the cells after all other entries.
  if (chosen) phase_one_level_correction(chosen);
}

void RawCore::phase_one_level_correction(int64_t at) {
  seek(at);
  unsigned h[9];
  for (unsigned& v : h) v = read_u32() & 0x7FFF;
  const uint64_t set0 = uint64_t(h[1]) * h[3], set1 = uint64_t(h[2]) * h[4];
  // Each node takes 6 bytes, a 4-byte level and a 2-byte position. Masking the counts to 15 bits
  // keeps the products small enough for this test to hold.
  if (set0 + set1 == 0 || (set0 + set1) * 6 > makerBlockLength || h[1] == 0 || sensorWidth == 0) return;
  std::vector<float> level(set0 + set1, 0.0f);
  std::vector<uint16_t> position(set0 + set1, 0);
  // Skips the reference value that phase_one_correct already compared.
  read_u16();
  for (float& v : level) v = float(read_tiff_real(11));
  read_u16_array(position.data(), position.size());
  const size_t total = level.size();
  for (int row = 0; row < pictureHeight; ++row)
    for (int col = 0; col < pictureWidth; ++col) {
      uint16_t& cell = raw_cell(row, col);
      float g = float(col) * h[3] / sensorWidth;
      int gi = int(g);
      float gf = g - gi;
      float n = cell * 0.5f;
      float m[2];
      for (int k = 0; k < 2; ++k) {
        // Finds the first position above n in grid column gi + k. Below the first or past the last
        // position the end level is used as it is; between positions 100 and 200, n = 125 gives f
        // = 0.75, the weight of the lower one.
        size_t i = size_t(gi + k), j = 0, index = 0;
        for (; j < h[1]; ++j) {
          index = i * h[1] + j;
          if (index >= total || n < position[index]) break;
        }
        if (j == h[1]) index = i * h[1] + j - 1;
        index = std::min(index, total - 1);
        float f = 0;
        if (j != 0 && j != h[1] && index > 0 && position[index] != position[index - 1])
          f = (position[index] - n) / (position[index] - position[index - 1]);
        m[k] = f == 0 ? level[index] : level[index] * (1 - f) + level[index - 1] * f;
      }
      // The correction grows with the sensor row. n is half the sample, so doubling restores it,
      // and a zero level changes nothing.
      float v = ((m[0] * (1 - gf) + m[1] * gf) * (row + cropTop) + n) * 2;
      cell = uint16_t(v < 0 ? 0 : v > 65535 ? 65535 : v);
    }
}
