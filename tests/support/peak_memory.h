// How much memory a piece of code took at its height: the rise of the
// process's peak working set while it ran. The tests that a reader of a
// damaged file allocates no more than the file warrants use it, and so does
// the fuzz tool, for every input.
//
// Under Wine on Linux the peak is first brought down to the memory in use
// (Linux keeps it, and lets a process reset it through /proc/self/clear_refs),
// so each measure is its own, not the program's highest so far. Where that
// cannot be done the rise above the earlier peak is all that is seen. Either
// way a measure can only read low: memory the process was given back but
// still holds (a heap's freed blocks) is used again without a rise.
#pragma once

#include <cstddef>

namespace qmtest {

class PeakMemory {
 public:
  // Starts a measure: the peak brought down where that can be done.
  PeakMemory();
  // Bytes the peak working set rose by since the start.
  size_t Rise() const;
  // Whether the peak could be brought down (each measure is its own).
  static bool Resets();

 private:
  size_t start_ = 0;
};

}  // namespace qmtest
