// The fixed tables of MPEG-1 and MPEG-2 video: the variable-length codes
// (written once as bit strings in mpeg2_tables.cpp and expanded at first
// use into lookup tables indexed by the next bits of the stream), the two
// coefficient scans, the default quantiser matrix and the non-linear
// quantiser scale.
//
// A lookup table of n bits has 2^n entries; the entry at the next n bits of
// the stream gives the decoded value and the code's length in bits. Length
// 0 marks a bit pattern no code starts with.
#pragma once

#include <cstdint>

namespace mpeg2 {

struct VlcEntry {
  int16_t value;
  uint8_t length;  // 0: no code
};

// Run-level codes of the coefficient tables; run and level packed as below.
struct CoefEntry {
  uint8_t run;     // kCoefEob / kCoefEscape for the two special codes
  uint8_t level;   // magnitude; the sign bit follows the code
  uint8_t length;  // code bits without the sign; 0: no code
};
constexpr uint8_t kCoefEob = 254;
constexpr uint8_t kCoefEscape = 255;

// Macroblock type bits.
enum : int {
  kMbQuant = 1,
  kMbForward = 2,
  kMbBackward = 4,
  kMbPattern = 8,
  kMbIntra = 16,
};

constexpr int kMbaBits = 11;     // macroblock_address_increment; 34 stuffing, 35 escape
constexpr int kMbaStuffing = 34;
constexpr int kMbaEscape = 35;
constexpr int kMbTypeBits = 6;   // macroblock_type, one table per picture type
constexpr int kCbpBits = 9;
constexpr int kMotionBits = 11;  // motion_code magnitude; the sign bit follows (not for 0)
constexpr int kDcBits = 10;      // dct_dc_size, luma and chroma
constexpr int kCoefBits = 16;

// A coefficient table as the slice reader uses it: codes whose first six
// bits are not all zero are at most 10 bits long and are looked up by the
// first 10 bits; the others (escape and the long codes) by the 10 bits
// after those six zeros. Two 1,024-entry halves stay in the cache where the
// full 16-bit table would not.
struct CoefLookup {
  CoefEntry high[1024];
  CoefEntry low[1024];
  const CoefEntry& At(uint32_t next16) const { return next16 >= 0x400 ? high[next16 >> 6] : low[next16]; }
};

struct Tables {
  VlcEntry mba[1 << kMbaBits];
  VlcEntry mbTypeI[1 << kMbTypeBits];
  VlcEntry mbTypeP[1 << kMbTypeBits];
  VlcEntry mbTypeB[1 << kMbTypeBits];
  VlcEntry mbTypeD[1 << kMbTypeBits];
  VlcEntry cbp[1 << kCbpBits];
  VlcEntry motion[1 << kMotionBits];
  VlcEntry dcLuma[1 << kDcBits];
  VlcEntry dcChroma[1 << kDcBits];
  CoefEntry coefFirst[1 << kCoefBits];  // table zero, the first coefficient of a non-intra block
  CoefEntry coefNext[1 << kCoefBits];   // table zero otherwise
  CoefEntry coefIntra1[1 << kCoefBits]; // table one (intra_vlc_format)
  CoefLookup first, next, intra1;       // the three above, split
};

// Built on the first call (thread-safe), never freed.
const Tables& GetTables();

// Kraft sum of a table's code lengths, for the table tests: 1.0 for a
// complete code, less by the share of the patterns no code starts with.
double KraftSum(const VlcEntry* table, int bits);
double KraftSum(const CoefEntry* table, int bits);

extern const uint8_t kZigZag[64];
extern const uint8_t kAlternateScan[64];
extern const uint8_t kDefaultIntraMatrix[64];  // in raster order
extern const uint8_t kNonLinearQuantiser[32];

}  // namespace mpeg2
