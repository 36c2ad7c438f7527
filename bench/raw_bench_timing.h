// Timing helpers shared by the camera RAW benchmarks.
#pragma once

#include <chrono>
#include <string>

#include "imaging/raw/raw_decoder.h"

namespace rawbench {

inline double Ms(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// One decode through the decoder's entry, in ms; -1 when it fails or the
// picture is not `expectedWidth` wide (0: any width).
inline double DecodeEntry(const std::wstring& path, int requestW, int requestH, bool preview, int expectedWidth = 0) {
  auto start = std::chrono::steady_clock::now();
  RawDecoder decoder;
  decoder.requestedWidth = requestW;
  decoder.requestedHeight = requestH;
  decoder.preview = preview ? 1 : 0;
  CImage* image = new CImage();
  bool ok = decoder.Load(path.c_str(), image) && (!expectedWidth || image->width == expectedWidth);
  image->Release();
  return ok ? Ms(start) : -1;
}

}  // namespace rawbench
