// Decodes the skin sheet (a PNG file) into straight-alpha BGRA pixels for the
// skin loader. It reads through libpng directly until the image cache with
// its decoder threads is there to open the sheet.
#pragma once

#include <string>

#include "app/skin/skin_bitmap.h"

bool DecodeSkinSheet(const std::wstring& path, SkinPixels* pixels);
