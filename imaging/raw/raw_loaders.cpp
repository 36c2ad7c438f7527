// Loaders of the common layouts: they fill the zeroed working image from the
// sensor data at rawDataOffset. Contract: only image positions (raw position
// less the margins, inside the visible picture) are stored; short reads and
// impossible values are counted as data errors and loading goes on; buffers
// are bounded by the sensor size that identification checked against the file.
#include <algorithm>
#include <cstring>
#include <new>

#include "imaging/raw/raw_core.h"

namespace {

// The CRW first-coefficient and other-coefficient trees (counts, then symbols).
const uint8_t kCrwFirstTree[3][29] = {
    {0, 1, 4, 2, 3, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x04, 0x03, 0x05, 0x06, 0x02, 0x07, 0x01, 0x08, 0x09, 0x00, 0x0A,
     0x0B, 0xFF},
    {0, 2, 2, 3, 1, 1, 1, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0x03, 0x02, 0x04, 0x01, 0x05, 0x00, 0x06, 0x07, 0x09, 0x08, 0x0A,
     0x0B, 0xFF},
    {0, 0, 6, 3, 1, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x06, 0x05, 0x07, 0x04, 0x08, 0x03, 0x09, 0x02, 0x00, 0x0A, 0x01,
     0x0B, 0xFF},
};
const uint8_t kCrwSecondTree[3][180] = {
    {0, 2, 2, 2, 1, 4, 2, 1, 2, 5, 1, 1, 0, 0, 0, 139, 0x03, 0x04, 0x02, 0x05, 0x01, 0x06, 0x07, 0x08, 0x12, 0x13,
     0x11, 0x14, 0x09, 0x15, 0x22, 0x00, 0x21, 0x16, 0x0A, 0xF0, 0x23, 0x17, 0x24, 0x31, 0x32, 0x18, 0x19, 0x33, 0x25,
     0x41, 0x34, 0x42, 0x35, 0x51, 0x36, 0x37, 0x38, 0x29, 0x79, 0x26, 0x1A, 0x39, 0x56, 0x57, 0x28, 0x27, 0x52, 0x55,
     0x58, 0x43, 0x76, 0x59, 0x77, 0x54, 0x61, 0xF9, 0x71, 0x78, 0x75, 0x96, 0x97, 0x49, 0xB7, 0x53, 0xD7, 0x74, 0xB6,
     0x98, 0x47, 0x48, 0x95, 0x69, 0x99, 0x91, 0xFA, 0xB8, 0x68, 0xB5, 0xB9, 0xD6, 0xF7, 0xD8, 0x67, 0x46, 0x45, 0x94,
     0x89, 0xF8, 0x81, 0xD5, 0xF6, 0xB4, 0x88, 0xB1, 0x2A, 0x44, 0x72, 0xD9, 0x87, 0x66, 0xD4, 0xF5, 0x3A, 0xA7, 0x73,
     0xA9, 0xA8, 0x86, 0x62, 0xC7, 0x65, 0xC8, 0xC9, 0xA1, 0xF4, 0xD1, 0xE9, 0x5A, 0x92, 0x85, 0xA6, 0xE7, 0x93, 0xE8,
     0xC1, 0xC6, 0x7A, 0x64, 0xE1, 0x4A, 0x6A, 0xE6, 0xB3, 0xF1, 0xD3, 0xA5, 0x8A, 0xB2, 0x9A, 0xBA, 0x84, 0xA4, 0x63,
     0xE5, 0xC5, 0xF3, 0xD2, 0xC4, 0x82, 0xAA, 0xDA, 0xE4, 0xF2, 0xCA, 0x83, 0xA3, 0xA2, 0xC3, 0xEA, 0xC2, 0xE2, 0xE3,
     0xFF, 0xFF},
    {0, 2, 2, 1, 4, 1, 4, 1, 3, 3, 1, 0, 0, 0, 0, 140, 0x02, 0x03, 0x01, 0x04, 0x05, 0x12, 0x11, 0x06, 0x13, 0x07,
     0x08, 0x14, 0x22, 0x09, 0x21, 0x00, 0x23, 0x15, 0x31, 0x32, 0x0A, 0x16, 0xF0, 0x24, 0x33, 0x41, 0x42, 0x19, 0x17,
     0x25, 0x18, 0x51, 0x34, 0x43, 0x52, 0x29, 0x35, 0x61, 0x39, 0x71, 0x62, 0x36, 0x53, 0x26, 0x38, 0x1A, 0x37, 0x81,
     0x27, 0x91, 0x79, 0x55, 0x45, 0x28, 0x72, 0x59, 0xA1, 0xB1, 0x44, 0x69, 0x54, 0x58, 0xD1, 0xFA, 0x57, 0xE1, 0xF1,
     0xB9, 0x49, 0x47, 0x63, 0x6A, 0xF9, 0x56, 0x46, 0xA8, 0x2A, 0x4A, 0x78, 0x99, 0x3A, 0x75, 0x74, 0x86, 0x65, 0xC1,
     0x76, 0xB6, 0x96, 0xD6, 0x89, 0x85, 0xC9, 0xF5, 0x95, 0xB4, 0xC7, 0xF7, 0x8A, 0x97, 0xB8, 0x73, 0xB7, 0xD8, 0xD9,
     0x87, 0xA7, 0x7A, 0x48, 0x82, 0x84, 0xEA, 0xF4, 0xA6, 0xC5, 0x5A, 0x94, 0xA4, 0xC6, 0x92, 0xC3, 0x68, 0xB5, 0xC8,
     0xE4, 0xE5, 0xE6, 0xE9, 0xA2, 0xA3, 0xE3, 0xC2, 0x66, 0x67, 0x93, 0xAA, 0xD4, 0xD5, 0xE7, 0xF8, 0x88, 0x9A, 0xD7,
     0x77, 0xC4, 0x64, 0xE2, 0x98, 0xA5, 0xCA, 0xDA, 0xE8, 0xF3, 0xF6, 0xA9, 0xB2, 0xB3, 0xF2, 0xD2, 0x83, 0xBA, 0xD3,
     0xFF, 0xFF},
    {0, 0, 6, 2, 1, 3, 3, 2, 5, 1, 2, 2, 8, 10, 0, 117, 0x04, 0x05, 0x03, 0x06, 0x02, 0x07, 0x01, 0x08, 0x09, 0x12,
     0x13, 0x14, 0x11, 0x15, 0x0A, 0x16, 0x17, 0xF0, 0x00, 0x22, 0x21, 0x18, 0x23, 0x19, 0x24, 0x32, 0x31, 0x25, 0x33,
     0x38, 0x37, 0x34, 0x35, 0x36, 0x39, 0x79, 0x57, 0x58, 0x59, 0x28, 0x56, 0x78, 0x27, 0x41, 0x29, 0x77, 0x26, 0x42,
     0x76, 0x99, 0x1A, 0x55, 0x98, 0x97, 0xF9, 0x48, 0x54, 0x96, 0x89, 0x47, 0xB7, 0x49, 0xFA, 0x75, 0x68, 0xB6, 0x67,
     0x69, 0xB9, 0xB8, 0xD8, 0x52, 0xD7, 0x88, 0xB5, 0x74, 0x51, 0x46, 0xD9, 0xF8, 0x3A, 0xD6, 0x87, 0x45, 0x7A, 0x95,
     0xD5, 0xF6, 0x86, 0xB4, 0xA9, 0x94, 0x53, 0x2A, 0xA8, 0x43, 0xF5, 0xF7, 0xD4, 0x66, 0xA7, 0x5A, 0x44, 0x8A, 0xC9,
     0xE8, 0xC8, 0xE7, 0x9A, 0x6A, 0x73, 0x4A, 0x61, 0xC7, 0xF4, 0xC6, 0x65, 0xE9, 0x72, 0xE6, 0x71, 0x91, 0x93, 0xA6,
     0xDA, 0x92, 0x85, 0x62, 0xF3, 0xC5, 0xB2, 0xA4, 0x84, 0xBA, 0x64, 0xA5, 0xB3, 0xD2, 0x81, 0xE5, 0xD3, 0xAA, 0xC4,
     0xCA, 0xF2, 0xB1, 0xE4, 0xD1, 0x83, 0x63, 0xEA, 0xC3, 0xE2, 0x82, 0xF1, 0xA3, 0xC2, 0xA1, 0xC1, 0xE3, 0xA2, 0xE1,
     0xFF, 0xFF},
};

}  // namespace

