// Writing a picture in the format its path's extension names, with the
// application's JPEG options. This is the encoder choice of saving a picture
// in place, without the saving service's questions and fallbacks (which come
// with the saving dialogs).
#pragma once

#include "imaging/codec.h"
#include "imaging/image.h"

// A new encoder for the format, or null when this build writes no such file.
Encoder* CreateImageEncoder(ImageFormat format);
// False when the extension names no writable format or the encoder fails;
// a file already at `path` is then untouched.
bool WritePictureFile(CImage* image, const wchar_t* path);
