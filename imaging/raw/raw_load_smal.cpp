// SMaL loaders: segments of an adaptive range code with three self-adjusting
// frequency tables, one symbol of each per sample; rows flagged as holes skip
// positions that are filled afterwards from their neighbours.
//
// Bounds: positions are checked against the picture before storing; a
// segment ends at the next segment's start; table slots stay inside their
// 13 bytes.
#include <algorithm>
#include <climits>
#include <cstring>

#include "imaging/raw/raw_core.h"

namespace {

// In each table byte 0 is the wrap mask of the slot number, byte 1 the current slot, byte 2 a use
// count and byte 3 its limit. Bytes 4 to 12 are falling boundaries: bin b lies between bytes b + 5
// and b + 4.
const uint8_t kSmalTables[3][13] = {
    {7, 7, 0, 0, 63, 55, 47, 39, 31, 23, 15, 7, 0},
    {7, 7, 0, 0, 63, 55, 47, 39, 31, 23, 15, 7, 0},
    {3, 3, 0, 0, 63, 47, 31, 15, 0, 0, 0, 0, 0},
};

}  // namespace

unsigned RawCore::smal_read_bit() {
  if (bitStreamHalted) return 0;
  if (bitCount == 0) {
    int c = get_byte();
    // End of file reads as 0xFF. With byte stuffing on, an 0xFF not followed by 0 halts the
    // stream, and zero bits are returned from then on.
    if (c == EOF) c = 0xFF;
    if (byteStuffing && c == 0xFF) {
      int next = get_byte();
      if (next != 0) {
        bitStreamHalted = 1;
        return 0;
      }
    }
    bitBuffer = (bitBuffer << 8) + unsigned(c);
    bitCount += 8;
  }
  --bitCount;
  return bitBuffer >> bitCount & 1;
}

// Each row of segment is a sensor position and a file offset, the first for the start and the
// second for the end. Tables and predictors start afresh, so segments decode independently.
void RawCore::smal_segment_decode(const unsigned segment[2][2], int holes) {
  uint8_t hist[3][13];
  memcpy(hist, kSmalTables, sizeof hist);
  seek(int64_t(segment[0][1]) + 1);
  reset_bits();
  unsigned high = 0xFF, pred[2] = {};
  int nbits = 8, carry = 0;
  uint16_t data = 0, range = 0;
  if (!sensorWidth) return;
  // Positions past the sensor store nothing: a damaged table cannot make the walk longer.
  const unsigned end = std::min(segment[1][0], unsigned(sensorWidth) * sensorHeight);
  for (unsigned pix = segment[0][0]; pix < end; ++pix) {
    if (cancelled()) return;
    int symbols[3];
    for (int s = 0; s < 3; ++s) {
      data = uint16_t(data << nbits | read_bits(std::max(nbits, 0)));
      // After a run of ones was found, the scan resumes just below it so that the same run is not
      // matched twice; a negative carry postpones this until enough bits have arrived.
      if (carry < 0) carry = (nbits += carry + 1) < 1 ? nbits - 1 : 0;
      while (--nbits >= 0)
        if ((data >> nbits & 0xFF) == 0xFF) break;
      // The bit after eight ones is a carry: it is added to the run and removed, and the bits
      // below move up to make room for the one read next. When nbits is 0 that bit is not loaded
      // yet and is added directly.
      if (nbits > 0)
        data = uint16_t(((data & ((1 << (nbits - 1)) - 1)) << 1) |
                        ((data + (((data & (1 << (nbits - 1)))) << 1)) & (-1 << nbits)));
      if (nbits >= 0) {
        data = uint16_t(data + smal_read_bit());
        carry = nbits - 8;
      }
      if ((high >> 4) == 0) {  // damaged data: the interval has collapsed
        report_data_error();
        return;
      }
      // Maps the data's place in the interval to the tables' scale of 64. Here range is the
      // interval's base and high its width.
      unsigned count = ((((data - range + 1) & 0xFFFF) << 2) - 1) / (high >> 4);
      int bin = 0;
      while (bin < 8 && hist[s][bin + 5] > count) ++bin;
      unsigned low = hist[s][bin + 5] * (high >> 4) >> 2;
      if (bin) high = hist[s][bin + 4] * (high >> 4) >> 2;
      high -= low;
      // Widens the interval to at least 128; a width of 20 needs 3 shifts, and the next symbol
      // then starts by reading 3 bits.
      for (nbits = 0; nbits < 8 && (high << nbits) < 128; ++nbits) {}
      range = uint16_t((range + low) << nbits);
      high <<= nbits;
      int next = hist[s][1];
      // Once a slot has been used up to its limit the next one takes over, with a limit of a
      // quarter of its width.
      if (++hist[s][2] > hist[s][3]) {
        next = (next + 1) & hist[s][0];
        hist[s][3] = uint8_t((hist[s][next + 4] - hist[s][next + 5]) >> 2);
        hist[s][2] = 1;
      }
      int slot = hist[s][1];
      // Moves one unit of frequency from the current slot to the decoded bin by shifting the
      // boundaries between them. The total stays the same, and the test keeps the slot from
      // shrinking to nothing.
      if (hist[s][slot + 4] - hist[s][slot + 5] > 1) {
        if (bin < slot)
          for (int i = bin; i < slot; ++i) --hist[s][i + 5];
        else if (next <= bin)
          for (int i = slot; i < bin; ++i) ++hist[s][i + 5];
      }
      hist[s][1] = uint8_t(next);
      symbols[s] = bin;
    }
    uint8_t diff = uint8_t(symbols[2] << 5 | symbols[1] << 2 | (symbols[0] & 3));
    // Symbols 6, 1 and 0 give 4 + 2 = 6, negated to 250, which is -6 modulo 256. A negative zero
    // stands for -128.
    if (symbols[0] & 4) diff = diff ? uint8_t(-diff) : 0x80;
    // In the last 12 bytes before the segment's end offset the predictors are simply repeated.
    if (tell() + 12 >= int64_t(segment[1][1])) diff = 0;
    pred[pix & 1] = uint8_t(pred[pix & 1] + diff);
    int row = int(pix / sensorWidth) - cropTop;
    int col = int(pix % sensorWidth) - cropLeft;
    if (unsigned(row) < pictureHeight && unsigned(col) < pictureWidth) raw_cell(row, col) = uint16_t(pred[pix & 1]);
    // With the loop's own increment a hole row visits positions 0, 3, 4, 7 and so on, leaving out
    // two of every four.
    if (!(pix & 1) && (holes >> ((row - sensorHeight) & 7) & 1)) pix += 2;
  }
  whiteLevel = 0xFF;
}

