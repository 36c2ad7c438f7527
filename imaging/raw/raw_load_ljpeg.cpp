// Loaders of lossless-JPEG raw data: mosaic samples in one JPEG (optionally
// cut into vertical slices), the reduced-size luma/chroma form, DNG tiles, and
// the pair-coded form that only borrows the JPEG's first table.
//
// Bounds: positions outside the picture are dropped; a DNG tile row is copied
// into a padded buffer, so a pixel's samples are never read past it; tile
// sizes of 0 and slice widths of 0 end the loader.
#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <strings.h>

#include "imaging/raw/raw_core.h"

// With slices, a sample's number in the stream gives its row and column directly; without them,
// the counters at the end of the loop do.
void RawCore::ljpeg_load_raw() {
  LosslessJpegHeader jh;
  if (!ljpeg_start(&jh, false)) return;
  const int jwide = jh.columns * jh.components;
  unsigned minimum = UINT_MAX;
  int row = 0, col = 0;
  const int64_t sliceSpan = int64_t(sliceLayout[1]) * jh.rows;
  for (int jrow = 0; jrow < jh.rows; ++jrow) {
    const uint16_t* rp = ljpeg_decode_row(jrow, &jh);
    for (int jcol = 0; jcol < jwide; ++jcol) {
      unsigned v = rp[jcol];
      if (jh.bits <= 12) v = toneCurve[v & 0xFFF];
      if (sliceLayout[0]) {
        if (sliceSpan == 0) return ljpeg_release(&jh);
        int64_t index = int64_t(jrow) * jwide + jcol;
        // Two slices of 1000 columns, a last one of 800 and 100 JPEG rows make sliceSpan 100000.
        // Sample 123456 is in slice 1 with 23456 left: row 23, column 456 + 1000. Sample 210000 is
        // in the last slice: row 12, column 400 + 2000.
        int64_t slice = index / sliceSpan;
        bool last = slice >= sliceLayout[0];
        if (last) slice = sliceLayout[0];
        index -= slice * sliceSpan;
        int width = last ? sliceLayout[2] : sliceLayout[1];
        if (width == 0) return ljpeg_release(&jh);
        row = int(index / width);
        col = int(index % width + slice * sliceLayout[1]);
      }
      if (sensorWidth == 3984 && (col -= 2) < 0) {
        col += sensorWidth;
        --row;
      }
      int y = row - cropTop, u = col - cropLeft;
      if (unsigned(y) < pictureHeight) {
        int c = pattern_color(y, u);
        if (unsigned(u) < pictureWidth) {
          raw_cell(y, u) = uint16_t(v);
          minimum = std::min(minimum, v);
        } else if (col > 1 && unsigned(u + 2) > unsigned(pictureWidth) + 3) {
          // Masked columns outside the picture measure the black level.
          channelBlack[4 + c] += 1;
          // The test above leaves out the first two sensor columns and the two columns next to the
          // picture on either side. Entries 4 to 7 count the samples, so the sums can be averaged
          // after the loop.
          channelBlack[c] += v;
        }
      }
      if (++col >= sensorWidth) {
        col = 0;
        ++row;
      }
    }
  }
  ljpeg_release(&jh);
  for (int c = 0; c < 4; ++c)
    if (channelBlack[4 + c]) channelBlack[c] /= channelBlack[4 + c];
  if (!strcasecmp(cameraMake, "KODAK")) blackLevel = minimum == UINT_MAX ? 0 : minimum;
}

