// Filters that keep a thread for the tests of the view's bounds: a source
// (built in place of our AVI source) whose output renders itself into a
// renderer that keeps the first sample's streaming thread in Receive,
// whatever the graph does, until the test lets it go; a later graph's
// renderer takes its samples as they come and reports the end of the
// stream, like a renderer of the machine's. The hold ends by itself after
// kValveMs, so a test without the bound it checks fails instead of hanging.
#pragma once

#include <windows.h>
#include <strmif.h>

#include <atomic>

#include "dshow/baseclasses.h"

namespace viewtest {

constexpr DWORD kValveMs = 60000;

struct HoldScript {
  std::atomic<bool> holdFirstSample{false};
  std::atomic<bool> held{false};
  HANDLE inReceive = CreateEventW(nullptr, TRUE, FALSE, nullptr);  // the held sample arrived
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);    // set by the test
  std::atomic<int> alive{0};  // holding sources and renderers in existence
  void Reset();
};
HoldScript& Holding();
// The holding source, for ScopedInternalFilterOverride.
CUnknown* ConstructHoldingSource(LPUNKNOWN owner, HRESULT* result);

}  // namespace viewtest
