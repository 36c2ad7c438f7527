// Vector transform and motion compensation for processors with SSE2.
//
// The transform is a matrix product in two passes of pairwise 16-bit
// multiplies summed in 32 bits (pmaddwd). Its basis is the row table of the
// even rows, 16384 * sqrt(2) * c(u) * cos((2x + 1) u pi / 16) (first entries
// 16384, 22725, 21407, 19266), the same for every row: the row pass adds
// 2048, shifts right by 12 and saturates to 16 bits (8 * sqrt(2) times the
// one-dimensional transform); the column pass sums the rows of that in 32
// bits and rounds with a shift of 19. Blocks of many large coefficients
// take a scale one bit coarser (see Transform). It is not bit-identical
// with the portable transform; both meet the standard's accuracy.
//
// Prediction uses the exact formulas: the byte average for the two-sample
// cases and 16-bit sums for the four-sample case, so it equals the
// portable prediction sample for sample.
#include <emmintrin.h>

#include <cmath>
#include <numbers>
#include <cstring>

#include "mpeg2_dsp.h"

namespace mpeg2 {
namespace {

// The basis T[u][x] at `scale`, 16384 or 8192 * sqrt(2) * c(u) *
// cos((2x + 1) u pi / 16), in the pairs the passes multiply: pair[x][j] is
// (T[a][x], T[b][x]) repeated for the j-th coefficient pair (a, b) of
// (0, 4), (2, 6), (1, 3), (5, 7), for x 0 to 3. The other four samples
// follow from the symmetry T[u][7 - x] = (-1)^u T[u][x] (and for even u,
// T[u][3 - x] = (-1)^(u/2) T[u][x]), which the rounded integers keep: no
// entry lies near a half.
struct Basis {
  alignas(16) int16_t pair[4][4][8];
  explicit Basis(double scale) {
    static constexpr int kPairs[4][2] = {{0, 4}, {2, 6}, {1, 3}, {5, 7}};
    for (int x = 0; x < 4; ++x)
      for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
          for (int k = 0; k < 2; ++k) {
            const int u = kPairs[j][k];
            const double c = u ? 1.0 : std::sqrt(0.5);
            pair[x][j][2 * i + k] =
                int16_t(std::lround(scale * std::sqrt(2.0) * c * std::cos((2 * x + 1) * u * std::numbers::pi / 16)));
          }
  }
};

const Basis& RowBasis() {
  static const Basis basis(16384.0);
  return basis;
}

// The column basis of the wide scale.
const Basis& WideColumnBasis() {
  static const Basis basis(8192.0);
  return basis;
}

inline void Transpose(__m128i r[8]) {
  const __m128i a0 = _mm_unpacklo_epi16(r[0], r[1]), a1 = _mm_unpackhi_epi16(r[0], r[1]);
  const __m128i a2 = _mm_unpacklo_epi16(r[2], r[3]), a3 = _mm_unpackhi_epi16(r[2], r[3]);
  const __m128i a4 = _mm_unpacklo_epi16(r[4], r[5]), a5 = _mm_unpackhi_epi16(r[4], r[5]);
  const __m128i a6 = _mm_unpacklo_epi16(r[6], r[7]), a7 = _mm_unpackhi_epi16(r[6], r[7]);
  const __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
  const __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
  const __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
  const __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
  r[0] = _mm_unpacklo_epi64(b0, b4), r[1] = _mm_unpackhi_epi64(b0, b4);
  r[2] = _mm_unpacklo_epi64(b1, b5), r[3] = _mm_unpackhi_epi64(b1, b5);
  r[4] = _mm_unpacklo_epi64(b2, b6), r[5] = _mm_unpackhi_epi64(b2, b6);
  r[6] = _mm_unpacklo_epi64(b3, b7), r[7] = _mm_unpackhi_epi64(b3, b7);
}

// in[u]: coefficient u of eight transforms (lanes); out[x]: sample x of
// them, (sum + 2^(Shift-1)) >> Shift saturated to 16 bits. The sum over u
// is taken in parts by the basis' symmetries: the even coefficients' part
// E, itself from (0, 4) and (2, 6), and the odd ones' part O give samples
// x and 7 - x as E + O and E - O. The parts add in 32 bits as the whole
// sum would (wrapping alike), so every sample is that sum's.
template <int Shift>
inline void Pass(const Basis& b, const __m128i in[8], __m128i out[8]) {
  const auto t = [&](int x, int j) { return _mm_load_si128(reinterpret_cast<const __m128i*>(b.pair[x][j])); };
  const __m128i lo04 = _mm_unpacklo_epi16(in[0], in[4]), hi04 = _mm_unpackhi_epi16(in[0], in[4]);
  const __m128i lo26 = _mm_unpacklo_epi16(in[2], in[6]), hi26 = _mm_unpackhi_epi16(in[2], in[6]);
  const __m128i lo13 = _mm_unpacklo_epi16(in[1], in[3]), hi13 = _mm_unpackhi_epi16(in[1], in[3]);
  const __m128i lo57 = _mm_unpacklo_epi16(in[5], in[7]), hi57 = _mm_unpackhi_epi16(in[5], in[7]);
  const __m128i r = _mm_set1_epi32(1 << (Shift - 1));
  __m128i el[4], eh[4];
  for (int x = 0; x < 2; ++x) {
    const __m128i al = _mm_add_epi32(r, _mm_madd_epi16(lo04, t(x, 0)));
    const __m128i ah = _mm_add_epi32(r, _mm_madd_epi16(hi04, t(x, 0)));
    const __m128i bl = _mm_madd_epi16(lo26, t(x, 1)), bh = _mm_madd_epi16(hi26, t(x, 1));
    el[x] = _mm_add_epi32(al, bl), eh[x] = _mm_add_epi32(ah, bh);
    el[3 - x] = _mm_sub_epi32(al, bl), eh[3 - x] = _mm_sub_epi32(ah, bh);
  }
  for (int x = 0; x < 4; ++x) {
    const __m128i ol = _mm_add_epi32(_mm_madd_epi16(lo13, t(x, 2)), _mm_madd_epi16(lo57, t(x, 3)));
    const __m128i oh = _mm_add_epi32(_mm_madd_epi16(hi13, t(x, 2)), _mm_madd_epi16(hi57, t(x, 3)));
    out[x] = _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(el[x], ol), Shift),
                             _mm_srai_epi32(_mm_add_epi32(eh[x], oh), Shift));
    out[7 - x] = _mm_packs_epi32(_mm_srai_epi32(_mm_sub_epi32(el[x], ol), Shift),
                                 _mm_srai_epi32(_mm_sub_epi32(eh[x], oh), Shift));
  }
}

