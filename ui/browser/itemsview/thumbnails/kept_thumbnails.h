// The thumbnails an items view drew last, kept decoded, so that drawing an
// item again (the redraw after the scheduler settles it, a scroll back, a
// selection change) does not read and inflate its catalog record anew.
//
// Entries are keyed by the item's path and belong to one thumbnail box: a
// lookup or a keep for another box empties the set first. They are bounded
// in bytes, the least recently used dropped first. Whatever changes what the
// catalog holds for a path drops that path here: a thumbnail job as it ends
// (made, failed or stopped), the scheduler as it removes an outdated entry,
// a refresh of an item. The set locks itself; it lives in the view's shared
// block, so a job that outlives the view still finds it.
//
// Threads: Find, Keep and Clear run on the view's thread, Drop on any. An
// image's reference count is not atomic, so only the view's thread adds or
// gives back references: Drop moves the entry aside, and the next call on
// the view's thread (or the set's end) gives its reference back.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <unordered_map>

class CImage;

class CKeptThumbnails {
 public:
  static constexpr size_t kMaxBytes = size_t(16) << 20;

  CKeptThumbnails() = default;
  ~CKeptThumbnails();
  CKeptThumbnails(const CKeptThumbnails&) = delete;
  CKeptThumbnails& operator=(const CKeptThumbnails&) = delete;

  // The kept thumbnail of `path` for the box, with a reference added for
  // the caller; null when none is kept.
  CImage* Find(const std::wstring& path, int boxWidth, int boxHeight);
  // Counts every Drop and Clear. A caller takes it before it reads the
  // catalog and hands it to Keep: a drop in between (a job that stored a
  // newer thumbnail while the caller read the old one) keeps nothing.
  uint64_t Generation();
  // Keeps `image` (its own reference) as the thumbnail of `path` for the
  // box, unless something was dropped since `generation` was taken.
  void Keep(const std::wstring& path, CImage* image, int boxWidth, int boxHeight, uint64_t generation);
  void Drop(const std::wstring& path);
  void Clear();
  size_t Count();

 private:
  struct Entry {
    std::wstring path;
    CImage* image;
    size_t bytes;
  };
  // All under the lock.
  void ForBox(int boxWidth, int boxHeight);
  void ClearLocked();
  void Erase(std::list<Entry>::iterator at);
  void ReleaseDropped();

  SRWLOCK lock_ = SRWLOCK_INIT;
  std::list<Entry> order_;  // most recently used first
  std::unordered_map<std::wstring, std::list<Entry>::iterator> index_;
  std::list<Entry> dropped_;  // dropped off the view's thread, still referenced
  size_t bytes_ = 0;
  uint64_t generation_ = 0;
  int boxWidth_ = -1, boxHeight_ = -1;
};
