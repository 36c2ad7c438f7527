// Stored thumbnails read while a folder is still being listed. Opening a
// folder lists it first (tens of milliseconds for a large one) and only then
// draws the visible items, each read from the catalog and inflated as it is
// drawn. The catalog can say before the listing which files of the folder it
// holds thumbnails for, in key order, which is close to name order: a kept
// worker reads the first of those (as many as the view shows) during the
// listing, and the first paint takes them from here.
//
// A guess is only ever a guess: an entry is matched by its full path and
// the box, holds exactly what the catalog lookup of the box's class returns,
// and an item the read-ahead does not hold (or has not begun) is read by the
// caller as before, so a wrong guess costs only the worker's reads. What
// changes the catalog's entry of a path (a job storing a new thumbnail, an
// outdated entry removed) drops it here as in the kept set; a result still
// being read when that happens is thrown away.
//
// Threads: Start, Take and End on the view's thread, Drop on any. The worker
// reads under the catalog lock, so Take waits for an entry being read only
// when the calling thread does not hold that lock; otherwise it leaves the
// entry to the caller. Images are handed over whole: the worker never
// touches one it has handed over.
#pragma once

#include <windows.h>

#include <cstddef>
#include <memory>
#include <string>

class CImage;

class CThumbnailReadAhead {
 public:
  CThumbnailReadAhead() = default;
  ~CThumbnailReadAhead();
  CThumbnailReadAhead(const CThumbnailReadAhead&) = delete;
  CThumbnailReadAhead& operator=(const CThumbnailReadAhead&) = delete;

  // Ends any earlier read-ahead and starts reading, on a kept worker, the
  // stored thumbnails of the first `count` files of `folder` in the
  // catalog's key order (the last ones, last first, when `fromEnd`) for the
  // box. False when no worker could be had: nothing is read ahead.
  bool Start(const std::wstring& folder, int boxWidth, int boxHeight, size_t count, bool fromEnd);
  // The thumbnail read ahead for `path` at the box, with its reference
  // handed to the caller; null when there is none (not stored, not guessed,
  // dropped, taken before), and an entry not begun yet is left to the caller.
  CImage* Take(const std::wstring& path, int boxWidth, int boxHeight);
  void Drop(const std::wstring& path);
  // Stops the worker's further reads and gives back what was not taken.
  void End();

  // Called on the worker as it begins (begin true) and ends each read; tests
  // hold and count reads with it. Null: none.
  using Probe = void (*)(bool begin, const wchar_t* path);
  static void SetProbe(Probe probe);

 private:
  struct Batch;
  static DWORD WINAPI Run(void* param);
  std::shared_ptr<Batch> Current();

  SRWLOCK lock_ = SRWLOCK_INIT;  // guards batch_ (the pointer)
  std::shared_ptr<Batch> batch_;
};
