/*
 * Gathers clock reads from background threads during a search and turns them into queue and wait
 * times. Between Begin and End a hook sends clock reads through NotingClock, which stores the
 * other threads' reads under a lock, while Pass stores how many results are held. Sum then pairs
 * the two series by position, and Describe formats the figures.
 */
#include "find_timeline.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "bench_clock.h"
#include "seams/seams.h"

SearchTimeline* SearchTimeline::active_ = nullptr;

uint64_t SearchTimeline::NotingClock() {
  uint64_t now = GetTickCount64();
  if (SearchTimeline* timeline = active_) {
    DWORD thread = GetCurrentThreadId();
    if (thread != timeline->uiThread_) timeline->Note(thread, NowMs());
  }
  return now;
}

void SearchTimeline::Note(DWORD thread, double at) {
  std::lock_guard<std::mutex> hold(lock_);
  reads_.emplace_back(thread, at);
}

// Call on the user-interface thread, as the caller's id is the one whose reads are skipped.
// active_ is set before the hook so the first hooked read is noted.
void SearchTimeline::Begin(double start) {
  uiThread_ = GetCurrentThreadId();
  start_ = start;
  reads_.clear();
  passes_.clear();
  active_ = this;
  qm::seams::SetClockHook(NotingClock);
}

// Keeps the reads and passes, so Sum can follow; the next Begin clears them.
void SearchTimeline::End() {
  qm::seams::SetClockHook(nullptr);
  active_ = nullptr;
}

void SearchTimeline::Pass(double at, int held, bool hadPending) { passes_.push_back({at - start_, held, hadPending}); }

SearchTimeline::Summary SearchTimeline::Sum() const {
  std::lock_guard<std::mutex> hold(lock_);
  Summary s;
  // The worker is the thread that read the clock most: once per result.
  std::map<DWORD, int> perThread;
  for (const auto& read : reads_) perThread[read.first]++;
  DWORD worker = 0;
  int most = 0;
  // On equal counts the lowest thread id wins: the map is ordered and the test strict.
  for (const auto& [thread, count] : perThread) {
    if (count > most) worker = thread, most = count;
  }
  std::vector<double> queued;
  for (const auto& read : reads_) {
    if (read.first == worker) queued.push_back(read.second - start_);
  }
  s.results = int(queued.size());
  if (!queued.empty()) s.lastQueued = queued.back();
  // Results at 10, 12 and 30 ms leave gaps of 2 and 18; only the 18 is added.
  for (size_t i = 1; i < queued.size(); i++) {
    double gap = queued[i] - queued[i - 1];
    if (gap > 5) s.workerBlocked += gap;
  }
  int previous = 0;
  std::vector<double> waits;
  for (const Held& pass : passes_) {
    // Going from 2 held to 5 dates the results at indexes 2, 3 and 4 to this pass.
    if (pass.held > previous) {
      s.takingPasses++;
      if (previous == 0) s.firstHeld = pass.at;
      s.lastHeld = pass.at;
      // The list grows in the order the results were queued.
      for (int i = previous; i < pass.held && size_t(i) < queued.size(); i++)
        waits.push_back(pass.at - queued[size_t(i)]);
      previous = pass.held;
    } else if (pass.hadPending) {
      s.idlePasses++;
    }
  }
  if (!waits.empty()) {
    for (double w : waits) s.waitTotal += w;
    s.waitMax = *std::max_element(waits.begin(), waits.end());
    // Four waits give index 2, the upper of the middle two, not their average.
    std::nth_element(waits.begin(), waits.begin() + ptrdiff_t(waits.size() / 2), waits.end());
    s.waitMedian = waits[waits.size() / 2];
  }
  return s;
}

std::string SearchTimeline::Describe(const Summary& s) {
  char text[512];
  std::snprintf(text, sizeof(text),
                "%d results queued, the last at %.0f ms (the walk's end); in the list from %.0f ms to %.0f ms over "
                "%d passes that took results and %d passes that found none settled; a result waited in the queue "
                "median %.0f ms, at most %.0f ms; the worker waited for free records %.0f ms",
                s.results, s.lastQueued, s.firstHeld, s.lastHeld, s.takingPasses, s.idlePasses, s.waitMedian,
                s.waitMax, s.workerBlocked);
  return text;
}
