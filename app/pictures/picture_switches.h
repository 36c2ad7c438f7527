// The one-shot picture switches: "/shrink source destination width height"
// scales a picture into a box, "/crop source destination side" cuts the
// centred square out of a picture and scales it to side x side. Both write
// the format of the destination's extension and report nothing themselves.
#pragma once

#include <cstdint>

// "/shrink": false when nothing was written.
bool ShrinkImageFile(const wchar_t* source, const wchar_t* destination, int32_t width, int32_t height);
// "/crop": false when either extension names no known format, the source
// cannot be read, the crop fails or the file cannot be written (an existing
// destination is then kept as it was).
bool CropImageFileToSquare(const wchar_t* source, const wchar_t* destination, int32_t side);
