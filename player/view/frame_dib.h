// Renderers hand out their current frame in the format they were connected
// with, which for decoded video is usually a YUV layout no picture decoder
// reads. This turns such a packed DIB into a top-down 32-bit RGB one.
#pragma once

#include <windows.h>

#include <memory>

// True when the DIB's compression is one of the YUV layouts converted here
// (YV12, I420, IYUV, NV12, YUY2, UYVY, YVYU).
bool IsYuvDib(const BITMAPINFOHEADER& header);
// The frame of a YUV DIB as a packed 32-bit DIB (BT.601 studio range, alpha
// 255); false when the header is not a YUV layout or the data is short.
bool YuvDibToRgb32(const BYTE* dib, DWORD size, std::unique_ptr<BYTE[]>* out, DWORD* outSize);