// Decides whether a plain block of two low bits per sample comes before the coded samples. Coded
// data carries a stuffed zero after an FF byte, so from byte 540 on an FF followed by something
// else proves the low bits are there. If FFs occur and all are followed by zero, the answer is
// false; if no FF turns up at all, it stays true.
bool RawCore::crw_has_low_bits() {
  // The zero fill matters for short files: bytes that were not read look like zeros and cannot add
  // an FF.
  std::vector<uint8_t> head(16384, 0);
  seek(0);
  size_t got = fread(head.data(), 1, head.size(), input);
  (void)got;
  bool answer = true;
  // The loop stops one short of the last byte because it looks at head[i + 1].
  for (int i = 540; i < 16383; ++i) {
    if (head[i] != 0xFF) continue;
    if (head[i + 1]) return true;
    answer = false;
  }
  return answer;
}

void RawCore::crw_build_tables(unsigned number, HuffmanTable tables[2]) {
  // Numbers above 2 share the third pair of trees, so the index stays inside both tables whatever
  // the file says.
  unsigned t = number < 2 ? number : 2;
  tables[0] = make_decoder_at(kCrwFirstTree[t], sizeof kCrwFirstTree[t]);
  tables[1] = make_decoder_at(kCrwSecondTree[t], sizeof kCrwSecondTree[t]);
}

