// Predictive Huffman loaders: each mosaic sample is a difference from a
// prediction made of earlier samples of the same colour, coded with variable
// lengths (Nikon and Pentax with tables, Olympus with an adaptive code,
// Panasonic in 14-sample groups of 16-byte blocks).
//
// Bounds: curve indexes stay inside toneCurve; a Pentax code length above 12
// covers no table entries; stored samples go through raw_cell only inside the
// picture.
#include <algorithm>
#include <cstdlib>

#include "imaging/raw/raw_core.h"

namespace {

// Six Nikon code tables (16 counts, then the symbols): a symbol's low four
// bits are the difference length, its high four bits how many low bits of it
// are not stored.
const uint8_t kNikonTrees[6][32] = {
    {0, 1, 5, 1, 1, 1, 1, 1, 1, 2, 0, 0, 0, 0, 0, 0, 5, 4, 3, 6, 2, 7, 1, 0, 8, 9, 11, 10, 12},
    {0, 1, 5, 1, 1, 1, 1, 1, 1, 2, 0, 0, 0, 0, 0, 0, 0x39, 0x5A, 0x38, 0x27, 0x16, 5, 4, 3, 2, 1, 0, 11, 12, 12},
    {0, 1, 4, 2, 3, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5, 4, 6, 3, 7, 2, 8, 1, 9, 0, 10, 11, 12},
    {0, 1, 4, 3, 1, 1, 1, 1, 1, 2, 0, 0, 0, 0, 0, 0, 5, 6, 4, 7, 8, 3, 9, 2, 1, 0, 10, 11, 12, 13, 14},
    {0, 1, 5, 1, 1, 1, 1, 1, 1, 1, 2, 0, 0, 0, 0, 0, 8, 0x5C, 0x4B, 0x3A, 0x29, 7, 6, 5, 4, 3, 2, 1, 0, 13, 14},
    {0, 1, 4, 2, 2, 3, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 7, 6, 8, 5, 9, 4, 10, 3, 11, 12, 2, 0, 1, 13, 14},
};

}  // namespace

// Takes the starting predictors, tone curve and split row from the maker block, then decodes
// differences against the sample two to the left, or two rows up for the first two columns.
void RawCore::nikon_huffman_load_raw() {
  seek(makerBlockOffset);
  int P = get_byte(), Q = get_byte();
  if (P == 0x49 || Q == 0x58) seek(2110, SEEK_CUR);
  // Tables 0 to 2 serve other depths and 3 to 5 serve 14 bits; the one after the chosen table is
  // kept for rows from split on.
  int table = P == 0x46 ? 2 : 0;
  if (tiffBitsPerSample == 14) table += 3;
  uint16_t vertical[2][2];
  read_u16_array(&vertical[0][0], 4);
  int max = tiffBitsPerSample < 16 ? (1 << tiffBitsPerSample) & 0x7FFF : 0;
  int points = read_u16();
  // At 12 bits max is 4096, so 257 points lie 16 entries apart. A count below 2 gives step 0,
  // which avoids dividing by zero and skips the interpolation.
  int step = points > 1 ? max / (points - 1) : 0;
  int split = 0;
  if (P == 0x44 && Q == 0x20 && step > 0) {
    for (int i = 0; i < points && i * step < 0x10000; ++i) toneCurve[i * step] = read_u16();
    for (int i = 0; i < max; ++i) {
      int at = i - i % step;
      if (at + step >= 0x10000) break;
      // Works in place because the nodes come out unchanged. With step 16 and nodes 100 and 132,
      // entry 4 becomes (100 * 12 + 132 * 4) / 16 = 108.
      toneCurve[i] = uint16_t((toneCurve[at] * (step - i % step) + toneCurve[at + step] * (i % step)) / step);
    }
    seek(int64_t(makerBlockOffset) + 562);
    split = read_u16();
  } else if (P != 0x46 && points <= 0x4001) {
    max = points;
    read_u16_array(toneCurve, size_t(max));
  }
  while (max > 2 && toneCurve[max - 2] == toneCurve[max - 1]) --max;
  HuffmanTable huff = make_decoder_at(kNikonTrees[table], 32);
  seek(rawDataOffset);
  reset_bits();
  int min = 0;
  for (int row = 0; row < pictureHeight; ++row) {
    if (cancelled()) return;
    // The test on table keeps table + 1 within the six tables.
    if (split && row == split && table < 5) {
      huff = make_decoder_at(kNikonTrees[table + 1], 32);
      min = 16;
      // With min at 16, adding 32 here widens the accepted range by 16 at both ends: values from
      // -16 up to 15 above the old largest one pass the check below.
      max += 32;
    }
    int16_t horizontal[2] = {};
    for (int col = 0; col < sensorWidth; ++col) {
      if (cancelled()) return;
      int symbol = int(read_code(huff));
      int length = symbol & 15, shift = symbol >> 4;
      int diff = 0;
      if (length) {
        // Puts the value in the middle of the bits that are not stored. Symbol 0x39 has length 9
        // and shift 3, so 6 bits are read; 32 becomes 65 << 3 >> 1 = 260. With no shift the value
        // is unchanged.
        diff = ((int(read_bits(std::max(length - shift, 0))) << 1) + 1) << shift >> 1;
        // A clear top bit marks a negative difference: length 3 with bits 010 gives 2 - 7 = -5.
        // With a shift the full power of two is subtracted, which keeps the midpoints symmetric, 4
        // - 512 = -508 against 508.
        if ((diff & (1 << (length - 1))) == 0) diff -= (1 << length) - !shift;
      }
      if (col < 2)
        horizontal[col] = int16_t(vertical[row & 1][col] += uint16_t(diff));
      else
        horizontal[col & 1] = int16_t(horizontal[col & 1] + diff);
      // The cast turns negative values into large ones, so one comparison catches both ends.
      // Decoding goes on after the report, and the clamp below keeps the curve index valid.
      if (uint16_t(horizontal[col & 1] + min) >= max) report_data_error();
      if (unsigned(col - cropLeft) < pictureWidth)
        raw_cell(row, col - cropLeft) = toneCurve[std::clamp<int>(horizontal[col & 1], 0, 0x3FFF)];
    }
  }
}

