/*
 * Answers time and zone queries either from the system or from one shared fixed setting. The flag
 * in g_fixed picks the source at each call, so a switch takes effect at the next query. The
 * setting has no lock.
 */
#include "core/clock.h"

#include <cstdint>

namespace wlcore {
namespace {
struct FixedClock {
  bool on = false;
  SYSTEMTIME now{};
  long bias = 0;
};
FixedClock g_fixed;
}  // namespace

void SetFixedClock(const SYSTEMTIME& localNow, long biasMinutes) {
  g_fixed.on = true;
  g_fixed.now = localNow;
  g_fixed.bias = biasMinutes;
}

// Only the flag is cleared; the old time and bias stay stored but are not read again until
// SetFixedClock replaces them.
void ClearFixedClock() { g_fixed.on = false; }

void GetLocalNow(SYSTEMTIME* now) {
  if (g_fixed.on)
    *now = g_fixed.now;
  else
    GetLocalTime(now);
}

long GetTimeZoneBias() {
  if (g_fixed.on) return g_fixed.bias;
  TIME_ZONE_INFORMATION zone;
  if (GetTimeZoneInformation(&zone) == TIME_ZONE_ID_INVALID) return 0;
  return zone.Bias;
}

int GetDaylightFlag() {
  if (g_fixed.on) return 0;
  TIME_ZONE_INFORMATION zone;
  switch (GetTimeZoneInformation(&zone)) {
    case TIME_ZONE_ID_DAYLIGHT: return 1;
    case TIME_ZONE_ID_STANDARD: return 0;
    default: return -1;
  }
}

bool FileTimeToLocal(const FILETIME& utc, SYSTEMTIME* local) {
  FILETIME localTime;
  if (g_fixed.on) {
    ULARGE_INTEGER t;
    t.LowPart = utc.dwLowDateTime;
    t.HighPart = utc.dwHighDateTime;
    // File times count units of 100 ns, 10000000 to the second, and local time is UTC minus the
    // bias. A bias of -60 minutes thus adds 36000000000 units, one hour.
    t.QuadPart -= int64_t(g_fixed.bias) * 60 * 10000000;
    localTime.dwLowDateTime = t.LowPart;
    localTime.dwHighDateTime = t.HighPart;
  } else if (!FileTimeToLocalFileTime(&utc, &localTime)) {
    return false;
  }
  return FileTimeToSystemTime(&localTime, local) != 0;
}

}  // namespace wlcore
