// Readers of camera data: diagnostics and failure, reads in the file's byte
// order, TIFF values, the three bit readers, Huffman tables, lossless JPEG,
// the colour of a mosaic position and its cell in the working image.
//
// Bounds: every reader returns a value for any input (0xFF-filled bytes at the
// end of the file, zero bits after an overrun); Huffman tables hold at most
// 1 + 2^16 entries and a code never consumes more bits than are held.
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstring>

#include "imaging/raw/raw_core.h"

// The body is empty, so the texts built by check_allocation and report_data_error go nowhere; a
// caller learns of trouble from dataErrors or from the exception.
void RawCore::post_message(int, const char*, ...) const {}

void RawCore::check_allocation(const void* pointer, const char* where) {
  if (!pointer) {
    post_message(1, "%ls: Out of memory in %s\n", inputPath, where);
    fail_decode();
  }
}

// Does not return. The error count is set to 1, not raised, before RawFailure unwinds the decoder,
// so code after check_allocation can rely on a non-null pointer.
void RawCore::fail_decode() {
  dataErrors = 1;
  throw RawFailure{1};
}

// Counts the error and returns, so decoding goes on with whatever value the reader produced. The
// message is composed for the first error only, and feof tells a truncated file from bad data.
void RawCore::report_data_error() {
  if (dataErrors == 0) {
    post_message(5, "%ls: ", inputPath);
    if (feof(input))
      post_message(5, "Unexpected end of file\n");
    else
      post_message(5, "Corrupt data near 0x%llx\n", (long long)tell());
  }
  dataErrors += 1;
}

int RawCore::get_byte() { return fgetc(input); }

#ifdef _WIN32
int64_t RawCore::tell() const { return _ftelli64(input); }
#define RAW_SEEK _fseeki64
#else
int64_t RawCore::tell() const { return ftello(input); }
#define RAW_SEEK fseeko
#endif

// Only absolute offsets are checked here; relative moves, such as the step back in
// ljpeg_decode_row, are passed on unchanged.
void RawCore::seek(int64_t offset, int origin) {
  // A position outside the file reads as the end of it.
  if (offset < 0 && origin == SEEK_SET) offset = fileLength > 0 ? fileLength : 0;
  RAW_SEEK(input, offset, origin);
}

// 0x4949 selects little-endian, and any other byteOrder value is read as big-endian. The bytes 12
// 34 (hex) give 0x3412 in the first case and 0x1234 in the second.
uint16_t RawCore::decode_u16(const uint8_t* b) const {
  return byteOrder == 0x4949 ? uint16_t(b[0] | b[1] << 8) : uint16_t(b[0] << 8 | b[1]);
}

uint32_t RawCore::decode_u32(const uint8_t* b) const {
  return byteOrder == 0x4949 ? uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24
                             : uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | uint32_t(b[3]);
}

// The buffer is filled with 0xFF beforehand, so a short read yields set bits and is not counted as
// an error.
uint16_t RawCore::read_u16() {
  uint8_t b[2] = {0xFF, 0xFF};
  fread(b, 1, 2, input);
  return decode_u16(b);
}

