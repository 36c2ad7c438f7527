#include "cpu_features.h"

#include <cpuid.h>
#include <mmintrin.h>
#include <xmmintrin.h>

#include <cstring>

uint32_t CpuFeatureFlags = 0;

namespace {

// Runs the detection during static initialisation, before any thread.
struct Detector {
  Detector() { DetectCpuFeatures(); }
} g_detector;

void CopyBytes(uint8_t* d, const uint8_t* s, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) d[i] = s[i];
}

}  // namespace

uint32_t CpuFeaturesFromCpuid(uint32_t leaf1Edx, uint32_t extendedEdx) {
  uint32_t flags = 0;
  if (leaf1Edx & (1u << 23)) flags |= CpuMmx;
  if (leaf1Edx & (1u << 25)) flags |= CpuMmxExt | CpuSse;
  if (leaf1Edx & (1u << 26)) flags |= CpuSse2;
  if (extendedEdx & (1u << 31)) flags |= Cpu3dNow;
  if (extendedEdx & (1u << 22)) flags |= CpuMmxExt;
  return flags;
}

void DetectCpuFeatures() {
  unsigned a = 0, b = 0, c = 0, leaf1 = 0, extended = 0;
  __cpuid(1, a, b, c, leaf1);
  // The extended leaf is asked without checking the highest one first; a
  // processor without it answers with the highest basic leaf's values,
  // whose EDX never has bits 22 or 31 set on the processors that lack it.
  __cpuid(0x80000001, a, b, c, extended);
  CpuFeatureFlags = CpuFeaturesFromCpuid(leaf1, extended);
}

CopyPath ChooseCopyPath(uint32_t flags, const void* destination, const void* source, uint32_t count) {
  const auto d = reinterpret_cast<uintptr_t>(destination), s = reinterpret_cast<uintptr_t>(source);
  if ((flags & CpuSse) && count >= 128 && (d & 15) == 0 && (s & 15) == 0) return CopyPath::Sse;
  if ((flags & CpuMmx) && count >= 64 && (d & 7) == 0 && (s & 7) == 0) return CopyPath::Mmx;
  return CopyPath::Plain;
}

void CopyMemoryAccelerated(uint8_t* destination, const uint8_t* source, uint32_t count) {
  switch (ChooseCopyPath(CpuFeatureFlags, destination, source, count)) {
    case CopyPath::Sse: {
      uint32_t blocks = count / 128;
      auto* d = reinterpret_cast<float*>(destination);
      auto* s = reinterpret_cast<const float*>(source);
      for (uint32_t i = 0; i < blocks; ++i, d += 32, s += 32) {
        // One block ahead; past the last block the hint reads nothing.
        _mm_prefetch(reinterpret_cast<const char*>(s + 32), _MM_HINT_NTA);
        __m128 r0 = _mm_load_ps(s), r1 = _mm_load_ps(s + 4), r2 = _mm_load_ps(s + 8), r3 = _mm_load_ps(s + 12);
        __m128 r4 = _mm_load_ps(s + 16), r5 = _mm_load_ps(s + 20), r6 = _mm_load_ps(s + 24);
        __m128 r7 = _mm_load_ps(s + 28);
        _mm_stream_ps(d, r0), _mm_stream_ps(d + 4, r1), _mm_stream_ps(d + 8, r2), _mm_stream_ps(d + 12, r3);
        _mm_stream_ps(d + 16, r4), _mm_stream_ps(d + 20, r5), _mm_stream_ps(d + 24, r6), _mm_stream_ps(d + 28, r7);
      }
      CopyBytes(destination + blocks * 128, source + blocks * 128, count % 128);
      _mm_empty();
      _mm_sfence();  // the streaming stores are done before the caller goes on
      return;
    }
    case CopyPath::Mmx: {
      uint32_t blocks = count / 64;
      auto* d = reinterpret_cast<__m64*>(destination);
      auto* s = reinterpret_cast<const __m64*>(source);
      for (uint32_t i = 0; i < blocks; ++i, d += 8, s += 8) {
        __m64 r0 = s[0], r1 = s[1], r2 = s[2], r3 = s[3], r4 = s[4], r5 = s[5], r6 = s[6], r7 = s[7];
        d[0] = r0, d[1] = r1, d[2] = r2, d[3] = r3, d[4] = r4, d[5] = r5, d[6] = r6, d[7] = r7;
      }
      CopyBytes(destination + blocks * 64, source + blocks * 64, count % 64);
      _mm_empty();
      return;
    }
    case CopyPath::Plain:
      if (count) memcpy(destination, source, count);
      return;
  }
}
