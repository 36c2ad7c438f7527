// Opening a picture without a decoder thread, for callers that already run
// on a kept worker (thumbnail making): a picture the image cache has is
// shared as CApplication::OpenImage shares it; otherwise it is decoded at the
// box size on the calling thread, and listed in the cache once finished (so
// every listed picture that still loads has its decoder thread). The result
// is never still loading and its decodeThread is null; give it back with
// CApplication::ReleaseImage. Metafiles open as OpenImage opens them.
#pragma once

#include <cstdint>

#include "imaging/image.h"

CImage* OpenImageHere(const wchar_t* path, int32_t width, int32_t height);
