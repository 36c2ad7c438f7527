#include "imaging/bitmap_pool.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

uint64_t TickMs() { return GetTickCount64(); }

// Short of memory: keeping the bitmap would leave less than four times its
// size free, or the system reports nine tenths of its memory in use.
bool SystemShortOfMemory(uint64_t wantedBytes) {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof(status);
  if (!GlobalMemoryStatusEx(&status)) return false;
  return status.dwMemoryLoad >= 90 || status.ullAvailPhys < wantedBytes * 4;
}

}  // namespace

CBitmapPool& BitmapPool() {
  // Never destroyed: images held by other static objects give their bitmaps
  // back while the process ends.
  static CBitmapPool* pool = new CBitmapPool();
  return *pool;
}

bool CBitmapPool::Poolable(int32_t width, int32_t height, int32_t bitsPerPixel, uint64_t bytes) {
  return width > 0 && height > 0 && (bitsPerPixel == 24 || bitsPerPixel == 32) && bytes >= kMinPooledBytes;
}

bool CBitmapPool::Take(int32_t width, int32_t height, int32_t bitsPerPixel, HBITMAP* bitmap, uint8_t** bits) {
  PoolBitmap found;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    lastUseMs_ = (clock_ ? clock_ : TickMs)();
    for (size_t i = kept_.size(); i-- > 0;) {
      PoolBitmap& e = kept_[i];
      if (e.width != width || e.height != height || e.bitsPerPixel != bitsPerPixel) continue;
      found = std::move(e);
      kept_.erase(kept_.begin() + ptrdiff_t(i));
      keptBytes_ -= found.bytes;
      break;
    }
  }
  if (!found.bitmap) return false;
  // A fresh DIB section is zeroed; decoders that leave rows unwritten (a cut
  // file) and filters that composite rely on that.
  std::memset(found.bits, 0, size_t(found.bytes));
  *bitmap = found.bitmap;
  *bits = found.bits;
  return true;
}

bool CBitmapPool::TakeScratch(uint64_t bytes, HBITMAP* bitmap, uint8_t** bits) {
  std::lock_guard<std::mutex> hold(mutex_);
  lastUseMs_ = (clock_ ? clock_ : TickMs)();
  size_t best = kept_.size();
  for (size_t i = 0; i < kept_.size(); i++) {
    if (kept_[i].bytes >= bytes && (best == kept_.size() || kept_[i].bytes < kept_[best].bytes)) best = i;
  }
  if (best == kept_.size()) return false;
  *bitmap = kept_[best].bitmap;
  *bits = kept_[best].bits;
  keptBytes_ -= kept_[best].bytes;
  kept_.erase(kept_.begin() + ptrdiff_t(best));
  return true;
}

bool CBitmapPool::Keep(HBITMAP bitmap, nDB::MMFile* section) {
  // The shape is the bitmap's own, not what its image says: only a plain
  // DIB section (CImage makes them all top-down) is kept, under the size it
  // really has.
  DIBSECTION dib{};
  if (!bitmap || GetObjectW(bitmap, sizeof(dib), &dib) != sizeof(dib) || !dib.dsBm.bmBits) return false;
  if (dib.dsBmih.biCompression != BI_RGB) return false;
  int32_t width = dib.dsBm.bmWidth, height = dib.dsBm.bmHeight, bitsPerPixel = dib.dsBm.bmBitsPixel;
  uint8_t* bits = static_cast<uint8_t*>(dib.dsBm.bmBits);
  uint64_t bytes = uint64_t(dib.dsBm.bmWidthBytes) * uint64_t(height);
  if (!Poolable(width, height, bitsPerPixel, bytes)) return false;
  bool shortOfMemory = (pressure_ ? pressure_ : SystemShortOfMemory)(bytes);
  std::vector<PoolBitmap> dropped;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    lastUseMs_ = (clock_ ? clock_ : TickMs)();
    if (shortOfMemory) {
      dropped.swap(kept_);
      keptBytes_ = 0;
    } else if (bytes <= limitBytes_) {
      PoolBitmap e;
      e.bitmap = bitmap;
      e.bits = bits;
      e.width = width;
      e.height = height;
      e.bitsPerPixel = bitsPerPixel;
      e.bytes = bytes;
      // The DIB section holds its own view of the mapping; the image's handle
      // and view are not needed for the pixels to live on.
      if (section && dib.dshSection && section->GetMappingHandle() == dib.dshSection) section->Close();
      // Make room first, oldest out; a small one replaces the oldest small
      // one when as many as are kept are there.
      while (!kept_.empty() && keptBytes_ + bytes > limitBytes_) {
        keptBytes_ -= kept_.front().bytes;
        dropped.push_back(std::move(kept_.front()));
        kept_.erase(kept_.begin());
      }
      if (bytes < kSmallPooledBytes) {
        auto small = [](const PoolBitmap& k) { return k.bytes < kSmallPooledBytes; };
        if (size_t(std::count_if(kept_.begin(), kept_.end(), small)) >= kMaxSmallKept) {
          auto oldest = std::find_if(kept_.begin(), kept_.end(), small);
          keptBytes_ -= oldest->bytes;
          dropped.push_back(std::move(*oldest));
          kept_.erase(oldest);
        }
      }
      kept_.push_back(std::move(e));
      keptBytes_ += bytes;
      bitmap = nullptr;
    }
  }
  for (PoolBitmap& e : dropped) Delete(e);
  return bitmap == nullptr;
}

void CBitmapPool::Delete(PoolBitmap& entry) {
  if (entry.bitmap) DeleteObject(entry.bitmap);
  entry.bitmap = nullptr;
  entry.bits = nullptr;
}

void CBitmapPool::Empty() {
  std::vector<PoolBitmap> dropped;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    dropped.swap(kept_);
    keptBytes_ = 0;
  }
  for (PoolBitmap& e : dropped) Delete(e);
}

void CBitmapPool::EmptyIfIdle(uint64_t nowMs) {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if (kept_.empty() || nowMs - lastUseMs_ < kPoolIdleMs) return;
  }
  Empty();
}

void CBitmapPool::TrimTo(uint64_t limit) {
  while (!kept_.empty() && keptBytes_ > limit) {
    keptBytes_ -= kept_.front().bytes;
    Delete(kept_.front());
    kept_.erase(kept_.begin());
  }
}

void CBitmapPool::SetLimitBytes(uint64_t bytes) {
  std::lock_guard<std::mutex> hold(mutex_);
  limitBytes_ = bytes;
  TrimTo(bytes);
}

uint64_t CBitmapPool::KeptBytes() {
  std::lock_guard<std::mutex> hold(mutex_);
  return keptBytes_;
}

size_t CBitmapPool::KeptCount() {
  std::lock_guard<std::mutex> hold(mutex_);
  return kept_.size();
}

void CBitmapPool::SetClock(uint64_t (*clock)()) {
  std::lock_guard<std::mutex> hold(mutex_);
  clock_ = clock;
}

void CBitmapPool::SetPressureProbe(bool (*probe)(uint64_t)) {
  std::lock_guard<std::mutex> hold(mutex_);
  pressure_ = probe;
}
