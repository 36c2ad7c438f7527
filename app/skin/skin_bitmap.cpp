/*
 * Keeps a skin image as a 32-bit bitmap selected into a memory device context. Replace copies
 * pixels in exactly as given, so a caller that needs premultiplied colour runs PremultiplyAlpha on
 * them first. The context and bitmap are created on demand, kept between calls and released by the
 * destructor.
 */
#include "app/skin/skin_bitmap.h"

#include <cstring>

// Scales each colour byte by its pixel's alpha, rounding to nearest: 200 at alpha 128 gives (25600
// + 127) / 255 = 100. Fully opaque pixels would come out unchanged and are skipped. Run it once
// per image, since a second pass would darken that 100 to 50.
void PremultiplyAlpha(SkinPixels& pixels) {
  uint8_t* p = pixels.bgra.data();
  const size_t count = size_t(pixels.width) * pixels.height;
  for (size_t i = 0; i < count; ++i, p += 4) {
    const unsigned a = p[3];
    if (a == 255) continue;
    for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>((p[c] * a + 127) / 255);
  }
}

SkinBitmap::SkinBitmap() { InitializeCriticalSection(&lock_); }

// GDI will not delete a bitmap that is still selected into a context, so the original one goes
// back in before the context and then the bitmap are deleted.
SkinBitmap::~SkinBitmap() {
  if (dc_) {
    SelectObject(dc_, replacedBitmap_);
    DeleteDC(dc_);
  }
  if (bitmap_) DeleteObject(bitmap_);
  DeleteCriticalSection(&lock_);
}

// On failure the earlier image, its size and its bits pointer stay as they were.
bool SkinBitmap::Replace(const SkinPixels& pixels) {
  // The exact byte count matters because the copy at the end takes its length from the source
  // buffer, while the bitmap is sized from width and height.
  if (pixels.width <= 0 || pixels.height <= 0 ||
      pixels.bgra.size() != size_t(pixels.width) * pixels.height * 4) {
    return false;
  }
  SkinBitmapLock hold(*this);
  if (!dc_) {
    HDC screen = GetDC(nullptr);
    dc_ = CreateCompatibleDC(screen);
    ReleaseDC(nullptr, screen);
    if (!dc_) return false;
  }
  // An image of the same size reuses the existing bitmap and only its pixels are overwritten.
  if (!bitmap_ || pixels.width != width_ || pixels.height != height_) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = pixels.width;
    // The negative height puts row 0 first in memory. With four bytes per pixel the rows need no
    // padding either, so a single copy fills the whole bitmap.
    info.bmiHeader.biHeight = -pixels.height;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap) return false;
    HGDIOBJ previous = SelectObject(dc_, bitmap);
    // Only the first selection hands back the context's own bitmap, which the destructor needs.
    // Later ones return the previous skin bitmap, which is about to be deleted.
    if (!replacedBitmap_) replacedBitmap_ = previous;
    if (bitmap_) DeleteObject(bitmap_);
    bitmap_ = bitmap;
    bits_ = static_cast<uint8_t*>(bits);
    width_ = pixels.width;
    height_ = pixels.height;
  }
  // GDI may still hold batched drawing that involves this bitmap; it has to finish before the
  // bitmap's memory is written directly.
  GdiFlush();
  std::memcpy(bits_, pixels.bgra.data(), pixels.bgra.size());
  return true;
}
