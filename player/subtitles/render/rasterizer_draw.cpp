// Drawing: per row, the alpha of every pixel is worked out by a loop chosen
// once for the row (clip mask or none, body layer or ring), the colours by the
// switch points, and the row is blended, on SSE2 two pixels at a time.
//
// Blend of one channel: (old * (256 - a) + colour * (a + 1)) >> 8; the alpha
// byte: (old * (256 - a)) >> 8. The sum before the shift is at most
// 255 * 257 = 65535, so 16-bit lanes hold it exactly and the vector result
// equals the scalar one.
#include <emmintrin.h>

#include <algorithm>
#include <vector>

#include "cpu_features.h"
#include "rasterizer.h"
#include "rasterizer_blend.h"

void BlendRowScalar(BYTE* dst, const BYTE* alpha, const uint32_t* colors, int count) {
  for (int i = 0; i < count; ++i, dst += 4) {
    const int a = alpha[i];
    const uint32_t c = colors[i];
    dst[0] = BYTE((dst[0] * (256 - a) + int(c & 0xFF) * (a + 1)) >> 8);
    dst[1] = BYTE((dst[1] * (256 - a) + int((c >> 8) & 0xFF) * (a + 1)) >> 8);
    dst[2] = BYTE((dst[2] * (256 - a) + int((c >> 16) & 0xFF) * (a + 1)) >> 8);
    dst[3] = BYTE((dst[3] * (256 - a)) >> 8);
  }
}

void BlendRowSse2(BYTE* dst, const BYTE* alpha, const uint32_t* colors, int count) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i noAlpha = _mm_set1_epi32(0x00FFFFFF);
  const __m128i full = _mm_set1_epi16(256);
  const __m128i one = _mm_set1_epi16(1);
  int i = 0;
  for (; i + 2 <= count; i += 2, dst += 8) {
    const __m128i old = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(dst)), zero);
    const __m128i colour = _mm_unpacklo_epi8(
        _mm_and_si128(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(colors + i)), noAlpha), zero);
    const __m128i a = _mm_set_epi16(alpha[i + 1], alpha[i + 1], alpha[i + 1], alpha[i + 1], alpha[i], alpha[i],
                                    alpha[i], alpha[i]);
    const __m128i sum = _mm_add_epi16(_mm_mullo_epi16(old, _mm_sub_epi16(full, a)),
                                      _mm_mullo_epi16(colour, _mm_add_epi16(a, one)));
    const __m128i result = _mm_srli_epi16(sum, 8);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), _mm_packus_epi16(result, result));
  }
  if (i < count) BlendRowScalar(dst, alpha + i, colors + i, count - i);
}

namespace {

// Alpha of one row: coverage from the chosen layer (or the ring, border minus
// body), weighted by the clip mask when there is one. Templated so that the
// choices are made once per row, not per pixel.
template <bool kClip, bool kRing>
void RowAlpha(const BYTE* maskRow, int layer, const BYTE* clipRow, const uint32_t* colors, BYTE* alpha, int count) {
  for (int i = 0; i < count; ++i) {
    int coverage;
    if (kRing)
      coverage = std::max(maskRow[i * 2 + 1] - maskRow[i * 2], 0);
    else
      coverage = maskRow[i * 2 + layer];
    const uint32_t opacity = colors[i] >> 24;
    if (kClip)
      alpha[i] = BYTE((uint32_t(coverage) * clipRow[i] * opacity) >> 12);
    else
      alpha[i] = BYTE((uint32_t(coverage) * opacity) >> 6);
  }
}

using RowAlphaFn = void (*)(const BYTE*, int, const BYTE*, const uint32_t*, BYTE*, int);

}  // namespace

RECT Rasterizer::DrawMask(const SubPicSurfaceDesc& surface, const RECT& clipRect, const BYTE* clipMask, int x, int y,
                          const SwitchPoint* switchPoints, bool body, bool border) const {
  RECT result{0, 0, 0, 0};
  if (!switchPoints || (!body && !border) || mask.empty() || !surface.bits) return result;
  RECT r{std::max<LONG>(0, clipRect.left), std::max<LONG>(0, clipRect.top),
         std::min<LONG>(surface.width, clipRect.right), std::min<LONG>(surface.height, clipRect.bottom)};

  int left = int((int64_t(maskOffsetX) + x + 4) >> 3), top = int((int64_t(maskOffsetY) + y + 4) >> 3);
  int columns = maskWidth, rows = maskHeight, skipX = 0, skipY = 0;
  if (left < r.left) {
    skipX = r.left - left;
    columns -= skipX;
    left = r.left;
  }
  if (top < r.top) {
    skipY = r.top - top;
    rows -= skipY;
    top = r.top;
  }
  if (int64_t(left) + columns > r.right) columns = r.right - left;
  if (int64_t(top) + rows > r.bottom) rows = r.bottom - top;
  if (columns <= 0 || rows <= 0) return result;
  result = RECT{left, top, left + columns, top + rows};

  const bool ring = !body;
  const int layer = body && border ? 1 : 0;
  const RowAlphaFn rowAlpha = clipMask ? (ring ? RowAlpha<true, true> : RowAlpha<true, false>)
                                       : (ring ? RowAlpha<false, true> : RowAlpha<false, false>);
  const auto blend = (CpuFeatureFlags & CpuSse2) ? BlendRowSse2 : BlendRowScalar;

  std::vector<uint32_t> colors(size_t(columns), switchPoints[0].color);
  const bool single = switchPoints[0].column == -1;
  std::vector<BYTE> alpha(static_cast<size_t>(columns));
  for (int j = 0; j < rows; ++j) {
    if (!single) {
      // The lookup restarts at the first pair on every row.
      const SwitchPoint* sw = switchPoints;
      for (int i = 0; i < columns; ++i) {
        const int column = skipX + i;
        while (sw[1].column <= column) ++sw;
        colors[size_t(i)] = sw->color;
      }
    }
    const BYTE* maskRow = mask.data() + (size_t(skipY + j) * maskWidth + skipX) * 2;
    const BYTE* clipRow = clipMask ? clipMask + size_t(top + j) * surface.width + left : nullptr;
    rowAlpha(maskRow, layer, clipRow, colors.data(), alpha.data(), columns);
    BYTE* dst = surface.bits + ptrdiff_t(top + j) * surface.pitch + ptrdiff_t(left) * 4;
    blend(dst, alpha.data(), colors.data(), columns);
  }
  return result;
}
