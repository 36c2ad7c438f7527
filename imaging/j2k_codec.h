// JPEG-2000 (format id 14) and the portable-anymap family. Jp2Decoder is made
// for .jp2/.jpx/.j2k and for .pbm/.pgm/.ppm/.pnm/.pam/.pm: the data decides
// the codec (a JP2 file, a J2K codestream through OpenJPEG, or a P1-P6
// anymap through our own reader; PAM is not read), and every picture reports
// format 14. One-component pictures become 8-bit grey, three equal components
// 24-bit colour (sYCC converted to RGB); other component counts are refused,
// and unequal components (subsampled chroma) show the first one in grey.
// Samples above 8 bits lose their low bits; samples below 8 bits, and
// anymap samples whose maximum is not a power of two less one, are scaled to
// 0..255. Jp2Encoder writes nothing: JPEG-2000 is not a save format.
#pragma once

#include "imaging/codec.h"

class Jp2Decoder : public Decoder {
 public:
  bool Decode(const wchar_t* path, CImage* image) override;
};

class Jp2Encoder : public Encoder {
 public:
  bool Encode(const wchar_t*, CImage*) override { return false; }

  double quality = 75.0;
};
