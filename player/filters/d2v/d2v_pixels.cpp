// Kernels of d2v_pixels.h. The SSE2 prediction uses the byte average
// (x + y + 1) >> 1, exact for the one-offset cases and for averaging two
// predictions; the two-offset case widens to 16 bits so that it keeps the
// exact four-sample rounding. Blocks clamp through 16-bit saturating adds
// and unsigned packing, which give the same values as clamping in 32 bits.
#include "d2v_pixels.h"

#include <emmintrin.h>

#include "cpu_features.h"

namespace d2v {
namespace {

// Clamps in full int range, so the portable block loops can pass sums below 0 or above 255.
inline uint8_t Clip255(int v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

// One row of the portable prediction, with the offsets fixed per call so
// that the inner loop has no branch.
template <int HX, int HY>
void PredictRowsPortable(uint8_t* dst, int dstStride, const uint8_t* src, int srcStride, int w, int h,
                         bool average) {
  for (int r = 0; r < h; ++r, dst += dstStride, src += srcStride) {
    // Without a vertical offset this stays on the current row, so no row beyond the area is
    // addressed.
    const uint8_t* below = src + (HY ? srcStride : 0);
    for (int c = 0; c < w; ++c) {
      int v;
      if (HX && HY)
        v = (src[c] + src[c + 1] + below[c] + below[c + 1] + 2) >> 2;
      else if (HX)
        v = (src[c] + src[c + 1] + 1) >> 1;
      else if (HY)
        v = (src[c] + below[c] + 1) >> 1;
      else
        v = src[c];
      // Averaging rounds up at a half: 10 in the destination and a prediction of 13 give 24 >> 1 =
      // 12.
      dst[c] = uint8_t(average ? (dst[c] + v + 1) >> 1 : v);
    }
  }
}

// Loads and stores of 16 or 8 bytes (the luma and chroma widths).
template <int W>
inline __m128i Load(const uint8_t* p) {
  // The unaligned load is needed because a motion vector can point at any byte.
  if (W == 16) return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}
template <int W>
inline void Store(uint8_t* p, __m128i v) {
  // The 8-byte form leaves the neighbouring samples to the right untouched.
  if (W == 16)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
  else
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
}

// Nesting two byte averages would round twice: samples 0, 0, 0, 1 would give 1, while the exact
// mean is (1 + 2) >> 2 = 0. The largest sum, 4 * 255 + 2 = 1022, fits easily in 16 bits.
inline __m128i FourSampleMean(__m128i a, __m128i b, __m128i c, __m128i d) {
  const __m128i zero = _mm_setzero_si128(), two = _mm_set1_epi16(2);
  auto sum = [&](__m128i (*unpack)(__m128i, __m128i)) {
    const __m128i ab = _mm_add_epi16(unpack(a, zero), unpack(b, zero));
    const __m128i cd = _mm_add_epi16(unpack(c, zero), unpack(d, zero));
    return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(ab, cd), two), 2);
  };
  // For 8-sample rows the upper half is computed from zeros and dropped by Store.
  return _mm_packus_epi16(sum(_mm_unpacklo_epi8), sum(_mm_unpackhi_epi8));
}

// Each extra load starts one sample right or one row down, so the reads cover just W + hx columns
// and h + hy rows, the area the caller has checked.
template <int W>
void PredictRowsSse2(uint8_t* dst, int dstStride, const uint8_t* src, int srcStride, int h, int hx, int hy,
                     bool average) {
  for (int r = 0; r < h; ++r, dst += dstStride, src += srcStride) {
    __m128i v = Load<W>(src);
    if (hx && hy)
      v = FourSampleMean(v, Load<W>(src + 1), Load<W>(src + srcStride), Load<W>(src + srcStride + 1));
    else if (hx)
      v = _mm_avg_epu8(v, Load<W>(src + 1));
    else if (hy)
      v = _mm_avg_epu8(v, Load<W>(src + srcStride));
    // This comes after the half-sample step, so the finished prediction is what gets averaged with
    // the one already in the destination.
    if (average) v = _mm_avg_epu8(v, Load<W>(dst));
    Store<W>(dst, v);
  }
}

}  // namespace

// Widths 16 and 8 have SSE2 forms; any other width takes the portable path even when SSE2 is
// present.
void PredictArea(uint8_t* dst, int dstStride, const uint8_t* src, int srcStride, int w, int h, int hx, int hy,
                 bool average) {
  if (CpuFeatureFlags & CpuSse2) {
    if (w == 16) return PredictRowsSse2<16>(dst, dstStride, src, srcStride, h, hx, hy, average);
    if (w == 8) return PredictRowsSse2<8>(dst, dstStride, src, srcStride, h, hx, hy, average);
  }
  // The horizontal offset is the high bit: hx = 1 and hy = 0 select case 2, the <1, 0> form.
  switch (hx * 2 + hy) {
    case 0: return PredictRowsPortable<0, 0>(dst, dstStride, src, srcStride, w, h, average);
    case 1: return PredictRowsPortable<0, 1>(dst, dstStride, src, srcStride, w, h, average);
    case 2: return PredictRowsPortable<1, 0>(dst, dstStride, src, srcStride, w, h, average);
    default: return PredictRowsPortable<1, 1>(dst, dstStride, src, srcStride, w, h, average);
  }
}

void PutIntraBlock(uint8_t* out, int stride, const int16_t* block) {
  if (CpuFeatureFlags & CpuSse2) {
    const __m128i offset = _mm_set1_epi16(128);
    // Two rows are handled per round, because one pack turns 16 words into 16 bytes; hence the
    // double steps of out and block.
    for (int r = 0; r < 8; r += 2, out += 2 * stride, block += 16) {
      // Saturation does not change the result: a sum held at 32767 still packs to 255.
      const __m128i a = _mm_adds_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block)), offset);
      const __m128i b = _mm_adds_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 8)), offset);
      const __m128i packed = _mm_packus_epi16(a, b);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out), packed);
      // The second row sits in the upper 8 bytes and is shifted down for the 8-byte store.
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + stride), _mm_srli_si128(packed, 8));
    }
    return;
  }
  for (int r = 0; r < 8; ++r, out += stride, block += 8)
    for (int c = 0; c < 8; ++c) out[c] = Clip255(block[c] + 128);
}

// Reads the prediction back from the store, so Predict must have written this area before.
void AddInterBlock(uint8_t* out, int stride, const int16_t* block) {
  if (CpuFeatureFlags & CpuSse2) {
    const __m128i zero = _mm_setzero_si128();
    for (int r = 0; r < 8; ++r, out += stride, block += 8) {
      // The prediction bytes are widened with zeros to 16 bits because the residuals are signed: 5
      // plus -9 gives -4, which packs to 0.
      const __m128i p = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(out)), zero);
      const __m128i sum = _mm_adds_epi16(p, _mm_loadu_si128(reinterpret_cast<const __m128i*>(block)));
      // The sum is packed with itself just to fill the register; the low 8 bytes are stored.
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(sum, sum));
    }
    return;
  }
  for (int r = 0; r < 8; ++r, out += stride, block += 8)
    for (int c = 0; c < 8; ++c) out[c] = Clip255(out[c] + block[c]);
}

}  // namespace d2v
