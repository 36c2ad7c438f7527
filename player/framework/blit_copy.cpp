// Plane copies and RGB depth conversions.
#include <cstdlib>
#include <cstring>

#include "blitters.h"
#include "cpu_features.h"

namespace {

// Either pitch may be negative, which walks that plane upward from the row passed in; rowBytes
// must not be, because the cast would turn it into a huge count.
void CopyRows(uint8_t* dst, int dstPitch, const uint8_t* src, int srcPitch, int rowBytes, int rows) {
  for (int i = 0; i < rows; ++i, dst += dstPitch, src += srcPitch) CopyMemoryAccelerated(dst, src, uint32_t(rowBytes));
}

// Compares magnitudes, so a bottom-up plane with a negative pitch still yields a positive row
// length.
int Smaller(int a, int b) { return std::abs(a) < std::abs(b) ? std::abs(a) : std::abs(b); }

// Reads three bytes even for 32 bits, so the fourth byte is dropped and a 24-bit row is not read
// past its last pixel.
uint32_t ReadPixel(const uint8_t* p, int bits) {
  if (bits == 16) return uint32_t(p[0] | p[1] << 8);
  return uint32_t(p[0] | p[1] << 8 | p[2] << 16);
}

}  // namespace

bool BlitI420ToI420(int w, int h, uint8_t* dstY, uint8_t* dstU, uint8_t* dstV, int dstPitch, const uint8_t* srcY,
                    const uint8_t* srcU, const uint8_t* srcV, int srcPitch) {
  if (w & 1) return false;
  // Equal positive pitches with no padding make each plane one block.
  if (w > 0 && w == srcPitch && w == dstPitch) {
    CopyMemoryAccelerated(dstY, srcY, uint32_t(h * srcPitch));
    const uint32_t chroma = uint32_t((h / 2) * srcPitch / 2);
    CopyMemoryAccelerated(dstU, srcU, chroma);
    CopyMemoryAccelerated(dstV, srcV, chroma);
    return true;
  }
  // The row length comes from the pitches, not w: pitches of 768 and 736 copy 736 bytes a row,
  // padding included, so both buffers must hold that much in the last row too.
  CopyRows(dstY, dstPitch, srcY, srcPitch, Smaller(srcPitch, dstPitch), h);
  const int rows = (h + 1) / 2, bytes = Smaller(srcPitch / 2, dstPitch / 2);
  CopyRows(dstU, dstPitch / 2, srcU, srcPitch / 2, bytes, rows);
  CopyRows(dstV, dstPitch / 2, srcV, srcPitch / 2, bytes, rows);
  return true;
}

bool BlitYUY2ToYUY2(int w, int h, uint8_t* dst, int dstPitch, const uint8_t* src, int srcPitch) {
  // Here w only selects the single copy; it does not limit the rows copied below.
  if (w > 0 && w == srcPitch && w == dstPitch) {
    CopyMemoryAccelerated(dst, src, uint32_t(h * srcPitch));
    return true;
  }
  CopyRows(dst, dstPitch, src, srcPitch, Smaller(srcPitch, dstPitch), h);
  return true;
}

bool BlitRGBToRGB(int w, int h, uint8_t* dst, int dstPitch, int dstBits, const uint8_t* src, int srcPitch,
                  int srcBits) {
  // Equal depths are copied before the depth check, so this path also takes depths the conversions
  // refuse.
  if (dstBits == srcBits) {
    const int rowBytes = w * srcBits / 8;
    if (rowBytes > 0 && rowBytes == srcPitch && rowBytes == dstPitch)
      CopyMemoryAccelerated(dst, src, uint32_t(h * rowBytes));
    else
      CopyRows(dst, dstPitch, src, srcPitch, rowBytes, h);
    return true;
  }
  auto known = [](int bits) { return bits == 16 || bits == 24 || bits == 32; };
  if (!known(dstBits) || !known(srcBits)) return false;
  const int srcStep = srcBits / 8, dstStep = dstBits / 8;
  for (int row = 0; row < h; ++row, dst += dstPitch, src += srcPitch) {
    for (int x = 0; x < w; ++x) {
      const uint32_t p = ReadPixel(src + x * srcStep, srcBits);
      uint8_t* d = dst + x * dstStep;
      if (dstBits == 16) {
        // Keeps the top 5, 6 and 5 bits of red, green and blue: 0xFF8040 gives 0xF800 | 0x0400 |
        // 0x0008 = 0xFC08, stored low byte first.
        const uint32_t q = ((p >> 8) & 0xF800) | ((p >> 5) & 0x07E0) | ((p >> 3) & 0x001F);
        d[0] = uint8_t(q), d[1] = uint8_t(q >> 8);
      } else if (srcBits == 16) {
        // The freed low bits stay zero, so 0xFFFF becomes 248, 252, 248 rather than full white.
        d[0] = uint8_t((p & 0x1F) << 3), d[1] = uint8_t((p & 0x7E0) >> 3), d[2] = uint8_t((p & 0xF800) >> 8);
        if (dstBits == 32) d[3] = 0;
      } else {
        d[0] = uint8_t(p), d[1] = uint8_t(p >> 8), d[2] = uint8_t(p >> 16);
        if (dstBits == 32) d[3] = 0;
      }
    }
  }
  return true;
}