uint32_t RawCore::read_u32() {
  uint8_t b[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  fread(b, 1, 4, input);
  return decode_u32(b);
}

// Only type 3 takes two bytes; any other type consumes four, byte types included.
uint32_t RawCore::read_tiff_int(int type) { return type == 3 ? read_u16() : read_u32(); }

float RawCore::bits_as_float(uint32_t word) {
  float f;
  memcpy(&f, &word, 4);
  return f;
}

double RawCore::read_tiff_real(int type) {
  switch (type) {
    case 3: return read_u16();
    case 4: return read_u32();
    case 5: {
      // The numerator is read in its own statement because C++ does not fix which operand of a
      // division is evaluated first. A zero denominator gives infinity or NaN, which callers have
      // to expect.
      double num = read_u32();
      return num / read_u32();
    }
    case 8: return int16_t(read_u16());
    case 9: return int32_t(read_u32());
    case 10: {
      double num = int32_t(read_u32());
      return num / int32_t(read_u32());
    }
    case 11: return bits_as_float(read_u32());
    case 12: {
      uint8_t b[8] = {};
      fread(b, 1, 8, input);
      if (byteOrder != 0x4949) std::reverse(b, b + 8);  // the machine is little-endian
      double d;
      memcpy(&d, b, 8);
      return d;
    }
    default: return get_byte();
  }
}

// Words are read straight into memory, which suits little-endian files on a little-endian machine;
// otherwise the words that arrived are swapped. After a short read the rest of the destination
// keeps its old contents.
void RawCore::read_u16_array(uint16_t* destination, size_t count) {
  size_t got = fread(destination, 2, count, input);
  if (got < count) report_data_error();
  if (byteOrder != 0x4949)
    for (size_t i = 0; i < got; ++i) destination[i] = uint16_t(destination[i] << 8 | destination[i] >> 8);
}

// Takes n bits, highest first, from bitBuffer, whose lowest bitCount bits are still unread. With a
// table it only peeks at n bits and then consumes the length of the code found, held in the
// entry's high byte; the low byte is the symbol.
uint32_t RawCore::bit_read(int n, const uint16_t* table) {
  if (n == -1) {
    bitBuffer = 0;
    bitCount = 0;
    bitStreamHalted = 0;
    return 0;
  }
  // Once an overrun has made bitCount negative, reads return 0 until a call with n == -1 resets
  // the state.
  if (n == 0 || bitCount < 0) return 0;
  // The refill runs while bitCount is below n, so at most 24 bits are held when a byte is added,
  // and 24 + 8 just fits the 32-bit buffer.
  if (n > 25) n = 25;  // the refill holds 32 bits; a damaged depth asks for more
  while (!bitStreamHalted && bitCount < n) {
    int c = get_byte();
    if (c == EOF) break;
    // In JPEG data FF 00 stands for the data byte FF. FF with anything else after it is a marker,
    // so refilling halts, with both marker bytes already consumed.
    if (byteStuffing && c == 0xFF) {
      int next = get_byte();
      if (next != 0) {
        bitStreamHalted = 1;
        break;
      }
    }
    bitBuffer = (bitBuffer << 8) + uint32_t(c);
    bitCount += 8;
  }
  // The left shift drops bits already used and the right shift leaves n. With 12 bits held and n =
  // 4 the shifts are 20 and 28; with only 3 held and n = 8 the five missing low bits become zeros.
  // An empty buffer is handled apart because a shift by 32 is undefined.
  uint32_t v = bitCount <= 0 ? 0 : (bitBuffer << (32 - bitCount)) >> (32 - n);
  if (table) {
    bitCount -= table[v] >> 8;
    v = table[v] & 0xFF;
  } else {
    bitCount -= n;
  }
  if (bitCount < 0) report_data_error();
  return v;
}

// Builds a direct lookup table: entry 0 is the longest code length, which is the number of bits to
// peek, and entry 1 + v describes the peeked value v. One code of length 1 and one of length 2
// give four entries: the first code fills two, the second one, and the last stays 0, meaning
// symbol 0 with no bits consumed. The cursor ends after the symbols, ready for the next table.
HuffmanTable RawCore::make_decoder(const uint8_t*& cursor, const uint8_t* end) {
  const uint8_t* counts = cursor;
  uint8_t count[17] = {};
  for (int k = 1; k <= 16; ++k) count[k] = counts + k - 1 < end ? counts[k - 1] : 0;
  cursor += 16;
  int maxLength = 16;
  while (maxLength > 0 && !count[maxLength]) --maxLength;
  HuffmanTable table(size_t(1) + (size_t(1) << maxLength), 0);
  table[0] = uint16_t(maxLength);
  size_t h = 1, limit = size_t(1) << maxLength;
  for (int len = 1; len <= maxLength; ++len) {
    for (int i = 0; i < count[len]; ++i, ++cursor) {
      uint8_t symbol = cursor < end ? *cursor : 0;
      // A code of length len covers 2^(maxLength - len) consecutive entries. The limit on h stops
      // counts that describe too many codes from writing past the table, while the cursor still
      // steps over their symbols.
      for (size_t j = 0; j < (size_t(1) << (maxLength - len)) && h <= limit; ++j) table[h++] = uint16_t(len << 8 | symbol);
    }
  }
  return table;
}

HuffmanTable RawCore::make_decoder_at(const uint8_t* source, size_t length) {
  const uint8_t* cursor = source;
  return make_decoder(cursor, source + length);
}

// Walks the marker segments up to the start of scan. With headerOnly it returns the sizes
// unchecked and builds no tables; otherwise it leaves the file at the coded data, with tables, row
// buffer and byte stuffing ready for ljpeg_decode_row.
bool RawCore::ljpeg_start(LosslessJpegHeader* jh, bool headerOnly) {
  *jh = LosslessJpegHeader();
  // Without a restart segment this huge interval makes only row 0 pass the restart test in
  // ljpeg_decode_row.
  jh->restartInterval = 2147483647;
  uint8_t data[2] = {};
  if (fread(data, 1, 2, input) < 2 || data[1] != 0xD8) return false;
  std::vector<uint8_t> segment(0x10000);
  uint8_t* s = segment.data();
  int marker;
  do {
    uint8_t head[4] = {};
    if (fread(head, 1, 4, input) < 4) return false;
    marker = head[0] << 8 | head[1];
    int length = (head[2] << 8 | head[3]) - 2;
    if (marker <= 0xFF00 || length < 0) return false;
    // The buffer is reused between segments, so its head is cleared to keep a short segment from
    // showing fields of the previous one.
    memset(s, 0, 16);
    size_t got = fread(s, 1, size_t(length), input);
    if (got < size_t(length)) memset(s + got, 0, size_t(length) - got);
    switch (marker) {
      case 0xFFC3:
        // The two nibbles are the first component's sampling factors: 0x11 gives 0, 0x21 gives 1
        // and 0x22 gives 3 extra luma samples per group. These are added to the component count,
        // so three components at 0x22 become six.
        jh->subsampling = (((s[7] >> 4) * (s[7] & 15)) - 1) & 3;
        [[fallthrough]];
      case 0xFFC0:
        jh->bits = s[0];
        jh->rows = s[1] << 8 | s[2];
        jh->columns = s[3] << 8 | s[4];
        jh->components = s[5] + jh->subsampling;
        if (length == 9 && !dngRevision) get_byte();
        break;
      case 0xFFC4:
        if (!headerOnly) {
          const uint8_t* cursor = s;
          const uint8_t* end = s + length;
          while (cursor < end) {
            int c = *cursor++;
            if (c >= 4) break;
            jh->ownedTables[c] = make_decoder(cursor, end);
            // The pointer refers into the header itself, so a copied header would still point at
            // the tables of the original.
            jh->tables[c] = &jh->ownedTables[c];
          }
        }
        break;
      case 0xFFDA:
        // s[0] is the number of scan components, each taking two bytes, so the predictor follows
        // at 1 + 2n. The low nibble two bytes later is the point transform, which lowers the
        // sample depth.
        jh->predictor = s[1 + 2 * s[0]];
        jh->bits -= s[3 + 2 * s[0]] & 15;
        break;
      case 0xFFDD:
        jh->restartInterval = s[0] << 8 | s[1];
        break;
    }
  } while (marker != 0xFFDA);
  if (headerOnly) return true;
  // Nonsense sizes of a damaged frame are refused before the row buffer is made.
  if (jh->columns <= 0 || jh->components <= 0 || jh->components > 6 || jh->bits <= 0 || jh->bits > 16) return false;
  for (int c = 0; c < 5; ++c)
    if (!jh->tables[c + 1]) jh->tables[c + 1] = jh->tables[c];
  // The order matters: table 1 is first spread over the chroma places, then table 0 overwrites the
  // luma ones. With subsampling 3, components 0 to 3 use table 0 and components 4 and 5 use table
  // 1.
  if (jh->subsampling) {
    for (int c = 2; c < 6; ++c) jh->tables[c] = jh->tables[1];
    for (int c = 1; c <= jh->subsampling; ++c) jh->tables[c] = jh->tables[0];
  }
  for (int c = 0; c < 6; ++c)
    if (!jh->tables[c]) return false;  // a scan without any table cannot be decoded
  jh->rowBuffer.assign(size_t(2) * jh->columns * jh->components, 0);
  byteStuffing = 1;
  return true;
}

// Reads a bit length, then that many bits. A clear top bit marks a negative value: for length 3,
// bits 101 give 5, while 010 is 2 and becomes 2 - 7 = -5.
int32_t RawCore::ljpeg_read_difference(const HuffmanTable& table) {
  int len = int(read_code(table));
  // Length 16 carries no further bits and means -32768, except in DNG files of a revision before
  // 1.1, where 16 bits follow.
  if (len == 16 && (!dngRevision || dngRevision >= 0x01010000)) return -32768;
  if (len > 16) {  // a damaged table's symbol: no difference is that long
    report_data_error();
    return 0;
  }
  int32_t diff = int32_t(read_bits(len));
  if (len && (diff & (1 << (len - 1))) == 0) diff -= (1 << len) - 1;
  return diff;
}

// Rows must be decoded in sequence, since the two halves of rowBuffer alternate as current and
// previous row. The returned pointer is overwritten two rows later.
uint16_t* RawCore::ljpeg_decode_row(int row, LosslessJpegHeader* jh) {
  int64_t interval = jh->restartInterval > 0 ? jh->restartInterval : 1;
  if ((int64_t(row) * jh->columns) % interval == 0) {
    for (int c = 0; c < 6; ++c) jh->predictors[c] = 1 << (jh->bits - 1);
    if (row > 0) {
      // The bit reader may already have swallowed the restart marker, so the search begins two
      // bytes back and slides a 16-bit window until it sees 0xFFDx.
      seek(-2, SEEK_CUR);
      unsigned mark = 0;
      int c;
      do {
        c = get_byte();
        mark = (mark << 8) | unsigned(c & 0xFF);
      } while (c != EOF && (mark & 0xFFFF) >> 4 != 0xFFD);
    }
    reset_bits();
  }
  size_t width = size_t(jh->columns) * jh->components;
  uint16_t* current = jh->rowBuffer.data() + (row & 1) * width;
  uint16_t* previous = jh->rowBuffer.data() + (~row & 1) * width;
  uint16_t* out = current;
  int groupLast = 0;
  for (int col = 0; col < jh->columns; ++col) {
    for (int c = 0; c < jh->components; ++c, ++out) {
      int32_t diff = ljpeg_read_difference(*jh->tables[c]);
      // Within a subsampled group, luma follows the last luma sample. In the first column
      // predictors[c] accumulates the differences down the rows; diff is taken off again there
      // because the store below adds it.
      int32_t pred;
      if (jh->subsampling && c <= jh->subsampling && (col || c))
        pred = groupLast;
      else if (col)
        pred = out[-jh->components];
      else
        pred = (jh->predictors[c] += diff) - diff;
      if (row > 0 && col > 0) {
        int32_t above = previous[out - current], aboveLeft = previous[out - current - jh->components];
        switch (jh->predictor) {
          case 1: break;
          case 2: pred = above; break;
          case 3: pred = aboveLeft; break;
          case 4: pred = pred + above - aboveLeft; break;
          case 5: pred = pred + ((above - aboveLeft) >> 1); break;
          case 6: pred = above + ((pred - aboveLeft) >> 1); break;
          case 7: pred = (pred + above) >> 1; break;
          default: pred = 0;
        }
      }
      *out = uint16_t(pred + diff);
      if (*out >> jh->bits) report_data_error();
      if (c <= jh->subsampling) groupLast = *out;
    }
  }
  return current;
}

// Swapping with empty vectors gives the memory back, which clear() need not do. The tables
// pointers now refer to empty tables, so ljpeg_start has to run before the header is used again.
void RawCore::ljpeg_release(LosslessJpegHeader* jh) {
  for (HuffmanTable& t : jh->ownedTables) HuffmanTable().swap(t);
  std::vector<uint16_t>().swap(jh->rowBuffer);
}

// Works like bit_read but refills 32 bits at a time in the file's byte order, inside a 64-bit
// buffer. With 40 bits held and n = 10, the shifts are 24 left and 54 right. Shifts by 64 are
// undefined and therefore give 0 explicitly.
uint32_t RawCore::word_bit_read(int n, const uint16_t* table) {
  if (n == -1) {
    wordBitBuffer = 0;
    wordBitCount = 0;
    return 0;
  }
  if (n == 0) return 0;
  if (wordBitCount < n) {
    wordBitBuffer = (wordBitBuffer << 32) | read_u32();
    wordBitCount += 32;
  }
  int shift = 64 - wordBitCount;
  uint64_t v = shift >= 64 ? 0 : (wordBitBuffer << shift);
  v = (64 - n) >= 64 ? 0 : v >> (64 - n);
  if (table) {
    wordBitCount -= table[v] >> 8;
    return table[v] & 0xFF;
  }
  wordBitCount -= n;
  return uint32_t(v);
}

// Reads from blocks of 0x4000 bytes while the bit position counts down; n == 0 resets it. A block
// is loaded only when the position is exactly 0, so reads must land there and not step across it.
uint32_t RawCore::block_bit_read(int n) {
  if (n == 0) {
    blockBitPosition = 0;
    return 0;
  }
  if (blockBitPosition == 0) {
    // The block is stored rotated: its first part in the file belongs at split and the remainder
    // at the start of the buffer.
    unsigned split = loaderFlags & 0x3FFF;
    size_t got = fread(blockBuffer + split, 1, 0x4000 - split, input);
    memset(blockBuffer + split + got, 0, 0x4000 - split - got);
    got = fread(blockBuffer, 1, split, input);
    memset(blockBuffer + got, 0, split - got);
    blockBuffer[0x4000] = 0;
  }
  blockBitPosition = (blockBitPosition - n) & 0x1FFFF;
  // The XOR reverses the order of the 16-byte groups, so groups are used front to back but each
  // from its last byte down. A first read of 12 bits gives position 0x1FFF4, byte 0x3FFE ^ 0x3FF0
  // = 14 and shift 4. Byte 0x3FFF also occurs, hence the extra zero byte at 0x4000.
  int byte = (blockBitPosition >> 3) ^ 0x3FF0;
  uint32_t v = (blockBuffer[byte] | blockBuffer[byte + 1] << 8) >> (blockBitPosition & 7);
  return v & ((1u << n) - 1);
}

namespace {
const uint8_t kFixedPattern[16][16] = {
    {2, 1, 1, 3, 2, 3, 2, 0, 3, 2, 3, 0, 1, 2, 1, 0}, {0, 3, 0, 2, 0, 1, 3, 1, 0, 1, 1, 2, 0, 3, 3, 2},
    {2, 3, 3, 2, 3, 1, 1, 3, 3, 1, 2, 1, 2, 0, 0, 3}, {0, 1, 0, 1, 0, 2, 0, 2, 2, 0, 3, 0, 1, 3, 2, 1},
    {3, 1, 1, 2, 0, 1, 0, 2, 1, 3, 1, 3, 0, 1, 3, 0}, {2, 0, 0, 3, 3, 2, 3, 1, 2, 0, 2, 0, 3, 2, 2, 1},
    {2, 3, 3, 1, 2, 1, 2, 1, 2, 1, 1, 2, 3, 0, 0, 1}, {1, 0, 0, 2, 3, 0, 0, 3, 0, 3, 0, 3, 2, 1, 2, 3},
    {2, 3, 3, 1, 1, 2, 1, 0, 3, 2, 3, 0, 2, 3, 1, 3}, {1, 0, 2, 0, 3, 0, 3, 2, 0, 1, 1, 2, 0, 1, 0, 2},
    {0, 1, 1, 3, 3, 2, 2, 1, 1, 3, 3, 0, 2, 1, 3, 2}, {2, 3, 2, 0, 0, 1, 3, 0, 2, 0, 1, 2, 3, 0, 1, 0},
    {1, 3, 1, 2, 3, 2, 3, 2, 0, 2, 0, 1, 1, 0, 3, 0}, {0, 2, 0, 3, 1, 0, 0, 1, 1, 3, 3, 2, 3, 2, 2, 1},
    {2, 1, 3, 2, 3, 1, 2, 1, 0, 3, 0, 2, 0, 2, 0, 2}, {0, 3, 1, 0, 0, 2, 0, 3, 2, 1, 3, 1, 1, 3, 1, 3},
};
}  // namespace

// A cfaPattern of 1 selects the 16 by 16 table; otherwise the word holds two bits per position,
// for eight rows of two columns. With 0x94949494, row 1 and column 1 use bits 6 and 7, giving
// colour 2.
int RawCore::color_at(int row, int col) const {
  if (cfaPattern == 1) return kFixedPattern[(row + cropTop) & 15][(col + cropLeft) & 15];
  return int(cfaPattern >> ((((row << 1) & 14) | (col & 1)) << 1) & 3);
}

// In half scale the four positions of a 2 by 2 tile share one pixel, each in the channel of its
// colour. The position is not checked, so callers must stay inside the image.
uint16_t& RawCore::raw_cell(int row, int col) {
  return pixels[size_t(row >> halfScale) * workWidth + (col >> halfScale)][pattern_color(row, col)];
}

const uint8_t* RawCore::find_bytes(const uint8_t* block, size_t blockLength, const void* needle, size_t needleLength) {
  if (needleLength > blockLength) return nullptr;
  for (size_t i = 0; i + needleLength <= blockLength; ++i)
    if (!memcmp(block + i, needle, needleLength)) return block + i;
  return nullptr;
}
