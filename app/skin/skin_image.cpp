#include "app/skin/skin_image.h"

SkinImage::~SkinImage() {
  if (dc_) {
    SelectObject(dc_, replacedBitmap_);
    DeleteDC(dc_);
  }
  if (image_) image_->Release();
}

bool SkinImage::Install(CImage* image, const SkinImageRelease& release) {
  if (!image_) {
    HDC screen = GetDC(nullptr);
    dc_ = CreateCompatibleDC(screen);
    ReleaseDC(nullptr, screen);
    if (!dc_) {
      release(image);
      return false;
    }
    image_ = image;
    replacedBitmap_ = SelectObject(dc_, image_->bitmap);
    return true;
  }
  bool copied;
  {
    SkinImageLock hold(*this);
    // The copy deletes the shared image's bitmap, which cannot be deleted
    // while a DC holds it: the DC takes its own bitmap back first.
    SelectObject(dc_, replacedBitmap_);
    GdiFlush();
    image_->CopyFrom(image);
    copied = !image_->IsEmpty();
    if (copied) SelectObject(dc_, image_->bitmap);
  }
  release(image);
  return copied;
}
