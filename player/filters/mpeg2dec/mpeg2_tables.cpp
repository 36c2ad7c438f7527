// The variable-length codes as the standards print them, expanded into
// lookup tables on first use. In a code string spaces are ignored and a
// trailing "s" is the sign bit (0 positive), expanded into both signs for
// the value tables and left to the reader for the coefficient tables.
#include "mpeg2_tables.h"

#include <cstring>
#include <mutex>

namespace mpeg2 {
namespace {

// Holds the code lists as readable bit strings and expands them into directly indexed tables, so
// that a decoder finds a code's value and length with one lookup of the next bits. GetTables
// builds everything once: ParseBits turns each string into bits, Fill repeats its entry for every
// possible tail, and Build finally splits the large coefficient tables into two small ones. An
// entry of length zero means that no code matches. KraftSum measures how much of a table is
// filled, and the scan orders and quantiser tables at the end are plain constants.
struct Code {
  const char* bits;
  int value;
};

// The level is a magnitude, since the sign is read from the stream. End of block and escape are
// stored as special run values with level 0.
struct CoefCode {
  const char* bits;
  uint8_t run, level;
};

// The value is the distance to the next coded macroblock. Stuffing and escape share the list but
// are special values that the slice loop handles before it returns a sum.
const Code kMbaCodes[] = {
    {"1", 1},              {"011", 2},            {"010", 3},            {"0011", 4},
    {"0010", 5},           {"0001 1", 6},         {"0001 0", 7},         {"0000 111", 8},
    {"0000 110", 9},       {"0000 1011", 10},     {"0000 1010", 11},     {"0000 1001", 12},
    {"0000 1000", 13},     {"0000 0111", 14},     {"0000 0110", 15},     {"0000 0101 11", 16},
    {"0000 0101 10", 17},  {"0000 0101 01", 18},  {"0000 0101 00", 19},  {"0000 0100 11", 20},
    {"0000 0100 10", 21},  {"0000 0100 011", 22}, {"0000 0100 010", 23}, {"0000 0100 001", 24},
    {"0000 0100 000", 25}, {"0000 0011 111", 26}, {"0000 0011 110", 27}, {"0000 0011 101", 28},
    {"0000 0011 100", 29}, {"0000 0011 011", 30}, {"0000 0011 010", 31}, {"0000 0011 001", 32},
    {"0000 0011 000", 33}, {"0000 0001 111", kMbaStuffing},           {"0000 0001 000", kMbaEscape},
};

// The same bits mean different things by picture type: "01" is intra with a new quantiser here,
// but a pattern without motion in a P picture.
const Code kMbTypeICodes[] = {{"1", kMbIntra}, {"01", kMbIntra | kMbQuant}};
// Entries with a pattern but no forward flag are the ones for which DecodeSlice supplies a zero
// vector.
const Code kMbTypePCodes[] = {
    {"1", kMbForward | kMbPattern},
    {"01", kMbPattern},
    {"001", kMbForward},
    {"0001 1", kMbIntra},
    {"0001 0", kMbQuant | kMbForward | kMbPattern},
    {"0000 1", kMbQuant | kMbPattern},
    {"0000 01", kMbQuant | kMbIntra},
};
// Each entry other than the intra ones names at least one direction, so the zero-vector case of P
// pictures does not occur.
const Code kMbTypeBCodes[] = {
    {"10", kMbForward | kMbBackward},
    {"11", kMbForward | kMbBackward | kMbPattern},
    {"010", kMbBackward},
    {"011", kMbBackward | kMbPattern},
    {"0010", kMbForward},
    {"0011", kMbForward | kMbPattern},
    {"0001 1", kMbIntra},
    {"0001 0", kMbQuant | kMbForward | kMbBackward | kMbPattern},
    {"0000 11", kMbQuant | kMbForward | kMbPattern},
    {"0000 10", kMbQuant | kMbBackward | kMbPattern},
    {"0000 01", kMbQuant | kMbIntra},
};
const Code kMbTypeDCodes[] = {{"1", kMbIntra}};

// Bit 32 stands for the first luma block and bit 1 for the last chroma block: 60 is all luma, 3
// both chroma blocks. Zero is a value with a code of its own, so a failed lookup must be
// recognised by length.
const Code kCbpCodes[] = {
    {"111", 60},        {"1101", 4},        {"1100", 8},        {"1011", 16},       {"1010", 32},
    {"1001 1", 12},     {"1001 0", 48},     {"1000 1", 20},     {"1000 0", 40},     {"0111 1", 28},
    {"0111 0", 44},     {"0110 1", 52},     {"0110 0", 56},     {"0101 1", 1},      {"0101 0", 61},
    {"0100 1", 2},      {"0100 0", 62},     {"0011 11", 24},    {"0011 10", 36},    {"0011 01", 3},
    {"0011 00", 63},    {"0010 111", 5},    {"0010 110", 9},    {"0010 101", 17},   {"0010 100", 33},
    {"0010 011", 6},    {"0010 010", 10},   {"0010 001", 18},   {"0010 000", 34},   {"0001 1111", 7},
    {"0001 1110", 11},  {"0001 1101", 19},  {"0001 1100", 35},  {"0001 1011", 13},  {"0001 1010", 49},
    {"0001 1001", 21},  {"0001 1000", 41},  {"0001 0111", 14},  {"0001 0110", 50},  {"0001 0101", 22},
    {"0001 0100", 42},  {"0001 0011", 15},  {"0001 0010", 51},  {"0001 0001", 23},  {"0001 0000", 43},
    {"0000 1111", 25},  {"0000 1110", 37},  {"0000 1101", 26},  {"0000 1100", 38},  {"0000 1011", 29},
    {"0000 1010", 45},  {"0000 1001", 53},  {"0000 1000", 57},  {"0000 0111", 30},  {"0000 0110", 46},
    {"0000 0101", 54},  {"0000 0100", 58},  {"0000 0011 1", 31}, {"0000 0011 0", 47}, {"0000 0010 1", 55},
    {"0000 0010 0", 59}, {"0000 0001 1", 27}, {"0000 0001 0", 39}, {"0000 0000 1", 0},
};

// "01s" becomes two codes of three bits, 010 for 1 and 011 for -1. Zero has no sign bit.
const Code kMotionCodes[] = {
    {"1", 0},             {"01s", 1},           {"001s", 2},          {"0001s", 3},
    {"0000 11s", 4},      {"0000 101s", 5},     {"0000 100s", 6},     {"0000 011s", 7},
    {"0000 0101 1s", 8},  {"0000 0101 0s", 9},  {"0000 0100 1s", 10}, {"0000 0100 01s", 11},
    {"0000 0100 00s", 12}, {"0000 0011 11s", 13}, {"0000 0011 10s", 14}, {"0000 0011 01s", 15},
    {"0000 0011 00s", 16},
};

// The value is the number of difference bits that follow, not the difference itself. These codes
// fill the whole code space, so a lookup cannot fail.
const Code kDcLumaCodes[] = {
    {"100", 0},      {"00", 1},        {"01", 2},         {"101", 3},         {"110", 4},          {"1110", 5},
    {"1111 0", 6},   {"1111 10", 7},   {"1111 110", 8},   {"1111 1110", 9},   {"1111 1111 0", 10}, {"1111 1111 1", 11},
};
// Also complete, but its longest code has 10 bits against 9 for luma; kDcBits must cover the
// longer one.
const Code kDcChromaCodes[] = {
    {"00", 0},        {"01", 1},         {"10", 2},          {"110", 3},          {"1110", 4},           {"1111 0", 5},
    {"1111 10", 6},   {"1111 110", 7},   {"1111 1110", 8},   {"1111 1111 0", 9},  {"1111 1111 10", 10},  {"1111 1111 11", 11},
};

// Coefficient codes from 10 bits on, the same in both tables.
const CoefCode kCoefLong[] = {
    {"0000 0001 1100", 3, 3},    {"0000 0001 0010", 4, 3},    {"0000 0001 1110", 6, 2},    {"0000 0001 0101", 7, 2},
    {"0000 0001 0001", 8, 2},    {"0000 0001 1111", 17, 1},   {"0000 0001 1010", 18, 1},   {"0000 0001 1001", 19, 1},
    {"0000 0001 0111", 20, 1},   {"0000 0001 0110", 21, 1},   {"0000 0000 1011 0", 1, 6},  {"0000 0000 1010 1", 1, 7},
    {"0000 0000 1010 0", 2, 5},  {"0000 0000 1001 1", 3, 4},  {"0000 0000 1001 0", 5, 3},  {"0000 0000 1000 1", 9, 2},
    {"0000 0000 1000 0", 10, 2}, {"0000 0000 1111 1", 22, 1}, {"0000 0000 1111 0", 23, 1}, {"0000 0000 1110 1", 24, 1},
    {"0000 0000 1110 0", 25, 1}, {"0000 0000 1101 1", 26, 1}, {"0000 0000 0111 11", 0, 16}, {"0000 0000 0111 10", 0, 17},
    {"0000 0000 0111 01", 0, 18}, {"0000 0000 0111 00", 0, 19}, {"0000 0000 0110 11", 0, 20}, {"0000 0000 0110 10", 0, 21},
    {"0000 0000 0110 01", 0, 22}, {"0000 0000 0110 00", 0, 23}, {"0000 0000 0101 11", 0, 24}, {"0000 0000 0101 10", 0, 25},
    {"0000 0000 0101 01", 0, 26}, {"0000 0000 0101 00", 0, 27}, {"0000 0000 0100 11", 0, 28}, {"0000 0000 0100 10", 0, 29},
    {"0000 0000 0100 01", 0, 30}, {"0000 0000 0100 00", 0, 31}, {"0000 0000 0011 000", 0, 32}, {"0000 0000 0010 111", 0, 33},
    {"0000 0000 0010 110", 0, 34}, {"0000 0000 0010 101", 0, 35}, {"0000 0000 0010 100", 0, 36}, {"0000 0000 0010 011", 0, 37},
    {"0000 0000 0010 010", 0, 38}, {"0000 0000 0010 001", 0, 39}, {"0000 0000 0010 000", 0, 40}, {"0000 0000 0011 111", 1, 8},
    {"0000 0000 0011 110", 1, 9}, {"0000 0000 0011 101", 1, 10}, {"0000 0000 0011 100", 1, 11}, {"0000 0000 0011 011", 1, 12},
    {"0000 0000 0011 010", 1, 13}, {"0000 0000 0011 001", 1, 14}, {"0000 0000 0001 0011", 1, 15}, {"0000 0000 0001 0010", 1, 16},
    {"0000 0000 0001 0001", 1, 17}, {"0000 0000 0001 0000", 1, 18}, {"0000 0000 0001 0100", 6, 3}, {"0000 0000 0001 1010", 11, 2},
    {"0000 0000 0001 1001", 12, 2}, {"0000 0000 0001 1000", 13, 2}, {"0000 0000 0001 0111", 14, 2}, {"0000 0000 0001 0110", 15, 2},
    {"0000 0000 0001 0101", 16, 2}, {"0000 0000 0001 1111", 27, 1}, {"0000 0000 0001 1110", 28, 1}, {"0000 0000 0001 1101", 29, 1},
    {"0000 0000 0001 1100", 30, 1}, {"0000 0000 0001 1011", 31, 1},
};

// Table zero without its first code ("11" for run 0 level 1, or "1" as the
// first coefficient of a non-intra block).
const CoefCode kCoefZero[] = {
    {"10", kCoefEob, 0},      {"011", 1, 1},            {"0100", 0, 2},           {"0101", 2, 1},
    {"0010 1", 0, 3},         {"0011 1", 3, 1},         {"0011 0", 4, 1},         {"0001 10", 1, 2},
    {"0001 11", 5, 1},        {"0001 01", 6, 1},        {"0001 00", 7, 1},        {"0000 110", 0, 4},
    {"0000 100", 2, 2},       {"0000 111", 8, 1},       {"0000 101", 9, 1},       {"0000 01", kCoefEscape, 0},
    {"0010 0110", 0, 5},      {"0010 0001", 0, 6},      {"0010 0101", 1, 3},      {"0010 0100", 3, 2},
    {"0010 0111", 10, 1},     {"0010 0011", 11, 1},     {"0010 0010", 12, 1},     {"0010 0000", 13, 1},
    {"0000 0010 10", 0, 7},   {"0000 0011 00", 1, 4},   {"0000 0010 11", 2, 3},   {"0000 0011 11", 4, 2},
    {"0000 0010 01", 5, 2},   {"0000 0011 10", 14, 1},  {"0000 0011 01", 15, 1},  {"0000 0010 00", 16, 1},
    {"0000 0001 1101", 0, 8}, {"0000 0001 1000", 0, 9}, {"0000 0001 0011", 0, 10}, {"0000 0001 0000", 0, 11},
    {"0000 0001 1011", 1, 5}, {"0000 0001 0100", 2, 4}, {"0000 0000 1101 0", 0, 12}, {"0000 0000 1100 1", 0, 13},
    {"0000 0000 1100 0", 0, 14}, {"0000 0000 1011 1", 0, 15},
};

// The alternative table for intra blocks. It lists its own code for run 0 level 1, so unlike table
// zero it needs no addition in Build, only the shared long codes.
const CoefCode kCoefOne[] = {
    {"0110", kCoefEob, 0},  {"10", 0, 1},          {"010", 1, 1},         {"110", 0, 2},
    {"0010 1", 2, 1},       {"0111", 0, 3},        {"0011 1", 3, 1},      {"0001 10", 4, 1},
    {"0011 0", 1, 2},       {"0001 11", 5, 1},     {"0000 110", 6, 1},    {"0000 100", 7, 1},
    {"1110 0", 0, 4},       {"0000 111", 2, 2},    {"0000 101", 8, 1},    {"1111 000", 9, 1},
    {"0000 01", kCoefEscape, 0}, {"1110 1", 0, 5}, {"0001 01", 0, 6},     {"1111 001", 1, 3},
    {"0010 0110", 3, 2},    {"1111 010", 10, 1},   {"0010 0001", 11, 1},  {"0010 0101", 12, 1},
    {"0010 0100", 13, 1},   {"0001 00", 0, 7},     {"0010 0111", 1, 4},   {"1111 1100", 2, 3},
    {"1111 1101", 4, 2},    {"0000 0010 0", 5, 2}, {"0000 0010 1", 14, 1}, {"0000 0011 1", 15, 1},
    {"0000 0011 01", 16, 1}, {"1111 011", 0, 8},   {"1111 100", 0, 9},    {"0010 0011", 0, 10},
    {"0010 0010", 0, 11},   {"0010 0000", 1, 5},   {"0000 0011 00", 2, 4}, {"1111 1010", 0, 12},
    {"1111 1011", 0, 13},   {"1111 1110", 0, 14},  {"1111 1111", 0, 15},
};

// Parses "0101 1s" into its bits; false for a malformed string.
bool ParseBits(const char* text, uint32_t& bits, int& length, bool& sign) {
  bits = 0, length = 0, sign = false;
  for (const char* p = text; *p; ++p) {
    if (*p == ' ') continue;
    // The sign mark counts only as the last character; anywhere else it falls through to the
    // malformed case. It is not included in length, so "0000 0101 1s" gives bits 11, length 9 and
    // sign true.
    if (*p == 's' && !p[1]) {
      sign = true;
      break;
    }
    if (*p != '0' && *p != '1') return false;
    bits = bits << 1 | uint32_t(*p - '0');
    ++length;
  }
  return length > 0;
}

// Writes the entry at each index that begins with the code. In a 6-bit table, "001" has 3 spare
// bits and fills 8 to 15. The code must not be longer than tableBits, or the shift count would be
// negative. A later call overwrites earlier entries.
template <class Entry, class Make>
void Fill(Entry* table, int tableBits, uint32_t bits, int length, Make make) {
  const int spare = tableBits - length;
  for (uint32_t low = 0; low < (1u << spare); ++low) table[bits << spare | low] = make();
}

// A malformed string is skipped and leaves its entries empty, so the lookup reports no code there.
template <size_t N>
void BuildValues(VlcEntry* table, int tableBits, const Code (&codes)[N]) {
  for (const Code& c : codes) {
    uint32_t bits;
    int length;
    bool sign;
    if (!ParseBits(c.bits, bits, length, sign)) continue;
    if (!sign) {
      Fill(table, tableBits, bits, length, [&] { return VlcEntry{int16_t(c.value), uint8_t(length)}; });
      continue;
    }
    // The sign becomes part of the code, so the stored length grows by one and the reader consumes
    // it together with the value.
    Fill(table, tableBits, bits << 1, length + 1, [&] { return VlcEntry{int16_t(c.value), uint8_t(length + 1)}; });
    Fill(table, tableBits, bits << 1 | 1, length + 1, [&] { return VlcEntry{int16_t(-c.value), uint8_t(length + 1)}; });
  }
}

// Unlike BuildValues this ignores the sign mark and stores the bare code length; ReadCoefficient
// then consumes one bit more for the sign.
template <size_t N>
void BuildCoefs(CoefEntry* table, const CoefCode (&codes)[N]) {
  for (const CoefCode& c : codes) {
    uint32_t bits;
    int length;
    bool sign;
    if (!ParseBits(c.bits, bits, length, sign)) continue;
    Fill(table, kCoefBits, bits, length, [&] { return CoefEntry{c.run, c.level, uint8_t(length)}; });
  }
}

void Build(Tables& t) {
  // Gives each entry length zero, the mark for no code. It must come before the lists are filled
  // in.
  std::memset(&t, 0, sizeof t);
  BuildValues(t.mba, kMbaBits, kMbaCodes);
  BuildValues(t.mbTypeI, kMbTypeBits, kMbTypeICodes);
  BuildValues(t.mbTypeP, kMbTypeBits, kMbTypePCodes);
  BuildValues(t.mbTypeB, kMbTypeBits, kMbTypeBCodes);
  BuildValues(t.mbTypeD, kMbTypeBits, kMbTypeDCodes);
  BuildValues(t.cbp, kCbpBits, kCbpCodes);
  BuildValues(t.motion, kMotionBits, kMotionCodes);
  BuildValues(t.dcLuma, kDcBits, kDcLumaCodes);
  BuildValues(t.dcChroma, kDcBits, kDcChromaCodes);
  for (CoefEntry* table : {t.coefFirst, t.coefNext, t.coefIntra1}) BuildCoefs(table, kCoefLong);
  BuildCoefs(t.coefFirst, kCoefZero);
  BuildCoefs(t.coefNext, kCoefZero);
  BuildCoefs(t.coefIntra1, kCoefOne);
  // As the first coefficient, "1" alone means run 0 level 1, because a coded block cannot begin
  // with its end. This has to be built after kCoefZero, whose "10" for end of block it overwrites;
  // in coefNext "11" leaves "10" in place.
  const CoefCode first[] = {{"1", 0, 1}};
  const CoefCode next[] = {{"11", 0, 1}};
  BuildCoefs(t.coefFirst, first);
  BuildCoefs(t.coefNext, next);
  const CoefEntry* full[3] = {t.coefFirst, t.coefNext, t.coefIntra1};
  CoefLookup* split[3] = {&t.first, &t.next, &t.intra1};
  for (int k = 0; k < 3; ++k)
    for (int i = 0; i < 1024; ++i) {
      // Indexed by the top 10 of 16 bits, this half serves codes of up to 10 bits.
      split[k]->high[i] = full[k][i << 6];
      // This half covers 16-bit values below 1024. Each longer code in the lists starts with six
      // zero bits and falls there: "0000 0001 1100" occupies 448 to 463. A new long code without
      // those zeros would fit neither half.
      split[k]->low[i] = full[k][i];
    }
}

}  // namespace

// The first call builds the tables and concurrent callers wait for it. They are not freed
// afterwards, so the reference can be kept, as the decoder does.
const Tables& GetTables() {
  static Tables* tables;
  static std::once_flag once;
  std::call_once(once, [] {
    tables = new Tables;
    Build(*tables);
  });
  return *tables;
}

double KraftSum(const VlcEntry* table, int bits) {
  double sum = 0;
  for (int i = 0; i < (1 << bits); ++i)
    if (table[i].length) sum += 1.0 / (1 << bits);
  return sum;
}

// The same measure for an unsplit coefficient table, where bits must match the width it was built
// with. End of block and escape count as used, since they have a length.
double KraftSum(const CoefEntry* table, int bits) {
  double sum = 0;
  for (int i = 0; i < (1 << bits); ++i)
    if (table[i].length) sum += 1.0 / (1 << bits);
  return sum;
}

// Maps scan position to raster place, row * 8 + column: position 2 is 8, the first column of the
// second row.
const uint8_t kZigZag[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
};

// Goes down the columns sooner than the zigzag, as interlaced material tends to have stronger
// vertical frequencies. Like the zigzag it keeps the DC at position 0.
const uint8_t kAlternateScan[64] = {
    0,  8,  16, 24, 1,  9,  2,  10, 17, 25, 32, 40, 48, 56, 57, 49, 41, 33, 26, 18, 3,  11,
    4,  12, 19, 27, 34, 42, 50, 58, 35, 43, 51, 59, 20, 28, 5,  13, 6,  14, 21, 29, 36, 44,
    52, 60, 37, 45, 53, 61, 22, 30, 7,  15, 23, 31, 38, 46, 54, 62, 39, 47, 55, 63,
};

// In raster order, as MakeWeights expects; entry 0 belongs to the DC, which the intra path scales
// separately.
const uint8_t kDefaultIntraMatrix[64] = {
    8,  16, 19, 22, 26, 27, 29, 34, 16, 16, 22, 24, 27, 29, 34, 37, 19, 22, 26, 27, 29, 34,
    34, 38, 22, 22, 26, 27, 29, 34, 37, 40, 22, 26, 27, 29, 32, 35, 40, 48, 26, 27, 29, 32,
    35, 40, 48, 58, 26, 27, 29, 34, 38, 46, 56, 69, 27, 29, 35, 38, 46, 56, 69, 83,
};

// Steps grow from 1 to 2, 4 and 8, giving fine control at low scales and a wider range: code 31
// yields 112, where the linear rule gives 62.
const uint8_t kNonLinearQuantiser[32] = {
    0,  1,  2,  3,  4,  5,  6,  7,  8,  10, 12, 14, 16, 18, 20, 22,
    24, 28, 32, 36, 40, 44, 48, 52, 56, 64, 72, 80, 88, 96, 104, 112,
};

}  // namespace mpeg2
