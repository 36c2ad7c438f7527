// Copies and conversions of decoded pictures between planar YUV 4:2:0,
// packed YUY2 and 16/24/32-bit RGB, and the blend and bob deinterlacers.
//
// A plane is a pointer to its top row and a signed pitch (negative for
// bottom-up memory); nothing here flips on its own. The chroma pitch of a
// 4:2:0 picture is the luma pitch halved (toward zero); the first chroma
// plane passed is U, the second V. Each routine picks per call the fastest
// kernel CpuFeatureFlags and the buffers' alignment allow; the kernels of a
// routine differ only where the formulas below say so. Nothing allocates,
// nothing keeps state, and a routine that refuses (false) writes nothing.
//
// Kernels, per pixel (Y, U, V bytes; ">>" arithmetic):
//   planar to RGB, portable: R = clamp(y(Y) + rv(V)), G = clamp(y(Y) + gu(U)
//     + gv(V)), B = clamp(y(Y) + bu(U)) with the 16.16 fixed-point terms in
//     blit_tables.cpp; 32-bit pixels B, G, R, 0; 16-bit 5-6-5 from the top
//     five bits of each channel (green's lowest bit 0).
//   planar to RGB, vector (8 pixels a step): y' = (Y - 16) * 74, u = U - 128,
//     v = V - 128, 16-bit saturating sums R = (y' + 102v) >> 6,
//     G = ((y' - 25u) - 52v) >> 6, B = (y' + 129u) >> 6, each saturated to
//     0..255; 32-bit pixels B, G, R, G. White (235) is 253 here, 255 above.
//   planar to YUY2: chroma rows between two source rows are averaged,
//     truncating on the portable and MMX paths, rounding on the SSE2 path.
//   YUY2 to RGB: 14-bit BT.601 coefficients in 32-bit arithmetic, pixels
//     B, G, R, 255; odd pixels take the mean of their two chroma pairs.
#pragma once

#include <cstdint>

bool BlitI420ToI420(int w, int h, uint8_t* dstY, uint8_t* dstU, uint8_t* dstV, int dstPitch, const uint8_t* srcY,
                    const uint8_t* srcU, const uint8_t* srcV, int srcPitch);
bool BlitYUY2ToYUY2(int w, int h, uint8_t* dst, int dstPitch, const uint8_t* src, int srcPitch);
bool BlitI420ToRGB(int w, int h, uint8_t* dst, int dstPitch, int dstBits, const uint8_t* srcY, const uint8_t* srcU,
                   const uint8_t* srcV, int srcPitch);
bool BlitI420ToYUY2(int w, int h, uint8_t* dst, int dstPitch, const uint8_t* srcY, const uint8_t* srcU,
                    const uint8_t* srcV, int srcPitch, bool interlaced);
bool BlitRGBToRGB(int w, int h, uint8_t* dst, int dstPitch, int dstBits, const uint8_t* src, int srcPitch,
                  int srcBits);
bool BlitYUY2ToRGB(int w, int h, uint8_t* dst, int dstPitch, int dstBits, const uint8_t* src, int srcPitch);

// rowBytes bytes per row, h >= 2 rows.
void DeinterlaceByBlending(uint8_t* dst, const uint8_t* src, int rowBytes, int h, int dstPitch, int srcPitch);
void DeinterlaceByBob(uint8_t* dst, const uint8_t* src, int rowBytes, int h, int dstPitch, int srcPitch,
                      bool topField);
// Rebuilds rows 1, 3, ... of an n-row plane as the rounded mean of their
// neighbours, over the whole pitch; an even n copies row n - 2 into n - 1.
void AverageLines8(uint8_t* plane, unsigned n, unsigned pitch);

// The fixed-point terms of the portable planar-to-RGB kernels.
struct YuvRgbTerms {
  int y[256], rv[256], gu[256], gv[256], bu[256];
};
const YuvRgbTerms& PortableYuvRgbTerms();
