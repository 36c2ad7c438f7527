// Planar YUV 4:2:0 to 16, 24 and 32-bit RGB: portable kernels over fixed
// 16.16 term tables, and 8-pixel vector kernels (MMX; SSE adds prefetching
// and streaming stores) with 6-bit coefficients. Each kernel converts a
// pair of rows that share one chroma row. On processors with SSE2 the SSE
// kernel for 32 bits gives the same bytes sixteen pixels a step in 128-bit
// registers.
#include <emmintrin.h>
#include <mmintrin.h>
#include <xmmintrin.h>

#include <cstring>

#include "blitters.h"
#include "cpu_features.h"

namespace {

using RowPairKernel = void (*)(uint8_t* d1, uint8_t* d0, const uint8_t* y1, const uint8_t* y0, const uint8_t* u,
                               const uint8_t* v, int pairs);

YuvRgbTerms MakeTerms() {
  YuvRgbTerms t;
  for (int i = 0; i < 256; ++i) {
    t.y[i] = ((i - 16) * 76284 + 32768) >> 16;
    t.rv[i] = ((i - 128) * 104595 + 32768) >> 16;
    t.gu[i] = ((i - 128) * -25625 + 32768) >> 16;
    t.gv[i] = ((i - 128) * -53281 + 32768) >> 16;
    t.bu[i] = ((i - 128) * 132252 + 32768) >> 16;
  }
  return t;
}

inline uint8_t Clamp(int v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

template <int Bits>
void PortableRows(uint8_t* d1, uint8_t* d0, const uint8_t* y1, const uint8_t* y0, const uint8_t* u,
                  const uint8_t* v, int pairs) {
  const YuvRgbTerms& t = PortableYuvRgbTerms();
  constexpr int step = Bits / 8;
  for (int i = 0; i < pairs; ++i) {
    const int r = t.rv[v[i]], g = t.gu[u[i]] + t.gv[v[i]], b = t.bu[u[i]];
    uint8_t* rows[2] = {d0, d1};
    const uint8_t* luma[2] = {y0, y1};
    for (int row = 0; row < 2; ++row) {
      for (int k = 0; k < 2; ++k) {
        const int x = 2 * i + k, y = t.y[luma[row][x]];
        const uint8_t R = Clamp(y + r), G = Clamp(y + g), B = Clamp(y + b);
        uint8_t* p = rows[row] + x * step;
        if constexpr (Bits == 16) {
          const unsigned word = unsigned(R >> 3) << 11 | unsigned(G >> 3) << 6 | unsigned(B >> 3);
          p[0] = uint8_t(word), p[1] = uint8_t(word >> 8);
        } else {
          p[0] = B, p[1] = G, p[2] = R;
          if constexpr (Bits == 32) p[3] = 0;
        }
      }
    }
  }
}

// Eight pixels of one row from four chroma pairs; the chroma products are
// computed once for both rows.
struct ChromaTerms {
  __m64 rv[2], gu[2], gv[2], bu[2];  // per 4-pixel half, each chroma value twice
};

inline ChromaTerms MakeChromaTerms(const uint8_t* u, const uint8_t* v) {
  int32_t u4, v4;
  memcpy(&u4, u, 4);
  memcpy(&v4, v, 4);
  const __m64 zero = _mm_setzero_si64(), bias = _mm_set1_pi16(128);
  const __m64 u16 = _mm_sub_pi16(_mm_unpacklo_pi8(_mm_cvtsi32_si64(u4), zero), bias);
  const __m64 v16 = _mm_sub_pi16(_mm_unpacklo_pi8(_mm_cvtsi32_si64(v4), zero), bias);
  const __m64 uu[2] = {_mm_unpacklo_pi16(u16, u16), _mm_unpackhi_pi16(u16, u16)};
  const __m64 vv[2] = {_mm_unpacklo_pi16(v16, v16), _mm_unpackhi_pi16(v16, v16)};
  ChromaTerms c;
  for (int i = 0; i < 2; ++i) {
    c.rv[i] = _mm_mullo_pi16(vv[i], _mm_set1_pi16(102));
    c.gu[i] = _mm_mullo_pi16(uu[i], _mm_set1_pi16(-25));
    c.gv[i] = _mm_mullo_pi16(vv[i], _mm_set1_pi16(-52));
    c.bu[i] = _mm_mullo_pi16(uu[i], _mm_set1_pi16(129));
  }
  return c;
}

template <int Bits, bool Streaming>
inline void VectorRow(uint8_t* d, const uint8_t* y, const ChromaTerms& c) {
  __m64 luma;
  memcpy(&luma, y, 8);
  const __m64 zero = _mm_setzero_si64();
  const __m64 half[2] = {_mm_unpacklo_pi8(luma, zero), _mm_unpackhi_pi8(luma, zero)};
  __m64 r[2], g[2], b[2];
  for (int i = 0; i < 2; ++i) {
    const __m64 yy = _mm_mullo_pi16(_mm_sub_pi16(half[i], _mm_set1_pi16(16)), _mm_set1_pi16(74));
    r[i] = _mm_srai_pi16(_mm_adds_pi16(yy, c.rv[i]), 6);
    g[i] = _mm_srai_pi16(_mm_adds_pi16(_mm_adds_pi16(yy, c.gu[i]), c.gv[i]), 6);
    b[i] = _mm_srai_pi16(_mm_adds_pi16(yy, c.bu[i]), 6);
  }
  const __m64 R = _mm_packs_pu16(r[0], r[1]), G = _mm_packs_pu16(g[0], g[1]), B = _mm_packs_pu16(b[0], b[1]);
  auto store = [d](int at, __m64 value) {
    if constexpr (Streaming)
      _mm_stream_pi(reinterpret_cast<__m64*>(d + at), value);
    else
      memcpy(d + at, &value, 8);
  };
  if constexpr (Bits == 32) {
    const __m64 bgLo = _mm_unpacklo_pi8(B, G), bgHi = _mm_unpackhi_pi8(B, G);
    const __m64 rgLo = _mm_unpacklo_pi8(R, G), rgHi = _mm_unpackhi_pi8(R, G);
    store(0, _mm_unpacklo_pi16(bgLo, rgLo));
    store(8, _mm_unpackhi_pi16(bgLo, rgLo));
    store(16, _mm_unpacklo_pi16(bgHi, rgHi));
    store(24, _mm_unpackhi_pi16(bgHi, rgHi));
  } else {
    uint8_t rr[8], gg[8], bb[8], out[24];
    memcpy(rr, &R, 8), memcpy(gg, &G, 8), memcpy(bb, &B, 8);
    for (int x = 0; x < 8; ++x) out[3 * x] = bb[x], out[3 * x + 1] = gg[x], out[3 * x + 2] = rr[x];
    __m64 words[3];
    memcpy(words, out, 24);
    store(0, words[0]), store(8, words[1]), store(16, words[2]);
  }
}

template <int Bits, bool Streaming>
void VectorRows(uint8_t* d1, uint8_t* d0, const uint8_t* y1, const uint8_t* y0, const uint8_t* u, const uint8_t* v,
                int pairs) {
  for (int i = 0; i < pairs; i += 4) {
    if constexpr (Streaming) {
      _mm_prefetch(reinterpret_cast<const char*>(y0 + 2 * i + 32), _MM_HINT_NTA);
      _mm_prefetch(reinterpret_cast<const char*>(y1 + 2 * i + 32), _MM_HINT_NTA);
      _mm_prefetch(reinterpret_cast<const char*>(u + i + 32), _MM_HINT_NTA);
      _mm_prefetch(reinterpret_cast<const char*>(v + i + 32), _MM_HINT_NTA);
    }
    const ChromaTerms c = MakeChromaTerms(u + i, v + i);
    VectorRow<Bits, Streaming>(d0 + 2 * i * (Bits / 8), y0 + 2 * i, c);
    VectorRow<Bits, Streaming>(d1 + 2 * i * (Bits / 8), y1 + 2 * i, c);
  }
}

// The SSE 32-bit kernel in 128-bit registers: the same bytes as VectorRow
// for sixteen pixels (eight chroma pairs) a step; a row whose width is an
// odd multiple of eight ends with one step of the 8-pixel kernel. The sums
// are regrouped so each chroma pair is multiplied once for both rows and
// both of its pixels: (Y - 16) * 74 + c = Y * 74 + (c - 1184) and, as the
// green sum cannot saturate at either step (|Y' + gu| < 20900, |.. + gv| <
// 27600), (Y' + gu) + gv = Y' + (gu + gv).
struct WideChromaTerms {
  __m128i r[2], g[2], b[2];  // per 8-pixel half, each chroma value twice
};

inline WideChromaTerms MakeWideChromaTerms(const uint8_t* u, const uint8_t* v, __m128i k102, __m128i km25,
                                           __m128i km52, __m128i k129) {
  const __m128i zero = _mm_setzero_si128(), bias = _mm_set1_epi16(128), lumaBias = _mm_set1_epi16(16 * 74);
  const __m128i u16 = _mm_sub_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(u)), zero), bias);
  const __m128i v16 = _mm_sub_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(v)), zero), bias);
  const __m128i r = _mm_sub_epi16(_mm_mullo_epi16(v16, k102), lumaBias);
  const __m128i g = _mm_sub_epi16(_mm_add_epi16(_mm_mullo_epi16(u16, km25), _mm_mullo_epi16(v16, km52)), lumaBias);
  const __m128i b = _mm_sub_epi16(_mm_mullo_epi16(u16, k129), lumaBias);
  WideChromaTerms c;
  c.r[0] = _mm_unpacklo_epi16(r, r), c.r[1] = _mm_unpackhi_epi16(r, r);
  c.g[0] = _mm_unpacklo_epi16(g, g), c.g[1] = _mm_unpackhi_epi16(g, g);
  c.b[0] = _mm_unpacklo_epi16(b, b), c.b[1] = _mm_unpackhi_epi16(b, b);
  return c;
}

