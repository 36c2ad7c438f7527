// The audio switcher's sample arithmetic on interleaved PCM: routing input
// channels to speakers by channel sets, and the gain stage of the
// normalizer and the boost. Pure functions over buffers the caller sized.
//
// Integer samples are summed in 64 bits and limited to their width; 8-bit
// samples are unsigned around their midpoint 128, so they are mixed and
// scaled as signed offsets from it. Float sums are limited to -1..1.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <vector>

enum class SampleFormat { kUnsigned8, kInt16, kInt24, kInt32, kFloat32, kFloat64 };

// The format of `bits`-wide samples; false for widths not handled.
bool SampleFormatOf(int bits, bool isFloat, SampleFormat* format);
int BytesOf(SampleFormat format);

// One output channel: the speaker bit it feeds and the set of input
// channels (bit j = input channel j) summed into it.
struct SpeakerRoute {
  DWORD speaker;
  DWORD channels;
};

// For each frame, output channel i (of routes.size()) becomes the limited
// sum of the input channels in routes[i].channels below min(inChannels, 18).
void RouteChannels(const BYTE* in, int inChannels, BYTE* out, const std::vector<SpeakerRoute>& routes, size_t frames,
                   SampleFormat format);

struct GainSettings {
  bool normalize = false;
  bool recover = false;
  float boost = 1.0f;
};

// The gain stage over `count` values: the normalizer follows the loudest
// value in `peak` (never below 0.1, so at most 10 times louder), recovering
// by 1.0 per 20 s of `duration` (100-ns units); a boost above 1 multiplies
// by 1 + log10(boost). Results are limited to full scale.
void ApplyGain(BYTE* data, size_t count, SampleFormat format, const GainSettings& settings, int64_t duration,
               double* peak);
