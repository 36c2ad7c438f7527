// Audio tracks of a project: their length when added, and their decoding
// into WAVE files before a burn, both through the burning engine's codec
// plug-ins (a WAVE file needs none: it is measured by the system and burnt
// as it is).
#pragma once

#include <cstdint>
#include <string>

#include "core/progress.h"

// The playing length of a track in milliseconds: a WAVE file's from the
// system; another file's from the first plug-in that can decode it. False
// when none can.
bool MeasureTrack(const std::wstring& path, int64_t* length);

// Decodes `path` through the first plug-in that can decode it and the first
// that writes ".wav" files into `target`; progress and events (success and
// every failure) go to `progress`. False on any failure.
bool DecodeTrackToWave(const std::wstring& path, const std::wstring& target, wlcore::Progress* progress);
