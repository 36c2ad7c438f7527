// Row kernels of the D2V decoder's YUY2 output: 4:2:0 chroma upsampled to
// 4:2:2 (a progressive and an interlaced filter) and rows packed as
// Y U Y V. Each has a portable form and an SSE2 form, chosen per call from
// CpuFeatureFlags; their results are identical (fixed integer arithmetic).
// No window code: tests call these on synthetic planes.
#pragma once

#include <cstdint>

namespace d2v {

// Chroma plane of `width` x `rows` bytes (rows contiguous, `width` apart)
// upsampled to 2 x `rows` rows of the same width.
//   progressive: out[2k] = (in[k-1] + 3 in[k] + 2) / 4, out[2k+1] =
//     (3 in[k] + in[k+1] + 2) / 4, the first and last rows copied;
//   interlaced: the same between rows of one field, with weights in eighths
//     (1:7, 3:5, 5:3, 7:1) since field rows lie a quarter row apart.
// Fewer than two rows (four for the interlaced filter, else it falls back
// to the progressive one) copy each row twice.
void UpsampleProgressive(const uint8_t* in, uint8_t* out, int width, int rows);
void UpsampleInterlaced(const uint8_t* in, uint8_t* out, int width, int rows);

// One YUY2 row of `pairs` pixel pairs: Y(2i) U(i) Y(2i+1) V(i).
void PackYuy2Row(uint8_t* out, const uint8_t* y, const uint8_t* u, const uint8_t* v, int pairs);

}  // namespace d2v
