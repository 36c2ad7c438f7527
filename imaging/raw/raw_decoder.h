// Stand-in for the camera RAW decoder until the RAW decoder itself is built:
// it has the class, the default constructor and the Decoder contract that the
// decoder factory and the decoding thread rely on, and decodes nothing. It
// stores the file facts and format (so the header probe knows the file) and
// fails, which lets the decoding thread fall back to the TIFF decoder.
#pragma once

#include "imaging/codec.h"

class RawDecoder : public Decoder {
 public:
  RawDecoder() = default;
  bool Decode(const wchar_t* path, CImage* image) override;
};
