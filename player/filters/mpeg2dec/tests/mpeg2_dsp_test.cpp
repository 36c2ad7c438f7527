// The vector pixel routines against the portable ones on random pictures
// and coefficient blocks: prediction identical in every put and average
// routine but the four-sample ones (within their stated one-step
// approximation), the transforms within one step and rarely apart, nothing
// written outside the block.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <string>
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
    // ones; several large ones are the next test's.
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

namespace {

// The vector transform's arithmetic written out plainly: each pass the
// integer basis (16384 * sqrt(2) * c(u) * cos((2x + 1) u pi / 16), rounded)
// times its input, summed in 32 bits (wrapping), rounded by a shift and
// saturated to 16 bits; rows shift by 12 and columns by 19, or for blocks
// too large for that (a row's magnitudes over 5,900, the block's over
// 16,384) rows by 13 and columns by 17 with the basis at 8192.
void VectorTransformModel(const int16_t* in, int16_t* out) {
  const auto basis = [](double scale, int u, int x) {
    const double c = u ? 1.0 : std::sqrt(0.5);
    return int64_t(std::lround(scale * std::sqrt(2.0) * c * std::cos((2 * x + 1) * u * std::numbers::pi / 16)));
  };
  const auto round = [](int64_t sum, int shift) {
    const int32_t wrapped = int32_t(uint32_t(uint64_t(sum + (int64_t(1) << (shift - 1)))));
    return int16_t(std::clamp(wrapped >> shift, -32768, 32767));
  };
  bool fine = true;
  int total = 0;
  for (int v = 0; v < 8; ++v) {
    int row = 0;
    for (int u = 0; u < 8; ++u) row += std::abs(in[v * 8 + u]);
    fine = fine && row <= 5900;
    total += row;
  }
  fine = fine && total <= 16384;
  int16_t rows[64];
  for (int v = 0; v < 8; ++v)
    for (int x = 0; x < 8; ++x) {
      int64_t sum = 0;
      for (int u = 0; u < 8; ++u) sum += in[v * 8 + u] * basis(16384.0, u, x);
      rows[v * 8 + x] = round(sum, fine ? 12 : 13);
    }
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      int64_t sum = 0;
      for (int v = 0; v < 8; ++v) sum += rows[v * 8 + x] * basis(fine ? 16384.0 : 8192.0, v, y);
      out[y * 8 + x] = round(sum, fine ? 19 : 17);
    }
}

}  // namespace

// The vector transform gives its plain arithmetic's results exactly, on
// blocks of both scales: sparse and full, small and over the whole legal
// range, and whole blocks at the range's ends.
TEST(Mpeg2Dsp, VectorTransformGivesItsPlainArithmeticExactly) {
  struct Kind {
    const char* name;
    int coded;  // 64: every coefficient
    int low, high;
  } kinds[] = {{"sparse small", 6, -40, 40},
               {"full small", 64, -40, 40},
               {"sparse large", 4, -2048, 2047},
               {"full large", 64, -2048, 2047},
               {"full at the ends", 64, 0, 0}};
  std::mt19937 rng(160);
  for (const Kind& k : kinds) {
    for (int round = 0; round < 3000; ++round) {
      alignas(16) int16_t block[64] = {};
      for (int i = 0; i < k.coded; ++i) {
        const int at = k.coded == 64 ? i : int(rng() % 64);
        block[at] = int16_t(k.low == k.high ? (rng() & 1 ? 2047 : -2048) : k.low + int(rng() % uint32_t(k.high - k.low + 1)));
      }
      int16_t want[64];
      VectorTransformModel(block, want);
      IdctSse2(block);
      for (int i = 0; i < 64; ++i) ASSERT_EQ(block[i], want[i]) << k.name << ", round " << round << ", sample " << i;
    }
  }
}

namespace {

// The transform by its definition, in doubles.
void ReferenceIdct(const int16_t* in, double* out) {
  const auto basis = [](int u, int x) {
    return (u ? 1.0 : std::sqrt(0.5)) * std::cos((2 * x + 1) * u * std::numbers::pi / 16);
  };
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      double s = 0;
      for (int v = 0; v < 8; ++v)
        for (int u = 0; u < 8; ++u) s += in[v * 8 + u] * basis(u, x) * basis(v, y);
      out[y * 8 + x] = s / 4;
    }
}

