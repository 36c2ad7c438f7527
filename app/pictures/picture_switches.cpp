#include "app/pictures/picture_switches.h"

#include "app/application.h"
#include "app/catalog/thumbnail_cache.h"
#include "app/pictures/picture_output.h"
#include "imaging/filter_geometry.h"
#include "imaging/filter_resize.h"
#include "imaging/image.h"
#include "imaging/image_format.h"

namespace {
constexpr COLORREF kWhite = 0xFFFFFF;

void WaitForDecoder(CImage* image) {
  if (image->decodeThread) WaitForSingleObject(image->decodeThread, INFINITE);
}

// PNG, TIFF and PSD files hold a picture's alpha; the other encoders drop it
// and would keep the colour bytes under clear pixels (mostly black).
bool KeepsAlpha(ImageFormat format) { return format == kFormatPng || format == kFormatTiff || format == kFormatPsd; }

// Lays a 32-bit picture with alpha over an opaque colour, in place.
void FlattenOver(CImage* image, COLORREF colour) {
  const unsigned under[3] = {GetBValue(colour), GetGValue(colour), GetRValue(colour)};
  for (int32_t y = 0; y < image->height; y++) {
    uint8_t* p = image->GetScanLine(y, true);
    for (int32_t x = 0; x < image->width; x++, p += 4) {
      unsigned a = p[3];
      for (int c = 0; c < 3; c++) p[c] = uint8_t((p[c] * a + under[c] * (255 - a) + 127) / 255);
      p[3] = 255;
    }
  }
}
}  // namespace

bool ShrinkImageFile(const wchar_t* source, const wchar_t* destination, int32_t width, int32_t height) {
  CImage* scaled = LoadScaledImage(source, width, height, kWhite, nullptr);
  if (!scaled) return false;
  WaitForDecoder(scaled);
  // Clear parts come out as the white a metafile is drawn on.
  if (scaled->hasAlpha && scaled->bitsPerPixel == 32 && !scaled->IsEmpty() &&
      !KeepsAlpha(GetImageFormatFromPath(destination)))
    FlattenOver(scaled, kWhite);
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