// Decodes bands of eight sensor rows as runs of 64 coded differences, adds the separate low bits
// when the file has them, then copies the picture and averages the masked columns into the black
// levels. The blocks run on across row ends, so a band is treated as one long line of samples
// until it is stored.
void RawCore::canon_compressed_load_raw() {
  // A zero width would make the remainder by sensorWidth further down divide by zero.
  if (!sensorWidth) return;
  HuffmanTable tables[2];
  crw_build_tables(tiffCompression, tables);
  // Eight full rows are held even when the last band is shorter, because the low-bit pass below
  // goes over 8 * sensorWidth samples.
  std::vector<uint16_t> band(size_t(8) * sensorWidth + 64, 0);
  bool lowbits = crw_has_low_bits();
  // Without low bits the samples stay at ten bits, so the white level drops to 1023.
  if (!lowbits) whiteLevel = 0x3FF;
  // The low-bit block packs four samples to a byte, hence height * width / 4 bytes to skip before
  // the coded stream.
  seek(540 + (lowbits ? int64_t(sensorHeight) * sensorWidth / 4 : 0));
  byteStuffing = 1;
  reset_bits();
  int carry = 0, base[2] = {0, 0};
  uint64_t n = 0;
  for (int R = 0; R < sensorHeight; R += 8) {
    int rows = std::min(8, sensorHeight - R);
    int blocks = rows * sensorWidth >> 6;
    for (int block = 0; block < blocks; ++block) {
      int diffs[64] = {};
      for (int i = 0; i < 64; ++i) {
        // The first position of a block uses tables[0], the other 63 use tables[1].
        int leaf = int(read_code(tables[i > 0]));
        // A zero leaf after the first position ends the block; the remaining differences keep
        // their zeros.
        if (leaf == 0 && i) break;
        // This leaf leaves one position at zero and reads no extra bits.
        if (leaf == 0xFF) continue;
        // The high four bits say how many positions to skip, the low four how many bits the
        // difference has: leaf 0x23 skips two positions and reads three bits.
        i += leaf >> 4;
        int len = leaf & 15;
        if (len == 0) continue;
        int diff = int(read_bits(len));
        // A leading zero bit marks a negative difference. With len 3, bits 101 stay 5, while bits
        // 010 give 2 - 7 = -5.
        if ((diff & (1 << (len - 1))) == 0) diff -= (1 << len) - 1;
        // A skip can carry i past 63. The bits have already been read by then, which keeps the
        // stream in step, and the value is dropped.
        if (i < 64) diffs[i] = diff;
      }
      // The first difference is itself coded relative to the first difference of the block before,
      // so carry must survive across blocks and bands.
      diffs[0] += carry;
      carry = diffs[0];
      for (int i = 0; i < 64; ++i) {
        // n counts samples over the whole image, because a row may begin in the middle of a block.
        // At a row start both predictors return to 512, the middle of the ten-bit range.
        if (n++ % sensorWidth == 0) base[0] = base[1] = 512;
        // Even and odd positions have their own running value, so neighbouring colours of a row do
        // not predict one another.
        base[i & 1] += diffs[i];
        uint16_t sample = uint16_t(base[i & 1]);
        band[size_t(block) * 64 + i] = sample;
        // A sum that went below zero wraps to a large 16-bit number, so this one test catches both
        // ends of the ten-bit range.
        if (sample >> 10) report_data_error();
      }
    }
    if (lowbits) {
      // The low bits lie near the start of the file, so the position in the coded stream is kept
      // and put back before the next band is decoded.
      int64_t saved = tell();
      seek(26 + int64_t(R) * sensorWidth / 4);
      uint16_t* sample = band.data();
      // One byte serves four samples, so 2 * sensorWidth bytes cover the eight rows of a band.
      for (int i = 0; i < sensorWidth * 2; ++i) {
        int c = get_byte();
        for (int s = 0; s < 8; s += 2, ++sample) {
          // The lowest bit pair belongs to the first sample. A sample of 300 with low bits 2
          // becomes 300 * 4 + 2 = 1202.
          unsigned v = (unsigned(*sample) << 2) + ((unsigned(c) >> s) & 3);
          if (sensorWidth == 2672 && v < 512) v += 2;
          *sample = uint16_t(v);
        }
      }
      seek(saved);
    }
    for (int r = 0; r < rows; ++r) {
      int y = R + r - cropTop;
      if (y < 0 || y >= pictureHeight) continue;
      for (int x = 0; x < sensorWidth; ++x) {
        uint16_t sample = band[size_t(r) * sensorWidth + x];
        // Columns left of the picture wrap to very large values, so one comparison checks both
        // edges. The masked test below adds 2 so that the two columns just left of the picture
        // wrap back to 0 and 1 and are left out.
        unsigned v = unsigned(x - cropLeft);
        if (v < pictureWidth) {
          raw_cell(y, int(v)) = sample;
        } else if (x > 1 && v + 2 > unsigned(pictureWidth) + 3) {
          // A masked column (not the two at the sensor's edge nor those beside the picture).
          int c = pattern_color(y, int(v));
          // The upper four entries count the masked samples of a colour while the lower four sum
          // them; after the last band the sums are divided into averages.
          channelBlack[4 + c] += 1;
          channelBlack[c] += sample;
        }
      }
    }
  }
  for (int c = 0; c < 4; ++c)
    if (channelBlack[4 + c]) channelBlack[c] /= channelBlack[4 + c];
}

