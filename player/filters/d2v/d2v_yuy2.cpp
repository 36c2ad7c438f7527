// Upsampling and packing kernels of d2v_yuy2.h. Every filter tap is one
// weighted mean of two rows, (ka a + kb b + round) >> shift with
// ka + kb = 1 << shift, which 16-bit lanes hold without overflow (at most
// 8 x 255 + 4), so the SSE2 rows equal the portable ones exactly. Rows are
// read and written unaligned: a chroma row is only 8-byte aligned.
#include "d2v_yuy2.h"

#include <emmintrin.h>

#include <cstring>

#include "cpu_features.h"

namespace d2v {
namespace {

void MixRowPortable(uint8_t* o, const uint8_t* a, const uint8_t* b, int ka, int kb, int shift, int from, int w) {
  const int round = 1 << (shift - 1);
  for (int x = from; x < w; ++x) o[x] = uint8_t((ka * a[x] + kb * b[x] + round) >> shift);
}

void MixRowSse2(uint8_t* o, const uint8_t* a, const uint8_t* b, int ka, int kb, int shift, int w) {
  const __m128i zero = _mm_setzero_si128(), wa = _mm_set1_epi16(int16_t(ka)), wb = _mm_set1_epi16(int16_t(kb));
  const __m128i round = _mm_set1_epi16(int16_t(1 << (shift - 1))), count = _mm_cvtsi32_si128(shift);
  auto half = [&](__m128i x, __m128i y) {
    const __m128i sum = _mm_add_epi16(_mm_mullo_epi16(x, wa), _mm_mullo_epi16(y, wb));
    return _mm_srl_epi16(_mm_add_epi16(sum, round), count);
  };
  int x = 0;
  for (; x + 16 <= w; x += 16) {
    const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + x));
    const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + x));
    const __m128i lo = half(_mm_unpacklo_epi8(va, zero), _mm_unpacklo_epi8(vb, zero));
    const __m128i hi = half(_mm_unpackhi_epi8(va, zero), _mm_unpackhi_epi8(vb, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + x), _mm_packus_epi16(lo, hi));
  }
  MixRowPortable(o, a, b, ka, kb, shift, x, w);
}

void MixRow(uint8_t* o, const uint8_t* a, const uint8_t* b, int ka, int kb, int shift, int w) {
  if (CpuFeatureFlags & CpuSse2)
    MixRowSse2(o, a, b, ka, kb, shift, w);
  else
    MixRowPortable(o, a, b, ka, kb, shift, 0, w);
}

struct Rows {
  const uint8_t* in;
  uint8_t* out;
  size_t width;
  const uint8_t* row(int k) const { return in + size_t(k) * width; }
  uint8_t* put(int k) const { return out + size_t(k) * width; }
  void copy(int to, int from) const { std::memcpy(put(to), row(from), width); }
  // out[to] = (ka in[a] + kb in[b] + half) >> shift
  void mix(int to, int ka, int a, int kb, int b, int shift) const {
    MixRow(put(to), row(a), row(b), ka, kb, shift, int(width));
  }
};

}  // namespace

void UpsampleProgressive(const uint8_t* in, uint8_t* out, int width, int rows) {
  const Rows r{in, out, size_t(width)};
  const int h = rows;
  if (h < 2) {
    r.copy(0, 0);
    r.copy(1, 0);
    return;
  }
  r.copy(0, 0);
  r.mix(1, 1, 1, 3, 0, 2);
  for (int k = 1; k <= h - 2; ++k) {
    r.mix(2 * k, 1, k - 1, 3, k, 2);
    r.mix(2 * k + 1, 1, k + 1, 3, k, 2);
  }
  r.mix(2 * h - 2, 1, h - 2, 3, h - 1, 2);
  r.copy(2 * h - 1, h - 1);
}

// Input rows alternate between the fields: in[2j] is row j of the top
// field, in[2j + 1] row j of the bottom field.
void UpsampleInterlaced(const uint8_t* in, uint8_t* out, int width, int rows) {
  const int q = rows / 2;
  if (q < 2) return UpsampleProgressive(in, out, width, rows);
  const Rows r{in, out, size_t(width)};
  r.copy(0, 0);
  r.mix(1, 3, 0, 5, 1, 3);
  r.mix(2, 5, 0, 3, 2, 3);
  r.mix(3, 7, 1, 1, 3, 3);
  for (int j = 1; j <= q - 2; ++j) {
    r.mix(4 * j, 1, 2 * j - 2, 7, 2 * j, 3);
    r.mix(4 * j + 1, 3, 2 * j - 1, 5, 2 * j + 1, 3);
    r.mix(4 * j + 2, 5, 2 * j, 3, 2 * j + 2, 3);
    r.mix(4 * j + 3, 7, 2 * j + 1, 1, 2 * j + 3, 3);
  }
  const int j = q - 1;
  r.mix(4 * j, 1, 2 * j - 2, 7, 2 * j, 3);
  r.mix(4 * j + 1, 3, 2 * j - 1, 5, 2 * j + 1, 3);
  r.copy(4 * j + 2, 2 * j);
  r.mix(4 * j + 3, 1, 2 * j, 7, 2 * j + 1, 3);
}

void PackYuy2Row(uint8_t* out, const uint8_t* y, const uint8_t* u, const uint8_t* v, int pairs) {
  int i = 0;
  if (CpuFeatureFlags & CpuSse2) {
    for (; i + 8 <= pairs; i += 8) {
      const __m128i luma = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + 2 * i));
      const __m128i uv = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(u + i)),
                                           _mm_loadl_epi64(reinterpret_cast<const __m128i*>(v + i)));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i), _mm_unpacklo_epi8(luma, uv));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i + 16), _mm_unpackhi_epi8(luma, uv));
    }
  }
  for (; i < pairs; ++i) {
    out[4 * i] = y[2 * i];
    out[4 * i + 1] = u[i];
    out[4 * i + 2] = y[2 * i + 1];
    out[4 * i + 3] = v[i];
  }
}

}  // namespace d2v