// Each group of comps samples holds the luma of a cell two columns wide and rowStep rows high,
// then one Cb and one Cr. All groups are stored first, then missing chroma is filled in; colour
// conversion comes last because it overwrites the same three values.
void RawCore::ljpeg_ycc_load_raw() {
  LosslessJpegHeader jh;
  if (!ljpeg_start(&jh, false)) return;
  jh.columns >>= 1;
  const int comps = jh.components;
  const int jwide = jh.columns * comps;
  const int rowStep = (comps >> 1) - 1;
  // With fewer than 4 components rowStep would be 0 and the row loop would never advance.
  if (jwide <= 0 || rowStep < 1) return ljpeg_release(&jh);
  const int W = pictureWidth, H = pictureHeight;
  auto pixel = [&](int y, int x) -> uint16_t* { return pixels[size_t(y) * W + x]; };
  int end = 0, jrow = 0, k = 0;
  const uint16_t* rp = nullptr;
  for (int slice = 0; slice <= sliceLayout[0]; ++slice) {
    int first = end;
    // sliceLayout[1] counts JPEG samples, and comps of them cover two columns: 1600 samples with 4
    // components span 800 columns.
    end = first + sliceLayout[1] * 2 / comps;
    if (!sliceLayout[0] || end > sensorWidth - 1) end = sensorWidth & ~1;
    for (int y = 0; y < H; y += rowStep) {
      if (cancelled()) return ljpeg_release(&jh);
      for (int x = first; x < end; x += 2, k += comps) {
        if (cancelled()) return ljpeg_release(&jh);
        // k runs along the JPEG row independently of the picture's rows, so a new row is decoded
        // whenever k wraps, even inside a slice. Cells beyond the picture still advance it.
        if ((k %= jwide) == 0) rp = ljpeg_decode_row(jrow++, &jh);
        if (x >= W) continue;
        for (int i = 0; i < comps - 2; ++i) {
          int yy = y + (i >> 1), xx = x + (i & 1);
          if (yy < H && xx < W) pixel(yy, xx)[0] = rp[k + i];
        }
        pixel(y, x)[1] = uint16_t(rp[k + comps - 2] - 16384);
        pixel(y, x)[2] = uint16_t(rp[k + comps - 1] - 16384);
      }
    }
  }
  const char* digits = modelExtra;
  while (*digits && !isdigit((unsigned char)*digits)) ++digits;
  int a = 0, b = 0, c = 0;
  sscanf(digits, "%d.%d.%d", &a, &b, &c);
  // The text 1.0.7 becomes 1000007; parts that are absent count as 0.
  long version = (long(a) * 1000 + b) * 1000 + c;
  int hue = (jh.subsampling + 1) << 2;
  if (modelId == 0x80000218 && version > 1000006 && version < 3000000) hue = jh.subsampling << 1;
  // Chroma of the sites that carry none: from the rows above and below, then
  // from the columns left and right.
  auto chroma = [&](int y, int x, int c) { return int(int16_t(pixel(y, x)[c])); };
  // A row without chroma gets its even columns first, since its odd columns are averaged from
  // them. The row below still has its stored chroma at that point; the last row copies the one
  // above.
  for (int y = 0; y < H; ++y) {
    if (y & (jh.subsampling >> 1))
      for (int x = 0; x < W; x += 2)
        for (int ch = 1; ch < 3; ++ch)
          pixel(y, x)[ch] = uint16_t(y == H - 1 || y == 0 ? chroma(y ? y - 1 : y, x, ch)
                                                          : (chroma(y - 1, x, ch) + chroma(y + 1, x, ch) + 1) >> 1);
    for (int x = 1; x < W; x += 2)
      for (int ch = 1; ch < 3; ++ch)
        pixel(y, x)[ch] = uint16_t(x == W - 1 ? chroma(y, x - 1, ch) : (chroma(y, x - 1, ch) + chroma(y, x + 1, ch) + 1) >> 1);
  }
  for (int i = 0; i < H * W; ++i) {
    uint16_t* p = pixels[i];
    int Y = p[0], cb = int16_t(p[1]), cr = int16_t(p[2]);
    int rgb[3];
    if (modelId < 0x80000218) {
      rgb[0] = Y + cr - 512;
      rgb[2] = Y + cb - 512;
      rgb[1] = Y + ((-778 * cb - (cr << 11)) >> 12) - 512;
    } else {
      cb = (cb << 2) + hue;
      cr = (cr << 2) + hue;
      // 64-bit products: damaged chroma reaches 18 bits after the shift.
      rgb[0] = Y + int((200 * int64_t(cb) + 22929 * int64_t(cr)) >> 14);
      rgb[1] = Y + int((-5640 * int64_t(cb) - 11751 * int64_t(cr)) >> 14);
      rgb[2] = Y + int((29040 * int64_t(cb) - 101 * int64_t(cr)) >> 14);
    }
    for (int ch = 0; ch < 3; ++ch)
      p[ch] = uint16_t(std::clamp<int64_t>((int64_t(rgb[ch]) * reducedRawScale[ch]) >> 10, 0, 65535));
  }
  ljpeg_release(&jh);
  whiteLevel = 0x3FFF;
}

