// The processor's bilinear shrink against a model computed in floating
// point from the sampling rule, over sizes that halve exactly, shrink by odd
// shares, keep one axis or end in a single pixel; and banded output against
// the whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "frame_shrink.h"

namespace {

// Bytes that differ from their neighbours in every channel, so a shifted,
// mirrored or mis-weighted sample shows.
std::vector<uint8_t> Noise(int w, int h, uint32_t seed) {
  std::vector<uint8_t> bytes(size_t(w) * h * 4);
  for (uint8_t& b : bytes) {
    seed = seed * 1664525u + 1013904223u;
    b = uint8_t(seed >> 24);
  }
  return bytes;
}

// Sample centres at (i + 0.5) * size / n - 0.5, the two nearest pixels
// weighted by distance, the last pixel repeated past the edge.
double Sample(const std::vector<uint8_t>& src, int sw, int sh, double x, double y, int c) {
  auto at = [&](int px, int py) {
    px = px < 0 ? 0 : px >= sw ? sw - 1 : px;
    py = py < 0 ? 0 : py >= sh ? sh - 1 : py;
    return double(src[(size_t(py) * sw + px) * 4 + c]);
  };
  const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
  const double fx = x - x0, fy = y - y0;
  const double top = at(x0, y0) * (1 - fx) + at(x0 + 1, y0) * fx;
  const double bottom = at(x0, y0 + 1) * (1 - fx) + at(x0 + 1, y0 + 1) * fx;
  return top * (1 - fy) + bottom * fy;
}

std::vector<uint8_t> Shrink(const std::vector<uint8_t>& src, int sw, int sh, int dw, int dh, ptrdiff_t extraPitch = 0) {
  FrameShrink shrink;
  EXPECT_TRUE(shrink.Plan(sw, sh, dw, dh));
  const ptrdiff_t pitch = ptrdiff_t(dw) * 4 + extraPitch;
  std::vector<uint8_t> padded(size_t(pitch) * dh, 0xEE), out(size_t(dw) * dh * 4);
  shrink.Rows(src.data(), ptrdiff_t(sw) * 4, padded.data(), pitch, 0, dh);
  for (int y = 0; y < dh; ++y)
    for (int i = 0; i < dw * 4; ++i) out[size_t(y) * dw * 4 + i] = padded[size_t(y) * pitch + i];
  for (int y = 0; y < dh; ++y)  // nothing written past a row's end
    for (ptrdiff_t i = dw * 4; i < pitch; ++i) EXPECT_EQ(0xEE, padded[size_t(y) * pitch + i]);
  return out;
}

struct Sizes {
  int sw, sh, dw, dh;
};

TEST(FrameShrinkTest, EveryByteIsWithinTwoOfTheBilinearModel) {
  const Sizes cases[] = {
      {64, 48, 32, 24},    {65, 49, 32, 24},  {64, 48, 31, 17}, {1920, 1080, 960, 540}, {1920, 1080, 1000, 563},
      {33, 9, 33, 4},      {40, 40, 7, 40},   {7, 5, 3, 2},     {9, 3, 1, 1},           {5, 1, 2, 1},
      {1, 1, 1, 1},        {2, 2, 1, 1},      {3, 3, 3, 3},     {100, 3, 99, 2},
  };
  for (const Sizes& s : cases) {
    const std::vector<uint8_t> src = Noise(s.sw, s.sh, uint32_t(s.sw * 7919 + s.dw));
    const std::vector<uint8_t> out = Shrink(src, s.sw, s.sh, s.dw, s.dh, 12);
    int wide = 0;
    double worst = 0;
    for (int y = 0; y < s.dh; ++y)
      for (int x = 0; x < s.dw; ++x)
        for (int c = 0; c < 4; ++c) {
          const double model = Sample(src, s.sw, s.sh, (x + 0.5) * s.sw / s.dw - 0.5, (y + 0.5) * s.sh / s.dh - 0.5, c);
          const double off = std::fabs(out[(size_t(y) * s.dw + x) * 4 + c] - model);
          worst = std::max(worst, off);
          wide += off > 2.0;
        }
    EXPECT_EQ(0, wide) << s.sw << "x" << s.sh << " to " << s.dw << "x" << s.dh << ", worst " << worst;
  }
}

TEST(FrameShrinkTest, HalvingIsTheRoundedAverageOfEachBlockExactly) {
  const Sizes cases[] = {{1920, 1080, 960, 540}, {6, 4, 3, 2}, {2, 2, 1, 1}, {10, 2, 5, 1}};
  for (const Sizes& s : cases) {
    const std::vector<uint8_t> src = Noise(s.sw, s.sh, uint32_t(s.sh));
    const std::vector<uint8_t> out = Shrink(src, s.sw, s.sh, s.dw, s.dh);
    int wrong = 0;
    for (int y = 0; y < s.dh; ++y)
      for (int x = 0; x < s.dw; ++x)
        for (int c = 0; c < 4; ++c) {
          auto at = [&](int dx, int dy) { return src[(size_t(2 * y + dy) * s.sw + 2 * x + dx) * 4 + c]; };
          const int expected = (at(0, 0) + at(1, 0) + at(0, 1) + at(1, 1) + 2) / 4;
          wrong += out[(size_t(y) * s.dw + x) * 4 + c] != expected;
        }
    EXPECT_EQ(0, wrong) << s.sw << "x" << s.sh;
  }
}

// Source rows arrive a band at a time, the rows not yet there holding
// garbage: output rows made as soon as SourceRowsFor allows must equal the
// whole picture's.
TEST(FrameShrinkTest, RowsMadeAsTheirSourceArrivesEqualTheWhole) {
  const Sizes cases[] = {{64, 48, 32, 24}, {65, 49, 32, 23}, {40, 37, 13, 36}, {8, 8, 8, 1}};
  for (const Sizes& s : cases) {
    const std::vector<uint8_t> src = Noise(s.sw, s.sh, 5);
    const std::vector<uint8_t> whole = Shrink(src, s.sw, s.sh, s.dw, s.dh);
    FrameShrink shrink;
    ASSERT_TRUE(shrink.Plan(s.sw, s.sh, s.dw, s.dh));
    EXPECT_LE(shrink.SourceRowsFor(s.dh), s.sh);
    std::vector<uint8_t> arriving(src.size(), 0xCD), banded(whole.size());
    const size_t rowBytes = size_t(s.sw) * 4;
    int arrived = 0, made = 0;
    while (made < s.dh) {
      const int next = std::min(arrived + 3, s.sh);
      std::copy(src.begin() + arrived * rowBytes, src.begin() + next * rowBytes, arriving.begin() + arrived * rowBytes);
      arrived = next;
      int ready = made;
      while (ready < s.dh && shrink.SourceRowsFor(ready + 1) <= arrived) ++ready;
      shrink.Rows(arriving.data(), ptrdiff_t(rowBytes), banded.data(), ptrdiff_t(s.dw) * 4, made, ready);
      made = ready;
      ASSERT_LE(arrived, s.sh);
    }
    EXPECT_EQ(whole, banded) << s.sw << "x" << s.sh << " to " << s.dw << "x" << s.dh;
  }
}

TEST(FrameShrinkTest, PlansOnlyShrinksToAtLeastOnePixel) {
  const Sizes refused[] = {{64, 48, 65, 48}, {64, 48, 64, 49}, {64, 48, 0, 10}, {64, 48, 10, 0}, {0, 0, 0, 0},
                           {64, 48, -1, 10}};
  FrameShrink shrink;
  for (const Sizes& s : refused) {
    EXPECT_FALSE(shrink.Plan(s.sw, s.sh, s.dw, s.dh)) << s.dw << "x" << s.dh;
    EXPECT_EQ(0, shrink.SourceRowsFor(1));
  }
  EXPECT_TRUE(shrink.Plan(64, 48, 64, 48));
}

}  // namespace
