// Deinterlacing of single 8-bit planes: a vertical blend of every row with
// its neighbours, and the field "bob" that keeps one field and rebuilds the
// other as the mean of the rows around it.
//
// Blend formulas (edge rows: a, b; middle rows: a above, b, c below):
//   portable and MMX: (a + b + 1) >> 1 and (a + 2b + c + 2) >> 2;
//   SSE2, 16 bytes a step: avg(max(avg(a, b) - 1, 0), avg(c, b)) with
//   avg(x, y) = (x + y + 1) >> 1, its last bytes ((a+b+1)>>1 + (c+b+1)>>1) >> 1.
#include <emmintrin.h>
#include <mmintrin.h>

#include <cstring>

#include "blitters.h"
#include "cpu_features.h"

namespace {

// Sse2 may be passed on only when all row pointers are 16-byte aligned, because the row helpers
// use aligned loads and stores that fault otherwise; the other two accept any address.
enum class Kernels { Portable, Mmx, Sse2 };

inline uint8_t Edge(int a, int b) { return uint8_t((a + b + 1) >> 1); }
inline uint8_t Middle(int a, int b, int c) { return uint8_t((a + 2 * b + c + 2) >> 2); }
// Scalar twin of MiddleRow's SSE2 step. The 1 taken off there cancels the outer avg's rounding, so
// both give (p + q) >> 1 from the two means: a=10, b=13, c=20 has means 12 and 17 and gives 14.
// They differ only where a and b are both 0 and the other mean is odd.
inline uint8_t MiddleSse2Tail(int a, int b, int c) { return uint8_t((((a + b + 1) >> 1) + ((c + b + 1) >> 1)) >> 1); }

// All three paths round alike, so the scalar loop can finish what a vector loop leaves: with n =
// 20, SSE2 does 16 bytes and the scalar loop 4.
void EdgeRow(Kernels k, uint8_t* d, const uint8_t* a, const uint8_t* b, int n) {
  int i = 0;
  if (k == Kernels::Sse2) {
    for (; i + 16 <= n; i += 16) {
      const __m128i x = _mm_load_si128(reinterpret_cast<const __m128i*>(a + i));
      const __m128i y = _mm_load_si128(reinterpret_cast<const __m128i*>(b + i));
      _mm_store_si128(reinterpret_cast<__m128i*>(d + i), _mm_avg_epu8(x, y));
    }
  } else if (k == Kernels::Mmx) {
    for (; i + 8 <= n; i += 8) {
      __m64 x, y;
      memcpy(&x, a + i, 8), memcpy(&y, b + i, 8);
      const __m64 zero = _mm_setzero_si64(), one = _mm_set1_pi16(1);
      const __m64 lo = _mm_srli_pi16(_mm_add_pi16(_mm_add_pi16(_mm_unpacklo_pi8(x, zero), _mm_unpacklo_pi8(y, zero)), one), 1);
      const __m64 hi = _mm_srli_pi16(_mm_add_pi16(_mm_add_pi16(_mm_unpackhi_pi8(x, zero), _mm_unpackhi_pi8(y, zero)), one), 1);
      const __m64 out = _mm_packs_pu16(lo, hi);
      memcpy(d + i, &out, 8);
    }
  }
  for (; i < n; ++i) d[i] = Edge(a[i], b[i]);
}

void MiddleRow(Kernels k, uint8_t* d, const uint8_t* a, const uint8_t* b, const uint8_t* c, int n) {
  int i = 0;
  if (k == Kernels::Sse2) {
    const __m128i one = _mm_set1_epi8(1);
    for (; i + 16 <= n; i += 16) {
      const __m128i x = _mm_load_si128(reinterpret_cast<const __m128i*>(a + i));
      const __m128i y = _mm_load_si128(reinterpret_cast<const __m128i*>(b + i));
      const __m128i z = _mm_load_si128(reinterpret_cast<const __m128i*>(c + i));
      const __m128i out = _mm_avg_epu8(_mm_subs_epu8(_mm_avg_epu8(x, y), one), _mm_avg_epu8(z, y));
      _mm_store_si128(reinterpret_cast<__m128i*>(d + i), out);
    }
    for (; i < n; ++i) d[i] = MiddleSse2Tail(a[i], b[i], c[i]);
    return;
  }
  if (k == Kernels::Mmx) {
    const __m64 zero = _mm_setzero_si64(), two = _mm_set1_pi16(2);
    for (; i + 8 <= n; i += 8) {
      __m64 x, y, z;
      memcpy(&x, a + i, 8), memcpy(&y, b + i, 8), memcpy(&z, c + i, 8);
      // One body serves the low and the high four bytes, chosen by the unpack intrinsic passed in.
      // The largest sum, 4 * 255 + 2 = 1022, fits a 16-bit lane and shifts down to 255, so the
      // pack loses nothing.
      auto half = [&](__m64 (*unpack)(__m64, __m64)) {
        const __m64 yy = unpack(y, zero);
        return _mm_srli_pi16(_mm_add_pi16(_mm_add_pi16(unpack(x, zero), _mm_add_pi16(yy, yy)),
                                          _mm_add_pi16(unpack(z, zero), two)),
                             2);
      };
      const __m64 out = _mm_packs_pu16(half(_mm_unpacklo_pi8), half(_mm_unpackhi_pi8));
      memcpy(d + i, &out, 8);
    }
  }
  for (; i < n; ++i) d[i] = Middle(a[i], b[i], c[i]);
}

bool Aligned16(const void* p) { return (reinterpret_cast<uintptr_t>(p) & 15) == 0; }

}  // namespace