void RawCore::dng_ljpeg_load_raw() {
  if (tileCols == 0 || tileRows == 0) return;
  int64_t R = 0, X = 0;
  std::vector<uint16_t> row;
  while (R < sensorHeight) {
    int64_t saved = tell();
    // The file position steps through a list of tile offsets, and saved + 4 below returns to the
    // next one. For a tileRows of 2147483647 or more no offset is read and the JPEG starts right
    // here.
    if (tileRows < 2147483647u) seek(read_u32());
    LosslessJpegHeader jh;
    if (!ljpeg_start(&jh, false)) break;
    int64_t jwide = jh.columns;
    if (cfaPattern) jwide *= jh.components;
    jwide /= std::max(rawCount, 1u);
    const size_t samples = size_t(jh.columns) * jh.components;
    row.assign(samples + 16, 0);
    int64_t tr = 0, tc = 0;
    for (int jrow = 0; jrow < jh.rows; ++jrow) {
      if (cancelled()) return ljpeg_release(&jh);
      const uint16_t* decoded = ljpeg_decode_row(jrow, &jh);
      std::copy(decoded, decoded + samples, row.begin());
      const uint16_t* p = row.data();
      const uint16_t* end = row.data() + samples;
      for (int64_t jcol = 0; jcol < jwide && p < end; ++jcol) {
        if (cancelled()) return ljpeg_release(&jh);
        dng_store_pixel(int(std::min<int64_t>(R + tr, INT_MAX)), int(std::min<int64_t>(X + tc, INT_MAX)), &p);
        // Wrapping follows the tile, not the JPEG: a JPEG row of 512 pixels in a tile 256 wide
        // fills two tile rows.
        if (++tc >= int64_t(tileCols) || tc >= sensorWidth) {
          tc = 0;
          ++tr;
        }
      }
    }
    ljpeg_release(&jh);
    seek(saved + 4);
    X += tileCols;
    if (X >= sensorWidth) {
      X = 0;
      R += tileRows;
    }
  }
}

void RawCore::hasselblad_pairs_load_raw() {
  LosslessJpegHeader jh;
  if (!ljpeg_start(&jh, false)) return;
  // This refers to the JPEG's own table, so the header is released only after the last code is
  // read.
  const HuffmanTable& table = *jh.tables[0];
  byteOrder = 0x4949;
  word_bit_read(-1, nullptr);
  // Rows above and columns beside the picture are decoded as well, to stay in step with the bit
  // stream, but not stored.
  for (int y = -int(cropTop); y < pictureHeight; ++y) {
    if (cancelled()) break;
    int pred[2] = {0x8000, 0x8000};
    for (int x = -int(cropLeft); x < sensorWidth - cropLeft; x += 2) {
      int length[2];
      // Both lengths of a pair come before both differences, hence two loops. Each half of the
      // pair has its own predictor, which restarts at 0x8000 on every row.
      for (int c = 0; c < 2; ++c) length[c] = int(word_bit_read(table[0], table.data() + 1));
      for (int c = 0; c < 2; ++c) {
        int n = std::min(length[c], 16);
        int d = int(word_bit_read(n, nullptr));
        if (n && (d & (1 << (n - 1))) == 0) d -= (1 << n) - 1;
        // Sixteen one bits are the only way to reach 65535 here, and they stand for -32768.
        if (d == 65535) d = -32768;
        pred[c] += d;
        if (y >= 0 && unsigned(x + c) < pictureWidth) raw_cell(y, x + c) = uint16_t(pred[c]);
      }
    }
  }
  ljpeg_release(&jh);
  whiteLevel = 0xFFFF;
}
