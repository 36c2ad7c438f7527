// Inverse DCTs of the D2V decoder (see d2v_idct.h).
//
// Variants 1 and 2 follow the fixed-point arithmetic of Intel's AP-922 note:
// a row stage of pairwise 16 x 16 -> 32 products with per-row weight tables
// and rounders, shifted right by 11 and saturated to 16 bits, then a column
// butterfly on 16-bit values with saturating adds and high-half multiplies,
// shifted right by 6. The portable code takes every step the packed-word
// form takes, so the SSE2 form (used when the processor has it) matches it
// bit for bit.
#include "d2v_idct.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "cpu_features.h"

namespace d2v {
namespace {

// --- variants 1 and 2 -----------------------------------------------------

// Weights of one row table: cos4 (coefficients 0 and 4), cos2, cos6, then
// cos1, cos3, cos5, cos7, all scaled by the row's factor.
struct RowWeights {
  int32_t c4, c2, c6, c1, c3, c5, c7;
};
constexpr RowWeights kRow04 = {16384, 21407, 8867, 22725, 19266, 12873, 4520};
constexpr RowWeights kRow17 = {22725, 29692, 12299, 31521, 26722, 17855, 6270};
constexpr RowWeights kRow26 = {21407, 27969, 11585, 29692, 25172, 16819, 5906};
constexpr RowWeights kRow35 = {19266, 25172, 10426, 26722, 22654, 15137, 5315};
constexpr const RowWeights* kRowTable[8] = {&kRow04, &kRow17, &kRow26, &kRow35,
                                            &kRow04, &kRow35, &kRow26, &kRow17};
constexpr int32_t kRowRounder[8] = {65536, 3597, 2260, 1203, 0, 120, 512, 512};

// Two's-complement 32-bit arithmetic as the packed adds do it.
inline int32_t Add32(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
inline int32_t Sub32(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); }
// A pairwise multiply-add: two 16 x 16 products summed in 32 bits.
inline int32_t MulAdd(int16_t a, int32_t wa, int16_t b, int32_t wb) {
  return Add32(int32_t(a) * wa, int32_t(b) * wb);
}
inline int16_t Sat16(int32_t v) { return int16_t(std::clamp<int32_t>(v, -32768, 32767)); }
inline int16_t AddS(int16_t a, int16_t b) { return Sat16(int32_t(a) + b); }
inline int16_t SubS(int16_t a, int16_t b) { return Sat16(int32_t(a) - b); }
inline int16_t MulHigh(int16_t a, int16_t b) { return int16_t((int32_t(a) * b) >> 16); }

void FixedRow(int16_t* x, const RowWeights& w, int32_t rounder) {
  const int16_t x0 = x[0], x1 = x[1], x2 = x[2], x3 = x[3], x4 = x[4], x5 = x[5], x6 = x[6], x7 = x[7];
  const int32_t a0 = Add32(Add32(MulAdd(x0, w.c4, x2, w.c2), MulAdd(x4, w.c4, x6, w.c6)), rounder);
  const int32_t a1 = Add32(Add32(MulAdd(x0, w.c4, x2, w.c6), MulAdd(x4, -w.c4, x6, -w.c2)), rounder);
  const int32_t a2 = Add32(Add32(MulAdd(x0, w.c4, x2, -w.c6), MulAdd(x4, -w.c4, x6, w.c2)), rounder);
  const int32_t a3 = Add32(Add32(MulAdd(x0, w.c4, x2, -w.c2), MulAdd(x4, w.c4, x6, -w.c6)), rounder);
  const int32_t b0 = Add32(MulAdd(x1, w.c1, x3, w.c3), MulAdd(x5, w.c5, x7, w.c7));
  const int32_t b1 = Add32(MulAdd(x1, w.c3, x3, -w.c7), MulAdd(x5, -w.c1, x7, -w.c5));
  const int32_t b2 = Add32(MulAdd(x1, w.c5, x3, -w.c1), MulAdd(x5, w.c7, x7, w.c3));
  const int32_t b3 = Add32(MulAdd(x1, w.c7, x3, -w.c5), MulAdd(x5, w.c3, x7, -w.c1));
  x[0] = Sat16(Add32(a0, b0) >> 11);
  x[7] = Sat16(Sub32(a0, b0) >> 11);
  x[1] = Sat16(Add32(a1, b1) >> 11);
  x[6] = Sat16(Sub32(a1, b1) >> 11);
  x[2] = Sat16(Add32(a2, b2) >> 11);
  x[5] = Sat16(Sub32(a2, b2) >> 11);
  x[3] = Sat16(Add32(a3, b3) >> 11);
  x[4] = Sat16(Sub32(a3, b3) >> 11);
}

constexpr int16_t kTan1 = 13036;    // tan(pi/16), units of 1/65536
constexpr int16_t kTan2 = 27146;    // tan(2 pi/16)
constexpr int16_t kTan3m1 = -21746; // tan(3 pi/16) - 1
constexpr int16_t kCos4 = 23170;    // cos(pi/4), units of 1/32768

void FixedColumn(int16_t* c) {
  const int16_t x0 = c[0], x1 = c[8], x2 = c[16], x3 = c[24], x4 = c[32], x5 = c[40], x6 = c[48], x7 = c[56];
  // Odd part.
  const int16_t tg3x3 = AddS(MulHigh(x3, kTan3m1), x3);
  const int16_t tg3x5 = AddS(MulHigh(x5, kTan3m1), x5);
  const int16_t tm35 = SubS(tg3x3, x5);
  const int16_t tp35 = AddS(tg3x5, x3);
  const int16_t tp17 = AddS(MulHigh(x7, kTan1), x1);
  const int16_t tm17 = SubS(MulHigh(x1, kTan1), x7);
  const int16_t b0 = AddS(tp17, tp35);
  const int16_t b3 = SubS(tm17, tm35);
  const int16_t u12 = SubS(tp17, tp35);
  const int16_t v12 = AddS(tm17, tm35);
  const int16_t cu = MulHigh(u12, kCos4), cv = MulHigh(v12, kCos4);
  const int16_t u = AddS(cu, cu), v = AddS(cv, cv);
  const int16_t b1 = AddS(u, v);
  const int16_t b2 = SubS(u, v);
  // Even part.
  const int16_t tp26 = AddS(MulHigh(x6, kTan2), x2);
  const int16_t tm26 = SubS(MulHigh(x2, kTan2), x6);
  const int16_t tp04 = AddS(x0, x4);
  const int16_t tm04 = SubS(x0, x4);
  const int16_t a0 = AddS(tp04, tp26);
  const int16_t a3 = SubS(tp04, tp26);
  const int16_t a1 = AddS(tm04, tm26);
  const int16_t a2 = SubS(tm04, tm26);
  c[0] = int16_t(AddS(a0, b0) >> 6);
  c[56] = int16_t(SubS(a0, b0) >> 6);
  c[8] = int16_t(AddS(a1, b1) >> 6);
  c[48] = int16_t(SubS(a1, b1) >> 6);
  c[16] = int16_t(AddS(a2, b2) >> 6);
  c[40] = int16_t(SubS(a2, b2) >> 6);
  c[24] = int16_t(AddS(a3, b3) >> 6);
  c[32] = int16_t(SubS(a3, b3) >> 6);
}

void FixedIdctPortable(int16_t* block) {
  for (int r = 0; r < 8; ++r) FixedRow(block + 8 * r, *kRowTable[r], kRowRounder[r]);
  for (int col = 0; col < 8; ++col) FixedColumn(block + col);
}

// The same arithmetic in SSE2 registers. A row, its words reordered to
// x0 x2 x1 x3 x4 x6 x5 x7, gives the pairs (x0, x2), (x1, x3), (x4, x6),
// (x5, x7); each pair, repeated four times, is multiplied with one of four
// weight vectors (pmaddwd), so that the even sums a0..a3 and the odd sums
// b0..b3 of FixedRow come out as four 32-bit lanes each. The columns are
// FixedColumn with eight columns per register.
struct alignas(16) RowVectors {
  int16_t w02[8], w13[8], w46[8], w57[8];
};

RowVectors MakeRowVectors(const RowWeights& w) {
  auto n = [](int32_t v) { return int16_t(v); };
  return RowVectors{{n(w.c4), n(w.c2), n(w.c4), n(w.c6), n(w.c4), n(-w.c6), n(w.c4), n(-w.c2)},
                    {n(w.c1), n(w.c3), n(w.c3), n(-w.c7), n(w.c5), n(-w.c1), n(w.c7), n(-w.c5)},
                    {n(w.c4), n(w.c6), n(-w.c4), n(-w.c2), n(-w.c4), n(w.c2), n(w.c4), n(-w.c6)},
                    {n(w.c5), n(w.c7), n(-w.c1), n(-w.c5), n(w.c7), n(w.c3), n(w.c3), n(-w.c1)}};
}

const RowVectors& RowVectorsOf(int row) {
  static const RowVectors tables[4] = {MakeRowVectors(kRow04), MakeRowVectors(kRow17), MakeRowVectors(kRow26),
                                       MakeRowVectors(kRow35)};
  static const int kTableOfRow[8] = {0, 1, 2, 3, 0, 3, 2, 1};
  return tables[kTableOfRow[row]];
}

inline __m128i LoadVector(const int16_t* p) { return _mm_load_si128(reinterpret_cast<const __m128i*>(p)); }

__m128i FixedRowSse2(__m128i x, int row) {
  const RowVectors& t = RowVectorsOf(row);
  x = _mm_shufflehi_epi16(_mm_shufflelo_epi16(x, _MM_SHUFFLE(3, 1, 2, 0)), _MM_SHUFFLE(3, 1, 2, 0));
  const __m128i even = _mm_add_epi32(_mm_madd_epi16(_mm_shuffle_epi32(x, 0x00), LoadVector(t.w02)),
                                     _mm_madd_epi16(_mm_shuffle_epi32(x, 0xAA), LoadVector(t.w46)));
  const __m128i a = _mm_add_epi32(even, _mm_set1_epi32(kRowRounder[row]));
  const __m128i b = _mm_add_epi32(_mm_madd_epi16(_mm_shuffle_epi32(x, 0x55), LoadVector(t.w13)),
                                  _mm_madd_epi16(_mm_shuffle_epi32(x, 0xFF), LoadVector(t.w57)));
  const __m128i low = _mm_srai_epi32(_mm_add_epi32(a, b), 11);   // y0 y1 y2 y3
  const __m128i high = _mm_srai_epi32(_mm_sub_epi32(a, b), 11);  // y7 y6 y5 y4
  return _mm_shufflehi_epi16(_mm_packs_epi32(low, high), _MM_SHUFFLE(0, 1, 2, 3));
}

void FixedIdctSse2(int16_t* block) {
  __m128i x[8];
  for (int r = 0; r < 8; ++r)
    x[r] = FixedRowSse2(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 8 * r)), r);
  auto mulHigh = [](__m128i v, int16_t k) { return _mm_mulhi_epi16(v, _mm_set1_epi16(k)); };
  // Odd part.
  const __m128i tg3x3 = _mm_adds_epi16(mulHigh(x[3], kTan3m1), x[3]);
  const __m128i tg3x5 = _mm_adds_epi16(mulHigh(x[5], kTan3m1), x[5]);
  const __m128i tm35 = _mm_subs_epi16(tg3x3, x[5]);
  const __m128i tp35 = _mm_adds_epi16(tg3x5, x[3]);
  const __m128i tp17 = _mm_adds_epi16(mulHigh(x[7], kTan1), x[1]);
  const __m128i tm17 = _mm_subs_epi16(mulHigh(x[1], kTan1), x[7]);
  const __m128i b0 = _mm_adds_epi16(tp17, tp35);
  const __m128i b3 = _mm_subs_epi16(tm17, tm35);
  const __m128i cu = mulHigh(_mm_subs_epi16(tp17, tp35), kCos4);
  const __m128i cv = mulHigh(_mm_adds_epi16(tm17, tm35), kCos4);
  const __m128i u = _mm_adds_epi16(cu, cu), v = _mm_adds_epi16(cv, cv);
  const __m128i b1 = _mm_adds_epi16(u, v);
  const __m128i b2 = _mm_subs_epi16(u, v);
  // Even part.
  const __m128i tp26 = _mm_adds_epi16(mulHigh(x[6], kTan2), x[2]);
  const __m128i tm26 = _mm_subs_epi16(mulHigh(x[2], kTan2), x[6]);
  const __m128i tp04 = _mm_adds_epi16(x[0], x[4]);
  const __m128i tm04 = _mm_subs_epi16(x[0], x[4]);
  const __m128i a0 = _mm_adds_epi16(tp04, tp26);
  const __m128i a3 = _mm_subs_epi16(tp04, tp26);
  const __m128i a1 = _mm_adds_epi16(tm04, tm26);
  const __m128i a2 = _mm_subs_epi16(tm04, tm26);
  auto put = [block](int row, __m128i value) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(block + 8 * row), _mm_srai_epi16(value, 6));
  };
  put(0, _mm_adds_epi16(a0, b0));
  put(7, _mm_subs_epi16(a0, b0));
  put(1, _mm_adds_epi16(a1, b1));
  put(6, _mm_subs_epi16(a1, b1));
  put(2, _mm_adds_epi16(a2, b2));
  put(5, _mm_subs_epi16(a2, b2));
  put(3, _mm_adds_epi16(a3, b3));
  put(4, _mm_subs_epi16(a3, b3));
}

