// The shared skin bitmap: one 32-bit top-down DIB section with premultiplied
// alpha, kept selected in one memory device context for the life of the
// process. Every drawing of a skin piece blends from dc() while holding the
// lock; a new skin replaces the pixels under the same lock, so windows keep
// drawing from the same device context across skin changes.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

// Decoded pixels: blue, green, red, alpha, top row first, rows packed.
struct SkinPixels {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> bgra;
};

// Multiplies each colour channel by its pixel's alpha (rounded), as
// AlphaBlend with per-pixel alpha expects.
void PremultiplyAlpha(SkinPixels& pixels);

class SkinBitmap {
 public:
  SkinBitmap();
  ~SkinBitmap();
  SkinBitmap(const SkinBitmap&) = delete;
  SkinBitmap& operator=(const SkinBitmap&) = delete;

  // Takes over already premultiplied pixels. The first call creates the
  // memory DC (compatible with the screen) and remembers the bitmap it
  // replaced; later calls copy into the same DC under the lock. False when
  // the bitmap cannot be created; the previous pixels then stay.
  bool Replace(const SkinPixels& pixels);

  bool IsLoaded() const { return dc_ != nullptr; }
  HDC dc() const { return dc_; }
  int width() const { return width_; }
  int height() const { return height_; }
  // The premultiplied pixels (width * 4 bytes a row, top row first). Read
  // them under the lock.
  const uint8_t* bits() const { return bits_; }

  void Lock() { EnterCriticalSection(&lock_); }
  void Unlock() { LeaveCriticalSection(&lock_); }

 private:
  CRITICAL_SECTION lock_;
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ replacedBitmap_ = nullptr;
  uint8_t* bits_ = nullptr;
  int width_ = 0;
  int height_ = 0;
};

// Holds the skin lock for a scope.
class SkinBitmapLock {
 public:
  explicit SkinBitmapLock(SkinBitmap& bitmap) : bitmap_(bitmap) { bitmap_.Lock(); }
  ~SkinBitmapLock() { bitmap_.Unlock(); }
  SkinBitmapLock(const SkinBitmapLock&) = delete;
  SkinBitmapLock& operator=(const SkinBitmapLock&) = delete;

 private:
  SkinBitmap& bitmap_;
};