// Builds the lookup from the block's 13 code starts and lengths, then decodes every sensor row,
// since skipping a margin row would lose the place in the bit stream.
void RawCore::pentax_huffman_load_raw() {
  seek(makerBlockOffset);
  uint16_t starts[13];
  uint8_t lengths[13];
  for (uint16_t& s : starts) s = read_u16();
  for (uint8_t& l : lengths) l = uint8_t(get_byte());
  HuffmanTable huff(4097, 0);
  // Slot 0 holds the index width, 12 bits for 4096 entries, so the entry for code i sits at i + 1.
  huff[0] = 12;
  for (int c = 0; c < 13; ++c) {
    if (lengths[c] > 12) continue;  // a code longer than the lookup covers nothing
    // A code of length n fills 4096 >> n consecutive entries, so length 3 starting at 3584 covers
    // 3584 to 4095. Each entry holds the length above the symbol.
    unsigned last = (starts[c] + (4096u >> lengths[c]) - 1) & 4095;
    for (unsigned i = starts[c]; i <= last && i < 4096; ++i) huff[i + 1] = uint16_t(lengths[c] << 8 | c);
  }
  seek(rawDataOffset);
  reset_bits();
  int16_t vertical[2][2] = {}, horizontal[2] = {};
  for (int row = 0; row < sensorHeight; ++row)
    for (int col = 0; col < sensorWidth; ++col) {
      int diff = ljpeg_read_difference(huff);
      if (col < 2)
        horizontal[col] = vertical[row & 1][col] = int16_t(vertical[row & 1][col] + diff);
      else
        horizontal[col & 1] = int16_t(horizontal[col & 1] + diff);
      if (unsigned(row - cropTop) < pictureHeight && col < pictureWidth)
        raw_cell(row - cropTop, col) = uint16_t(horizontal[col & 1]);
      // Nonzero for negative values and for those above 4095.
      if (horizontal[col & 1] >> 12) report_data_error();
    }
}

