// The application's seconds clock for the catalog's unsaved-change time and
// its idle flush: seconds since 1970, taken from the system time once and
// advanced from then on by the clock seam (qm::seams::NowMs). Tests drive it
// through the seam's hook, and a system clock set back cannot hold a flush
// up, since the seam's clock only runs forward.
#pragma once

#include <cstdint>
#include <ctime>

#include "seams/seams.h"

inline int64_t AppNowSeconds() {
  struct Anchor {
    int64_t seconds;
    int64_t ms;
  };
  static const Anchor anchor{int64_t(std::time(nullptr)), int64_t(qm::seams::NowMs())};
  const int64_t elapsedMs = int64_t(qm::seams::NowMs()) - anchor.ms;
  // Rounded down also before the anchor, so that equal steps of the clock
  // give equal steps in seconds.
  const int64_t elapsed = elapsedMs >= 0 ? elapsedMs / 1000 : -((999 - elapsedMs) / 1000);
  return anchor.seconds + elapsed;
}
