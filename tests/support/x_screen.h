// Pixels read from the X screen by ImageMagick's `import`, outside Wine: an
// oracle for what Wine's GDI and Direct3D show and for what the program
// captures from the screen.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

namespace qmtest {

// The screen rectangle's pixels as 0x00RRGGBB, top row first; empty (with
// the reason on stderr) when `import` could not be run or wrote no picture.
std::vector<uint32_t> XScreenPixels(const RECT& area);

}  // namespace qmtest
