// Planar YUV 4:2:0 to packed YUY2. Chroma rows are shared by two picture
// rows; the second row of a pair takes the mean of its chroma row and the
// next one (truncated on the portable and MMX paths, rounded on the SSE2
// path). The SSE2 path works in 32-pixel groups and finishes a row's last
// pixels with scalar code of the same rounding, so it never reads or writes
// past a row; in interlaced pictures the chroma rows of the two fields
// alternate, and a chroma row past the last one is the last one.
#include <emmintrin.h>
#include <mmintrin.h>

#include <cstring>

#include "blitters.h"
#include "cpu_features.h"

namespace {

using RowKernel = void (*)(uint8_t* d, const uint8_t* y, const uint8_t* u, const uint8_t* v, int pairs);
using AveragedRowKernel = void (*)(uint8_t* d, const uint8_t* y, const uint8_t* u0, const uint8_t* u1,
                                   const uint8_t* v0, const uint8_t* v1, int pairs);

void PortableRow(uint8_t* d, const uint8_t* y, const uint8_t* u, const uint8_t* v, int pairs) {
  for (int i = 0; i < pairs; ++i) d[4 * i] = y[2 * i], d[4 * i + 1] = u[i], d[4 * i + 2] = y[2 * i + 1], d[4 * i + 3] = v[i];
}

void PortableRowAveraged(uint8_t* d, const uint8_t* y, const uint8_t* u0, const uint8_t* u1, const uint8_t* v0,
                         const uint8_t* v1, int pairs) {
  for (int i = 0; i < pairs; ++i) {
    d[4 * i] = y[2 * i];
    d[4 * i + 1] = uint8_t((u0[i] + u1[i]) >> 1);
    d[4 * i + 2] = y[2 * i + 1];
    d[4 * i + 3] = uint8_t((v0[i] + v1[i]) >> 1);
  }
}

// Bytewise (a + b) >> 1 without widening.
inline __m64 AverageDown(__m64 a, __m64 b) {
  const __m64 half = _mm_and_si64(_mm_srli_pi16(_mm_xor_si64(a, b), 1), _mm_set1_pi8(0x7F));
  return _mm_add_pi8(_mm_and_si64(a, b), half);
}

inline void MmxPack(uint8_t* d, const uint8_t* y, __m64 u, __m64 v) {
  __m64 luma;
  memcpy(&luma, y, 8);
  const __m64 uv = _mm_unpacklo_pi8(u, v);
  const __m64 lo = _mm_unpacklo_pi8(luma, uv), hi = _mm_unpackhi_pi8(luma, uv);
  memcpy(d, &lo, 8);
  memcpy(d + 8, &hi, 8);
}

inline __m64 Load4(const uint8_t* p) {
  int32_t v;
  memcpy(&v, p, 4);
  return _mm_cvtsi32_si64(v);
}

void MmxRow(uint8_t* d, const uint8_t* y, const uint8_t* u, const uint8_t* v, int pairs) {
  for (int i = 0; i < pairs; i += 4) MmxPack(d + 4 * i, y + 2 * i, Load4(u + i), Load4(v + i));
}

void MmxRowAveraged(uint8_t* d, const uint8_t* y, const uint8_t* u0, const uint8_t* u1, const uint8_t* v0,
                    const uint8_t* v1, int pairs) {
  for (int i = 0; i < pairs; i += 4)
    MmxPack(d + 4 * i, y + 2 * i, AverageDown(Load4(u0 + i), Load4(u1 + i)), AverageDown(Load4(v0 + i), Load4(v1 + i)));
}

// One SSE2 row: chroma from row a, or the rounded mean of rows a and b.
void Sse2Row(uint8_t* d, const uint8_t* y, const uint8_t* ua, const uint8_t* va, const uint8_t* ub,
             const uint8_t* vb, int pairs) {
  const int groups = pairs / 16;
  for (int i = 0; i < groups; ++i) {
    __m128i u = _mm_load_si128(reinterpret_cast<const __m128i*>(ua) + i);
    __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(va) + i);
    if (ub) {
      u = _mm_avg_epu8(u, _mm_load_si128(reinterpret_cast<const __m128i*>(ub) + i));
      v = _mm_avg_epu8(v, _mm_load_si128(reinterpret_cast<const __m128i*>(vb) + i));
    }
    const __m128i y0 = _mm_load_si128(reinterpret_cast<const __m128i*>(y) + 2 * i);
    const __m128i y1 = _mm_load_si128(reinterpret_cast<const __m128i*>(y) + 2 * i + 1);
    const __m128i uvLo = _mm_unpacklo_epi8(u, v), uvHi = _mm_unpackhi_epi8(u, v);
    auto* out = reinterpret_cast<__m128i*>(d) + 4 * i;
    _mm_stream_si128(out, _mm_unpacklo_epi8(y0, uvLo));
    _mm_stream_si128(out + 1, _mm_unpackhi_epi8(y0, uvLo));
    _mm_stream_si128(out + 2, _mm_unpacklo_epi8(y1, uvHi));
    _mm_stream_si128(out + 3, _mm_unpackhi_epi8(y1, uvHi));
  }
  for (int i = groups * 16; i < pairs; ++i) {
    d[4 * i] = y[2 * i];
    d[4 * i + 1] = ub ? uint8_t((ua[i] + ub[i] + 1) >> 1) : ua[i];
    d[4 * i + 2] = y[2 * i + 1];
    d[4 * i + 3] = ub ? uint8_t((va[i] + vb[i] + 1) >> 1) : va[i];
  }
}

