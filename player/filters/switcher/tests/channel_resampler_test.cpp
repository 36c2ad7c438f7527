// The channel resampler against a model computed here over the whole
// signal in 64-bit arithmetic: the kernel from its definition (a triangle
// of half-width `step` input samples, 256 phases, rows corrected to sum to
// 16384), each output sample the rounded, limited dot product of its
// window in the input preceded by half a kernel of silence. The resampler
// itself works block by block with a 512-sample history.
#include "channel_resampler.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {

struct Model {
  int64_t step;
  int taps;
  std::vector<int64_t> rows;  // taps x 256, taps in window order

  Model(int64_t inRate, int64_t outRate) {
    step = (inRate * 524288 + outRate / 2) / outRate;
    taps = int(((step + 0x7FFFF) >> 17) & ~int64_t(3));
    rows.assign(size_t(taps) * 256, 0);
    const int64_t centre = 128 * taps;
    for (int phase = 0; phase < 256; ++phase) {
      int64_t sum = 0;
      for (int k = 0; k < taps; ++k) {
        // Tap k of a phase sits (taps - 1 - k) whole samples into the kernel.
        const int64_t p = int64_t(taps - 1 - k) * 256 + phase;
        const int64_t distance = p > centre ? p - centre : centre - p;
        const double x = double(distance) * 2048.0 / double(step);
        int64_t value = p != 0 && distance < centre && x < 1.0 ? int64_t((1.0 - x) * 8589934592.0 / step + 0.5) : 0;
        rows[size_t(phase) * taps + k] = value;
        sum += value;
      }
      const int64_t correction = (16384 - sum) / taps;
      for (int k = 0; k < taps; ++k) rows[size_t(phase) * taps + k] += correction;
    }
  }

  // Output samples, and the largest unlimited value met (to show limiting).
  template <class T>
  std::vector<T> Run(const std::vector<T>& input, size_t count, int64_t* largest) const {
    const bool u8 = sizeof(T) == 1;
    std::vector<int64_t> signal(size_t(taps / 2), u8 ? 128 : 0);
    signal.insert(signal.end(), input.begin(), input.end());
    std::vector<T> out;
    *largest = INT64_MIN;
    for (size_t j = 0; j < count; ++j) {
      const int64_t position = int64_t(j) * step;
      const size_t start = size_t(position >> 19);
      if (start + taps > signal.size()) break;
      const int64_t* row = &rows[size_t((position >> 11) & 255) * taps];
      int64_t sum = 0;
      for (int k = 0; k < taps; ++k) sum += signal[start + k] * row[k];
      const int64_t value = (sum + 8192) >> 14;
      *largest = std::max(*largest, value);
      out.push_back(T(std::clamp<int64_t>(value, u8 ? 0 : -32768, u8 ? 255 : 32767)));
    }
    return out;
  }
};

// Each block in memory of its own that ends at an inaccessible page, so a
// read past the block faults.
class GuardedBlock {
 public:
  explicit GuardedBlock(size_t bytes) {
    const size_t page = 4096, pages = (bytes + page - 1) / page + 1;
    base_ = static_cast<BYTE*>(VirtualAlloc(nullptr, pages * page, MEM_RESERVE, PAGE_NOACCESS));
    VirtualAlloc(base_, (pages - 1) * page, MEM_COMMIT, PAGE_READWRITE);
    data_ = base_ + (pages - 1) * page - bytes;
  }
  ~GuardedBlock() { VirtualFree(base_, 0, MEM_RELEASE); }
  BYTE* data() { return data_; }

 private:
  BYTE* base_;
  BYTE* data_;
};

// Feeds `input` in blocks of the given sizes (cycled), each asking for
// block x out / in samples, as the audio switcher does.
template <class T>
std::vector<T> Resample(ChannelResampler& r, const std::vector<T>& input, const std::vector<size_t>& blocks,
                        int inRate, int outRate, size_t* asked) {
  std::vector<T> out;
  *asked = 0;
  for (size_t at = 0, b = 0; at < input.size(); ++b) {
    const size_t n = std::min(blocks[b % blocks.size()], input.size() - at);
    GuardedBlock block(n * sizeof(T));
    std::memcpy(block.data(), &input[at], n * sizeof(T));
    const size_t want = size_t(int64_t(n) * outRate / inRate);
    std::vector<T> part(want + 1, T(0x5A));
    const int made = r.Downsample(block.data(), int(n), part.data(), int(want));
    EXPECT_LE(size_t(made), want);
    EXPECT_EQ(part[want], T(0x5A)) << "wrote past the output count";
    out.insert(out.end(), part.begin(), part.begin() + made);
    *asked += want;
    at += n;
  }
  return out;
}

TEST(ChannelResamplerTest, StepsTapsAndKernelRows) {
  struct Case {
    int in, out;
    bool filtering;
    int32_t step;
    int taps;
  };
  const Case cases[] = {
      {48000, 44100, true, 570654, 8},    {96000, 44100, true, 1141307, 12}, {176400, 44100, true, 2097152, 16},
      {192000, 44100, true, 2282614, 20}, {44100, 44100, true, 524288, 1},   {22050, 44100, true, 262144, 1},
      {48000, 44100, false, 570654, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.in << " -> " << c.out);
    ChannelResampler r(2, c.in, c.out, c.filtering);
    EXPECT_EQ(r.Step(), c.step);
    EXPECT_EQ(r.Taps(), c.taps);
    if (c.taps == 1) {
      EXPECT_EQ(r.Row(0), nullptr);
      continue;
    }
    const Model model(c.in, c.out);
    for (int phase = 0; phase < 256; ++phase) {
      const int32_t* row = r.Row(phase);
      int64_t sum = 0;
      for (int k = 0; k < c.taps; ++k) {
        EXPECT_EQ(row[k], model.rows[size_t(phase) * c.taps + k]) << "phase " << phase << " tap " << k;
        sum += row[k];
      }
      EXPECT_LE(std::abs(sum - 16384), c.taps - 1) << "phase " << phase;
    }
  }
}

