// Portable transform and motion compensation, and the choice of routine set.
//
// The transform is the Chen-Wang factorisation in integers: a row pass with
// 11 fractional bits and the rounding base 128 (shift 8), then a column pass
// whose DC enters as (x + 32) << 11 and whose results are shifted by 17,
// clamped to bytes. Multipliers are 2048 * sqrt(2) * cos(k pi / 16); 181/256
// stands for 1/sqrt(2).
#include <cstring>

#include "cpu_features.h"
#include "mpeg2_dsp.h"

namespace mpeg2 {
namespace {

constexpr int W1 = 2841, W2 = 2676, W3 = 2408, W5 = 1609, W6 = 1108, W7 = 565;

inline uint8_t Clamp(int v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

// One row of the block into o[8]. The results stay in 32 bits: two large
// coefficients of opposite sign in one row (legal ones, up to 2047) give
// sums past 16 bits, which stored back into the block would wrap and turn
// a black pixel white.
void IdctRow(const int16_t* b, int* o) {
  int x1 = b[4] << 11, x2 = b[6], x3 = b[2], x4 = b[1], x5 = b[7], x6 = b[5], x7 = b[3];
  if (!(x1 | x2 | x3 | x4 | x5 | x6 | x7)) {
    const int dc = b[0] * 8;
    for (int i = 0; i < 8; ++i) o[i] = dc;
    return;
  }
  int x0 = (b[0] << 11) + 128;
  int x8 = W7 * (x4 + x5);
  x4 = x8 + (W1 - W7) * x4;
  x5 = x8 - (W1 + W7) * x5;
  x8 = W3 * (x6 + x7);
  x6 = x8 - (W3 - W5) * x6;
  x7 = x8 - (W3 + W5) * x7;
  x8 = x0 + x1;
  x0 -= x1;
  x1 = W6 * (x3 + x2);
  x2 = x1 - (W2 + W6) * x2;
  x3 = x1 + (W2 - W6) * x3;
  x1 = x4 + x6;
  x4 -= x6;
  x6 = x5 + x7;
  x5 -= x7;
  x7 = x8 + x3;
  x8 -= x3;
  x3 = x0 + x2;
  x0 -= x2;
  // Every other sum of a row of legal coefficients fits 32 bits; these
  // products do not.
  x2 = int((181 * int64_t(x4 + x5) + 128) >> 8);
  x4 = int((181 * int64_t(x4 - x5) + 128) >> 8);
  o[0] = (x7 + x1) >> 8;
  o[1] = (x3 + x2) >> 8;
  o[2] = (x0 + x4) >> 8;
  o[3] = (x8 + x6) >> 8;
  o[4] = (x8 - x6) >> 8;
  o[5] = (x0 - x4) >> 8;
  o[6] = (x3 - x2) >> 8;
  o[7] = (x7 - x1) >> 8;
}

// One column of the row results, results (not yet clamped) into out[8].
// The sums can pass 32 bits: the products run in 64 bits.
void IdctColumn(const int* b, int out[8]) {
  int64_t x0 = (int64_t(b[0]) + 32) << 11, x1 = int64_t(b[32]) << 11;
  int64_t x2 = b[48], x3 = b[16], x4 = b[8], x5 = b[56], x6 = b[40], x7 = b[24];
  int64_t x8 = W7 * (x4 + x5);
  x4 = x8 + (W1 - W7) * x4;
  x5 = x8 - (W1 + W7) * x5;
  x8 = W3 * (x6 + x7);
  x6 = x8 - (W3 - W5) * x6;
  x7 = x8 - (W3 + W5) * x7;
  x8 = x0 + x1;
  x0 -= x1;
  x1 = W6 * (x3 + x2);
  x2 = x1 - (W2 + W6) * x2;
  x3 = x1 + (W2 - W6) * x3;
  x1 = x4 + x6;
  x4 -= x6;
  x6 = x5 + x7;
  x5 -= x7;
  x7 = x8 + x3;
  x8 -= x3;
  x3 = x0 + x2;
  x0 -= x2;
  x2 = (181 * (x4 + x5) + 128) >> 8;
  x4 = (181 * (x4 - x5) + 128) >> 8;
  const int64_t r[8] = {x7 + x1, x3 + x2, x0 + x4, x8 + x6, x8 - x6, x0 - x4, x3 - x2, x7 - x1};
  for (int i = 0; i < 8; ++i) {
    const int64_t v = r[i] >> 17;
    out[i] = int(v < -4096 ? -4096 : v > 4096 ? 4096 : v);
  }
}

// The whole block: out[r][c] (raster order), not yet clamped to bytes.
void Transform(const int16_t* block, int out[8][8]) {
  int rows[64];
  for (int i = 0; i < 8; ++i) IdctRow(block + 8 * i, rows + 8 * i);
  for (int c = 0; c < 8; ++c) {
    int col[8];
    IdctColumn(rows + c, col);
    for (int r = 0; r < 8; ++r) out[r][c] = col[r];
  }
}

void CopyPortable(int16_t* block, uint8_t* dst, int stride) {
  int out[8][8];
  Transform(block, out);
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c) dst[r * stride + c] = Clamp(out[r][c]);
  std::memset(block, 0, 64 * sizeof(int16_t));
}

void AddPortable(int16_t* block, uint8_t* dst, int stride, int last) {
  if (last == 0) {
    // DC alone: the full transform adds (DC + 4) >> 3 everywhere.
    const int dc = (block[0] + 4) >> 3;
    block[0] = 0;
    for (int r = 0; r < 8; ++r)
      for (int c = 0; c < 8; ++c) dst[r * stride + c] = Clamp(dst[r * stride + c] + dc);
    return;
  }
  int out[8][8];
  Transform(block, out);
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c) dst[r * stride + c] = Clamp(dst[r * stride + c] + out[r][c]);
  std::memset(block, 0, 64 * sizeof(int16_t));
}

// Motion compensation, one template per case. W: block width; A: average.
template <int W, bool A, int Half>
void Predict(uint8_t* dst, const uint8_t* ref, int stride, int height) {
  for (int y = 0; y < height; ++y, dst += stride, ref += stride) {
    for (int x = 0; x < W; ++x) {
      int v;
      if (Half == 0)
        v = ref[x];
      else if (Half == 1)
        v = (ref[x] + ref[x + 1] + 1) >> 1;
      else if (Half == 2)
        v = (ref[x] + ref[x + stride] + 1) >> 1;
      else
        v = (ref[x] + ref[x + 1] + ref[x + stride] + ref[x + stride + 1] + 2) >> 2;
      dst[x] = uint8_t(A ? (v + dst[x] + 1) >> 1 : v);
    }
  }
}

const DspRoutines kPortable = {
    DspKind::Portable,
    CopyPortable,
    AddPortable,
    {Predict<16, false, 0>, Predict<16, false, 1>, Predict<16, false, 2>, Predict<16, false, 3>,
     Predict<8, false, 0>, Predict<8, false, 1>, Predict<8, false, 2>, Predict<8, false, 3>,
     Predict<16, true, 0>, Predict<16, true, 1>, Predict<16, true, 2>, Predict<16, true, 3>,
     Predict<8, true, 0>, Predict<8, true, 1>, Predict<8, true, 2>, Predict<8, true, 3>},
};

}  // namespace

void IdctPortable(int16_t* block) {
  int out[8][8];
  Transform(block, out);
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c) block[r * 8 + c] = int16_t(out[r][c]);
}

const DspRoutines* Sse2Routines();  // mpeg2_dsp_sse2.cpp

const DspRoutines& ChooseDsp(uint32_t cpuFlags) {
  if (cpuFlags & CpuSse2) {
    if (const DspRoutines* sse2 = Sse2Routines()) return *sse2;
  }
  return kPortable;
}

}  // namespace mpeg2
