// What the thumbnail threads of one items view share with it. A job holds a
// reference on this block, so a job that outlives the view (a decode that
// hangs past the view's 60-second wait) still finds the item lock, the job
// list and the stop flag; once the stop flag is set no job touches the view.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <utility>
#include <vector>

#include "atl/atl.h"
#include "atl/atl_handles.h"
#include "ui/browser/itemsview/thumbnails/kept_thumbnails.h"
#include "ui/browser/itemsview/thumbnails/read_ahead.h"

class CItemsViewCtrl;
struct ThumbnailJob;

struct ThumbnailShared {
  // Guards the view's per-item arrays, the item count, the job list and the
  // finished count.
  ATL::CComAutoCriticalSection itemLock;
  std::vector<ThumbnailJob*> jobs;  // running jobs, not owned
  std::atomic<bool> stop{false};    // the view is going away
  // Set by every job as it leaves the job list: the scheduler's 100 ms waits
  // end early on it, so a freed job slot is filled at once.
  ATL::CHandle jobEnded{CreateEventW(nullptr, FALSE, FALSE, nullptr)};
  CItemsViewCtrl* view = nullptr;   // valid while stop is clear
  // The thumbnails the view drew last, decoded (see kept_thumbnails.h).
  CKeptThumbnails kept;
  // The stored thumbnails of a folder being opened, read while it is listed
  // (see read_ahead.h); ended by the first paint of the added list.
  CThumbnailReadAhead readAhead;
  // Group header icons asked on a worker, by token, waiting for the view's
  // thread to take them; what the view never took is destroyed here.
  SRWLOCK headerIconLock = SRWLOCK_INIT;
  std::vector<std::pair<uint64_t, HICON>> headerIcons;

  ThumbnailShared() = default;
  ThumbnailShared(const ThumbnailShared&) = delete;
  ThumbnailShared& operator=(const ThumbnailShared&) = delete;
  ~ThumbnailShared() {
    for (auto& arrived : headerIcons) {
      if (arrived.second) DestroyIcon(arrived.second);
    }
  }
};

// Called by every job as it starts (begin true) and as it ends, on the job's
// thread; tests count and hold jobs with it. Null: none.
using ThumbnailJobProbe = void (*)(bool begin, const wchar_t* path);
void SetThumbnailJobProbe(ThumbnailJobProbe probe);
