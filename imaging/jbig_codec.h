// JBIG (ITU-T T.82, format id 13) over jbigkit: bi-level files into a 1-bit
// image whose palette entry 0 is white and entry 1 black, so the decoded
// bits (1 = black) are copied unchanged. Files with more than one bit plane
// are refused; so are headers announcing a picture past the pixel limit
// (jbigkit ends the process when an allocation fails). There is no encoder.
#pragma once

#include "imaging/codec.h"

class JbigDecoder : public Decoder {
 public:
  bool Decode(const wchar_t* path, CImage* image) override;
};
