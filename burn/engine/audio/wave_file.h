// Audio tracks as the burning tools take them: whether a file is a RIFF
// WAVE file (those are burned as they are, others are decoded first), and
// the playing length of a WAVE file as the system's media control interface
// reports it.
#pragma once

#include <cstdint>
#include <string>

// True when the file opens and its first 12 bytes are "RIFF", a size (not
// checked) and "WAVE", exactly.
bool ProbeRiffWave(const std::wstring& path);
// 1 for a WAVE file, else 0.
int IsWaveFile(const std::wstring& path);
// The length in milliseconds; 0 when the file cannot be opened or measured.
// Uses one fixed device alias: callers must not run it on two threads at once.
int32_t GetWaveLength(const std::wstring& path);
