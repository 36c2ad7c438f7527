// The shared skin image: one CImage for the whole process, 32 bits a pixel
// with alpha premultiplied into the colours, whose bitmap stays selected in
// one memory device context from the first skin load to the end. Every
// drawing of a skin piece blends from dc() while holding the image's lock; a
// later skin is copied into the same image under that lock, so windows keep
// drawing from the same device context across skin changes.
//
// States: empty (no image, no DC) -> loaded (image and DC) and stays loaded;
// Install on a loaded skin image replaces the pixels in place.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>

#include "imaging/image.h"

// Gives back an image that was opened for a skin load.
using SkinImageRelease = std::function<void(CImage*)>;

class SkinImage {
 public:
  SkinImage() = default;
  ~SkinImage();
  SkinImage(const SkinImage&) = delete;
  SkinImage& operator=(const SkinImage&) = delete;

  // Takes a decoded, premultiplied image with one reference from the caller.
  // The first becomes the shared image (its reference is kept) and gets the
  // memory DC, compatible with the screen; a later one is copied into the
  // shared image under its lock and given back through `release`. False when
  // the DC or the copy cannot be made; `image` has then been given back.
  bool Install(CImage* image, const SkinImageRelease& release);

  bool IsLoaded() const { return image_ != nullptr; }
  HDC dc() const { return dc_; }
  // The shared image (null before the first load). Read its pixels under the lock.
  CImage* image() const { return image_; }
  int width() const { return image_ ? image_->width : 0; }
  int height() const { return image_ ? image_->height : 0; }

  // The image's own lock; nothing to hold while no skin is loaded.
  void Lock() {
    if (image_) EnterCriticalSection(&image_->lock);
  }
  void Unlock() {
    if (image_) LeaveCriticalSection(&image_->lock);
  }

 private:
  CImage* image_ = nullptr;  // one reference, held for the life of the object
  HDC dc_ = nullptr;
  HGDIOBJ replacedBitmap_ = nullptr;  // the DC's own bitmap, put back before the DC goes
};

// Holds the skin lock for a scope.
class SkinImageLock {
 public:
  explicit SkinImageLock(SkinImage& skinImage) : skinImage_(skinImage) { skinImage_.Lock(); }
  ~SkinImageLock() { skinImage_.Unlock(); }
  SkinImageLock(const SkinImageLock&) = delete;
  SkinImageLock& operator=(const SkinImageLock&) = delete;

 private:
  SkinImage& skinImage_;
};
