// Loaders of the Kodak and Sony layouts: Kodak YCbCr bytes, the 262 chess
// prediction, the difference blocks (mosaic, YCbCr and RGB) and the raw
// thumbnail; Sony's scrambled SRF rows, the ARW column code and the ARW2
// groups of 16 samples.
//
// Bounds: every stored position lies inside the picture; row buffers carry
// slack for the last group's reads; curve indexes are limited to the curve.
#include <algorithm>
#include <cstring>

#include "imaging/raw/raw_core.h"

namespace {

uint32_t Swap32(uint32_t v) { return v >> 24 | (v >> 8 & 0xFF00) | (v << 8 & 0xFF0000) | v << 24; }

const uint8_t kKodak262Trees[2][26] = {
    {0, 1, 5, 1, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9},
    {0, 3, 1, 1, 1, 1, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9},
};

// Each entry has a code length in its high byte and a value in its low byte: 0xF11 is a 15-bit
// code for 0x11. A length n earns 32768 >> n lookup entries, and the 18 codes together fill 32768
// exactly.
const uint16_t kSonyArwCodes[18] = {0xF11, 0xF10, 0xE0F, 0xD0E, 0xC0D, 0xB0C, 0xA0B, 0x90A, 0x809,
                                    0x708, 0x607, 0x506, 0x405, 0x304, 0x303, 0x300, 0x202, 0x201};

}  // namespace

// Returns 0 when out holds differences and 1 when it holds finished samples. The packed form
// writes in groups of 8, so out needs room for count rounded up to a multiple of 8.
int RawCore::kodak_delta_block(int16_t* out, int count) {
  const int64_t saved = tell();
  const int n = (count + 3) & ~3;
  uint8_t lengths[772];
  bool packed = false;
  for (int i = 0; i < n; i += 2) {
    int c = get_byte() & 0xFF;
    lengths[i] = uint8_t(c & 15);
    lengths[i + 1] = uint8_t(c >> 4);
    // The difference form has no length above 12, so one such nibble marks the block as packed and
    // its bytes are read again as samples.
    if (lengths[i] > 12 || lengths[i + 1] > 12) packed = true;
  }
  if (packed) {
    // The packed form: per 8 values six words, whose top nibbles make two more values.
    seek(saved);
    for (int i = 0; i < n; i += 8) {
      uint16_t r[6];
      read_u16_array(r, 6);
      out[i] = int16_t((r[0] >> 12) << 8 | (r[2] >> 12) << 4 | r[4] >> 12);
      out[i + 1] = int16_t((r[1] >> 12) << 8 | (r[3] >> 12) << 4 | r[5] >> 12);
      for (int j = 0; j < 6; ++j) out[i + 2 + j] = int16_t(r[j] & 0xFFF);
    }
    return 1;
  }
  uint64_t buffer = 0;
  int held = 0;
  // With n = 12 the lengths took 6 bytes; two data bytes read here make it 8, so the refills below
  // stay on 4-byte steps.
  if ((n & 7) == 4) {
    buffer = uint64_t(get_byte() & 0xFF) << 8;
    buffer += uint64_t(get_byte() & 0xFF);
    held = 16;
  }
  for (int i = 0; i < n; ++i) {
    int length = lengths[i];
    if (held < length) {
      // Bits are used from the low end. j ^ 8 swaps each byte pair, so a refill adds two
      // big-endian words, the first one lower; at most 11 + 32 bits are held.
      for (int j = 0; j < 32; j += 8) buffer += uint64_t(get_byte() & 0xFF) << (held + (j ^ 8));
      held += 32;
    }
    int diff = int(buffer & (0xFFFFu >> (16 - length)));
    buffer >>= length;
    held -= length;
    // A clear top bit means a negative difference: for length 3, bits 101 give 5 and bits 010 give
    // 2 - 7 = -5.
    if (length && (diff & (1 << (length - 1))) == 0) diff -= (1 << length) - 1;
    out[i] = int16_t(diff);
  }
  return 0;
}

