// Writes a finished disc image straight to the recorder through the SCSI
// layer, as one data track: a writer thread drives the layer's write
// sequence while the caller's thread supervises (readiness, cancel, progress
// once a second) and reports the result.
//
// The write is a real one unless the burn settings ask for a simulation (the
// Test Write bit follows "Simulate"), and its result is reported as it is:
// a write that failed says so instead of "Operation completed.".
#pragma once

#include <cstdint>
#include <string>

#include "core/progress.h"

class SCSI2;

// The recorder at `hostAdapter`, `target`; reports to `progress` and
// completes it once. True when every track was written and closed.
bool DirectWrite(const std::wstring& imagePath, int32_t hostAdapter, int32_t target, CAdvancedProgress* progress);

// The writer thread's work on a prepared device object: 1 when every track
// was written, closed and fixated, else 0 (and `failure`, when given, says
// what failed with the drive's sense in words).
uint32_t DirectWriteTracks(SCSI2* device, CAdvancedProgress* progress, std::wstring* failure = nullptr);
