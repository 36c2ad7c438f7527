/*
 * Passes the engine's pauses and tick queries to replaceable hooks, or to the Windows calls while
 * none is set.
 */
#include "core/waits.h"

#include <atomic>

namespace wlcore {
namespace {
std::atomic<void (*)(DWORD)> g_sleep{nullptr};
std::atomic<uint64_t (*)()> g_ticks{nullptr};
}  // namespace

void SleepMs(DWORD milliseconds) {
  // Loaded once, so a hook cleared by another thread cannot turn null between the test and the
  // call.
  if (auto hook = g_sleep.load()) return hook(milliseconds);
  Sleep(milliseconds);
}

uint64_t TickCountMs() {
  if (auto hook = g_ticks.load()) return hook();
  return GetTickCount64();
}

void SetWaitHooks(void (*sleep)(DWORD), uint64_t (*ticks)()) {
  g_sleep = sleep;
  g_ticks = ticks;
}

}  // namespace wlcore