// The read on each even row brings three runs of sensorWidth bytes: luma of that row, alternating
// Cb and Cr, and luma of the next row. The odd row reuses the buffer, and each 2x2 cell shares one
// chroma pair.
void RawCore::kodak_yrgb_load_raw() {
  std::vector<uint8_t> rows(size_t(sensorWidth) * 3, 0);
  for (int row = 0; row < pictureHeight; ++row) {
    if (cancelled()) return;
    if (!(row & 1) && fread(rows.data(), sensorWidth, 3, input) < 3) report_data_error();
    for (int col = 0; col < sensorWidth && col < pictureWidth; ++col) {
      if (cancelled()) return;
      int y = rows[size_t(sensorWidth) * 2 * (row & 1) + col];
      int cb = rows[sensorWidth + (col & ~1)] - 128;
      int cr = rows[sensorWidth + (col & ~1) + 1] - 128;
      int rgb[3];
      rgb[1] = y - ((cb + cr + 2) >> 2);
      rgb[2] = rgb[1] + cb;
      rgb[0] = rgb[1] + cr;
      for (int c = 0; c < 3; ++c) pixels[size_t(row) * pictureWidth + col][c] = toneCurve[std::clamp(rgb[c], 0, 255)];
    }
  }
  whiteLevel = toneCurve[255];
}

void RawCore::kodak_262_load_raw() {
  HuffmanTable huff[2] = {make_decoder_at(kKodak262Trees[0], 26), make_decoder_at(kKodak262Trees[1], 26)};
  const int width = sensorWidth;
  const int strips = (sensorHeight + 63) >> 5;
  std::vector<uint8_t> pixel(size_t(width) * 32, 0);
  std::vector<uint32_t> strip(size_t(strips), 0);
  byteOrder = 0x4D4D;
  for (uint32_t& s : strip) s = read_u32();
  int pi = 0;
  for (int row = 0; row < sensorHeight; ++row) {
    if (cancelled()) return;
    if ((row & 31) == 0) {
      // Each 32-row strip decodes on its own; setting pi back also keeps it inside the 32-row
      // buffer.
      seek(strip[size_t(row >> 5)]);
      reset_bits();
      pi = 0;
    }
    for (int col = 0; col < width; ++col) {
      if (cancelled()) return;
      int chess = (row + col) & 1;
      // Even squares predict from the two samples diagonally above, odd ones from two columns left
      // and two rows up. A source that is missing is replaced by the other one; with neither, the
      // sample two to the left serves, and the first two columns start from 0.
      int pi1 = chess ? pi - 2 : pi - width - 1;
      int pi2 = chess ? pi - 2 * width : pi - width + 1;
      if (col <= chess) pi1 = -1;
      if (pi1 < 0) pi1 = pi2;
      if (pi2 < 0) pi2 = pi1;
      if (pi1 < 0 && col > 1) pi1 = pi2 = pi - 2;
      int pred = pi1 < 0 ? 0 : (pixel[size_t(pi1)] + pixel[size_t(pi2)]) >> 1;
      int value = pred + ljpeg_read_difference(huff[chess]);
      if (value >> 8) report_data_error();
      pixel[size_t(pi)] = uint8_t(value);
      unsigned v = toneCurve[pixel[size_t(pi++)]];
      if (unsigned(col - cropLeft) < pictureWidth) {
        if (row < pictureHeight) raw_cell(row, col - cropLeft) = uint16_t(v);
      } else {
        blackLevel += v;
      }
    }
  }
  if (sensorWidth > pictureWidth) blackLevel /= unsigned(sensorWidth - pictureWidth) * pictureHeight;
}

// Both predictors restart at 0 in each block of up to 256 columns, and each sample builds on the
// one two columns back: differences 100, 200, 5, -3 give 100, 200, 105, 197.
void RawCore::kodak_delta_load_raw() {
  int16_t block[256 + 8];
  for (int row = 0; row < pictureHeight; ++row) {
    if (cancelled()) return;
    for (int col = 0; col < pictureWidth; col += 256) {
      int pred[2] = {};
      int length = std::min(256, pictureWidth - col);
      int absolute = kodak_delta_block(block, length);
      for (int i = 0; i < length; ++i) {
        int v = absolute ? block[i] : (pred[i & 1] += block[i]);
        if (unsigned(v) > 4095) report_data_error();
        raw_cell(row, col + i) = toneCurve[std::clamp(v, 0, 65535)];
      }
    }
  }
}

