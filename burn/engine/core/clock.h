// The wall clock and the time zone as the engine sees them. Everything that
// ends up in an image (creation time, file dates, the zone offset byte) goes
// through here, so that a fixed clock and zone give images that are the same
// byte for byte.
#pragma once

#include <windows.h>

namespace wlcore {

// Local time now.
void GetLocalNow(SYSTEMTIME* now);
// Minutes to add to local time to get UTC (the system's bias, without the
// daylight-saving part).
long GetTimeZoneBias();
// 1 daylight time, 0 standard time, -1 unknown.
int GetDaylightFlag();
// A file time (UTC) as local broken-out time; false when it cannot be converted.
bool FileTimeToLocal(const FILETIME& utc, SYSTEMTIME* local);

// Seam: from now on the clock reads `localNow` and the zone has `biasMinutes`
// with no daylight saving. ClearFixedClock goes back to the system.
void SetFixedClock(const SYSTEMTIME& localNow, long biasMinutes);
void ClearFixedClock();

}  // namespace wlcore