int RawCore::median_of_four(int a, int b, int c, int d) {
  int lo = std::min({a, b, c, d}), hi = std::max({a, b, c, d});
  // For 10, 12, 200 and 14 the extremes drop out and the result is (12 + 14) >> 1 = 13.
  return (a + b + c + d - lo - hi) >> 1;
}

// Fills columns 1 and 2 of every four in the flagged rows, matching the skip in
// smal_segment_decode. Column 2 uses the rows two away only if neither is flagged, since a flagged
// row has no decoded sample there.
void RawCore::smal_repair_holes(int holes) {
  auto hole = [&](int row) { return holes >> ((row - sensorHeight) & 7) & 1; };
  for (int row = 2; row < pictureHeight - 2; ++row) {
    if (!hole(row)) continue;
    for (int col = 1; col < pictureWidth - 1; col += 4)
      raw_cell(row, col) = uint16_t(median_of_four(raw_cell(row - 1, col - 1), raw_cell(row - 1, col + 1),
                                                   raw_cell(row + 1, col - 1), raw_cell(row + 1, col + 1)));
    for (int col = 2; col < pictureWidth - 2; col += 4)
      if (hole(row - 2) || hole(row + 2))
        raw_cell(row, col) = uint16_t((raw_cell(row, col - 2) + raw_cell(row, col + 2)) >> 1);
      else
        raw_cell(row, col) = uint16_t(median_of_four(raw_cell(row, col - 2), raw_cell(row, col + 2),
                                                     raw_cell(row - 2, col), raw_cell(row + 2, col)));
  }
}

void RawCore::smal_single_load_raw() {
  seek(16);
  // One segment covers the whole sensor, with INT_MAX as its open end offset.
  unsigned segment[2][2] = {{0, read_u16()}, {unsigned(sensorWidth) * sensorHeight, unsigned(INT_MAX)}};
  smal_segment_decode(segment, 0);
}

void RawCore::smal_multi_load_raw() {
  seek(67);
  unsigned table = read_u32();
  int segments = get_byte() & 0xFF;
  seek(table);
  // The extra pair closes the last segment, because each segment ends where the next pair begins.
  std::vector<unsigned> pairs(size_t(segments + 1) * 2);
  for (int i = 0; i < segments * 2; ++i) pairs[size_t(i)] = read_u32() + (i & 1 ? rawDataOffset : 0);
  seek(78);
  int holes = get_byte() & 0xFF;
  seek(88);
  pairs[size_t(segments) * 2] = unsigned(sensorHeight) * sensorWidth;
  pairs[size_t(segments) * 2 + 1] = read_u32() + rawDataOffset;
  for (int i = 0; i < segments; ++i) {
    const unsigned segment[2][2] = {{pairs[2 * size_t(i)], pairs[2 * size_t(i) + 1]},
                                    {pairs[2 * size_t(i) + 2], pairs[2 * size_t(i) + 3]}};
    smal_segment_decode(segment, holes);
  }
  // Must wait for all segments, since the repair reads rows below the current one.
  if (holes) smal_repair_holes(holes);
}