// Reads 16-bit samples row by row from the current file position, so the file must already stand
// at the start of the sensor data. The bit width is the smallest whose range reaches whiteLevel:
// 4095 gives 12, and a shifted sample of 4096 or more then counts as an error.
void RawCore::unpacked_load_raw() {
  int bits = 1;
  while (bits < 31 && (1u << bits) < whiteLevel) ++bits;
  seek((int64_t(cropTop) * sensorWidth + cropLeft) * 2, SEEK_CUR);
  std::vector<uint16_t> row(pictureWidth);
  for (int y = 0; y < pictureHeight; ++y) {
    if (cancelled()) return;
    read_u16_array(row.data(), pictureWidth);
    for (int x = 0; x < pictureWidth; ++x) {
      // The low four loader flags shift down samples that are stored towards the top of the word.
      unsigned v = unsigned(row[x]) >> (loaderFlags & 15);
      if (v >> bits) report_data_error();
      // With halfScale set, a two-by-two cell lands in one working pixel, and color_at picks the
      // channel so its samples stay apart.
      pixels[size_t(y >> halfScale) * workWidth + (x >> halfScale)][color_at(y, x)] = uint16_t(v);
    }
    // This jump passes the right margin of this row and the left margin of the next one together.
    seek((int64_t(sensorWidth) - pictureWidth) * 2, SEEK_CUR);
  }
}

void RawCore::bit_packed_load_raw() {
  int B = int(tiffBitsPerSample);
  // The sample size comes from the file; sizes outside 1 to 16 would not fit the 16-bit image.
  if (B < 1 || B > 16) {
    report_data_error();
    return;
  }
  // Two flag bits choose the storage word: 8, 16, 24 or 32 bits.
  int unit = 8 + int(loaderFlags & 24);
  int64_t W = sensorWidth, P;
  // sensorWidth may be in bytes or in samples. If that many bytes can hold a picture row it is
  // taken as bytes: at 12 bits, 6000 for a 3900-wide picture gives P = 4000. A width of 4000
  // cannot hold it, so it counts samples and W becomes 6000.
  if (int64_t(sensorWidth) * 8 >= int64_t(pictureWidth) * B) {
    P = W * 8 / B;
  } else {
    P = sensorWidth;
    W = P * B / 8;
  }
  // Flag 1 means one extra byte after ten samples. At 12 bits those samples take 15 bytes, so a
  // row grows by 16/15.
  int64_t seekLength = (loaderFlags & 1) ? W * 16 / 15 : W;
  int64_t padding = W * 8 - P * B;
  seek(int64_t(cropTop) * seekLength, SEEK_CUR);
  int h = (pictureHeight + 1) / 2;
  uint64_t buffer = 0;
  int held = 0;
  // Bytes are joined lowest first into a word, but samples come off the top of it: with a 16-bit
  // unit, bytes 34 12 (hex) form 0x1234 and the first 12-bit sample is 0x123. At most 15 bits are
  // left over when a word of up to 32 is added, so the buffer does not overflow.
  auto take = [&](int n) -> unsigned {
    while (held < n) {
      uint64_t word = 0;
      for (int i = 0; i < unit; i += 8) word |= uint64_t(get_byte() & 0xFF) << i;
      buffer = (buffer << unit) | word;
      held += unit;
    }
    held -= n;
    return unsigned((buffer >> held) & ((uint64_t(1) << n) - 1));
  };
  uint64_t blackSum = 0;
  for (int i = 0; i < pictureHeight; ++i) {
    int row = i;
    if (loaderFlags & 2) {
      // Interlaced files hold the even rows first, then the odd ones. For five rows h is 3 and the
      // order is 0, 2, 4, 1, 3.
      row = (i % h) * 2 + i / h;
      if (i == h && (loaderFlags & 4)) {
        // The second field starts either after the first, rounded up to 2048 bytes, or at half the
        // file length. Masking the negative size rounds up: 5000 bytes become 6144.
        if (tiffCompression)
          seek(int64_t(rawDataOffset) - ((-int64_t(h) * seekLength) & -2048));
        else
          seek((fileLength >> 3) << 2);
        // Bits still held come from before the jump and would shift the whole second field.
        buffer = 0;
        held = 0;
      }
    }
    for (int64_t x = 0; x < P; ++x) {
      unsigned value = take(B);
      // The order of the tests matters: get_byte must run after each tenth sample, also in columns
      // outside the picture, or the stream slips by a byte.
      if ((loaderFlags & 1) && x % 10 == 9 && get_byte() && x < int64_t(pictureWidth) + cropLeft) report_data_error();
      // In 24-bit words the two samples of a pair come out swapped, so x ^ 1 puts them back in
      // column order.
      int64_t col = ((unit == 24) ? (x ^ 1) : x) - cropLeft;
      if (col >= 0 && col < pictureWidth) {
        if (row < pictureHeight) raw_cell(row, int(col)) = uint16_t(value);
      } else if (loaderFlags & 32) {
        blackSum += value;
      }
    }
    // The rest of the row is drawn through take, so held bits and file position stay in step for
    // the next row.
    for (int64_t left = padding; left > 0;) {
      int n = int(std::min<int64_t>(left, 16));
      take(n);
      left -= n;
    }
  }
  // Samples outside the picture columns give the black level; P > pictureWidth keeps the divisor
  // above zero.
  if ((loaderFlags & 32) && P > pictureWidth)
    blackLevel = unsigned(blackSum / (uint64_t(P - pictureWidth) * pictureHeight));
}