// Stores go through the cache: the renderer reads the picture back at once,
// and streaming it past the cache made the whole conversion slower.
inline void WideRow32(uint8_t* d, const uint8_t* y, const WideChromaTerms& c, __m128i k74) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i luma = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y));
  const __m128i yy[2] = {_mm_mullo_epi16(_mm_unpacklo_epi8(luma, zero), k74),
                         _mm_mullo_epi16(_mm_unpackhi_epi8(luma, zero), k74)};
  __m128i r[2], g[2], b[2];
  for (int i = 0; i < 2; ++i) {
    r[i] = _mm_srai_epi16(_mm_adds_epi16(yy[i], c.r[i]), 6);
    g[i] = _mm_srai_epi16(_mm_adds_epi16(yy[i], c.g[i]), 6);
    b[i] = _mm_srai_epi16(_mm_adds_epi16(yy[i], c.b[i]), 6);
  }
  const __m128i R = _mm_packus_epi16(r[0], r[1]), G = _mm_packus_epi16(g[0], g[1]), B = _mm_packus_epi16(b[0], b[1]);
  const __m128i bgLo = _mm_unpacklo_epi8(B, G), bgHi = _mm_unpackhi_epi8(B, G);
  const __m128i rgLo = _mm_unpacklo_epi8(R, G), rgHi = _mm_unpackhi_epi8(R, G);
  // Four stores written out: through an array the compiler goes by the stack.
  auto* to = reinterpret_cast<__m128i*>(d);
  _mm_storeu_si128(to, _mm_unpacklo_epi16(bgLo, rgLo));
  _mm_storeu_si128(to + 1, _mm_unpackhi_epi16(bgLo, rgLo));
  _mm_storeu_si128(to + 2, _mm_unpacklo_epi16(bgHi, rgHi));
  _mm_storeu_si128(to + 3, _mm_unpackhi_epi16(bgHi, rgHi));
}