TEST(ChannelResamplerTest, RisingRatesTakeTheNearestEarlierSample) {
  std::vector<int16_t> input(100);
  for (size_t i = 0; i < input.size(); ++i) input[i] = int16_t(i * 300 - 15000);
  ChannelResampler r(2, 22050, 44100, true);
  std::vector<int16_t> out(200);
  ASSERT_EQ(r.Downsample(input.data(), 100, out.data(), 200), 200);
  for (size_t j = 0; j < out.size(); ++j) EXPECT_EQ(out[j], input[j / 2]) << j;
}

// Sample for sample equal to the model when every block asks for exactly
// the outputs its input carries (sizes that are whole multiples of the rate
// ratio, at rates whose step does not round below it), at sizes under and
// over the history, with full-scale noise. At 48 kHz the kernel has negative
// taps and the noise drives sums past the range: they are limited, never
// wrapped.
TEST(ChannelResamplerTest, BlocksOfAnySizeGiveTheModelsSamplesLimitedNeverWrapped) {
  struct Rates {
    int in, out;
    size_t unit;  // input samples per whole number of outputs
    bool overshoots;
  };
  for (const Rates rates : {Rates{48000, 44100, 160, true}, Rates{88200, 44100, 2, false}, Rates{176400, 44100, 4, false}}) {
    const Model model(rates.in, rates.out);
    std::mt19937 random(rates.in);
    std::vector<int16_t> loud(24000);
    std::vector<uint8_t> loud8(loud.size());
    for (size_t i = 0; i < loud.size(); ++i) {
      const bool high = random() & 1;
      loud[i] = high ? 32767 : -32768;
      loud8[i] = high ? 255 : 0;
    }
    const size_t u = rates.unit;
    for (const std::vector<size_t>& blocks :
         std::vector<std::vector<size_t>>{{u}, {3 * u}, {600 / u * u}, {4800 / u * u}, {u, 4800 / u * u, 2 * u, 7 * u}}) {
      SCOPED_TRACE(testing::Message() << rates.in << " Hz, first block " << blocks[0]);
      size_t asked = 0;
      int64_t largest = 0;
      ChannelResampler r16(2, rates.in, rates.out, true);
      const std::vector<int16_t> got = Resample(r16, loud, blocks, rates.in, rates.out, &asked);
      EXPECT_GE(got.size() + size_t(model.taps), asked);
      const std::vector<int16_t> want = model.Run(loud, got.size(), &largest);
      ASSERT_EQ(want.size(), got.size());
      if (rates.overshoots) EXPECT_GT(largest, 32767);
      for (size_t j = 0; j < got.size(); ++j) ASSERT_EQ(got[j], want[j]) << "sample " << j;

      ChannelResampler r8(1, rates.in, rates.out, true);
      const std::vector<uint8_t> got8 = Resample(r8, loud8, blocks, rates.in, rates.out, &asked);
      const std::vector<uint8_t> want8 = model.Run(loud8, got8.size(), &largest);
      ASSERT_EQ(want8.size(), got8.size());
      if (rates.overshoots) EXPECT_GT(largest, 255);
      for (size_t j = 0; j < got8.size(); ++j) ASSERT_EQ(got8[j], want8[j]) << "sample " << j;
    }
  }
}

// Blocks whose outputs are not whole (a decoder's 1152 samples, odd sizes)
// get every output they ask for once the kernel is primed; input beyond the
// window of the last asked output is given up, so the output keeps to the
// blocks' time line. No block is read past its end.
TEST(ChannelResamplerTest, UnevenBlocksGetWhatTheyAskWithoutReadingPastThem) {
  std::vector<int16_t> input(50000);
  for (size_t i = 0; i < input.size(); ++i) input[i] = int16_t(20000 * std::sin(double(i) * 0.05));
  for (size_t block : {size_t(13), size_t(513), size_t(1001), size_t(1152)}) {
    SCOPED_TRACE(block);
    ChannelResampler r(2, 48000, 44100, true);
    size_t asked = 0;
    const std::vector<int16_t> got = Resample(r, input, {block}, 48000, 44100, &asked);
    EXPECT_GE(got.size() + 4, asked);
    EXPECT_LE(got.size(), asked);
  }
}

// Zero rates divide nothing; ratios past what the history holds sample
// without the kernel instead of reading beyond the history.
TEST(ChannelResamplerTest, AbsurdRatesNeitherDivideByZeroNorOverrun) {
  std::vector<int16_t> input(5000, 1000), out(5000);
  for (auto rates : {std::pair{0, 44100}, std::pair{48000, 0}, std::pair{0, 0}}) {
    ChannelResampler r(2, rates.first, rates.second, true);
    EXPECT_EQ(r.Taps(), 1);
    EXPECT_EQ(r.Downsample(input.data(), 100, out.data(), 100), 100);
  }
  ChannelResampler huge(2, 100000000, 44100, true);
  EXPECT_EQ(huge.Taps(), 1);
  EXPECT_LE(huge.Downsample(input.data(), 5000, out.data(), 2), 2);
  ChannelResampler none(2, 48000, 44100, true);
  EXPECT_EQ(none.Downsample(input.data(), 0, out.data(), 10), 0);
  EXPECT_EQ(none.Downsample(input.data(), -5, out.data(), 10), 0);
}

}  // namespace
