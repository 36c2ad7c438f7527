// The row blends of DrawMask, scalar and SSE2; both give the same bytes.
#pragma once

#include <windows.h>

#include <cstdint>

// Blends count pixels of dst (blue, green, red, alpha) towards colors[i]
// with alpha[i] (0..255); the alpha byte is lowered, as it holds transparency.
void BlendRowScalar(BYTE* dst, const BYTE* alpha, const uint32_t* colors, int count);
void BlendRowSse2(BYTE* dst, const BYTE* alpha, const uint32_t* colors, int count);
