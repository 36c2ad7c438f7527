// Decodes a picture file into 32-bit BGRA pixels through the platform's
// imaging component; the tests use it in place of the image cache that
// decodes the skin bitmap in the program.
#pragma once

#include <string>

#include "app/skin/skin_bitmap.h"

bool DecodeWithWic(const std::wstring& path, SkinPixels* pixels);