// Whether the fine scale's sums fit. in[u]: coefficient u of each row.
// A row result is at most 5.55 times the magnitudes of its row's
// coefficients (the largest basis entry, 22725, over 4096): 16 bits hold
// it up to a row magnitude of 5,900. A column sum is at most 22725 times
// the row results' magnitudes: 32 bits hold it up to a block magnitude of
// 16,384. Only blocks of several legal coefficients near 2047 pass these;
// at the fine scale they would wrap, a black pixel turning white.
inline bool FineScaleFits(const __m128i in[8]) {
  const __m128i z = _mm_setzero_si128();
  __m128i rows = z;  // magnitude of each row (lanes); at most 8 * 2048
  for (int u = 0; u < 8; ++u) rows = _mm_add_epi16(rows, _mm_max_epi16(in[u], _mm_sub_epi16(z, in[u])));
  if (_mm_movemask_epi8(_mm_cmpgt_epi16(rows, _mm_set1_epi16(5900)))) return false;
  __m128i s = _mm_madd_epi16(rows, _mm_set1_epi16(1));
  s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0x4E));
  s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0xB1));
  return _mm_cvtsi128_si32(s) <= 16384;
}

// The block's rows of results, at the fine scale or, when its sums would
// not fit, at the wide scale: row results one bit coarser and a column
// basis of half the size, whose sums fit for every legal block.
inline void Transform(const int16_t* block, __m128i rows[8]) {
  __m128i t[8], m[8];
  for (int i = 0; i < 8; ++i) t[i] = _mm_load_si128(reinterpret_cast<const __m128i*>(block + 8 * i));
  Transpose(t);  // t[u]: coefficient u of each row
  // m[x]: row pass result x of each row (lanes: rows), then transposed,
  // m[v]: row v of the row pass (lanes: columns); rows[y]: output row y.
  if (FineScaleFits(t)) {
    Pass<12>(RowBasis(), t, m);
    Transpose(m);
    Pass<19>(RowBasis(), m, rows);
  } else {
    Pass<13>(RowBasis(), t, m);
    Transpose(m);
    Pass<17>(WideColumnBasis(), m, rows);
  }
}

