// The four inverse DCTs: their documented cases, and the fixed-point
// variant against the exact reference on random blocks.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "d2v_cpu_mask.h"
#include "d2v_idct.h"

namespace {

using d2v::TransformBlock;

struct Block {
  int16_t v[64] = {};
};

Block Transformed(int variant, Block b) {
  d2v::PrepareIdct(variant);
  TransformBlock(variant, b.v);
  return b;
}

TEST(D2VIdct, DcOnlyBlockGivesItsMeanEverywhere) {
  for (int variant : {1, 2, 3, 4}) {
    Block b;
    b.v[0] = 8;
    Block out = Transformed(variant, b);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(out.v[i], 1) << "variant " << variant << " at " << i;
  }
}

TEST(D2VIdct, LoneMismatchBitGivesEmptyBlockInFloatingVariants) {
  for (int variant : {3, 4}) {
    Block b;
    b.v[63] = 1;
    Block out = Transformed(variant, b);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(out.v[i], 0) << "variant " << variant;
    // A larger value is transformed: a high-frequency pattern of +-1.
    b.v[63] = 4;
    out = Transformed(variant, b);
    int nonZero = 0;
    for (int i = 0; i < 64; ++i) nonZero += out.v[i] != 0;
    EXPECT_GT(nonZero, 0) << "variant " << variant;
  }
}

TEST(D2VIdct, ReferenceTransformsRowWithOneAcCoefficientInFull) {
  Block b;
  b.v[1] = 256;
  Block out = Transformed(4, b);
  // Row 0 alone: out[m][n] = c[0][m] * 256 * c[1][n], a half cosine across
  // each row, the same in every row.
  const int expected[8] = {44, 38, 25, 9, -9, -25, -38, -44};
  for (int m = 0; m < 8; ++m)
    for (int n = 0; n < 8; ++n) ASSERT_EQ(out.v[8 * m + n], expected[n]) << m << "," << n;
}

TEST(D2VIdct, FloatingVariantsClampTheirResults) {
  for (int variant : {3, 4}) {
    Block big, small;
    big.v[0] = 4000;  // a mean of 500
    small.v[0] = -4000;
    Block hi = Transformed(variant, big), lo = Transformed(variant, small);
    for (int i = 0; i < 64; ++i) {
      ASSERT_EQ(hi.v[i], 255) << "variant " << variant;
      ASSERT_EQ(lo.v[i], -256) << "variant " << variant;
    }
  }
}

TEST(D2VIdct, UnknownVariantLeavesBlockUntouched) {
  Block b;
  for (int i = 0; i < 64; ++i) b.v[i] = int16_t(i * 3 - 50);
  for (int variant : {0, 5, -1}) {
    Block out = Transformed(variant, b);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(out.v[i], b.v[i]);
  }
}

// The fixed-point, shuffled and floating variants stay within one step of
// the exact transform on blocks like those of real pictures, and the
// floating butterfly matches the reference almost everywhere.
TEST(D2VIdct, VariantsAgreeWithReferenceOnRandomBlocks) {
  std::mt19937 rng(1180);
  for (int range : {5, 64, 300}) {
    std::uniform_int_distribution<int> coef(-range, range);
    int floatMisses = 0;
    for (int trial = 0; trial < 2000; ++trial) {
      Block b;
      for (int i = 0; i < 64; ++i) b.v[i] = int16_t(coef(rng));
      Block ref = Transformed(4, b);
      Block fixed = Transformed(1, b), shuffled = Transformed(2, b), flt = Transformed(3, b);
      for (int i = 0; i < 64; ++i) {
        if (ref.v[i] == 255 || ref.v[i] == -256) continue;  // clamped by 3 and 4 only
        ASSERT_LE(std::abs(fixed.v[i] - ref.v[i]), 1) << "range " << range << " trial " << trial << " at " << i;
        ASSERT_EQ(shuffled.v[i], fixed.v[i]);
        ASSERT_LE(std::abs(flt.v[i] - ref.v[i]), 1);
        floatMisses += flt.v[i] != ref.v[i];
      }
    }
    EXPECT_LT(floatMisses, 2000 * 64 / 1000) << "range " << range;
  }
}

// The SSE2 form of the fixed-point variant against the portable one, bit
// for bit, on blocks of picture-like values and on blocks of any 16-bit
// values (where the row sums wrap and the column stage saturates).
TEST(D2VIdct, VectorFixedPointEqualsPortable) {
  std::mt19937 rng(922);
  for (int range : {40, 2048, 32768}) {
    std::uniform_int_distribution<int> coef(-range, range - 1);
    for (int trial = 0; trial < 3000; ++trial) {
      Block b;
      const int filled = trial % 3 == 0 ? 64 : 1 + int(rng() % 12);
      for (int i = 0; i < filled; ++i) b.v[rng() % 64] = int16_t(coef(rng));
      Block portable;
      {
        d2vtest::CpuMask mask(d2vtest::kPortableOnly);
        portable = Transformed(1, b);
      }
      const Block vector = Transformed(1, b);
      for (int i = 0; i < 64; ++i)
        ASSERT_EQ(vector.v[i], portable.v[i]) << "range " << range << " trial " << trial << " at " << i;
    }
  }
}

}  // namespace