// A multiplier the compiler keeps as one: by a known constant it would
// expand each product into shifts and adds, several times the work.
inline __m128i Multiplier(short k) {
  __m128i m = _mm_set1_epi16(k);
  asm("" : "+x"(m));
  return m;
}

// The 128-bit kernel's loads of a frame that is not in the cache outrun the
// processor's own prefetching: it asks for the next pair's luma rows at the
// same column (y1 - y0 is the pitch) and for the chroma a quarter kilobyte
// ahead. The luma addresses are integers: after the last pair they lie
// outside the picture, where a prefetch reads nothing. (The chroma ones
// stay pointers: computed as integers, this compiler dropped the prefetches
// altogether.)
class SourcePrefetch {
 public:
  SourcePrefetch(const uint8_t* y1, const uint8_t* y0)
      : next0_(uintptr_t(y1) + (uintptr_t(y1) - uintptr_t(y0))), next1_(2 * next0_ - uintptr_t(y1)) {}
  void At(int pair, const uint8_t* u, const uint8_t* v) const {
    _mm_prefetch(reinterpret_cast<const char*>(next0_ + 2 * pair), _MM_HINT_NTA);
    _mm_prefetch(reinterpret_cast<const char*>(next1_ + 2 * pair), _MM_HINT_NTA);
    _mm_prefetch(reinterpret_cast<const char*>(u + pair + 256), _MM_HINT_NTA);
    _mm_prefetch(reinterpret_cast<const char*>(v + pair + 256), _MM_HINT_NTA);
  }

