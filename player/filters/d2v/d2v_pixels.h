// Pixel kernels of the D2V decoder's reconstruction: motion-compensated
// prediction of an area lying wholly inside its reference, and blocks put
// into or added onto a frame store. Each has a portable form and an SSE2
// form chosen per call from CpuFeatureFlags, with identical results (the
// standard's half-sample formulas are exact in both).
#pragma once

#include <cstdint>

namespace d2v {

// Predicts w x h samples into `dst` from `src` (the integer-sample position
// of the vector) with half-sample offsets hx, hy (0 or 1):
//   (a + b + 1) >> 1 for one half offset, (a + b + c + d + 2) >> 2 for
//   both; with `average`, the result is (dst + prediction + 1) >> 1.
// The caller has checked that w + hx columns and h + hy rows are inside.
void PredictArea(uint8_t* dst, int dstStride, const uint8_t* src, int srcStride, int w, int h, int hx, int hy,
                 bool average);

// An 8 x 8 block of transform results written as clamp(v + 128) (intra) or
// added onto the prediction already there as clamp(p + v).
void PutIntraBlock(uint8_t* out, int stride, const int16_t* block);
void AddInterBlock(uint8_t* out, int stride, const int16_t* block);

}  // namespace d2v