void Sse2Picture(int w, int h, uint8_t* dst, int dstPitch, const uint8_t* srcY, const uint8_t* srcU,
                 const uint8_t* srcV, int srcPitch, bool interlaced) {
  const int chromaPitch = srcPitch / 2, pairs = w / 2, lastChroma = h / 2 - 1;
  auto u = [&](int c) { return srcU + (c < lastChroma ? c : lastChroma) * chromaPitch; };
  auto v = [&](int c) { return srcV + (c < lastChroma ? c : lastChroma) * chromaPitch; };
  auto row = [&](int r, int ca, int cb) {
    Sse2Row(dst + r * dstPitch, srcY + r * srcPitch, u(ca), v(ca), cb < 0 ? nullptr : u(cb), cb < 0 ? nullptr : v(cb),
            pairs);
  };
  int r = 0, c = 0;
  if (!interlaced) {
    for (; h - r > 2; r += 2, ++c) row(r, c, -1), row(r + 1, c, c + 1);
    row(r, c, -1), row(r + 1, c, -1);
  } else {
    for (; h - r > 4; r += 4, c += 2) row(r, c, -1), row(r + 1, c + 1, -1), row(r + 2, c, c + 2), row(r + 3, c + 1, c + 3);
    for (int k = 0; r + k < h; ++k) row(r + k, c + (k & 1), -1);
  }
  _mm_sfence();
}

}  // namespace

bool BlitI420ToYUY2(int w, int h, uint8_t* dst, int dstPitch, const uint8_t* srcY, const uint8_t* srcU,
                    const uint8_t* srcV, int srcPitch, bool interlaced) {
  if (w <= 0 || h <= 0 || (w & 1) || (h & 1)) return false;
  if (srcPitch == 0) srcPitch = w;
  const uint32_t flags = CpuFeatureFlags;
  auto aligned = [](const void* p) { return (reinterpret_cast<uintptr_t>(p) & 15) == 0; };
  if ((flags & CpuSse2) && aligned(srcY) && aligned(srcU) && aligned(srcV) && (srcPitch & 31) == 0 && aligned(dst) &&
      (dstPitch & 15) == 0) {
    Sse2Picture(w, h, dst, dstPitch, srcY, srcU, srcV, srcPitch, interlaced);
    return true;
  }

  const bool mmx = (flags & CpuMmx) && (w & 7) == 0;
  const RowKernel plain = mmx ? MmxRow : PortableRow;
  const AveragedRowKernel averaged = mmx ? MmxRowAveraged : PortableRowAveraged;
  const int chromaPitch = srcPitch / 2, pairs = w / 2;
  int r = 0;
  for (; h - r > 2; r += 2, srcU += chromaPitch, srcV += chromaPitch) {
    plain(dst + r * dstPitch, srcY + r * srcPitch, srcU, srcV, pairs);
    averaged(dst + (r + 1) * dstPitch, srcY + (r + 1) * srcPitch, srcU, srcU + chromaPitch, srcV, srcV + chromaPitch,
             pairs);
  }
  plain(dst + r * dstPitch, srcY + r * srcPitch, srcU, srcV, pairs);
  plain(dst + (r + 1) * dstPitch, srcY + (r + 1) * srcPitch, srcU, srcV, pairs);
  if (flags & CpuMmx) _mm_empty();
  return true;
}
