// Window capture and a minimal PNG writer (zlib does the compression and the
// checksums), so GUI tests can leave a picture of what they saw.
#include <windows.h>

#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "support/qmtest.h"

namespace qmtest {
namespace {

// Saves the client area of a window as a PNG file. CaptureWindowToPng has CapturePixels copy the
// window's DC into 32-bit rows, top row first, and hands them to WritePng, which drops each
// pixel's fourth byte, compresses the rows with zlib and wraps them in chunks. PNG stores its
// numbers with the high byte first, so chunk lengths, checksums and the picture size go through
// PutU32BE. Failure comes back as an empty vector or false, with no message.
void PutU32BE(std::vector<unsigned char>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<unsigned char>(v >> shift));
}

void PutChunk(std::vector<unsigned char>& out, const char type[4], const std::vector<unsigned char>& data) {
  PutU32BE(out, static_cast<uint32_t>(data.size()));
  // The checksum covers the type and the data but not the length, so the start is noted only after
  // the length has been written.
  size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  uLong crc = crc32(0L, out.data() + start, static_cast<uInt>(out.size() - start));
  PutU32BE(out, static_cast<uint32_t>(crc));
}

}  // namespace

bool WritePng(const std::wstring& pngPath, int width, int height, const unsigned char* bgra, int stride) {
  if (width <= 0 || height <= 0) return false;
  std::vector<unsigned char> raw;
  // Each row takes one filter byte and three bytes per pixel: a 2 x 2 picture makes 2 * (2 * 3 +
  // 1) = 14 bytes.
  raw.reserve(size_t(height) * (size_t(width) * 3 + 1));
  for (int y = 0; y < height; ++y) {
    raw.push_back(0);  // filter: none
    const unsigned char* row = bgra + ptrdiff_t(y) * stride;
    for (int x = 0; x < width; ++x) {
      // The source holds blue, green, red and an unused byte, while PNG wants red first, hence the
      // offsets 2, 1, 0.
      raw.push_back(row[x * 4 + 2]);
      raw.push_back(row[x * 4 + 1]);
      raw.push_back(row[x * 4 + 0]);
    }
  }
  // The buffer starts at zlib's worst-case size; compress2 then puts the real length into
  // packedSize, and the resize below cuts off the unused tail.
  uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
  std::vector<unsigned char> packed(packedSize);
  if (compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), 6) != Z_OK) return false;
  packed.resize(packedSize);

  std::vector<unsigned char> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<unsigned char> header;
  PutU32BE(header, static_cast<uint32_t>(width));
  PutU32BE(header, static_cast<uint32_t>(height));
  header.insert(header.end(), {8, 2, 0, 0, 0});  // 8-bit RGB, deflate, no filter choice, no interlace
  PutChunk(file, "IHDR", header);
  PutChunk(file, "IDAT", packed);
  PutChunk(file, "IEND", {});
  return WriteFileBytes(pngPath, file);
}

std::vector<unsigned char> CapturePixels(HDC dc, const RECT& rect) {
  int width = rect.right - rect.left, height = rect.bottom - rect.top;
  if (!dc || width <= 0 || height <= 0) return {};
  BITMAPINFO bi = {};
  bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
  bi.bmiHeader.biWidth = width;
  bi.bmiHeader.biHeight = -height;  // top row first
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP dib = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!dib) return {};
  std::vector<unsigned char> pixels;
  HDC mem = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(mem, dib);
  if (BitBlt(mem, 0, 0, width, height, dc, rect.left, rect.top, SRCCOPY)) {
    // GDI may still be holding the copy in its batch, so it has to be flushed before the bitmap's
    // memory is read directly.
    GdiFlush();
    const auto* first = static_cast<const unsigned char*>(bits);
    // The bits belong to the bitmap and go away with DeleteObject, so they are copied out first.
    // Rows of 32-bit pixels need no padding, which makes a row exactly width * 4 bytes.
    pixels.assign(first, first + size_t(width) * size_t(height) * 4);
  }
  // A bitmap can't be deleted while it is selected into a DC, so the old one goes back in first.
  SelectObject(mem, old);
  DeleteDC(mem);
  DeleteObject(dib);
  return pixels;
}

bool CaptureWindowToPng(HWND window, const std::wstring& pngPath) {
  RECT rc;
  if (!GetClientRect(window, &rc)) return false;
  HDC screen = GetDC(window);
  std::vector<unsigned char> pixels = CapturePixels(screen, rc);
  ReleaseDC(window, screen);
  int width = rc.right - rc.left;
  return !pixels.empty() && WritePng(pngPath, width, rc.bottom - rc.top, pixels.data(), width * 4);
}

}  // namespace qmtest
