/*
 * Pairs an opener with a releaser around one shared counter, which goes up for a decoded sheet and
 * down when it is given back.
 */
#include "sheet_source.h"

#include <atomic>

#include "imaging/png_codec.h"

namespace {

std::atomic<int> g_outstanding{0};

CImage* OpenPng(const std::wstring& path) {
  CImage* image = new CImage(path.c_str());
  PngDecoder decoder;
  if (!decoder.Load(path.c_str(), image) || image->IsEmpty()) {
    // A failed image is released here, uncounted, because the caller gets only null.
    image->Release();
    return nullptr;
  }
  ++g_outstanding;
  return image;
}

void Release(CImage* image) {
  --g_outstanding;
  image->Release();
}

}  // namespace

SkinImageSource PngSheetSource() { return SkinImageSource{OpenPng, Release}; }

int OutstandingSheets() { return g_outstanding; }
