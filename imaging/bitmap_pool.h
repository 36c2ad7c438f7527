// The bitmap pool: DIB sections of released pictures, kept to be handed to
// the next picture of the same size and depth.
//
// Why: the first write to each fresh page of a new bitmap costs about as much
// as decoding into it (a 24-megapixel picture's 72 MB take some 230 ms to
// touch the first time and 5 ms after that), and a browser or viewer makes
// one picture of the same size after another.
//
// Small bitmaps pay too, differently: under Wine, deleting a DIB section of
// some tens of kilobytes (a thumbnail) costs 1 to 4 ms, more than making and
// filling it, while one of a few hundred kilobytes goes in a fraction of a
// millisecond. Thumbnails of one folder mostly share a shape, so a few kept
// ones serve the next.
//
// What is kept: 24- and 32-bit bitmaps of at least kMinPooledBytes, at most
// kMaxSmallKept of them under kSmallPooledBytes (the oldest small one goes
// first, so that thumbnails never crowd out the pictures). A large
// bitmap's DIB section keeps the page-file mapping it lives in alive by
// itself, so the image's own handle of that mapping (CImage::pixelFile) is
// closed when the bitmap is kept, and stays closed in the image it is handed
// to. A bitmap taken from the pool belongs to one image only (it leaves the
// pool) and comes zeroed, exactly as a fresh DIB section does.
//
// Bounds: the pool holds at most its byte limit (the oldest bitmap goes
// first); it keeps nothing and empties itself when the system is short of
// memory, and CApplication's idle handler empties it once nothing has been
// taken or given back for kPoolIdleMs.
#pragma once

#include <windows.h>

#include <cstdint>
#include <mutex>
#include <vector>

#include "storage/ndb_file.h"

// Bitmaps smaller than this are cheap to make and are never kept.
constexpr uint64_t kMinPooledBytes = 32 * 1024;
// Bitmaps under this size are small: only kMaxSmallKept of them are kept.
constexpr uint64_t kSmallPooledBytes = 256 * 1024;
constexpr size_t kMaxSmallKept = 32;
// The default bound: two 24-megapixel pictures with room for thumbnails.
constexpr uint64_t kDefaultPoolBytes = 192ull * 1024 * 1024;
// Unused this long, the pool gives everything back.
constexpr uint64_t kPoolIdleMs = 10000;

// A kept DIB section and its pixel memory.
struct PoolBitmap {
  HBITMAP bitmap = nullptr;
  uint8_t* bits = nullptr;
  int32_t width = 0, height = 0, bitsPerPixel = 0;
  uint64_t bytes = 0;
};

class CBitmapPool {
 public:
  CBitmapPool() = default;
  ~CBitmapPool() { Empty(); }
  CBitmapPool(const CBitmapPool&) = delete;
  CBitmapPool& operator=(const CBitmapPool&) = delete;

  // Whether a bitmap of this shape would be kept at all.
  static bool Poolable(int32_t width, int32_t height, int32_t bitsPerPixel, uint64_t bytes);

  // Hands over a kept bitmap of exactly this shape, its pixels zeroed; false
  // when none is kept.
  bool Take(int32_t width, int32_t height, int32_t bitsPerPixel, HBITMAP* bitmap, uint8_t** bits);
  // Hands over the smallest kept bitmap of at least `bytes`, whatever its
  // shape, its pixels left as they are: scratch memory for work that writes
  // before it reads, given back with Keep. False when none is big enough.
  bool TakeScratch(uint64_t bytes, HBITMAP* bitmap, uint8_t** bits);
  // Keeps a released bitmap and closes `section` when the bitmap lives in
  // its mapping; false when it is not kept, and then the caller still owns
  // and deletes it (and `section` is untouched).
  bool Keep(HBITMAP bitmap, nDB::MMFile* section);  // section may be null

  void Empty();
  // Empties the pool when nothing was taken or kept for kPoolIdleMs before `nowMs`.
  void EmptyIfIdle(uint64_t nowMs);

  void SetLimitBytes(uint64_t bytes);
  uint64_t KeptBytes();
  size_t KeptCount();
  // Seams: the clock (GetTickCount64 by default) and the memory-pressure
  // probe (true when the system is short of physical memory).
  void SetClock(uint64_t (*clock)());
  void SetPressureProbe(bool (*probe)(uint64_t wantedBytes));

 private:
  void TrimTo(uint64_t limit);  // under mutex_
  static void Delete(PoolBitmap& entry);

  std::mutex mutex_;
  std::vector<PoolBitmap> kept_;  // oldest first
  uint64_t keptBytes_ = 0;
  uint64_t limitBytes_ = kDefaultPoolBytes;
  uint64_t lastUseMs_ = 0;
  uint64_t (*clock_)() = nullptr;
  bool (*pressure_)(uint64_t) = nullptr;
};

// The process's pool, used by every CImage.
CBitmapPool& BitmapPool();
