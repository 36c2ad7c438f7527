/*
 * Holds decoded images in a list ordered by use, with a map from path to list node, so a lookup or
 * removal needs no walk. Find and Keep release what they remove at once, while Drop only moves the
 * node to a second list that the next Find, Keep or Clear empties. Keep refuses an image read
 * before the latest Drop or clearing.
 */
#include "ui/browser/itemsview/thumbnails/kept_thumbnails.h"

#include <new>

#include "imaging/image.h"
#include "ui/browser/itemsview/thumbnails/exclusive_lock.h"

CKeptThumbnails::~CKeptThumbnails() {
  ClearLocked();
  ReleaseDropped();
}

CImage* CKeptThumbnails::Find(const std::wstring& path, int boxWidth, int boxHeight) {
  ExclusiveLock hold(&lock_);
  ReleaseDropped();
  ForBox(boxWidth, boxHeight);
  auto it = index_.find(path);
  if (it == index_.end()) return nullptr;
  order_.splice(order_.begin(), order_, it->second);
  CImage* image = it->second->image;
  image->AddRef();
  return image;
}

uint64_t CKeptThumbnails::Generation() {
  ExclusiveLock hold(&lock_);
  return generation_;
}

void CKeptThumbnails::Keep(const std::wstring& path, CImage* image, int boxWidth, int boxHeight,
                           uint64_t generation) {
  size_t bytes = image->GetImageSize();
  if (bytes > kMaxBytes) return;
  ExclusiveLock hold(&lock_);
  ReleaseDropped();
  // Compared before ForBox, which raises the generation when the box changes; the other way round,
  // the first keep for a new box would be refused.
  if (generation != generation_) return;
  ForBox(boxWidth, boxHeight);
  auto it = index_.find(path);
  if (it != index_.end()) Erase(it->second);
  while (!order_.empty() && bytes_ + bytes > kMaxBytes) Erase(std::prev(order_.end()));
  try {
    order_.push_front(Entry{path, image, bytes});
    index_[path] = order_.begin();
  } catch (const std::bad_alloc&) {
    // The node may be listed without an index entry; its bytes and reference are not counted yet,
    // so removing it is enough.
    if (!order_.empty() && order_.front().image == image) order_.pop_front();
    return;
  }
  image->AddRef();
  bytes_ += bytes;
}

void CKeptThumbnails::Drop(const std::wstring& path) {
  ExclusiveLock hold(&lock_);
  // Raised even when the path is not kept: a caller may be about to keep an image it read earlier.
  generation_++;
  auto it = index_.find(path);
  if (it == index_.end()) return;
  bytes_ -= it->second->bytes;
  dropped_.splice(dropped_.end(), order_, it->second);
  index_.erase(it);
}

void CKeptThumbnails::Clear() {
  ExclusiveLock hold(&lock_);
  ClearLocked();
  ReleaseDropped();
}

size_t CKeptThumbnails::Count() {
  ExclusiveLock hold(&lock_);
  return order_.size();
}

void CKeptThumbnails::ForBox(int boxWidth, int boxHeight) {
  if (boxWidth == boxWidth_ && boxHeight == boxHeight_) return;
  ClearLocked();
  boxWidth_ = boxWidth;
  boxHeight_ = boxHeight;
}

void CKeptThumbnails::ClearLocked() {
  generation_++;
  for (Entry& entry : order_) entry.image->Release();
  order_.clear();
  index_.clear();
  bytes_ = 0;
}

void CKeptThumbnails::Erase(std::list<Entry>::iterator at) {
  bytes_ -= at->bytes;
  at->image->Release();
  // The path lives in the node, so the index entry has to go first.
  index_.erase(at->path);
  order_.erase(at);
}

void CKeptThumbnails::ReleaseDropped() {
  for (Entry& entry : dropped_) entry.image->Release();
  dropped_.clear();
}
