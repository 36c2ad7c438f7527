// The processor's instruction-set extensions, detected once before main
// runs, and the block copy every frame-sized copy goes through.
//
// CpuFeatureFlags is written by DetectCpuFeatures during static
// initialisation and only read afterwards; pixel code chooses its kernels by
// it. (Tests narrow it for a while to reach the portable kernels.)
#pragma once

#include <cstdint>

enum CpuFeature : uint32_t {
  CpuMmx = 1,     // CPUID 1, EDX bit 23
  CpuMmxExt = 2,  // CPUID 1, EDX bit 25, or 0x80000001, EDX bit 22
  CpuSse = 4,     // CPUID 1, EDX bit 25
  CpuSse2 = 8,    // CPUID 1, EDX bit 26
  Cpu3dNow = 16,  // CPUID 0x80000001, EDX bit 31
};

extern uint32_t CpuFeatureFlags;

// Computes the word from CPUID and stores it; the static initialiser of
// this library calls it, nothing else does.
void DetectCpuFeatures();
// The word DetectCpuFeatures computes from the EDX words of CPUID leaves 1
// and 0x80000001.
uint32_t CpuFeaturesFromCpuid(uint32_t leaf1Edx, uint32_t extendedEdx);

// Copies count bytes; the ranges must not overlap.
void CopyMemoryAccelerated(uint8_t* destination, const uint8_t* source, uint32_t count);

// Which of CopyMemoryAccelerated's paths a copy takes: streaming SSE stores
// in 128-byte blocks, MMX in 64-byte blocks, or the C library's memcpy.
enum class CopyPath { Sse, Mmx, Plain };
CopyPath ChooseCopyPath(uint32_t flags, const void* destination, const void* source, uint32_t count);
