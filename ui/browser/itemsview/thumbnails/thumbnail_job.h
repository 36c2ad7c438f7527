// ThumbnailJob: one thumbnail being made on a job thread of its own (a kept
// worker, thumbnail_workers.h). The scheduler fills the record and starts
// the job; the job frees it.
// The job takes its picture from the cache's base entry, a video frame or a
// decode, stores the result in the thumbnail cache under its key (the entry
// path for an archive entry, else the file path) and then, unless the view
// is going away, finds its item again by path and sets its state bits. It
// never trusts a running index: the list may change while it runs.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

struct ThumbnailShared;

struct ThumbnailJob {
  std::wstring filePath;   // the file to read (an archive entry's extracted copy)
  std::wstring entryPath;  // the archive entry's item path; empty otherwise
  std::shared_ptr<ThumbnailShared> shared;
  int boxWidth = 0, boxHeight = 0;
  bool fitAll = false;
  int resultWidth = 0, resultHeight = 0;

  const std::wstring& Key() const { return entryPath.empty() ? filePath : entryPath; }
  // The RAW rule: a first decode of an item without IIS_PROVISIONAL is a
  // preview decode.
  bool WantsPreview();
  // Leaves the job list and, unless the view is going away, sets the item's
  // state; all under the item lock.
  void Finish(bool success, bool video, bool preview);
};

// Starts the job on a kept worker; false when no worker could be made, and
// the caller still owns the record.
bool StartThumbnailJob(ThumbnailJob* job);
// The job's entry on its worker; returns 0.
DWORD WINAPI ThumbnailJobThread(void* job);