 private:
  uintptr_t next0_, next1_;
};

void WideRows32(uint8_t* d1, uint8_t* d0, const uint8_t* y1, const uint8_t* y0, const uint8_t* u, const uint8_t* v,
                int pairs) {
  const int wide = pairs & ~7;
  const __m128i k74 = Multiplier(74), k102 = Multiplier(102), km25 = Multiplier(-25), km52 = Multiplier(-52),
                k129 = Multiplier(129);
  const SourcePrefetch prefetch(y1, y0);
  for (int i = 0; i < wide; i += 8) {
    prefetch.At(i, u, v);
    const WideChromaTerms c = MakeWideChromaTerms(u + i, v + i, k102, km25, km52, k129);
    WideRow32(d0 + 8 * i, y0 + 2 * i, c, k74);
    WideRow32(d1 + 8 * i, y1 + 2 * i, c, k74);
  }
  if (wide < pairs) {
    VectorRows<32, true>(d1 + 8 * wide, d0 + 8 * wide, y1 + 2 * wide, y0 + 2 * wide, u + wide, v + wide, pairs - wide);
    _mm_empty();
  }
}

}  // namespace

const YuvRgbTerms& PortableYuvRgbTerms() {
  static const YuvRgbTerms terms = MakeTerms();
  return terms;
}

bool BlitI420ToRGB(int w, int h, uint8_t* dst, int dstPitch, int dstBits, const uint8_t* srcY, const uint8_t* srcU,
                   const uint8_t* srcV, int srcPitch) {
  if (w <= 0 || h <= 0 || (w & 1) || (h & 1)) return false;
  const uint32_t flags = CpuFeatureFlags;
  const bool eights = (w & 7) == 0;
  RowPairKernel kernel = nullptr;
  switch (dstBits) {
    case 32:
      kernel = (flags & CpuSse) && (flags & CpuSse2) && eights ? WideRows32
               : (flags & CpuSse) && eights                   ? VectorRows<32, true>
               : (flags & CpuMmx) && eights ? VectorRows<32, false>
                                            : PortableRows<32>;
      break;
    case 24:
      kernel = (flags & CpuSse) && eights   ? VectorRows<24, true>
               : (flags & CpuMmx) && eights ? VectorRows<24, false>
                                            : PortableRows<24>;
      break;
    case 16:
      kernel = PortableRows<16>;
      break;
    default:
      return false;
  }
  const int chromaPitch = srcPitch / 2;
  for (int k = 0; k < h / 2; ++k) {
    kernel(dst + (2 * k + 1) * dstPitch, dst + 2 * k * dstPitch, srcY + (2 * k + 1) * srcPitch,
           srcY + 2 * k * srcPitch, srcU + k * chromaPitch, srcV + k * chromaPitch, w / 2);
  }
  if (flags & CpuMmx) _mm_empty();
  if (flags & CpuSse) _mm_sfence();
  return true;
}
