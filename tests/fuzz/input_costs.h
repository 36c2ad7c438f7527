// What each fuzz input cost: the processor time of the whole process while
// it was read (a splitter demultiplexes, and its pins deliver, on threads of
// their own) and the rise of the peak working set (tests/support/peak_memory.h).
// A reader that spends seconds or hundreds of megabytes on a small damaged
// file trusts a size the file gives; the costliest inputs are reported after
// each reader's run, and QM_FUZZ_INPUT_SECONDS / QM_FUZZ_INPUT_MB fail a run
// on any input over them (not in the test run: its figures are the
// machine's, and a loaded machine's are larger).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace fuzz {

struct InputCost {
  size_t index = 0, size = 0;  // the input's number in the run, its bytes
  double seconds = 0;          // processor time
  size_t peakRise = 0;         // bytes
};

class InputCosts {
 public:
  static constexpr size_t kKept = 3;
  void Note(const InputCost& cost);
  // "slowest #12 1.20 s (58 bytes), ...; most memory #40 +310 MB (1024 bytes), ..."
  std::string Report() const;
  const std::vector<InputCost>& Slowest() const { return slowest_; }
  const std::vector<InputCost>& Largest() const { return largest_; }

 private:
  std::vector<InputCost> slowest_, largest_;  // costliest first
};

}  // namespace fuzz
