// Which windows carry skinned scroll bars, for code that runs on any thread.
//
// The window property marks a skinned window for its own thread; the hooked
// user32 functions run on whatever thread calls them and must neither pay
// for a property look-up on every call of an unskinned window nor use a
// state that the window's thread frees at the same moment. So attached
// windows are also listed here: a count and the handles in slots, both read
// without a lock (nothing skinned, or a window in no slot: the call goes
// straight on), and the list under a reader-writer lock that a caller holds
// shared while it uses a state and the window's thread holds exclusively
// while it removes and frees one. Holders never send a message while they
// hold it.
#pragma once

#include <windows.h>

#include <atomic>

#include "ui/skin/scroll_bar.h"

constexpr int kScrollStateSlots = 64;
namespace scroll_registry {
extern std::atomic<int> g_count;
extern std::atomic<HWND> g_slots[kScrollStateSlots];
extern std::atomic<int> g_slotsUsed;
extern std::atomic<int> g_beyondSlots;  // attached windows without a slot
}  // namespace scroll_registry

void RegisterScrollBarState(HWND window, SkinScrollBarState* state);
// Removes the window; returns its state for the caller to free (the
// exclusive lock is held meanwhile, so no reader still uses it afterwards).
SkinScrollBarState* UnregisterScrollBarState(HWND window);

// False when `window` is surely not attached: nothing is, or no slot holds
// it. No lock; inline, as every hooked call asks it first.
inline bool MaybeSkinnedWindow(HWND window) {
  using namespace scroll_registry;
  if (g_count.load(std::memory_order_acquire) == 0) return false;
  if (g_beyondSlots.load(std::memory_order_acquire) != 0) return true;
  int used = g_slotsUsed.load(std::memory_order_acquire);
  for (int i = 0; i < used; i++) {
    if (g_slots[i].load(std::memory_order_relaxed) == window) return true;
  }
  return false;
}

// A state found under the shared lock, usable for the holder's lifetime.
class ScrollStateRef {
 public:
  explicit ScrollStateRef(HWND window);
  ~ScrollStateRef();
  ScrollStateRef(const ScrollStateRef&) = delete;
  ScrollStateRef& operator=(const ScrollStateRef&) = delete;

  SkinScrollBarState* get() const { return state_; }
  explicit operator bool() const { return state_ != nullptr; }
  // Gives the lock back early (before sending messages).
  void Release();

 private:
  SkinScrollBarState* state_ = nullptr;
  bool held_ = false;
};

// Holds one state's value lock for a scope.
class ScrollValuesLock {
 public:
  explicit ScrollValuesLock(SkinScrollBarState* state) : state_(state) { EnterCriticalSection(&state_->lock); }
  ~ScrollValuesLock() { LeaveCriticalSection(&state_->lock); }
  ScrollValuesLock(const ScrollValuesLock&) = delete;
  ScrollValuesLock& operator=(const ScrollValuesLock&) = delete;

 private:
  SkinScrollBarState* state_;
};

// The state of a window for its own thread (the list above, which holds the
// same windows as the property), or null.
SkinScrollBarState* ScrollStateOf(HWND window);

// Ends the mouse interaction and hover of a window that goes away (its
// timers die with it).
void ForgetScrollTracking(HWND window);
