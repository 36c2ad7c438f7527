/*
 * Resamples one channel by sliding a window over a small history buffer. Downsample copies input
 * into it, has Filter or PointSample produce what the held samples allow, then moves the unread
 * tail to the front for the next round. The constructor fixes the step and, for a falling rate,
 * has BuildTable make the kernel. Position, held count and history carry over between calls, so
 * blocks must come in stream order and each channel needs its own object.
 */
#include "channel_resampler.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

constexpr int kFractionBits = 19;
constexpr int32_t kOne = 1 << kFractionBits;

int32_t SaturateToWidth(int32_t sum, int width) {
  // Adding 8192, half of 1.0, rounds to nearest: 24576 (1.5) gives 2.
  const int32_t value = (sum + 8192) >> 14;
  if (width == 1) return std::clamp<int32_t>(value, 0, 255);
  return std::clamp<int32_t>(value, -32768, 32767);
}

}  // namespace

ChannelResampler::ChannelResampler(int bytesPerSample, int inputRate, int outputRate, bool filtering)
    : width_(bytesPerSample == 1 ? 1 : 2) {
  // A rate of 0 (or less) would divide by zero: such a resampler copies.
  // Steps are held below 2^30 (a ratio of 2048) so positions stay in 32 bits.
  if (inputRate > 0 && outputRate > 0) {
    // The product needs 64 bits. 48000 to 44100 gives a step of 570654, about 1.0884 input
    // samples.
    const int64_t scaled = int64_t(inputRate) * kOne;
    step_ = int32_t(std::min<int64_t>((scaled + outputRate / 2) / outputRate, int64_t(1) << 30));
  } else {
    step_ = kOne;
  }
  if (!filtering || step_ <= kOne) return;
  // Four taps per input sample of step, rounded up: 1.0884 counts as 2 and gives 8 taps.
  const int taps = int(((int64_t(step_) + 0x7FFFF) >> 17) & ~int64_t(3));
  // Past 504 taps a window could not fit the history beside a new block.
  if (taps < 4 || taps > kHistory - 8) return;
  // If this allocation fails, taps_ stays 1 and held_ 0, which is what point sampling needs.
  table_.reset(new (std::nothrow) int32_t[size_t(taps) * kPhases]);
  if (!table_) return;
  taps_ = taps;
  BuildTable();
  std::memset(history_, width_ == 1 ? 0x80 : 0, size_t(taps_) * width_);
  held_ = taps_ / 2;
}

void ChannelResampler::BuildTable() {
  const int n = taps_;
  const int centre = 128 * n;
  // Point p of the kernel, in 1/256 input samples, goes to row p % 256; columns run backwards, so
  // p = 0 lands in the last column of row 0.
  auto at = [&](int p) -> int32_t& { return table_[size_t(n) * (p % kPhases + 1) - p / kPhases - 1]; };
  at(0) = 0;
  for (int i = 0; i < centre; ++i) {
    const double x = double(i) * 2048.0 / step_;
    // The peak is 16384 divided by the step in samples, 15053 for a step of 570654, which brings
    // the triangle's area to about 1.0.
    const int32_t value = x < 1.0 ? int32_t((1.0 - x) * 8589934592.0 / step_ + 0.5) : 0;
    at(centre - i) = value;
    at(centre + i) = value;
  }
  for (int phase = 0; phase < kPhases; ++phase) {
    int32_t* row = table_.get() + size_t(phase) * n;
    int32_t sum = 0;
    for (int k = 0; k < n; ++k) sum += row[k];
    // Spreading the rounding error over the row holds the gain near 1.0; Filter relies on this for
    // 8-bit input, whose 0x80 offset it does not subtract.
    const int32_t correction = (16384 - sum) / n;
    for (int k = 0; k < n; ++k) row[k] += correction;
  }
}

int32_t ChannelResampler::Filter(uint8_t* out, int count, int32_t position) const {
  for (int j = 0; j < count; ++j, position += step_) {
    const int start = position >> kFractionBits;
    const int32_t* row = table_.get() + size_t((position >> 11) & 255) * taps_;
    int32_t sum = 0;
    if (width_ == 1) {
      const uint8_t* window = history_ + start;
      for (int k = 0; k < taps_; ++k) sum += int32_t(window[k]) * row[k];
      out[j] = uint8_t(SaturateToWidth(sum, 1));
    } else {
      const uint8_t* window = history_ + size_t(start) * 2;
      for (int k = 0; k < taps_; ++k) {
        int16_t sample;
        std::memcpy(&sample, window + 2 * k, 2);
        sum += int32_t(sample) * row[k];
      }
      const int16_t value = int16_t(SaturateToWidth(sum, 2));
      std::memcpy(out + 2 * j, &value, 2);
    }
  }
  return position;
}

int32_t ChannelResampler::PointSample(uint8_t* out, int count, int32_t position) const {
  for (int j = 0; j < count; ++j, position += step_)
    std::memcpy(out + size_t(j) * width_, history_ + size_t(position >> kFractionBits) * width_, width_);
  return position;
}

int ChannelResampler::Downsample(const void* input, int inputCount, void* output, int outputCount) {
  if (inputCount <= 0) return 0;
  auto* in = static_cast<const uint8_t*>(input);
  auto* out = static_cast<uint8_t*>(output);
  int remaining = inputCount;
  int written = 0;
  while (outputCount > 0) {
    // Input samples up to the window of the last output sample wanted.
    const int64_t need = ((int64_t(outputCount) - 1) * step_ + position_) >> kFractionBits;
    const int n = int(std::min<int64_t>({need - held_ + taps_, kHistory - held_, remaining}));
    if (n <= 0) break;
    std::memmove(history_ + size_t(held_) * width_, in, size_t(n) * width_);
    in += size_t(n) * width_;
    remaining -= n;
    // Output samples whose whole window is in the history now. A window
    // that is not complete yet gives a negative count (floor division),
    // never one sample read past what the history holds.
    const int64_t room = (int64_t(held_ + n - taps_) << kFractionBits) - position_ + 0x7FFFF;
    // A fresh 8-tap filter holds 4 samples; 480 more at 48000 to 44100 Hz, with 441 wanted, make
    // 484 and give k = 439.
    const int64_t k = std::min<int64_t>(room < 0 ? 0 : room / step_ + 1, outputCount);
    if (k >= 1) {
      position_ = table_ ? Filter(out, int(k), position_) : PointSample(out, int(k), position_);
      out += size_t(k) * width_;
      outputCount -= int(k);
      written += int(k);
    }
    // The position now counts from the end of the data. In the example it is -3238286, so 7
    // samples are kept and it becomes 431730, within the first of them. If it is not negative,
    // nothing is kept and it remains as the distance to skip in the next block.
    position_ -= int32_t(held_ + n) << kFractionBits;
    const int keep = -(position_ >> kFractionBits);
    if (keep > 0) {
      std::memmove(history_, history_ + size_t(held_ + n - keep) * width_, size_t(keep) * width_);
      held_ = keep;
      position_ += keep << kFractionBits;
    } else {
      held_ = 0;
    }
  }
  return written;
}
