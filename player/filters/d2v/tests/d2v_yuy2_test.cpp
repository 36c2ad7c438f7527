// The YUY2 output kernels: 4:2:0 chroma upsampling on planes of uniform
// rows (every output row must be one exact value), for both filters and
// both kernel paths, the SSE2 path against the portable one on random
// planes, and row packing.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "d2v_cpu_mask.h"
#include "d2v_yuy2.h"

namespace {

using namespace d2vtest;

// 40 bytes: two 16-byte vector steps and a tail of 8.
constexpr int kWidth = 40;

struct UpsampleCase {
  const char* name;
  bool interlaced;
  std::vector<int> rows;      // one value per input row
  std::vector<int> expected;  // one value per output row
};

const UpsampleCase kUpsampleCases[] = {
    {"alternating rows, progressive", false, {100, 200, 100, 200, 100, 200, 100, 200},
     {100, 125, 175, 175, 125, 125, 175, 175, 125, 125, 175, 175, 125, 125, 175, 200}},
    {"extremes and rounding, progressive", false, {0, 255, 3, 254}, {0, 64, 191, 192, 66, 66, 191, 254}},
    {"one row, progressive", false, {77}, {77, 77}},
    {"four field rows each, interlaced", true, {16, 240, 64, 128, 200, 32, 96, 180},
     {16, 156, 34, 226, 58, 170, 115, 116, 183, 68, 161, 51, 109, 125, 96, 170}},
    {"three field rows each, interlaced", true, {16, 240, 64, 128, 200, 32},
     {16, 156, 34, 226, 58, 170, 115, 116, 183, 68, 200, 53}},
    {"one row per field falls back to progressive", true, {100, 200}, {100, 125, 175, 200}},
};

TEST(D2VYuy2, UniformRowsUpsampleToTheFiltersValues) {
  for (uint32_t keep : {kPortableOnly, kEverything}) {
    CpuMask mask(keep);
    for (const UpsampleCase& c : kUpsampleCases) {
      const int rows = int(c.rows.size());
      std::vector<uint8_t> in(size_t(kWidth) * rows), out(size_t(kWidth) * 2 * rows, 0xEE);
      for (int r = 0; r < rows; ++r) std::fill_n(in.begin() + r * kWidth, kWidth, uint8_t(c.rows[size_t(r)]));
      (c.interlaced ? d2v::UpsampleInterlaced : d2v::UpsampleProgressive)(in.data(), out.data(), kWidth, rows);
      ASSERT_EQ(c.expected.size(), size_t(2 * rows)) << c.name;
      for (int r = 0; r < 2 * rows; ++r)
        for (int x = 0; x < kWidth; ++x)
          ASSERT_EQ(out[size_t(r) * kWidth + x], c.expected[size_t(r)])
              << c.name << ", row " << r << ", column " << x << ", flags " << CpuFeatureFlags;
    }
  }
}

TEST(D2VYuy2, VectorKernelsEqualPortableOnRandomPlanes) {
  std::mt19937 rng(44);
  for (int width : {8, 24, 360}) {
    const int rows = 36;
    std::vector<uint8_t> in(size_t(width) * rows);
    for (uint8_t& b : in) b = uint8_t(rng());
    for (auto filter : {d2v::UpsampleProgressive, d2v::UpsampleInterlaced}) {
      std::vector<uint8_t> portable(in.size() * 2), vector(in.size() * 2);
      {
        CpuMask mask(kPortableOnly);
        filter(in.data(), portable.data(), width, rows);
      }
      filter(in.data(), vector.data(), width, rows);
      ASSERT_EQ(portable, vector) << "width " << width;
    }
    // Packing a row of width / 2 pairs from luma and the first chroma rows.
    std::vector<uint8_t> portable(size_t(2) * width), vector(size_t(2) * width);
    {
      CpuMask mask(kPortableOnly);
      d2v::PackYuy2Row(portable.data(), in.data(), in.data() + width, in.data() + 2 * width, width / 2);
    }
    d2v::PackYuy2Row(vector.data(), in.data(), in.data() + width, in.data() + 2 * width, width / 2);
    ASSERT_EQ(portable, vector) << "width " << width;
  }
}

TEST(D2VYuy2, PacksLumaAndChromaInYuyvOrder) {
  // 11 pairs: one vector step of 8 and a tail of 3.
  std::vector<uint8_t> y(22), u(11), v(11);
  for (int i = 0; i < 22; ++i) y[size_t(i)] = uint8_t(i);
  for (int i = 0; i < 11; ++i) u[size_t(i)] = uint8_t(100 + i), v[size_t(i)] = uint8_t(200 + i);
  for (uint32_t keep : {kPortableOnly, kEverything}) {
    CpuMask mask(keep);
    std::vector<uint8_t> out(44 + 4, 0xEE);
    d2v::PackYuy2Row(out.data(), y.data(), u.data(), v.data(), 11);
    for (int i = 0; i < 11; ++i) {
      const uint8_t want[4] = {uint8_t(2 * i), uint8_t(100 + i), uint8_t(2 * i + 1), uint8_t(200 + i)};
      for (int k = 0; k < 4; ++k) ASSERT_EQ(out[size_t(4 * i + k)], want[k]) << "pair " << i << " byte " << k;
    }
    for (int k = 44; k < 48; ++k) ASSERT_EQ(out[size_t(k)], 0xEE) << "written past the row";
  }
}

}  // namespace
