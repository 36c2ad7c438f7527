#include "graph_build_turn.h"

#include <string>

#include "bounded_call.h"
#include "trace/debug_trace.h"

namespace {

// Long enough for any graph of a file to be built or ended (a few hundred
// ms, a parser's own bound included), short enough that a lost turn costs
// no more than a slow file.
constexpr DWORD kTurnBoundMs = 15000;

HANDLE TurnMutex() {
  // A mutex, not a critical section: a thread may take it again inside its
  // own turn (a graph ended while another is built), and the wait serves
  // sent messages. Made once for the process and never closed.
  static const HANDLE mutex = CreateMutexW(nullptr, FALSE, nullptr);
  return mutex;
}

}  // namespace

GraphBuildTurn::GraphBuildTurn() {
  const HANDLE mutex = TurnMutex();
  if (!mutex) return;
  held_ = WaitServingSentMessages(mutex, kTurnBoundMs);
  if (!held_) {
    qm::trace::DebugLine(L"Quillmarten graph builder: no turn to build or end a graph within " +
                         std::to_wstring(kTurnBoundMs) + L" ms: going on without it");
  }
}

GraphBuildTurn::~GraphBuildTurn() {
  if (held_) ReleaseMutex(TurnMutex());
}
