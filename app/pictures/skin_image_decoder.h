// The skin loader's picture source in the program: the skin sheet is opened
// through the image cache (CApplication::OpenImage) at full size, on a decoder
// thread of its own, without a preview and without a place in the cache; the
// loader waits for that thread. Images go back through CApplication::ReleaseImage.
#pragma once

#include <string>

#include "app/skin/skin_loader.h"

// The decoded sheet with one reference for the caller, or null when the file
// cannot be opened or decoded.
CImage* OpenSkinSheet(const std::wstring& path);
void ReleaseSkinSheet(CImage* image);

inline SkinImageSource ProgramSkinImageSource() { return SkinImageSource{OpenSkinSheet, ReleaseSkinSheet}; }
