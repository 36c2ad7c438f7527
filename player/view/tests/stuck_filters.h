// Filters that keep a thread for the tests of the view's bounds:
// - a source (built in place of our AVI source) whose output renders itself
//   into a renderer that keeps the first sample's streaming thread in
//   Receive, whatever the graph does, until the test lets it go; a later
//   graph's renderer takes its samples as they come and reports the end
//   of the stream, like a renderer of the machine's;
// - a parser registered as one of the machine's (filter mapper and a class
//   object of the apartment that makes it) whose connection to a byte
//   stream does not return until the test lets it.
// Each hold ends by itself after kValveMs, so a test without the bounds it
// checks fails instead of hanging.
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

struct StuckScript {
  HANDLE inConnect = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::atomic<int> alive{0};  // stuck parsers in existence
  void Reset();
};
StuckScript& Stuck();

// The stuck parser registered for byte streams above every parser of the
// machine's, for as long as it lives; made and ended on the thread whose
// graphs are to find it.
class StuckParserRegistration {
 public:
  StuckParserRegistration();
  ~StuckParserRegistration();
  StuckParserRegistration(const StuckParserRegistration&) = delete;
  StuckParserRegistration& operator=(const StuckParserRegistration&) = delete;
  bool ok() const { return ok_; }

 private:
  DWORD cookie_ = 0;
  bool ok_ = false;
};

}  // namespace viewtest