// All 64 coefficients at one magnitude (2047 up, -2048 down at the largest),
// each signed so that it pushes the sample (x, y) up (sign 1) or down: the
// largest sums a legal block has.
std::vector<int16_t> Aimed(int x, int y, int sign, int magnitude) {
  const int up = std::min(magnitude, 2047), down = -magnitude;
  std::vector<int16_t> k(64);
  for (int v = 0; v < 8; ++v)
    for (int u = 0; u < 8; ++u) {
      const double c = std::cos((2 * x + 1) * u * std::numbers::pi / 16) * std::cos((2 * y + 1) * v * std::numbers::pi / 16);
      k[size_t(v * 8 + u)] = std::abs(c) < 1e-9 ? 0 : int16_t(c * sign > 0 ? up : down);
    }
  return k;
}

}  // namespace

// Blocks whose sums pass 16 bits, and 32 bits at the vector transform's
// finer scale: large coefficients of opposite sign in one row or column,
// whole blocks at the ends of the legal range. Both transforms, copying
// and adding, must give the pixels of the exact transform (within two
// steps: the portable one's integer rounding on such blocks), and exactly
// 0 or 255 where the exact result lies beyond the byte range. A wrapped sum
// shows as a pixel at the opposite end.
TEST(Mpeg2Dsp, TransformsOfTheLargestLegalBlocksGiveTheExactPixels) {
  struct Case {
    std::string name;
    std::vector<int16_t> coefficients;
  };
  const auto sparse = [](std::initializer_list<std::pair<int, int>> at) {
    std::vector<int16_t> k(64);
    for (const auto& [i, v] : at) k[size_t(i)] = int16_t(v);
    return k;
  };
  std::vector<Case> cases = {
      {"opposing AC in one row", sparse({{9, 1844}, {14, -1684}})},
      {"opposing AC in one column", sparse({{9, 1844}, {49, -1684}})},
      {"four large AC", sparse({{12, -1919}, {15, 1669}, {16, -1088}, {45, 1607}})},
      {"large DC and AC", sparse({{0, 1487}, {2, 1680}, {5, 1213}, {50, 2022}, {51, -1478}})},
      {"DC -2048 and AC 2047", sparse({{0, -2048}, {1, 2047}, {8, 2047}})},
      {"all 2047", std::vector<int16_t>(64, 2047)},
      {"all -2048", std::vector<int16_t>(64, -2048)},
  };
  for (int sign : {1, -1})
    for (int magnitude : {2048, 2047, 600, 300})
      for (const auto& [x, y] : {std::pair{0, 0}, {3, 5}, {7, 7}, {6, 1}})
        cases.push_back({"aimed at " + std::to_string(x) + "," + std::to_string(y) + " sign " + std::to_string(sign) +
                             " magnitude " + std::to_string(magnitude),
                         Aimed(x, y, sign, magnitude)});
  // Random blocks over the whole legal range, sparse and full.
  std::mt19937 rng(47);
  for (int i = 0; i < 400; ++i) {
    std::vector<int16_t> k(64);
    const int coded = i % 2 ? 2 + int(rng() % 4) : 64;
    for (int n = 0; n < coded; ++n) k[rng() % 64] = int16_t(int(rng() % 4096) - 2048);
    cases.push_back({"random " + std::to_string(i), k});
  }

  for (const DspRoutines* dsp : {&ChooseDsp(0), &ChooseDsp(~0u)}) {
    for (const Case& c : cases) {
      double exact[64];
      ReferenceIdct(c.coefficients.data(), exact);
      for (const uint8_t prediction : {0, 128, 255}) {
        for (const bool add : {false, true}) {
          if (!add && prediction) continue;
          alignas(16) int16_t block[64];
          std::copy(c.coefficients.begin(), c.coefficients.end(), block);
          uint8_t pixels[64];
          std::fill(std::begin(pixels), std::end(pixels), prediction);
          if (add)
            dsp->add(block, pixels, 8, 63);
          else
            dsp->copy(block, pixels, 8);
          for (int i = 0; i < 64; ++i) {
            const double want = exact[i] + (add ? prediction : 0);
            const std::string where = c.name + (dsp->kind == DspKind::Portable ? ", portable" : ", vector") +
                                      (add ? ", added to " + std::to_string(prediction) : ", copied") + ", sample " +
                                      std::to_string(i) + ", exact " + std::to_string(want);
            if (want < -2)
              ASSERT_EQ(pixels[i], 0) << where;
            else if (want > 257)
              ASSERT_EQ(pixels[i], 255) << where;
            else
              ASSERT_LE(std::abs(pixels[i] - std::clamp(want, 0.0, 255.0)), 2.5) << where;
          }
        }
      }
    }
  }
}
