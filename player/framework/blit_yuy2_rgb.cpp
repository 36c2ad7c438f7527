// Packed YUY2 to 24 and 32-bit RGB with 14-bit BT.601 coefficients. Each
// pixel pair (Y0, U, Y1, V) gives pixel 0 its own chroma and pixel 1 the
// mean of its pair and the next; a row's last pair, having no next, uses
// its own. The MMX kernel does two pixels a step with pmaddwd, in the same
// 32-bit arithmetic as the scalar form that finishes rows whose width is
// not a multiple of 4.
#include <mmintrin.h>

#include <cstring>

#include "blitters.h"
#include "cpu_features.h"

namespace {

constexpr int kLuma = 19077, kRound = 8192, kRv = 13075, kGu = -3209, kGv = -6660, kBu = 16525;

inline uint8_t Saturate(int v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

// One pixel: y = Y - 16, u2 and v2 the doubled chroma differences.
inline void Pixel(uint8_t* d, int bits, int y, int u2, int v2) {
  const int yy = kLuma * y;
  d[0] = Saturate((yy + kBu * u2 + kRound) >> 14);
  d[1] = Saturate((yy + kGu * u2 + kGv * v2 + kRound) >> 14);
  d[2] = Saturate((yy + kRv * v2 + kRound) >> 14);
  if (bits == 32) d[3] = 255;
}

// Two pixels from (y0, u0, v0) and (y1, u1, v1), all 16-bit lanes.
template <int Bits>
inline void MmxPair(uint8_t* d, int y0, int u0, int v0, int y1, int u1, int v1) {
  const __m64 round = _mm_set1_pi32(kRound);
  const __m64 yu = _mm_set_pi16(short(u1), short(y1), short(u0), short(y0));
  const __m64 yv = _mm_set_pi16(short(v1), short(y1), short(v0), short(y0));
  const __m64 v0v1 = _mm_set_pi16(0, short(v1), 0, short(v0));
  const __m64 b = _mm_srai_pi32(_mm_add_pi32(_mm_madd_pi16(yu, _mm_set_pi16(kBu, kLuma, kBu, kLuma)), round), 14);
  const __m64 r = _mm_srai_pi32(_mm_add_pi32(_mm_madd_pi16(yv, _mm_set_pi16(kRv, kLuma, kRv, kLuma)), round), 14);
  const __m64 g = _mm_srai_pi32(
      _mm_add_pi32(_mm_add_pi32(_mm_madd_pi16(yu, _mm_set_pi16(kGu, kLuma, kGu, kLuma)),
                                _mm_madd_pi16(v0v1, _mm_set_pi16(0, kGv, 0, kGv))),
                   round),
      14);
  // Lanes (b0, b1), (g0, g1), (r0, r1) to bytes.
  const __m64 bg = _mm_packs_pi32(b, g), rx = _mm_packs_pi32(r, _mm_set1_pi32(255));
  const __m64 bytes = _mm_packs_pu16(bg, rx);  // b0 b1 g0 g1 r0 r1 255 255
  uint8_t c[8];
  memcpy(c, &bytes, 8);
  constexpr int step = Bits / 8;
  d[0] = c[0], d[1] = c[2], d[2] = c[4];
  d[step] = c[1], d[step + 1] = c[3], d[step + 2] = c[5];
  if constexpr (Bits == 32) d[3] = 255, d[7] = 255;
}

template <int Bits>
void Rows(int w, int h, uint8_t* dst, int dstPitch, const uint8_t* src, int srcPitch) {
  constexpr int step = Bits / 8;
  const int rowBytes = 2 * w;
  // Pair p is whole when its V (byte 4p + 3) lies inside the row.
  auto whole = [rowBytes](int p) { return 4 * p + 3 < rowBytes; };
  for (int row = 0; row < h; ++row, dst += dstPitch, src += srcPitch) {
    const int quads = w / 4;
    for (int q = 0; q < quads; ++q) {
      const uint8_t* s = src + 8 * q;
      const int u0 = s[1], v0 = s[3], u1 = s[5], v1 = s[7];
      const int u2 = whole(2 * q + 2) ? s[9] : u1, v2 = whole(2 * q + 2) ? s[11] : v1;
      MmxPair<Bits>(dst + 4 * q * step, s[0] - 16, 2 * (u0 - 128), 2 * (v0 - 128), s[2] - 16, u0 + u1 - 256,
                    v0 + v1 - 256);
      MmxPair<Bits>(dst + (4 * q + 2) * step, s[4] - 16, 2 * (u1 - 128), 2 * (v1 - 128), s[6] - 16, u1 + u2 - 256,
                    v1 + v2 - 256);
    }
    for (int x = quads * 4; x < w; ++x) {
      const int p = x / 2;
      const int u = src[4 * p + 1];
      // An odd width's last pixel has no V of its own: the pair before lends
      // its V (grey without one).
      const int v = whole(p) ? src[4 * p + 3] : p > 0 ? src[4 * p - 1] : 128;
      int u2 = 2 * (u - 128), v2 = 2 * (v - 128);
      if ((x & 1) && whole(p + 1)) u2 = u + src[4 * p + 5] - 256, v2 = v + src[4 * p + 7] - 256;
      Pixel(dst + x * step, Bits, src[2 * x] - 16, u2, v2);
    }
  }
}

}  // namespace

bool BlitYUY2ToRGB(int w, int h, uint8_t* dst, int dstPitch, int dstBits, const uint8_t* src, int srcPitch) {
  if (!(CpuFeatureFlags & CpuMmx)) return false;
  if (dstBits == 32)
    Rows<32>(w, h, dst, dstPitch, src, srcPitch);
  else if (dstBits == 24)
    Rows<24>(w, h, dst, dstPitch, src, srcPitch);
  else
    return false;
  _mm_empty();
  return true;
}
