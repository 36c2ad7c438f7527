// The reconstruction kernels: prediction with every half-sample offset,
// stored and averaged, at the luma and chroma widths, SSE2 against the
// portable path on random pictures; the four-sample rounding where chained
// byte averages would round up; blocks clamped at both ends.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "d2v_cpu_mask.h"
#include "d2v_pixels.h"

namespace {

using namespace d2vtest;

constexpr int kStride = 48;

TEST(D2VPixels, VectorPredictionEqualsPortable) {
  std::mt19937 rng(4401);
  std::vector<uint8_t> reference(size_t(kStride) * 40);
  for (uint8_t& b : reference) b = uint8_t(rng());
  for (int w : {16, 8, 4})
    for (int h : {16, 8, 4})
      for (int offsets = 0; offsets < 4; ++offsets)
        for (bool average : {false, true}) {
          const int hx = offsets >> 1, hy = offsets & 1;
          std::vector<uint8_t> start(size_t(kStride) * 20);
          for (uint8_t& b : start) b = uint8_t(rng());
          std::vector<uint8_t> portable = start, vector = start;
          const uint8_t* src = reference.data() + 3 * kStride + 5;
          {
            CpuMask mask(kPortableOnly);
            d2v::PredictArea(portable.data() + 1, kStride, src, kStride, w, h, hx, hy, average);
          }
          d2v::PredictArea(vector.data() + 1, kStride, src, kStride, w, h, hx, hy, average);
          ASSERT_EQ(portable, vector) << w << "x" << h << " hx " << hx << " hy " << hy << " average " << average;
        }
}

TEST(D2VPixels, FourSampleMeanRoundsExactly) {
  // (0 + 0 + 0 + 1 + 2) >> 2 = 0 and (0 + 1 + 1 + 1 + 2) >> 2 = 1; byte
  // averages of byte averages would give 1 and 1.
  struct Case {
    uint8_t a, b, c, d, want;
  };
  const Case cases[] = {{0, 0, 0, 1, 0}, {0, 1, 1, 1, 1}, {255, 255, 254, 254, 255}, {0, 0, 1, 1, 1}, {10, 20, 30, 41, 25}};
  for (uint32_t keep : {kPortableOnly, kEverything}) {
    CpuMask mask(keep);
    for (const Case& c : cases) {
      std::vector<uint8_t> src(size_t(kStride) * 17);
      for (int r = 0; r < 17; ++r)
        for (int x = 0; x < 17; ++x) src[size_t(r) * kStride + x] = (r & 1) ? ((x & 1) ? c.d : c.c) : ((x & 1) ? c.b : c.a);
      std::vector<uint8_t> dst(size_t(kStride) * 16, 0xEE);
      // From an even column and row, every sample meets a, b, c and d once.
      d2v::PredictArea(dst.data(), kStride, src.data(), kStride, 16, 16, 1, 1, false);
      for (int r = 0; r < 16; ++r)
        for (int x = 0; x < 16; ++x) ASSERT_EQ(dst[size_t(r) * kStride + x], c.want) << r << "," << x;
      ASSERT_EQ(dst[16], 0xEE) << "written past the area";
    }
  }
}

TEST(D2VPixels, BlocksClampLikeThePortablePath) {
  std::mt19937 rng(4402);
  for (int round = 0; round < 200; ++round) {
    alignas(16) int16_t block[64];
    for (int16_t& v : block) {
      const int pick = int(rng() % 4);
      v = int16_t(pick == 0 ? int16_t(rng()) : pick == 1 ? int(rng() % 600) - 300 : pick == 2 ? 32767 : -32768);
    }
    std::vector<uint8_t> start(size_t(kStride) * 8);
    for (uint8_t& b : start) b = uint8_t(rng());
    for (bool intra : {true, false}) {
      std::vector<uint8_t> portable = start, vector = start;
      auto put = intra ? d2v::PutIntraBlock : d2v::AddInterBlock;
      {
        CpuMask mask(kPortableOnly);
        put(portable.data() + 3, kStride, block);
      }
      put(vector.data() + 3, kStride, block);
      ASSERT_EQ(portable, vector) << "round " << round << (intra ? " intra" : " inter");
    }
  }
  // The portable path itself: 300 + 128 and -300 + 128 clamp to 255 and 0.
  CpuMask mask(kPortableOnly);
  alignas(16) int16_t block[64] = {300, -300, 0, 127};
  uint8_t out[8 * 8] = {};
  d2v::PutIntraBlock(out, 8, block);
  EXPECT_EQ(out[0], 255);
  EXPECT_EQ(out[1], 0);
  EXPECT_EQ(out[2], 128);
  EXPECT_EQ(out[3], 255);
}

}  // namespace
