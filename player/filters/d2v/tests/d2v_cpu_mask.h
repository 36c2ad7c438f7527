// Narrows CpuFeatureFlags for one scope, so a test reaches the portable
// kernels beside the SSE2 ones (tests run on one thread).
#pragma once

#include <cstdint>

#include "cpu_features.h"

namespace d2vtest {

class CpuMask {
 public:
  explicit CpuMask(uint32_t keep) : saved_(CpuFeatureFlags) { CpuFeatureFlags &= keep; }
  ~CpuMask() { CpuFeatureFlags = saved_; }
  CpuMask(const CpuMask&) = delete;
  CpuMask& operator=(const CpuMask&) = delete;

 private:
  uint32_t saved_;
};

// Both kernel paths: the portable one (SSE2 masked off), then whatever the
// processor offers.
inline constexpr uint32_t kPortableOnly = ~uint32_t(CpuSse2);
inline constexpr uint32_t kEverything = ~uint32_t(0);

}  // namespace d2vtest
