// The peak working set's rise (peak_memory.h).
#include "support/peak_memory.h"

#include <windows.h>
#include <psapi.h>

namespace qmtest {
namespace {

size_t PeakWorkingSet() {
  PROCESS_MEMORY_COUNTERS counters = {sizeof(counters)};
  return GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters)) ? counters.PeakWorkingSetSize : 0;
}

// Wine passes the file to Linux, where "5" sets the peak resident size to
// the present one. Opened once; each reset is a write at its start.
bool ResetPeak() {
  static const HANDLE file = CreateFileW(L"Z:\\proc\\self\\clear_refs", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                         nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  OVERLAPPED at = {};
  DWORD written = 0;
  return WriteFile(file, "5", 1, &written, &at) && written == 1;
}

}  // namespace

PeakMemory::PeakMemory() {
  ResetPeak();
  start_ = PeakWorkingSet();
}

size_t PeakMemory::Rise() const {
  const size_t now = PeakWorkingSet();
  return now > start_ ? now - start_ : 0;
}

bool PeakMemory::Resets() {
  static const bool resets = ResetPeak();
  return resets;
}

}  // namespace qmtest