// Unpacks ten-bit samples stored as four high bytes and a fifth byte with their low bit pairs,
// lowest pair first. Four bytes of 0x80 followed by 0xE4 give 512, 513, 514 and 515. Rows above
// the picture are averaged for the black level.
void RawCore::nokia_load_raw() {
  size_t rowBytes = size_t(sensorWidth) * 5 / 4;
  std::vector<uint8_t> data(rowBytes + 5, 0);
  std::vector<uint16_t> samples(size_t(sensorWidth) + 4, 0);
  uint64_t blackSum = 0;
  int width = std::min<int>(pictureWidth, sensorWidth);
  for (int r = 0; r < sensorHeight; ++r) {
    if (cancelled()) return;
    if (fread(data.data(), 1, rowBytes, input) < rowBytes) report_data_error();
    for (size_t d = 0, s = 0; d + 5 <= rowBytes + 0 && s + 4 <= samples.size(); d += 5, s += 4)
      for (int k = 0; k < 4; ++k) samples[s + k] = uint16_t(data[d + k] << 2 | ((data[d + 4] >> (2 * k)) & 3));
    if (r < cropTop) {
      for (int x = 0; x < width; ++x) blackSum += samples[x];
    } else if (r - cropTop < pictureHeight) {
      for (int x = 0; x < width; ++x) raw_cell(r - cropTop, x) = samples[x];
    }
  }
  whiteLevel = 0x3FF;
  if (cropTop > 0 && pictureWidth > 0) blackLevel = unsigned(blackSum / (uint64_t(cropTop) * pictureWidth));
}

// Turns the diagonally stored sensor rows upright. With diagonalWidth 4 and the plain layout,
// samples 0, 1 and 2 of row 0 go to (3, 0), (3, 1) and (2, 1) as row and column; the next sensor
// row moves them one down and one right.
void RawCore::fuji_load_raw() {
  int w = diagonalWidth << (fujiRowLayout ? 0 : 1);
  seek((int64_t(cropTop) * sensorWidth + cropLeft) * 2, SEEK_CUR);
  std::vector<uint16_t> data(size_t(w) + 1, 0);
  for (int i = 0; i < sensorHeight; ++i) {
    if (cancelled()) return;
    read_u16_array(data.data(), size_t(w));
    for (int x = 0; x < w; ++x) {
      int row, col;
      if (fujiRowLayout) {
        row = diagonalWidth - 1 - x + i / 2;
        col = x + (i + 1) / 2;
      } else {
        row = diagonalWidth - 1 + i - x / 2;
        col = i + (x + 1) / 2;
      }
      // The turned sensor area has corners outside the picture; the unsigned casts drop negative
      // positions as well.
      if (unsigned(row) < pictureHeight && unsigned(col) < pictureWidth) raw_cell(row, col) = data[x];
    }
    seek((int64_t(sensorWidth) - w) * 2, SEEK_CUR);
  }
}

void RawCore::leaf_hdr_load_raw() {
  std::vector<uint16_t> data(sensorWidth, 0);
  unsigned tile = 0;
  if (!cfaPattern) {
    whiteLevel = 0xFFFF;
    noColorMatrix = 1;
  }
  for (unsigned c = 0; c < tiffSamplesPerPixel; ++c) {
    for (int r = 0; r < sensorHeight; ++r) {
      if (cancelled()) return;
      // This must come before the shot test below: tiles of skipped shots still have to advance
      // the index into the offset table.
      if (tileRows && r % tileRows == 0) {
        seek(int64_t(rawDataOffset) + 4 * int64_t(tile++));
        // Starting cropLeft samples into the tile makes data[0] the first picture column, and
        // since whole sensor rows are read, that holds for the tile's later rows too.
        seek(int64_t(read_u32()) + 2 * cropLeft);
      }
      if (cfaPattern && c != shotIndex) continue;
      read_u16_array(data.data(), sensorWidth);
      int y = r - cropTop;
      if (unsigned(y) >= pictureHeight) continue;
      int width = std::min<int>(pictureWidth, sensorWidth);
      for (int x = 0; x < width; ++x) {
        if (cfaPattern)
          raw_cell(y, x) = data[x];
        else if (c < 4)
          pixels[size_t(y) * pictureWidth + x][c] = data[x];
      }
    }
  }
}

