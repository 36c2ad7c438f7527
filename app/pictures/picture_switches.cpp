#include "app/pictures/picture_switches.h"

#include "app/application.h"
#include "app/catalog/thumbnail_cache.h"
#include "app/pictures/picture_output.h"
#include "imaging/filter_geometry.h"
#include "imaging/filter_resize.h"

namespace {
constexpr COLORREF kWhite = 0xFFFFFF;

void WaitForDecoder(CImage* image) {
  if (image->decodeThread) WaitForSingleObject(image->decodeThread, INFINITE);
}
}  // namespace

bool ShrinkImageFile(const wchar_t* source, const wchar_t* destination, int32_t width, int32_t height) {
  CImage* scaled = LoadScaledImage(source, width, height, kWhite, nullptr);
  if (!scaled) return false;
  WaitForDecoder(scaled);
  scaled->SetPath(destination);
  bool ok = WritePictureFile(scaled, destination);
  scaled->Release();
  return ok;
}

bool CropImageFileToSquare(const wchar_t* source, const wchar_t* destination, int32_t side) {
  if (GetImageFormatFromPath(source) == kFormatNone || GetImageFormatFromPath(destination) == kFormatNone) return false;
  CImage* picture = theApp.OpenImage(source, -1, -1, 0.0, false, false, true);
  if (!picture) return false;
  WaitForDecoder(picture);
  CImage square(destination, picture->metadata);
  FilterCrop crop;
  int32_t w = picture->width, h = picture->height;
  if (h < w) {
    crop.left = (w - h) / 2;
    crop.width = h;
    crop.height = h;
  } else {
    crop.top = (h - w) / 2;
    crop.width = w;
    crop.height = w;
  }
  if (w <= 0 || h <= 0 || !crop.Apply(&square, picture)) {
    theApp.ReleaseImage(picture);
    return false;
  }
  // Through the single writer: the old file goes only once the new one is
  // complete, so a failed write keeps it.
  bool written = false;
  if (square.width == side && square.height == side) {
    written = theApp.SaveImage(destination, &square, false, false, nullptr);
  } else {
    CImage scaled(destination, picture->metadata);
    FilterResize resize;
    resize.mode = FilterResize::kExactSize;
    resize.width = side;
    resize.height = side;
    written = resize.Apply(&scaled, &square) && theApp.SaveImage(destination, &scaled, false, false, nullptr);
  }
  theApp.ReleaseImage(picture);
  return written;
}
