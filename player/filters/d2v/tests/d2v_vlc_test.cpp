// The code tables: lookups on both sides of the split of the long DCT
// tables (codes of 12 to 16 bits beginning with seven zeros), the escape,
// codes no table holds, and a one-lookup table.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "d2v_vlc.h"

namespace {

// The top 32 bits of a stream starting with `bits` (spaces ignored), the
// rest filled with `fill`.
uint32_t Top32(const std::string& bits, bool fill) {
  uint32_t v = 0;
  int n = 0;
  for (char c : bits)
    if (c != ' ') v = v << 1 | uint32_t(c == '1'), ++n;
  return n == 32 ? v : (v << (32 - n)) | (fill ? (1u << (32 - n)) - 1 : 0);
}

struct LookCase {
  const char* table;
  const char* bits;
  int value, extra, length;
};

const LookCase kCases[] = {
    {"dctZero", "10", d2v::kDctEndOfBlock, 0, 2},
    {"dctZero", "0000 01", d2v::kDctEscape, 0, 6},
    {"dctZero", "0000 0010 10", 7, 0, 10},
    {"dctZero", "0000 0011 01", 1, 15, 10},
    {"dctZero", "0000 0001 1101", 8, 0, 12},
    {"dctZero", "0000 0000 1101 0", 12, 0, 13},
    {"dctZero", "0000 0000 0111 11", 16, 0, 14},
    {"dctZero", "0000 0000 0010 000", 40, 0, 15},
    {"dctZero", "0000 0000 0001 1011", 1, 31, 16},
    {"dctOne", "1111 1111", 15, 0, 8},
    {"dctOne", "0000 0011 01", 1, 16, 10},
    {"dctOne", "0000 0000 0001 0011", 15, 1, 16},
    {"addressIncrement", "0000 0001 000", d2v::kMbaEscape, 0, 11},
    {"addressIncrement", "0000 0011 000", 33, 0, 11},
};

const d2v::VlcTable& Table(const std::string& name) {
  const d2v::VlcTables& v = d2v::Vlc();
  return name == "dctZero" ? v.dctZero : name == "dctOne" ? v.dctOne : v.addressIncrement;
}

TEST(D2VVlc, LooksUpShortAndLongCodes) {
  for (const LookCase& c : kCases)
    for (bool fill : {false, true}) {
      const d2v::VlcEntry& e = Table(c.table).Look(Top32(c.bits, fill));
      EXPECT_EQ(e.value, c.value) << c.table << " " << c.bits << " fill " << fill;
      EXPECT_EQ(e.extra, c.extra) << c.table << " " << c.bits;
      EXPECT_EQ(e.length, c.length) << c.table << " " << c.bits;
    }
}

TEST(D2VVlc, CodesNoTableHoldsAreInvalid) {
  // Twelve zeros start no DCT code; eleven zeros start no address increment.
  for (const char* table : {"dctZero", "dctOne"})
    EXPECT_EQ(Table(table).Look(Top32("0000 0000 0000", true)).value, d2v::kVlcInvalid) << table;
  EXPECT_EQ(Table("addressIncrement").Look(Top32("0000 0000 000", true)).value, d2v::kVlcInvalid);
}

}  // namespace
