// Where a search's time goes. The search worker reads the program's clock
// once per result, when the result enters the change queue; the timeline
// notes those reads (from every thread but the user-interface thread) and,
// after each pass of the change processing, how many results the list or
// the view holds. From the two it tells when the walk ended, when each
// result arrived, how long results sat in the queue and how long the worker
// waited for a free record.
#pragma once

#include <windows.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class SearchTimeline {
 public:
  // Notes the clock reads of the other threads from now on (the clock itself
  // stays the system's tick count); `start` is when Find was pressed.
  void Begin(double start);
  void End();
  // After a pass of the change processing: the results held, and whether
  // the queue had records pending when the pass began.
  void Pass(double at, int held, bool hadPending);

  struct Summary {
    int results = 0;           // queued by the worker
    double lastQueued = 0;     // the worker's last result: about where its walk ended
    double firstHeld = 0;      // the first result in the list or view
    double lastHeld = 0;       // every result in it
    int takingPasses = 0;      // passes that took results
    int idlePasses = 0;        // passes with records pending of which none had settled
    double waitMedian = 0;     // a result's time in the queue: queued to held
    double waitMax = 0;
    double waitTotal = 0;      // summed over the results
    double workerBlocked = 0;  // the worker's gaps between results over 5 ms: waits for a free record
  };
  // All times from `start`.
  Summary Sum() const;
  static std::string Describe(const Summary& s);

 private:
  static uint64_t NotingClock();
  void Note(DWORD thread, double at);

  static SearchTimeline* active_;
  DWORD uiThread_ = 0;
  double start_ = 0;
  mutable std::mutex lock_;
  std::vector<std::pair<DWORD, double>> reads_;  // (thread, time) of the other threads' clock reads
  struct Held {
    double at;
    int held;
    bool hadPending;
  };
  std::vector<Held> passes_;
};
