// YUV frames from the renderers as 32-bit RGB, for frame capture.
#include "frame_dib.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// The first character lands in the lowest byte, as biCompression stores it: YV12 becomes
// 0x32315659. The BYTE casts keep a negative char from spreading its sign.
constexpr DWORD FourCc(char a, char b, char c, char d) {
  return DWORD(BYTE(a)) | DWORD(BYTE(b)) << 8 | DWORD(BYTE(c)) << 16 | DWORD(BYTE(d)) << 24;
}

enum class Layout { None, Planar, Nv12, Packed };

// Where the samples of one layout lie: planar chroma planes in order (U
// first or V first), or the byte offsets of Y0, U, Y1, V in a packed pair.
struct YuvLayout {
  Layout layout = Layout::None;
  bool vFirst = false;
  int y0 = 0, u = 0, y1 = 0, v = 0;
};

// The packed rows give byte offsets in the order y0, u, y1, v. For UYVY, 1, 0, 3, 2 puts U at byte
// 0, the first luma at 1, V at 2 and the second luma at 3.
YuvLayout LayoutOf(DWORD compression) {
  switch (compression) {
    case FourCc('Y', 'V', '1', '2'): return {Layout::Planar, true};
    case FourCc('I', '4', '2', '0'):
    case FourCc('I', 'Y', 'U', 'V'): return {Layout::Planar, false};
    case FourCc('N', 'V', '1', '2'): return {Layout::Nv12};
    case FourCc('Y', 'U', 'Y', '2'): return {Layout::Packed, false, 0, 1, 2, 3};
    case FourCc('U', 'Y', 'V', 'Y'): return {Layout::Packed, false, 1, 0, 3, 2};
    case FourCc('Y', 'V', 'Y', 'U'): return {Layout::Packed, false, 0, 3, 2, 1};
    default: return {};
  }
}

BYTE Clamp(int v) { return BYTE(std::clamp(v, 0, 255)); }

// BT.601 studio range in 16.16 fixed point.
void PutRgb(BYTE* out, int y, int u, int v) {
  // 76309 is about 1.164 times 65536 and stretches luma 16..235 to 0..255. The 32768 added below
  // is one half, for rounding, and bytes are written blue first.
  const int c = (y - 16) * 76309, d = u - 128, e = v - 128;
  out[0] = Clamp((c + 132201 * d + 32768) >> 16);
  out[1] = Clamp((c - 25675 * d - 53279 * e + 32768) >> 16);
  out[2] = Clamp((c + 104597 * e + 32768) >> 16);
  out[3] = 255;
}

}  // namespace

bool IsYuvDib(const BITMAPINFOHEADER& header) { return LayoutOf(header.biCompression).layout != Layout::None; }

bool YuvDibToRgb32(const BYTE* dib, DWORD size, std::unique_ptr<BYTE[]>* out, DWORD* outSize) {
  if (!dib || !out || !outSize || size < sizeof(BITMAPINFOHEADER)) return false;
  BITMAPINFOHEADER h;
  std::memcpy(&h, dib, sizeof h);
  const YuvLayout l = LayoutOf(h.biCompression);
  // YUV frames run top-down whatever the sign of the height.
  const uint64_t width = uint64_t(h.biWidth), height = uint64_t(h.biHeight < 0 ? -int64_t(h.biHeight) : h.biHeight);
  // Two neighbouring pixels share chroma in all layouts, and two rows as well in the planar and
  // NV12 ones, so odd sizes there are refused.
  if (l.layout == Layout::None || h.biSize < sizeof h || h.biWidth <= 0 || height == 0 || width % 2 != 0 ||
      (l.layout != Layout::Packed && height % 2 != 0)) {
    return false;
  }
  const uint64_t lumaStride = l.layout == Layout::Packed ? width * 2 : width;
  // At 640x480 a packed frame takes 614400 bytes and a planar or NV12 one 460800.
  const uint64_t needed = l.layout == Layout::Packed ? lumaStride * height : width * height * 3 / 2;
  const uint64_t outBytes = sizeof h + width * height * 4;
  if (needed > size - h.biSize || outBytes > 0x7FFFFFFF) return false;

  // A failed allocation returns false instead of throwing, with the out-parameters untouched.
  std::unique_ptr<BYTE[]> rgb(new (std::nothrow) BYTE[size_t(outBytes)]);
  if (!rgb) return false;
  const BYTE* src = dib + h.biSize;
  const BYTE* chroma = src + width * height;  // planar and NV12
  // In a 4x4 planar frame luma takes bytes 0..15 and the chroma planes 16..19 and 20..23; vFirst
  // decides which of them is V.
  const uint64_t planeBytes = (width / 2) * (height / 2);
  BYTE* pixel = rgb.get() + sizeof h;
  for (uint64_t y = 0; y < height; y++) {
    for (uint64_t x = 0; x < width; x++, pixel += 4) {
      int luma, u, v;
      if (l.layout == Layout::Packed) {
        // For x = 3 in YUY2 the pair starts at byte 4 of the row: luma is byte 6, U byte 5 and V
        // byte 7.
        const BYTE* pair = src + y * lumaStride + (x / 2) * 4;
        luma = pair[x % 2 ? l.y1 : l.y0];
        u = pair[l.u];
        v = pair[l.v];
      } else if (l.layout == Layout::Nv12) {
        // Chroma rows are as wide as luma rows, since U and V alternate at half resolution.
        const BYTE* uv = chroma + (y / 2) * width + (x / 2) * 2;
        luma = src[y * width + x];
        u = uv[0];
        v = uv[1];
      } else {
        const uint64_t at = (y / 2) * (width / 2) + x / 2;
        luma = src[y * width + x];
        u = chroma[(l.vFirst ? planeBytes : 0) + at];
        v = chroma[(l.vFirst ? 0 : planeBytes) + at];
      }
      PutRgb(pixel, luma, u, v);
    }
  }
  BITMAPINFOHEADER rh{};
  rh.biSize = sizeof rh;
  rh.biWidth = h.biWidth;
  // Negative marks the rows as top-down, the order in which the loop wrote them.
  rh.biHeight = -LONG(height);
  rh.biPlanes = 1;
  rh.biBitCount = 32;
  rh.biCompression = BI_RGB;
  // The cast loses nothing because outBytes was limited above.
  rh.biSizeImage = DWORD(width * height * 4);
  std::memcpy(rgb.get(), &rh, sizeof rh);
  *out = std::move(rgb);
  *outSize = DWORD(outBytes);
  return true;
}