void FixedIdct(int16_t* block) {
  if (CpuFeatureFlags & CpuSse2)
    FixedIdctSse2(block);
  else
    FixedIdctPortable(block);
}

// --- variants 3 and 4 -----------------------------------------------------

struct FloatTables {
  // Butterfly constants, unscaled and divided by 8 for the column pass.
  double w[8], w8[8];
  double sqrtHalf;
  double c[8][8];  // reference basis c[k][n]
};
FloatTables gFloat;

// True when the block is zero but for coefficient 63 being 0 or 1: the
// mismatch bit of an otherwise empty block, which gives an empty result.
bool NearlyEmpty(int16_t* block) {
  for (int i = 0; i < 63; ++i)
    if (block[i] != 0) return false;
  if (block[63] != 0 && block[63] != 1) return false;
  block[63] = 0;
  return true;
}

// Results beyond the clipping table's range are clamped like any other.
inline int16_t Clamp256(double rounded) { return int16_t(std::clamp(rounded, -256.0, 255.0)); }

// One-dimensional scaled IDCT (sqrt(8) times the orthonormal one) by the
// Chen-Wang butterfly; `w` holds W1..W7 = sqrt(2) cos(k pi / 16), scaled.
void ChenWang(const double* in, double* out, const double* w, double dcScale, double sqrtHalf) {
  // Odd part.
  const double x1 = in[1], x3 = in[3], x5 = in[5], x7 = in[7];
  double t4 = w[7] * x1 - w[1] * x7;
  double t7 = w[1] * x1 + w[7] * x7;
  double t5 = w[3] * x5 - w[5] * x3;
  double t6 = w[5] * x5 + w[3] * x3;
  double s4 = t4 + t5, s5 = t4 - t5, s7 = t7 + t6, s6 = t7 - t6;
  double r5 = (s6 - s5) * sqrtHalf, r6 = (s6 + s5) * sqrtHalf;
  // Even part.
  const double x0 = in[0] * dcScale, x4 = in[4] * dcScale, x2 = in[2], x6 = in[6];
  double e0 = x0 + x4, e1 = x0 - x4;
  double e2 = w[6] * x2 - w[2] * x6;
  double e3 = w[2] * x2 + w[6] * x6;
  double f0 = e0 + e3, f3 = e0 - e3, f1 = e1 + e2, f2 = e1 - e2;
  out[0] = f0 + s7;
  out[7] = f0 - s7;
  out[1] = f1 + r6;
  out[6] = f1 - r6;
  out[2] = f2 + r5;
  out[5] = f2 - r5;
  out[3] = f3 + s4;
  out[4] = f3 - s4;
}