void RawCore::olympus_adaptive_load_raw() {
  // Index: the next 12 bits. i zero bits and a one give i (length i + 1);
  // twelve zeros give 12.
  uint16_t huff[4096];
  huff[0] = 0x0C0C;
  int n = 1;
  for (int i = 11; i >= 0; --i)
    for (int k = 0; k < (2048 >> i); ++k) huff[n++] = uint16_t((i + 1) << 8 | i);
  // The skip is relative, so the caller must leave the file at the start of the raw data.
  seek(7, SEEK_CUR);
  reset_bits();
  for (int row = 0; row < pictureHeight; ++row) {
    if (cancelled()) return;
    // State restarts in each row, one set per column parity: the last magnitude, a running bias,
    // and the number of small magnitudes in a row.
    int64_t carries[2][3] = {};
    for (int col = 0; col < sensorWidth; ++col) {
      int64_t* carry = carries[col & 1];
      int i = carry[2] < 3 ? 2 : 0;
      // The low-bit count follows the last magnitude. For 100 it is 5 while i is 2, and 7 once
      // three small magnitudes in a row have made i 0.
      int nbits = 2 + i;
      while (nbits < 16 && (uint16_t(carry[0]) >> (nbits + i))) ++nbits;
      int code = int(read_bits(3));
      int64_t sign = (code & 4) ? -1 : 0;
      int low = code & 3;
      int64_t high = bit_read(12, huff);
      // Twelve zeros are an escape: the high part follows directly and its last bit is dropped,
      // which holds the magnitude below 32768.
      if (high == 12) high = read_bits(16 - nbits) >> 1;
      carry[0] = (high << nbits) | read_bits(nbits);
      // With sign at -1 the exclusive or gives -magnitude - 1, so zero has no second code.
      int64_t diff = (carry[0] ^ sign) + carry[1];
      carry[1] = (diff * 3 + carry[1]) >> 5;
      carry[2] = carry[0] > 16 ? 0 : carry[2] + 1;
      // Samples right of the picture must still be decoded, because they use up bits and update
      // the state.
      if (col >= pictureWidth) continue;
      int pred;
      if (row < 2 && col < 2) {
        pred = 0;
      } else if (row < 2) {
        pred = raw_cell(row, col - 2);
      } else if (col < 2) {
        pred = raw_cell(row - 2, col);
      } else {
        int w = raw_cell(row, col - 2), up = raw_cell(row - 2, col), nw = raw_cell(row - 2, col - 2);
        // When nw lies strictly between its neighbours the area is a slope: w = 100, nw = 140, up
        // = 150 gives 110, while small steps give the plain average. Otherwise the neighbour
        // further from nw is taken.
        if ((w < nw && nw < up) || (up < nw && nw < w)) {
          pred = (abs(w - nw) > 32 || abs(up - nw) > 32) ? w + up - nw : (w + up) >> 1;
        } else {
          pred = abs(w - nw) > abs(up - nw) ? w : up;
        }
      }
      uint16_t& cell = raw_cell(row, col);
      cell = uint16_t(pred + ((diff * 4) | low));
      if (cell >> 12) report_data_error();
    }
  }
}

void RawCore::panasonic_blocks_load_raw() {
  block_bit_read(0);
  for (int row = 0; row < pictureHeight; ++row) {
    if (cancelled()) return;
    int pred[2] = {}, nonzero[2] = {}, sh = 0;
    for (int col = 0; col < sensorWidth; ++col) {
      int i = col % 14;
      // A group stands alone: fourteen 8-bit fields, four 2-bit shifts and two 4-bit tails make up
      // its 128 bits.
      if (i == 0) pred[0] = pred[1] = nonzero[0] = nonzero[1] = 0;
      // The codes 0 to 3 give shifts of 0, 1, 2 and 4, used for this sample and the next two.
      if (i % 3 == 2) sh = 4 >> (3 - int(block_bit_read(2)));
      if (nonzero[i & 1]) {
        int j = int(block_bit_read(8));
        if (j) {
          // The byte is a difference centred on 0x80: pred 1000, sh 2 and j 130 give 1000 - 512 +
          // 520 = 1008. At shift 4, or when the subtraction goes below zero, only the low sh bits
          // survive and j supplies the rest. A zero byte repeats pred.
          if ((pred[i & 1] -= 0x80 << sh) < 0 || sh == 4) pred[i & 1] &= (1 << sh) - 1;
          pred[i & 1] += j << sh;
        }
      } else if ((nonzero[i & 1] = int(block_bit_read(8))) || i > 11) {
        // The first nonzero byte of a parity starts a full 12-bit value. The last two samples read
        // their 4 bits even after a zero byte, so the group's size stays fixed.
        pred[i & 1] = nonzero[i & 1] << 4 | int(block_bit_read(4));
      }
      if (col < pictureWidth) {
        raw_cell(row, col) = uint16_t(pred[col & 1]);
        if (pred[col & 1] > 4098) report_data_error();
      }
    }
  }
}