void RawCore::sinar_4shot_load_raw() {
  // One shot can be read as an ordinary mosaic. The number is clamped to 1 to 4, so shotIndex 0
  // with decodeHalf takes the first shot.
  if (shotIndex || decodeHalf) {
    unsigned shot = std::min(std::max(shotIndex, 1u), 4u) - 1;
    seek(int64_t(rawDataOffset) + 4 * shot);
    seek(read_u32());
    unpacked_load_raw();
    return;
  }
  // Full colour from four shifted shots: the working image is the picture itself.
  workHeight = pictureHeight;
  workWidth = pictureWidth;
  std::vector<uint16_t> data(sensorWidth, 0);
  for (int shot = 0; shot < 4; ++shot) {
    if (cancelled()) return;
    seek(int64_t(rawDataOffset) + 4 * shot);
    seek(read_u32());
    for (int row = 0; row < sensorHeight; ++row) {
      if (cancelled()) return;
      read_u16_array(data.data(), sensorWidth);
      // The second and fourth shots are one column over and the last two one row down, so a
      // picture position gets a sample from four neighbouring filter cells.
      int r = row - cropTop - (shot >> 1 & 1);
      if (unsigned(r) >= pictureHeight) continue;
      for (int col = 0; col < sensorWidth; ++col) {
        int c = col - cropLeft - (shot & 1);
        if (unsigned(c) < pictureWidth) pixels[size_t(r) * pictureWidth + c][pattern_color(row, col)] = data[col];
      }
    }
  }
  // The pixels now have their colours, so the pattern is cleared, but not before the last
  // pattern_color call above.
  cfaPattern = 0;
  halfScale = 0;
}

// Samples are interleaved by channel and fill full-size pixels directly, with no margins to skip.
void RawCore::three_channel_load_raw() {
  std::vector<uint16_t> data(size_t(pictureWidth) * 3, 0);
  for (int row = 0; row < pictureHeight; ++row) {
    if (cancelled()) return;
    read_u16_array(data.data(), data.size());
    for (int col = 0; col < pictureWidth; ++col)
      for (int c = 0; c < 3; ++c) pixels[size_t(row) * pictureWidth + col][c] = data[size_t(col) * 3 + c];
  }
}

// Stores one pixel and moves *samples past it: by rawCount with a colour pattern, otherwise by
// tiffSamplesPerPixel. Pixels outside the picture still move the pointer, so the caller stays
// aligned.
void RawCore::dng_store_pixel(int row, int col, const uint16_t** samples) {
  const uint16_t* p = *samples;
  bool second = rawCount == 2 && shotIndex;
  if (second) ++p;
  int y = row - cropTop, x = col - cropLeft;
  // Values from 0x1000 up bypass the curve and are stored as they are.
  auto map = [&](uint16_t s) { return s < 0x1000 ? toneCurve[s] : s; };
  if (cfaPattern) {
    if (diagonalWidth) {
      // Both new coordinates need the old y, hence the temporaries. With diagonalWidth 4, (2, 3)
      // becomes (4, 4).
      int ny = y + diagonalWidth - 1 - (x >> 1);
      int nx = y + ((x + 1) >> 1);
      y = ny, x = nx;
    }
    if (unsigned(y) < pictureHeight && unsigned(x) < pictureWidth) raw_cell(y, x) = map(*p);
    p += rawCount;
  } else {
    if (unsigned(y) < pictureHeight && unsigned(x) < pictureWidth)
      for (unsigned i = 0; i < tiffSamplesPerPixel && i < 4; ++i) pixels[size_t(y) * pictureWidth + x][i] = map(p[i]);
    p += tiffSamplesPerPixel;
  }
  // Undoes the step to the second sample, so the net advance is still one pixel.
  if (second) --p;
  *samples = p;
}

void RawCore::adobe_dng_load_raw_nc() {
  unsigned perPixel = std::max(cfaPattern ? rawCount : tiffSamplesPerPixel, 1u);
  unsigned values = unsigned(sensorWidth) * std::max(tiffSamplesPerPixel, 1u);
  // The spare tail lets dng_store_pixel finish a last pixel whose samples run past the row's
  // values without leaving the buffer.
  std::vector<uint16_t> data(size_t(values) + size_t(perPixel) * 2 + 8, 0);
  for (int row = 0; row < sensorHeight; ++row) {
    if (cancelled()) return;
    if (tiffBitsPerSample == 16) {
      read_u16_array(data.data(), values);
    } else {
      // Packed rows start afresh, so bits left from the row before are discarded.
      reset_bits();
      for (unsigned i = 0; i < values; ++i) data[i] = uint16_t(read_bits(int(tiffBitsPerSample)));
    }
    const uint16_t* p = data.data();
    const uint16_t* end = data.data() + values;
    for (int col = 0; col < sensorWidth && p < end; ++col) dng_store_pixel(row, col, &p);
  }
}

void RawCore::rollei_10bit_load_raw() {
  uint64_t area = uint64_t(sensorWidth) * sensorHeight;
  // Ten bytes hold eight samples: five go to the first part of the image and three to the rest.
  // For an area of 800 the two cursors start at 0 and 500.
  uint64_t todo[2] = {0, area * 5 / 8};
  auto store = [&](uint64_t position, unsigned value) {
    if (position >= area) return;
    int row = int(position / sensorWidth) - cropTop, col = int(position % sensorWidth) - cropLeft;
    if (unsigned(row) < pictureHeight && unsigned(col) < pictureWidth) raw_cell(row, col) = uint16_t(value & 0x3FF);
  };
  uint8_t group[10];
  while (fread(group, 1, 10, input) == 10) {
    if (cancelled()) return;
    unsigned joined = 0;
    for (int i = 0; i < 10; i += 2) {
      store(todo[0]++, unsigned(group[i] << 8 | group[i + 1]));
      // The top six bits of the five words make 30 bits, which are the three samples for the
      // second cursor; store masks them off the first five.
      joined = (joined << 6) | (group[i] >> 2);
    }
    for (int shift = 20; shift >= 0; shift -= 10) store(todo[1]++, joined >> shift);
    if (todo[0] >= area && todo[1] >= area) break;
  }
  whiteLevel = 0x3FF;
}

