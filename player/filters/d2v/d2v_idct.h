// The four inverse DCTs of the D2V decoder, chosen once per project by its
// "iDCT_Algorithm" line. Each transforms one 8x8 block of 16-bit
// coefficients (raster order) in place; they round differently, so one
// project gives slightly different pixels under each of them.
//   1  fixed point, 32-bit row sums and a saturating 16-bit column stage
//   2  the same arithmetic as 1 (results identical)
//   3  double-precision butterfly, rounded to nearest, clamped to [-256, 255]
//   4  double-precision matrix products, floor(x + 0.5), clamped likewise
// Any other value leaves the block as it is.
#pragma once

#include <cstdint>

namespace d2v {

enum IdctVariant : int { IdctFixed = 1, IdctFixedShuffle = 2, IdctFloat = 3, IdctReference = 4 };

// Builds the shared tables of variants 3 and 4; the values never change, so
// calling it again (from another decoder's Open) rewrites the same numbers.
void PrepareIdct(int variant);
void TransformBlock(int variant, int16_t* block);

}  // namespace d2v