// A block covers two rows of up to 128 columns, with six values per 2x2 cell: four luma
// differences, then Cb and Cr. Chroma is read ahead through bp[4] and bp[5]; the inner loops then
// advance bp by four and the loop header by two.
void RawCore::kodak_ycc_delta_load_raw() {
  int16_t block[384 + 8];
  for (int row = 0; row < pictureHeight; row += 2) {
    if (cancelled()) return;
    for (int col = 0; col < pictureWidth; col += 128) {
      if (cancelled()) return;
      int length = std::min(128, pictureWidth - col);
      kodak_delta_block(block, length * 3);
      int y[2][2] = {}, cb = 0, cr = 0;
      const int16_t* bp = block;
      for (int i = 0; i < length; i += 2, bp += 2) {
        cb += bp[4];
        cr += bp[5];
        int rgb[3];
        rgb[1] = -((cb + cr + 2) >> 2);
        rgb[2] = rgb[1] + cb;
        rgb[0] = rgb[1] + cr;
        for (int j = 0; j < 2; ++j)
          for (int k = 0; k < 2; ++k) {
            // k ^ 1 is the left neighbour: this cell's first sample for k = 1, the previous cell's
            // second for k = 0. The difference is taken before the edge test so that bp stays in
            // step where a cell hangs over the picture.
            y[j][k] = y[j][k ^ 1] + *bp++;
            if (y[j][k] >> 10) report_data_error();
            if (row + j >= pictureHeight || col + i + k >= pictureWidth) continue;
            uint16_t* p = pixels[size_t(row + j) * pictureWidth + col + i + k];
            for (int c = 0; c < 3; ++c) p[c] = toneCurve[std::clamp(y[j][k] + rgb[c], 0, 0xFFF)];
          }
      }
    }
  }
}

void RawCore::kodak_rgb_delta_load_raw() {
  int16_t block[768 + 8];
  for (int row = 0; row < pictureHeight; ++row) {
    if (cancelled()) return;
    for (int col = 0; col < pictureWidth; col += 256) {
      if (cancelled()) return;
      int length = std::min(256, pictureWidth - col);
      kodak_delta_block(block, length * 3);
      int rgb[3] = {};
      const int16_t* bp = block;
      for (int i = 0; i < length; ++i) {
        uint16_t* p = pixels[size_t(row) * pictureWidth + col + i];
        for (int c = 0; c < 3; ++c) {
          rgb[c] += *bp++;
          p[c] = uint16_t(rgb[c]);
          // A negative sum wraps to a large 16-bit value, so this test catches both ends of the
          // range.
          if (p[c] >> 12) report_data_error();
        }
      }
    }
  }
}

void RawCore::kodak_preview_load_raw() {
  channelCount = int(previewFormat >> 5);
  if (channelCount < 1 || channelCount > 4) return;
  for (int row = 0; row < pictureHeight; ++row) {
    if (cancelled()) return;
    for (int col = 0; col < pictureWidth; ++col) {
      if (cancelled()) return;
      read_u16_array(pixels[size_t(row) * pictureWidth + col], size_t(channelCount));
    }
  }
  whiteLevel = (1u << (previewFormat & 31)) - 1;
}

// The pad and its position live on between calls, so a stream must be passed in file order, with
// start set only for its first piece.
void RawCore::sony_unscramble(uint8_t* data, int words, int start, uint32_t key) {
  if (start) {
    for (int p = 0; p < 4; ++p) sonyPad[p] = key = key * 48828125u + 1;
    sonyPad[3] = sonyPad[3] << 1 | (sonyPad[0] ^ sonyPad[2]) >> 31;
    for (int p = 4; p < 127; ++p)
      sonyPad[p] = (sonyPad[p - 4] ^ sonyPad[p - 2]) << 1 | (sonyPad[p - 3] ^ sonyPad[p - 1]) >> 31;
    // The pad is kept as the words' big-endian bytes read as machine words.
    for (int p = 0; p < 127; ++p) sonyPad[p] = Swap32(sonyPad[p]);
    sonyPosition = 127;
  }
  for (int i = 0; i < words; ++i, ++sonyPosition) {
    uint32_t& slot = sonyPad[sonyPosition & 127];
    // The pad is a ring of 128 words, each new one made from those 127 and 63 steps back. The
    // first fills slot 127 from slots 0 and 64, so 127 seeded words are enough.
    slot = sonyPad[(sonyPosition + 1) & 127] ^ sonyPad[(sonyPosition + 65) & 127];
    uint8_t pad[4];
    // XOR byte by byte with the pad word's bytes as a little-endian machine holds them.
    for (int b = 0; b < 4; ++b) pad[b] = uint8_t(slot >> (8 * b));
    for (int b = 0; b < 4; ++b) data[4 * size_t(i) + b] ^= pad[b];
  }
}

