/*
 * Marks the image complete and reports it finished, opening no file.
 */
#include "imaging/mng_decoder.h"

bool MngDecoder::Decode(const wchar_t*, CImage* image) {
  image->MarkComplete();
  Report(image, DecodeFinished);
  return true;
}
