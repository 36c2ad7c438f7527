// A sink for the rate benches that takes any media type and keeps only a
// count of the samples that reach it and of their bytes: no record per
// sample, so what a pass costs is the filters before it, not a list that
// grows with every sample. It reports completion like a renderer.
#pragma once

#include <atomic>
#include <cstdint>

#include "any_type_sink.h"

namespace splitterbench {

class CountSink : public playertest::AnyTypeSink {
 public:
  CountSink() : AnyTypeSink(NAME("count sink")) {}

  size_t Samples() const { return samples_.load(); }
  uint64_t Bytes() const { return bytes_.load(); }

 private:
  void OnSample(IMediaSample* sample) override {
    // One delivery thread per pin: relaxed counts read after the pass.
    samples_.fetch_add(1, std::memory_order_relaxed);
    bytes_.fetch_add(uint64_t(sample->GetActualDataLength()), std::memory_order_relaxed);
  }

  std::atomic<size_t> samples_{0};
  std::atomic<uint64_t> bytes_{0};
};

}  // namespace splitterbench