void RawCore::sony_load_raw() {
  seek(200896);
  int b = get_byte() & 0xFF;
  // The byte just read has moved the position by one, hence the -1: b = 3 puts the key at 200896 +
  // 12.
  seek(b * 4 - 1, SEEK_CUR);
  byteOrder = 0x4D4D;
  uint32_t key = read_u32();
  seek(164600);
  uint8_t head[40] = {};
  if (fread(head, 1, 40, input)) {}
  sony_unscramble(head, 10, 1, key);
  key = 0;
  // The second key is bytes 22 to 25 of the unscrambled header, lowest byte first. It seeds the
  // pad at row 0 only.
  for (int i = 26; i-- > 22;) key = key << 8 | head[i];
  seek(rawDataOffset);
  std::vector<uint8_t> row(size_t(sensorWidth) * 2 + 8, 0);
  auto sample = [&](int col) { return unsigned(row[2 * size_t(col)] << 8 | row[2 * size_t(col) + 1]); };
  for (int y = 0; y < pictureHeight; ++y) {
    if (fread(row.data(), 2, sensorWidth, input) < sensorWidth) report_data_error();
    sony_unscramble(row.data(), sensorWidth / 2, y == 0, key);
    for (int col = 9; col < cropLeft && col < sensorWidth; ++col) blackLevel += sample(col);
    for (int col = 0; col < pictureWidth && col + cropLeft < sensorWidth; ++col) {
      unsigned v = sample(col + cropLeft);
      raw_cell(y, col) = uint16_t(v);
      if (v >> 14) report_data_error();
    }
  }
  if (cropLeft > 9) blackLevel /= unsigned(cropLeft - 9) * pictureHeight;
  whiteLevel = 0x3FF0;
}

// Walks the columns from right to left. One running sum spans all of them, so samples outside the
// picture must be decoded too, and only their storing is skipped.
void RawCore::sony_huffman_load_raw() {
  HuffmanTable huff(32769, 0);
  huff[0] = 15;
  size_t n = 0;
  for (uint16_t code : kSonyArwCodes)
    for (int c = 0; c < (32768 >> (code >> 8)); ++c) huff[++n] = code;
  reset_bits();
  int sum = 0;
  for (int col = sensorWidth; col--;)
    for (int row = 0; row < sensorHeight + 1; row += 2) {
      // The loop bound lets row reach sensorHeight once, where it turns to 1: four rows come in
      // the order 0, 2, 1, 3. This relies on an even sensorHeight.
      if (row == sensorHeight) row = 1;
      int length = int(read_code(huff));
      int d = int(read_bits(length));
      if (length && (d & (1 << (length - 1))) == 0) d -= (1 << length) - 1;
      if ((sum += d) >> 12) report_data_error();
      if (row < pictureHeight && col < pictureWidth) raw_cell(row, col) = uint16_t(sum);
    }
}

void RawCore::sony_arw2_load_raw() {
  std::vector<uint8_t> data(size_t(sensorWidth) + 32, 0);
  for (int row = 0; row < pictureHeight; ++row) {
    std::fill(data.begin(), data.end(), 0);
    if (fread(data.data(), 1, sensorWidth, input)) {}
    const uint8_t* dp = data.data();
    // If both positions in a group are equal, 15 offsets are read instead of 14 and the last
    // starts at bit 128, in bytes 16 and 17; hence the 18 bytes.
    for (int col = 0; col < pictureWidth - 30 && dp + 18 <= data.data() + data.size(); dp += 16) {
      uint32_t value = decode_u32(dp);
      // Sixteen bytes carry max and min at 11 bits, their positions at 4 bits, and 14 offsets of 7
      // bits: 30 + 98 = 128.
      int max = 0x7FF & value, min = 0x7FF & value >> 11;
      int imax = 0x0F & value >> 22, imin = 0x0F & value >> 26;
      // The smallest shift that lets 7 bits span the range, at most 4: max - min = 300 gives 2, so
      // offsets count in fours.
      int sh = 0;
      while (sh < 4 && (0x80 << sh) <= max - min) ++sh;
      int pix[16];
      for (int bit = 30, i = 0; i < 16; ++i) {
        if (i == imax) {
          pix[i] = max;
        } else if (i == imin) {
          pix[i] = min;
        } else {
          pix[i] = ((decode_u16(dp + (bit >> 3)) >> (bit & 7) & 0x7F) << sh) + min;
          if (pix[i] > 0x7FF) pix[i] = 0x7FF;
          bit += 7;
        }
      }
      for (int i = 0; i < 16; ++i, col += 2)
        if (col < pictureWidth) raw_cell(row, col) = uint16_t(toneCurve[pix[i] << 1] >> 2);
      // A group fills every second column. From 0, col has reached 32 and goes back to 1 for the
      // odd columns; from 1 it has reached 33 and goes to 32, the next even group.
      col -= (col & 1) ? 1 : 31;
    }
  }
}