void RawCore::dc120_load_raw() {
  static const int kShift[4][2] = {{0, 162}, {636, 192}, {424, 187}, {212, 92}};
  uint8_t data[848];
  for (int row = 0; row < pictureHeight; ++row) {
    if (cancelled()) return;
    if (fread(data, 1, 848, input) < 848) report_data_error();
    // Rows are stored rotated. Row 1 has shift 192 + 636 = 828, so column 0 comes from byte 828
    // and column 20 from byte 0.
    int shift = row * kShift[row & 3][1] + kShift[row & 3][0];
    for (int col = 0; col < pictureWidth && col < 848; ++col) raw_cell(row, col) = data[(col + shift) % 848];
  }
  whiteLevel = 0xFF;
}

void RawCore::eight_bit_load_raw() {
  std::vector<uint8_t> data(sensorWidth, 0);
  uint64_t sum = 0;
  seek(int64_t(cropTop) * sensorWidth, SEEK_CUR);
  for (int row = 0; row < pictureHeight; ++row) {
    if (cancelled()) return;
    if (fread(data.data(), 1, sensorWidth, input) < sensorWidth) report_data_error();
    for (int x = 0; x < sensorWidth; ++x) {
      uint16_t value = toneCurve[data[x]];
      unsigned col = unsigned(x - cropLeft);
      if (col < pictureWidth)
        raw_cell(row, int(col)) = value;
      else
        sum += value;
    }
  }
  // Margin samples went through the curve as well, so their average is on the same scale as the
  // picture.
  if (sensorWidth > pictureWidth + 1) blackLevel = unsigned(sum / (uint64_t(sensorWidth - pictureWidth) * pictureHeight));
  if (!strncmp(cameraModel, "DC2", 3)) blackLevel = 0;
  whiteLevel = toneCurve[255];
}

// Replaces zero samples by the mean of the nonzero ones of the same colour in the surrounding five
// by five cells: 100, 102 and 0 give 101. It works in place, so filled cells feed later ones; with
// no usable neighbour the zero stays.
void RawCore::fill_zero_pixels() {
  if (cfaPattern == 0) return;
  for (int row = 0; row < pictureHeight; ++row)
    for (int col = 0; col < pictureWidth; ++col) {
      if (raw_cell(row, col)) continue;
      int color = pattern_color(row, col);
      unsigned sum = 0, count = 0;
      for (int r = row - 2; r <= row + 2; ++r)
        for (int c = col - 2; c <= col + 2; ++c) {
          // The bounds come first so that raw_cell and pattern_color see picture positions here.
          if (unsigned(r) >= pictureHeight || unsigned(c) >= pictureWidth || pattern_color(r, c) != color) continue;
          unsigned v = raw_cell(r, c);
          if (v) sum += v, ++count;
        }
      if (count) raw_cell(row, col) = uint16_t(sum / count);
    }
}

// File probes of identification; each seeks itself.
bool RawCore::probe_high_row_bytes() {
  // One byte above 15 among 100 spots 3340 bytes apart is enough; reading past the end yields EOF,
  // which is negative and does not count.
  for (int i = 0; i < 100; ++i) {
    seek(3284 + 3340 * int64_t(i));
    if (get_byte() > 15) return true;
  }
  return false;
}

bool RawCore::probe_nikon_compressed() {
  uint8_t data[256] = {};
  seek(rawDataOffset);
  size_t got = fread(data, 1, 256, input);
  (void)got;
  // Looks at the last byte of each 16-byte group; if all of them are zero the data is taken as not
  // compressed.
  for (int i = 15; i < 256; i += 16)
    if (data[i]) return true;
  return false;
}

bool RawCore::probe_tail_histogram() {
  uint8_t data[2000] = {};
  seek(-2000, SEEK_END);
  size_t got = fread(data, 1, 2000, input);
  int counts[4] = {};
  for (size_t i = 0; i < got; ++i) {
    if (data[i] == 0x00) ++counts[0];
    if (data[i] == 0x55) ++counts[1];
    if (data[i] == 0xAA) ++counts[2];
    if (data[i] == 0xFF) ++counts[3];
  }
  // All four byte values must be frequent in the tail, each at least 200 times in 2000 bytes.
  return counts[0] >= 200 && counts[1] >= 200 && counts[2] >= 200 && counts[3] >= 200;
}

