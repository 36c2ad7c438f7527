// The engine's pauses and its millisecond tick count. Drive operations poll
// a drive once a second while it works; the seam lets a test run those polls
// without waiting (a hook that only advances a counted clock).
#pragma once

#include <windows.h>

#include <cstdint>

namespace wlcore {

// Pauses the calling thread (through the hook when one is set).
void SleepMs(DWORD milliseconds);
// Milliseconds since an arbitrary start (the hook's clock when one is set).
uint64_t TickCountMs();

// Seam: from now on SleepMs calls `sleep` and TickCountMs calls `ticks`;
// null for either gives the system's own again.
void SetWaitHooks(void (*sleep)(DWORD milliseconds), uint64_t (*ticks)());

}  // namespace wlcore
