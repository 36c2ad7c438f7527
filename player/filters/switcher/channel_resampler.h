// One channel of integer PCM brought down from one sample rate to a lower
// one, block by block, in integer arithmetic only.
//
// Positions are 13.19 fixed point (1 << 19 is one input sample), counted
// from the start of the history buffer. When the rate falls, each output
// sample is a polyphase FIR over N input samples: a triangular low-pass
// kernel of half-width `step` input samples, in 256 phases, coefficients
// 14-bit fixed point (16384 = 1.0), every phase's row summing to 16384.
// Otherwise (a rise, equal rates, or no memory for the table) the nearest
// earlier input sample is taken.
//
// Input arrives in blocks; the history buffer carries up to 512 samples
// from one block to the next, so that a window may straddle two blocks.
// It starts with N silent samples, N / 2 of them counted as held, which
// lines the kernel's centre up with the first input sample. Nothing resets
// history or position before the resampler is destroyed.
//
// Sample widths: 1 byte (unsigned 8-bit, silence 0x80) or 16-bit signed;
// wider samples are not resampled by the audio switcher.
#pragma once

#include <cstdint>
#include <memory>

class ChannelResampler {
 public:
  static constexpr int kHistory = 512;  // samples carried between blocks
  static constexpr int kPhases = 256;

  ChannelResampler(int bytesPerSample, int inputRate, int outputRate, bool filtering);
  ChannelResampler(const ChannelResampler&) = delete;
  ChannelResampler& operator=(const ChannelResampler&) = delete;

  // Resamples `inputCount` samples into at most `outputCount` samples and
  // returns how many were written. Input and output may be the same
  // buffer: an output sample is written only after the input it follows
  // has been taken into the history.
  int Downsample(const void* input, int inputCount, void* output, int outputCount);

  int32_t Step() const { return step_; }
  int Taps() const { return taps_; }
  // Row `phase` of the kernel (Taps() values, in the order they meet the
  // window), or null when the resampler point-samples.
  const int32_t* Row(int phase) const { return table_ ? table_.get() + phase * taps_ : nullptr; }

 private:
  void BuildTable();
  int32_t Filter(uint8_t* out, int count, int32_t position) const;
  int32_t PointSample(uint8_t* out, int count, int32_t position) const;

  int width_;          // 1 or 2 bytes
  int32_t step_;       // input samples per output sample, 13.19
  int32_t position_ = 0;
  int held_ = 0;       // samples waiting in the history
  int taps_ = 1;
  std::unique_ptr<int32_t[]> table_;  // taps_ x kPhases, or none
  uint8_t history_[kHistory * 2] = {};
};
