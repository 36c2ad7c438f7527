// MNG (format id 17): animations of this format are not decoded. The decode
// creates no bitmap and finishes, so Decoder::Load reports it as failed.
#pragma once

#include "imaging/codec.h"

class MngDecoder : public Decoder {
 public:
  bool Decode(const wchar_t* path, CImage* image) override;
};