inline void Clear(int16_t* block) {
  const __m128i z = _mm_setzero_si128();
  for (int i = 0; i < 8; ++i) _mm_store_si128(reinterpret_cast<__m128i*>(block + 8 * i), z);
}

void CopySse2(int16_t* block, uint8_t* dst, int stride) {
  __m128i rows[8];
  Transform(block, rows);
  Clear(block);
  for (int y = 0; y < 8; ++y)
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + y * stride), _mm_packus_epi16(rows[y], rows[y]));
}

void AddSse2(int16_t* block, uint8_t* dst, int stride, int last) {
  __m128i rows[8];
  if (last == 0) {
    // DC alone: the transform above gives (DC + 4) >> 3 everywhere.
    const __m128i dc = _mm_set1_epi16(int16_t((block[0] + 4) >> 3));
    for (__m128i& r : rows) r = dc;
  } else {
    Transform(block, rows);
  }
  Clear(block);
  const __m128i z = _mm_setzero_si128();
  for (int y = 0; y < 8; ++y) {
    uint8_t* d = dst + y * stride;
    const __m128i p = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(d)), z);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d), _mm_packus_epi16(_mm_adds_epi16(p, rows[y]), z));
  }
}

// Rows of W = 16 or 8 bytes.
template <int W>
inline __m128i Load(const uint8_t* p) {
  return W == 16 ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(p))
                 : _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}

template <int W>
inline void Store(uint8_t* p, __m128i v) {
  if (W == 16)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
  else
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
}

// (a + b + c + d + 2) >> 2 on bytes, through 16-bit sums.
inline __m128i Average4(__m128i a, __m128i b, __m128i c, __m128i d) {
  const __m128i z = _mm_setzero_si128(), two = _mm_set1_epi16(2);
  const __m128i lo = _mm_add_epi16(_mm_add_epi16(_mm_unpacklo_epi8(a, z), _mm_unpacklo_epi8(b, z)),
                                   _mm_add_epi16(_mm_unpacklo_epi8(c, z), _mm_unpacklo_epi8(d, z)));
  const __m128i hi = _mm_add_epi16(_mm_add_epi16(_mm_unpackhi_epi8(a, z), _mm_unpackhi_epi8(b, z)),
                                   _mm_add_epi16(_mm_unpackhi_epi8(c, z), _mm_unpackhi_epi8(d, z)));
  return _mm_packus_epi16(_mm_srli_epi16(_mm_add_epi16(lo, two), 2), _mm_srli_epi16(_mm_add_epi16(hi, two), 2));
}

template <int W, bool A, int Half>
void Predict(uint8_t* dst, const uint8_t* ref, int stride, int height) {
  for (int y = 0; y < height; ++y, dst += stride, ref += stride) {
    __m128i v;
    if (Half == 0)
      v = Load<W>(ref);
    else if (Half == 1)
      v = _mm_avg_epu8(Load<W>(ref), Load<W>(ref + 1));
    else if (Half == 2)
      v = _mm_avg_epu8(Load<W>(ref), Load<W>(ref + stride));
    else
      v = Average4(Load<W>(ref), Load<W>(ref + 1), Load<W>(ref + stride), Load<W>(ref + stride + 1));
    if (A) v = _mm_avg_epu8(v, Load<W>(dst));
    Store<W>(dst, v);
  }
}

const DspRoutines kSse2 = {
    DspKind::Sse2,
    CopySse2,
    AddSse2,
    {Predict<16, false, 0>, Predict<16, false, 1>, Predict<16, false, 2>, Predict<16, false, 3>,
     Predict<8, false, 0>, Predict<8, false, 1>, Predict<8, false, 2>, Predict<8, false, 3>,
     Predict<16, true, 0>, Predict<16, true, 1>, Predict<16, true, 2>, Predict<16, true, 3>,
     Predict<8, true, 0>, Predict<8, true, 1>, Predict<8, true, 2>, Predict<8, true, 3>},
};

}  // namespace

void IdctSse2(int16_t* block) {
  __m128i rows[8];
  Transform(block, rows);
  for (int i = 0; i < 8; ++i) _mm_store_si128(reinterpret_cast<__m128i*>(block + 8 * i), rows[i]);
}

const DspRoutines* Sse2Routines() {
  RowBasis();
  WideColumnBasis();
  return &kSse2;
}

}  // namespace mpeg2
