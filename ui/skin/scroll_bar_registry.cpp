#include "ui/skin/scroll_bar_registry.h"

#include <algorithm>
#include <atomic>
#include <utility>
#include <vector>

namespace {
SRWLOCK g_lock = SRWLOCK_INIT;
std::atomic<int>& g_count = scroll_registry::g_count;
// The attached windows again, readable without the lock: a call for a
// window that is in none of these slots is not for a skinned bar, and goes
// on without touching the lock. Windows beyond the slots are only in the
// list, and while there are any every look-up takes the lock.
constexpr int kSlots = kScrollStateSlots;
std::atomic<HWND>* const g_slots = scroll_registry::g_slots;
std::atomic<int>& g_slotsUsed = scroll_registry::g_slotsUsed;
std::atomic<int>& g_beyondSlots = scroll_registry::g_beyondSlots;
// Few windows are skinned at a time: a plain list is the fastest look-up.
std::vector<std::pair<HWND, SkinScrollBarState*>>& Entries() {
  static std::vector<std::pair<HWND, SkinScrollBarState*>> entries;
  return entries;
}
}  // namespace

namespace scroll_registry {
std::atomic<int> g_count{0};
std::atomic<HWND> g_slots[kScrollStateSlots];
std::atomic<int> g_slotsUsed{0};
std::atomic<int> g_beyondSlots{0};
}  // namespace scroll_registry

void RegisterScrollBarState(HWND window, SkinScrollBarState* state) {
  AcquireSRWLockExclusive(&g_lock);
  Entries().emplace_back(window, state);
  int slot = 0;
  while (slot < kSlots && g_slots[slot].load(std::memory_order_relaxed)) slot++;
  if (slot < kSlots) {
    g_slots[slot].store(window, std::memory_order_release);
    if (slot >= g_slotsUsed.load(std::memory_order_relaxed)) g_slotsUsed.store(slot + 1, std::memory_order_release);
  } else {
    g_beyondSlots.fetch_add(1, std::memory_order_release);
  }
  g_count.fetch_add(1, std::memory_order_release);
  ReleaseSRWLockExclusive(&g_lock);
}

SkinScrollBarState* UnregisterScrollBarState(HWND window) {
  SkinScrollBarState* state = nullptr;
  AcquireSRWLockExclusive(&g_lock);
  auto& entries = Entries();
  auto it = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.first == window; });
  if (it != entries.end()) {
    state = it->second;
    entries.erase(it);
    bool inSlot = false;
    for (int i = 0; i < kSlots && !inSlot; i++) {
      if (g_slots[i].load(std::memory_order_relaxed) == window) {
        g_slots[i].store(nullptr, std::memory_order_release);
        inSlot = true;
      }
    }
    if (!inSlot) g_beyondSlots.fetch_sub(1, std::memory_order_release);
    g_count.fetch_sub(1, std::memory_order_release);
  }
  ReleaseSRWLockExclusive(&g_lock);
  return state;
}


ScrollStateRef::ScrollStateRef(HWND window) {
  if (!window || !MaybeSkinnedWindow(window)) return;
  AcquireSRWLockShared(&g_lock);
  for (const auto& e : Entries()) {
    if (e.first == window) {
      state_ = e.second;
      break;
    }
  }
  if (state_) {
    held_ = true;
  } else {
    ReleaseSRWLockShared(&g_lock);
  }
}

ScrollStateRef::~ScrollStateRef() { Release(); }

void ScrollStateRef::Release() {
  if (held_) ReleaseSRWLockShared(&g_lock);
  held_ = false;
  state_ = nullptr;
}

SkinScrollBarState* ScrollStateOf(HWND window) {
  // Only the window's own thread frees its state, so on that thread the
  // state stays valid once the lock is given back. The list answers without
  // the trip to the server that a property look-up is under Wine, which
  // every message of a skinned window paid.
  if (!window || !MaybeSkinnedWindow(window)) return nullptr;
  ScrollStateRef found(window);
  return found.get();
}