// Row i reads source rows i - 1 to i + 1, so dst must not be src: blended rows would feed back
// into the next ones. With h = 2 the middle loop does not run and both output rows are the mean of
// rows 0 and 1.
void DeinterlaceByBlending(uint8_t* dst, const uint8_t* src, int rowBytes, int h, int dstPitch, int srcPitch) {
  const uint32_t flags = CpuFeatureFlags;
  Kernels k = Kernels::Portable;
  // An aligned first row and pitches that are multiples of 16 keep every later row aligned.
  if ((flags & CpuSse2) && Aligned16(src) && Aligned16(dst) && (srcPitch & 15) == 0 && (dstPitch & 15) == 0)
    k = Kernels::Sse2;
  else if (flags & CpuMmx)
    k = Kernels::Mmx;
  EdgeRow(k, dst, src, src + srcPitch, rowBytes);
  for (int i = 1; i < h - 1; ++i)
    MiddleRow(k, dst + i * dstPitch, src + (i - 1) * srcPitch, src + i * srcPitch, src + (i + 1) * srcPitch, rowBytes);
  EdgeRow(k, dst + (h - 1) * dstPitch, src + (h - 2) * srcPitch, src + (h - 1) * srcPitch, rowBytes);
  if (flags & CpuMmx) _mm_empty();
}

// Copies one field with doubled pitches, then fills the rows between from the copied ones, so the
// copy must come first. With h = 6 and the top field, rows 0, 2 and 4 are copied, 1 and 3
// averaged, and 5 repeats 4.
void DeinterlaceByBob(uint8_t* dst, const uint8_t* src, int rowBytes, int h, int dstPitch, int srcPitch,
                      bool topField) {
  if (topField) {
    BlitRGBToRGB(rowBytes, h / 2, dst, dstPitch * 2, 8, src, srcPitch * 2, 8);
    AverageLines8(dst, unsigned(h), unsigned(dstPitch));
  } else {
    BlitRGBToRGB(rowBytes, h / 2, dst + dstPitch, dstPitch * 2, 8, src + srcPitch, srcPitch * 2, 8);
    // Starting at row 1 makes the bottom field the even rows of this plane: with h = 6 it has 5
    // rows, and picture rows 2 and 4 are rebuilt.
    AverageLines8(dst + dstPitch, unsigned(h - 1), unsigned(dstPitch));
  }
}

void AverageLines8(uint8_t* plane, unsigned n, unsigned pitch) {
  // Also keeps n - 1 and n - 2 below from wrapping round when n is 0.
  if (n <= 1) return;
  const uint32_t flags = CpuFeatureFlags;
  const bool sse2 = (flags & CpuSse2) && Aligned16(plane) && (pitch & 15) == 0;
  // Reads even rows and writes odd ones, so no result feeds another; row + 1 < n keeps the lower
  // neighbour inside the plane.
  for (unsigned row = 1; row + 1 < n; row += 2) {
    const uint8_t* a = plane + size_t(row - 1) * pitch;
    const uint8_t* b = plane + size_t(row + 1) * pitch;
    uint8_t* d = plane + size_t(row) * pitch;
    unsigned i = 0;
    if (sse2) {
      for (; i + 16 <= pitch; i += 16) {
        const __m128i x = _mm_load_si128(reinterpret_cast<const __m128i*>(a + i));
        const __m128i y = _mm_load_si128(reinterpret_cast<const __m128i*>(b + i));
        _mm_store_si128(reinterpret_cast<__m128i*>(d + i), _mm_avg_epu8(x, y));
      }
    } else if (flags & CpuMmx) {
      for (; i + 8 <= pitch; i += 8) {
        __m64 x, y;
        memcpy(&x, a + i, 8), memcpy(&y, b + i, 8);
        const __m64 out = _mm_avg_pu8(x, y);
        memcpy(d + i, &out, 8);
      }
    }
    for (; i < pitch; ++i) d[i] = Edge(a[i], b[i]);
  }
  if ((n & 1) == 0) CopyMemoryAccelerated(plane + size_t(n - 1) * pitch, plane + size_t(n - 2) * pitch, pitch);
  if (flags & CpuMmx) _mm_empty();
}
