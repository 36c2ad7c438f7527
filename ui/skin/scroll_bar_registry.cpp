#include "ui/skin/scroll_bar_registry.h"

#include <algorithm>
#include <atomic>
#include <utility>
#include <vector>

namespace {
SRWLOCK g_lock = SRWLOCK_INIT;
std::atomic<int> g_count{0};
// Few windows are skinned at a time: a plain list is the fastest look-up.
std::vector<std::pair<HWND, SkinScrollBarState*>>& Entries() {
  static std::vector<std::pair<HWND, SkinScrollBarState*>> entries;
  return entries;
}
}  // namespace

void RegisterScrollBarState(HWND window, SkinScrollBarState* state) {
  AcquireSRWLockExclusive(&g_lock);
  Entries().emplace_back(window, state);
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
    g_count.fetch_sub(1, std::memory_order_release);
  }
  ReleaseSRWLockExclusive(&g_lock);
  return state;
}

bool AnyScrollBarStates() { return g_count.load(std::memory_order_acquire) != 0; }

ScrollStateRef::ScrollStateRef(HWND window) {
  if (!window || !AnyScrollBarStates()) return;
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
  return window ? static_cast<SkinScrollBarState*>(GetPropW(window, kScrollBarProperty)) : nullptr;
}