bool RawCore::probe_12_byte_groups() {
  seek(0);
  for (int i = 0; i < 1024; ++i) {
    uint8_t b[12] = {};
    size_t got = fread(b, 1, 12, input);
    (void)got;
    // Two fixed bits must be set in eight of the twelve bytes; a short read leaves zeros and so
    // fails.
    if ((((b[2] & b[4] & b[7] & b[9]) >> 4) & b[1] & b[6] & b[8] & b[11] & 3) != 3) return false;
  }
  return true;
}

void RawCore::probe_e3700_family() {
  uint8_t b[24] = {};
  seek(3072);
  size_t got = fread(b, 1, 24, input);
  (void)got;
  // Two low bits from each of two bytes form the key: b[8] = 3 and b[20] = 2 give 0x32. Other keys
  // leave the names alone.
  switch (((b[8] & 3) << 4) | (b[20] & 3)) {
    case 0x00: strcpy(cameraMake, "PENTAX"), strcpy(cameraModel, "Optio 33WR"); break;
    case 0x03: strcpy(cameraMake, "NIKON"), strcpy(cameraModel, "E3200"); break;
    case 0x32: strcpy(cameraMake, "NIKON"), strcpy(cameraModel, "E3700"); break;
    case 0x33: strcpy(cameraMake, "OLYMPUS"), strcpy(cameraModel, "C740UZ"); break;
    default: break;
  }
}

bool RawCore::probe_nonzero_tail() {
  uint8_t data[424] = {};
  seek(-424, SEEK_END);
  size_t got = fread(data, 1, 424, input);
  int nonzero = 0;
  for (size_t i = 0; i < got; ++i) nonzero += data[i] != 0;
  return nonzero > 20;
}

// Runs the loader that identification chose. Several loaders move relative to the current
// position, so the caller must have placed the file at the sensor data first.
void RawCore::load_raw() {
  try {
    switch (rawLoader) {
      case RawLoader::CanonCompressed: canon_compressed_load_raw(); break;
      case RawLoader::Unpacked: unpacked_load_raw(); break;
      case RawLoader::BitPacked: bit_packed_load_raw(); break;
      case RawLoader::Nokia: nokia_load_raw(); break;
      case RawLoader::Fuji: fuji_load_raw(); break;
      case RawLoader::LeafHdr: leaf_hdr_load_raw(); break;
      case RawLoader::Sinar4Shot: sinar_4shot_load_raw(); break;
      case RawLoader::ThreeChannel: three_channel_load_raw(); break;
      case RawLoader::AdobeDngNc: adobe_dng_load_raw_nc(); break;
      case RawLoader::Rollei10Bit: rollei_10bit_load_raw(); break;
      case RawLoader::Dc120: dc120_load_raw(); break;
      case RawLoader::EightBit: eight_bit_load_raw(); break;
      case RawLoader::Ljpeg: ljpeg_load_raw(); break;
      case RawLoader::LjpegYcc: ljpeg_ycc_load_raw(); break;
      case RawLoader::DngLjpeg: dng_ljpeg_load_raw(); break;
      case RawLoader::HasselbladPairs: hasselblad_pairs_load_raw(); break;
      case RawLoader::NikonHuffman: nikon_huffman_load_raw(); break;
      case RawLoader::PentaxHuffman: pentax_huffman_load_raw(); break;
      case RawLoader::OlympusAdaptive: olympus_adaptive_load_raw(); break;
      case RawLoader::PanasonicBlocks: panasonic_blocks_load_raw(); break;
      case RawLoader::KodakYrgb: kodak_yrgb_load_raw(); break;
      case RawLoader::Kodak262: kodak_262_load_raw(); break;
      case RawLoader::KodakDelta: kodak_delta_load_raw(); break;
      case RawLoader::KodakYccDelta: kodak_ycc_delta_load_raw(); break;
      case RawLoader::KodakRgbDelta: kodak_rgb_delta_load_raw(); break;
      case RawLoader::KodakPreview: kodak_preview_load_raw(); break;
      case RawLoader::Sony: sony_load_raw(); break;
      case RawLoader::SonyHuffman: sony_huffman_load_raw(); break;
      case RawLoader::SonyArw2: sony_arw2_load_raw(); break;
      case RawLoader::SmalSingle: smal_single_load_raw(); break;
      case RawLoader::SmalMulti: smal_multi_load_raw(); break;
      case RawLoader::PhaseOne: phase_one_load_raw(); break;
      case RawLoader::PhaseOneC: phase_one_load_raw_c(); break;
      case RawLoader::Ps600: ps600_load_raw(); break;
      case RawLoader::FoveonX3: foveon_x3_load_raw(); break;
      case RawLoader::Radc: radc_load_raw(); break;
      case RawLoader::Quicktake: quicktake_load_raw(); break;
      case RawLoader::Rd175: rd175_load_raw(); break;
      default: break;
    }
  } catch (const std::bad_alloc&) {
    // Running out of memory is turned into the same failure type as decoding errors, and the count
    // of 1 marks it as one to pass on.
    dataErrors = 1;
    throw RawFailure{1};
  } catch (const RawFailure&) {
    // Failures with another error count end here, and the rows stored so far are kept.
    if (dataErrors == 1) throw;
  }
}
