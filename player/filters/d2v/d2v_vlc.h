// Variable-length code tables of MPEG-2 video (the standard's Annex B),
// written once as code strings and expanded at start into lookup tables
// indexed by the next `bits` bits of the stream.
#pragma once

#include <cstdint>
#include <vector>

namespace d2v {

struct VlcEntry {
  int16_t value;   // the decoded value; kVlcInvalid where no code starts
  int8_t extra;    // a second value (the run of a DCT coefficient)
  uint8_t length;  // code length in bits (without a sign bit)
};

constexpr int16_t kVlcInvalid = -32768;
// DCT coefficient specials, in `value`.
constexpr int16_t kDctEndOfBlock = -1;
constexpr int16_t kDctEscape = -2;
// Macroblock address increment specials.
constexpr int16_t kMbaStuffing = -1;
constexpr int16_t kMbaEscape = -2;

// Macroblock type bits (6.3.17.1).
enum MacroblockTypeBits : int {
  kMbQuant = 16,
  kMbForward = 8,
  kMbBackward = 4,
  kMbPattern = 2,
  kMbIntra = 1,
};

// Long tables are split in two so that lookups stay in a few kilobytes:
// codes beginning with `zeros` zero bits (the rare long ones) are looked up
// by the bits after those zeros in `longEntries`, all others by the top
// `bits` bits in `entries`.
struct VlcTable {
  int bits = 0;
  int zeros = 0, longBits = 0;  // longBits 0: one table
  std::vector<VlcEntry> entries, longEntries;
  const VlcEntry& Look(uint32_t top32) const {
    if (longBits == 0 || (top32 >> (32 - zeros)) != 0) return entries[top32 >> (32 - bits)];
    return longEntries[(top32 << zeros) >> (32 - longBits)];
  }
};

struct VlcTables {
  VlcTable addressIncrement;  // B.1
  VlcTable mbTypeI, mbTypeP, mbTypeB;  // B.2 to B.4
  VlcTable codedBlockPattern;  // B.9
  VlcTable motionCode;         // B.10, magnitude; the sign follows
  VlcTable dcSizeLuma, dcSizeChroma;  // B.12, B.13
  VlcTable dctZero, dctOne;    // B.14 (not first coefficient), B.15
};

// The process-wide tables, built on first use.
const VlcTables& Vlc();

}  // namespace d2v
