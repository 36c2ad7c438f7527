// CSubfolderPreloader: opens the item lists of a folder's direct subfolders
// one at a time on a worker thread, for the browser to show after the
// folder's own items, each as a group of its own.
//
// Pipeline: the UI thread picks a candidate child of the tree node (a folder
// that is not a drive root; zip archives and other nodes are skipped) and
// starts a worker for it; the worker opens the list and hands it over in
// `result`; timer 4 (100 ms) moves it to the waiting lists and starts the
// worker for the next candidate (below normal priority); the browser's idle
// time adds the waiting lists to its view. At most one worker runs.
//
// Shared with the worker, lock-free: the generation (bumped to cancel) and
// the result slot. The worker stores its list only when the generation is
// still the one it started with; a list that came too late is given back by
// the UI thread (timer or Stop), never shown. Stop returns only after the
// worker has ended. The worker's thread handle is owned and closed by the
// UI thread.
#pragma once

#include <windows.h>
#include <commctrl.h>
#include <shlobj.h>

#include <atomic>
#include <cstdint>
#include <vector>

class CItems;
class CFoldersTreeViewCtrl;

class CSubfolderPreloader {
 public:
  static constexpr UINT_PTR kTimerId = 4;
  static constexpr UINT kTimerPeriodMs = 100;

  CSubfolderPreloader() = default;
  ~CSubfolderPreloader();
  CSubfolderPreloader(const CSubfolderPreloader&) = delete;
  CSubfolderPreloader& operator=(const CSubfolderPreloader&) = delete;

  // Starts on the children of `node` (expanded first); the timer goes to
  // `timerWindow`. Nothing for the tree's desktop node or a node without
  // children.
  void Start(CFoldersTreeViewCtrl* tree, HTREEITEM node, HWND timerWindow);
  // Cancels, waits for the worker, gives back every list not yet shown.
  void Stop();
  // Timer 4's step.
  void OnTimer();
  // The lists opened and not yet shown (one reference each, now the caller's).
  std::vector<CItems*> TakeLists();
  bool HasLists() const { return !lists_.empty(); }
  bool IsWorkerRunning() const { return thread_ != nullptr; }
  // A folder is being read (or its list not yet collected): more lists come.
  bool HasTarget() const { return targetSet_; }
  bool IsTimerRunning() const { return timerRunning_; }
  // Bumped by every cancel (tests wait for it from a held worker).
  uint32_t Generation() const { return generation_.load(); }

  // Seam: how the worker opens a list (the application core's OpenItems by
  // default); tests hold the worker or count the opened folders.
  static CItems* (*openList)(int32_t kind, LPCITEMIDLIST idList);

 private:
  static unsigned __stdcall WorkerMain(void* self);
  // From `node` on (itself first), the first sibling that is a candidate.
  HTREEITEM FindCandidate(HTREEITEM node) const;
  bool IsCandidate(HTREEITEM node) const;
  bool StartWorker(HTREEITEM node, bool first);
  void JoinWorker();
  void ReleaseResult();
  void StopTimer();

  CFoldersTreeViewCtrl* tree_ = nullptr;  // the browser's
  HWND timerWindow_ = nullptr;
  HTREEITEM cursor_ = nullptr;
  bool targetSet_ = false;
  bool timerRunning_ = false;
  LPITEMIDLIST targetIdList_ = nullptr;  // the worker's copy; freed after it ended
  HANDLE thread_ = nullptr;
  std::atomic<uint32_t> generation_{0};
  std::atomic<CItems*> result_{nullptr};
  std::atomic<bool> workerDone_{true};
  uint32_t workerGeneration_ = 0;
  std::vector<CItems*> lists_;
};
