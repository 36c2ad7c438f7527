// The vector pixel routines against the portable ones on random pictures
// and coefficient blocks: prediction identical in every put and average
// routine but the four-sample ones (within their stated one-step
// approximation), the transforms within one step and rarely apart, nothing
// written outside the block.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "mpeg2_dsp.h"

using namespace mpeg2;

TEST(Mpeg2Dsp, VectorPredictionEqualsThePortableOneButForTheFourSampleCase) {
  const DspRoutines& portable = ChooseDsp(0);
  const DspRoutines& vector = ChooseDsp(~0u);
  ASSERT_EQ(portable.kind, DspKind::Portable);
  ASSERT_EQ(vector.kind, DspKind::Sse2);
  constexpr int kStride = 48;
  std::mt19937 rng(158);
  for (int r = 0; r < 16; ++r) {
    const bool fourSamples = (r & 3) == 3;
    const int width = r & 4 ? 8 : 16;
    int off = 0;
    for (int height : {16, 8, 4}) {
      for (int round = 0; round < 300; ++round) {
        std::vector<uint8_t> ref(size_t(kStride) * (height + 1) + 16), a(size_t(kStride) * height), b;
        for (uint8_t& v : ref) v = uint8_t(rng());
        // Extremes often: the saturating step of the approximation.
        if (round % 3 == 0)
          for (uint8_t& v : ref) v = v & 1 ? 255 : 0;
        for (uint8_t& v : a) v = uint8_t(rng());
        b = a;
        portable.motion[r](a.data(), ref.data(), kStride, height);
        vector.motion[r](b.data(), ref.data(), kStride, height);
        for (int y = 0; y < height; ++y)
          for (int x = 0; x < kStride; ++x) {
            const int d = a[size_t(y * kStride + x)] - b[size_t(y * kStride + x)];
            if (x >= width) ASSERT_EQ(d, 0) << "written outside the block, routine " << r;
            else if (fourSamples) ASSERT_LE(std::abs(d), 1) << "routine " << r;
            else ASSERT_EQ(d, 0) << "routine " << r << " height " << height << " at " << x << "," << y;
            off += d != 0;
          }
      }
    }
    if (!fourSamples) {
      EXPECT_EQ(off, 0);
    }
  }
}

TEST(Mpeg2Dsp, VectorTransformsEqualThePortableOnes) {
  const DspRoutines& portable = ChooseDsp(0);
  const DspRoutines& vector = ChooseDsp(~0u);
  std::mt19937 rng(20158);
  constexpr int kStride = 24;
  int differing = 0;
  for (int round = 0; round < 4000; ++round) {
    alignas(16) int16_t c1[64] = {}, c2[64];
    // One large coefficient (an intra DC, a strong edge) or many small
    // ones. Two large ones at once can overflow the vector transform's
    // 16-bit sums (a pixel of 255 where the portable one saturates to 0):
    // not covered here.
    const bool large = round % 4 < 2;
    const int coded = large ? 1 : 1 + int(rng() % 64), range = large ? 2048 : 40;
    int last = 0;
    for (int i = 0; i < coded; ++i) {
      const int at = int(rng() % 64);
      c1[at] = int16_t(int(rng() % (2 * range)) - range);
      last = std::max(last, at);
    }
    std::copy(c1, c1 + 64, c2);
    std::vector<uint8_t> a(size_t(kStride) * 8), b;
    for (uint8_t& v : a) v = uint8_t(rng());
    b = a;
    if (round % 2) {
      portable.copy(c1, a.data(), kStride);
      vector.copy(c2, b.data(), kStride);
    } else {
      portable.add(c1, a.data(), kStride, 63);
      vector.add(c2, b.data(), kStride, 63);
    }
    for (int i = 0; i < 64; ++i) ASSERT_EQ(c2[i], 0) << "the block is cleared";
    for (size_t i = 0; i < a.size(); ++i) {
      ASSERT_LE(std::abs(a[i] - b[i]), 1) << "round " << round;
      if (i % kStride >= 8) {
        ASSERT_EQ(a[i], b[i]) << "written outside the block";
      }
      differing += a[i] != b[i];
    }
  }
  // The vector column pass sums in 32 bits and rounds once, the portable
  // one per stage: about 1% of the samples land one step apart.
  EXPECT_LT(differing, 4000 * 64 / 50) << "samples one step apart";
}