void FloatIdct(int16_t* block) {
  if (NearlyEmpty(block)) return;
  double tmp[64];
  for (int r = 0; r < 8; ++r) {
    const int16_t* b = block + 8 * r;
    double* t = tmp + 8 * r;
    if (!(b[1] | b[2] | b[3] | b[4] | b[5] | b[6] | b[7])) {
      std::fill(t, t + 8, double(b[0]));
      continue;
    }
    double in[8];
    for (int k = 0; k < 8; ++k) in[k] = b[k];
    ChenWang(in, t, gFloat.w, 1.0, gFloat.sqrtHalf);
  }
  for (int col = 0; col < 8; ++col) {
    double in[8], out[8];
    for (int k = 0; k < 8; ++k) in[k] = tmp[8 * k + col];
    ChenWang(in, out, gFloat.w8, 0.125, gFloat.sqrtHalf);
    for (int m = 0; m < 8; ++m) block[8 * m + col] = Clamp256(std::nearbyint(out[m]));
  }
}

void ReferenceIdct(int16_t* block) {
  if (NearlyEmpty(block)) return;
  const auto& c = gFloat.c;
  double tmp[8][8];
  for (int r = 0; r < 8; ++r) {
    const int16_t* b = block + 8 * r;
    const bool dcOnly = !(b[1] | b[2] | b[3] | b[4] | b[5] | b[6] | b[7]);
    for (int n = 0; n < 8; ++n) {
      double s = b[0] * c[0][n];
      if (!dcOnly)
        for (int k = 1; k < 8; ++k) s += b[k] * c[k][n];
      tmp[r][n] = s;
    }
  }
  for (int m = 0; m < 8; ++m)
    for (int n = 0; n < 8; ++n) {
      double s = 0;
      for (int k = 0; k < 8; ++k) s += c[k][m] * tmp[k][n];
      block[8 * m + n] = Clamp256(std::floor(s + 0.5));
    }
}

}  // namespace

void PrepareIdct(int variant) {
  if (variant != IdctFloat && variant != IdctReference) return;
  const double pi = 3.14159265358979323846;
  for (int k = 0; k < 8; ++k) {
    gFloat.w[k] = std::sqrt(2.0) * std::cos(k * pi / 16);
    gFloat.w8[k] = gFloat.w[k] / 8;
  }
  gFloat.sqrtHalf = std::sqrt(0.5);
  for (int k = 0; k < 8; ++k)
    for (int n = 0; n < 8; ++n)
      gFloat.c[k][n] = (k == 0 ? std::sqrt(0.125) : 0.5) * std::cos(pi / 8 * k * (n + 0.5));
}

void TransformBlock(int variant, int16_t* block) {
  switch (variant) {
    case IdctFixed:
    case IdctFixedShuffle: FixedIdct(block); break;
    case IdctFloat: FloatIdct(block); break;
    case IdctReference: ReferenceIdct(block); break;
    default: break;
  }
}

}  // namespace d2v
