// The pixel routines of the slice decoder: the 8x8 inverse transforms (one
// writing the result, one adding it to a prediction) and the motion
// compensation set, one implementation per processor class, chosen once
// by the slice decoder from CpuFeatureFlags.
//
// Every transform clears the 64-coefficient block it read, so the parser
// can write only the non-zero coefficients of the next block. Coefficients
// arrive in raster order of the block (the scan tables given back by
// PermutedScan place them there).
//
// Motion compensation: 16 routines indexed by
//   (average ? 8 : 0) | (chroma 8-wide ? 4 : 0) | half-sample bits (1 x, 2 y)
// each predicting `height` rows from `ref` into `dst`, both with `stride`.
// Put writes the prediction, average rounds it with what dst holds:
//   full   a                      average (a + p + 1) >> 1
//   half   (a + b + 1) >> 1       average (((a + b + 1) >> 1) + p + 1) >> 1
//   both   (a + b + c + d + 2) >> 2   likewise
// The vector routines use the processor's byte average for the two-sample
// cases (exact) and avg(avg(a, b), avg(c, d) - 1) for the four-sample case
// (the minus one saturating at 0), which may be one above or below.
#pragma once

#include <cstdint>

namespace mpeg2 {

using IdctCopy = void (*)(int16_t* block, uint8_t* dst, int stride);
using IdctAdd = void (*)(int16_t* block, uint8_t* dst, int stride);
// `last` is the index (in scan order) of the last coded coefficient, so the
// add routine can take the one-coefficient shortcut.
using IdctAddSparse = void (*)(int16_t* block, uint8_t* dst, int stride, int last);
using MotionRoutine = void (*)(uint8_t* dst, const uint8_t* ref, int stride, int height);

enum class DspKind { Portable, Mmx, Sse2 };

struct DspRoutines {
  DspKind kind;
  IdctCopy copy;
  IdctAddSparse add;
  MotionRoutine motion[16];
};

// The set for a processor feature word.
const DspRoutines& ChooseDsp(uint32_t cpuFlags);

// The portable transform alone (for tests): rows, then columns, in place.
void IdctPortable(int16_t* block);
// The vector transform alone, when built (for tests).
void IdctSse2(int16_t* block);

}  // namespace mpeg2
