#include "frame_shrink.h"

#include <emmintrin.h>

#include <algorithm>

namespace {

// Where output pixel i of n samples a source of `size` pixels, in 1/128.
// The position is (2i + 1) * size / (2n) - 1/2, kept as a whole fraction so
// that halvings land exactly between two pixels.
void PlanTaps(int size, int n, std::vector<int>& first, std::vector<int>& second, std::vector<int16_t>& weight) {
  first.resize(n), second.resize(n), weight.resize(n);
  const int64_t den = 2 * int64_t(n);
  for (int i = 0; i < n; ++i) {
    const int64_t num = (2 * int64_t(i) + 1) * size - n;  // >= 0 as n <= size
    int64_t at = num / den;
    int64_t w = ((num % den) * 256 + den) / (2 * den);
    if (w == 128) ++at, w = 0;
    at = std::min<int64_t>(at, size - 1);
    first[i] = int(at);
    second[i] = int(std::min<int64_t>(at + 1, size - 1));
    weight[i] = at == size - 1 ? 0 : int16_t(w);
  }
}

}  // namespace

bool FrameShrink::Plan(int sw, int sh, int dw, int dh) {
  sw_ = sh_ = dw_ = dh_ = 0;
  if (dw <= 0 || dh <= 0 || dw > sw || dh > sh) return false;
  sw_ = sw, sh_ = sh, dw_ = dw, dh_ = dh;
  halving_ = sw == 2 * dw && sh == 2 * dh;
  std::vector<int> first, second;
  std::vector<int16_t> weight;
  cols_.resize(dw);
  PlanTaps(sw, dw, first, second, weight);
  for (int i = 0; i < dw; ++i) cols_[i] = {first[i], second[i], weight[i]};
  rows_.resize(dh);
  PlanTaps(sh, dh, first, second, weight);
  for (int i = 0; i < dh; ++i) rows_[i] = {first[i], second[i], weight[i]};
  // One pixel more than a row: the last column's pair is read as one
  // 16-byte load, its second pixel weighted 0.
  blended_.assign((size_t(sw) + 1) * 4, 0);
  return true;
}

int FrameShrink::SourceRowsFor(int outRows) const {
  if (outRows <= 0 || rows_.empty()) return 0;
  return rows_[std::min(outRows, dh_) - 1].second + 1;
}

// Each output pixel is the rounded average of a 2 x 2 block: four pixels of
// two rows make two output pixels per step.
void FrameShrink::HalveRow(const uint8_t* top, const uint8_t* bottom, uint8_t* out) const {
  const __m128i zero = _mm_setzero_si128(), two = _mm_set1_epi16(2);
  int x = 0;
  for (; x + 2 <= dw_; x += 2) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + x * 8));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + x * 8));
    const __m128i lo = _mm_add_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero));  // pixels 0, 1
    const __m128i hi = _mm_add_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero));  // pixels 2, 3
    __m128i sum = _mm_add_epi16(_mm_unpacklo_epi64(lo, hi), _mm_unpackhi_epi64(lo, hi));
    sum = _mm_srli_epi16(_mm_add_epi16(sum, two), 2);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x * 4), _mm_packus_epi16(sum, zero));
  }
  for (; x < dw_; ++x)
    for (int c = 0; c < 4; ++c)
      out[x * 4 + c] = uint8_t((top[x * 8 + c] + top[x * 8 + 4 + c] + bottom[x * 8 + c] + bottom[x * 8 + 4 + c] + 2) >> 2);
}

// Blends two source rows into blended_ (128 times the value, so no
// precision is lost before the columns are blended), then each output pixel
// from its two columns of that.
void FrameShrink::BlendRow(const uint8_t* top, const uint8_t* bottom, int weight, uint8_t* out) {
  const __m128i zero = _mm_setzero_si128(), w = _mm_set1_epi16(int16_t(weight));
  const int bytes = sw_ * 4;
  int16_t* blended = blended_.data();
  int i = 0;
  for (; i + 16 <= bytes; i += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + i));
    const __m128i a0 = _mm_unpacklo_epi8(a, zero), a1 = _mm_unpackhi_epi8(a, zero);
    const __m128i b0 = _mm_unpacklo_epi8(b, zero), b1 = _mm_unpackhi_epi8(b, zero);
    // a * 128 + (b - a) * weight: at most 255 * 128, inside a signed word.
    const __m128i v0 = _mm_add_epi16(_mm_slli_epi16(a0, 7), _mm_mullo_epi16(_mm_sub_epi16(b0, a0), w));
    const __m128i v1 = _mm_add_epi16(_mm_slli_epi16(a1, 7), _mm_mullo_epi16(_mm_sub_epi16(b1, a1), w));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(blended + i), v0);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(blended + i + 8), v1);
  }
  for (; i < bytes; ++i) blended[i] = int16_t(top[i] * 128 + (bottom[i] - top[i]) * weight);

  const __m128i round = _mm_set1_epi32(1 << 13);
  auto pixel = [&](int x) {
    const Tap& t = cols_[x];
    // Words of the pair (first, first + 1) interleaved channel by channel,
    // against (128 - weight, weight). The last column's second pixel is the
    // row's padding, weighted 0.
    const __m128i pair = _mm_loadu_si128(reinterpret_cast<const __m128i*>(blended + t.first * 4));
    const __m128i mixed = _mm_unpacklo_epi16(pair, _mm_srli_si128(pair, 8));
    const __m128i weights = _mm_set1_epi32(int(uint16_t(128 - t.weight)) | int(t.weight) << 16);
    return _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(mixed, weights), round), 14);
  };
  int x = 0;
  for (; x + 2 <= dw_; x += 2) {
    const __m128i words = _mm_packs_epi32(pixel(x), pixel(x + 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x * 4), _mm_packus_epi16(words, zero));
  }
  if (x < dw_) {
    const __m128i words = _mm_packs_epi32(pixel(x), zero);
    const int value = _mm_cvtsi128_si32(_mm_packus_epi16(words, zero));
    std::copy_n(reinterpret_cast<const uint8_t*>(&value), 4, out + x * 4);
  }
}

void FrameShrink::Rows(const uint8_t* src, ptrdiff_t srcPitch, uint8_t* dst, ptrdiff_t dstPitch, int begin,
                       int end) {
  end = std::min(end, dh_);
  for (int y = std::max(begin, 0); y < end; ++y) {
    const Tap& t = rows_[y];
    const uint8_t* top = src + t.first * srcPitch;
    const uint8_t* bottom = src + t.second * srcPitch;
    uint8_t* out = dst + y * dstPitch;
    if (halving_)
      HalveRow(top, bottom, out);
    else
      BlendRow(top, bottom, t.weight, out);
  }
}
