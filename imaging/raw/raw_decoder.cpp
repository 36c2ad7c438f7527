#include "imaging/raw/raw_decoder.h"

bool RawDecoder::Decode(const wchar_t* path, CImage* image) {
  nDB::File file;
  if (!file.Open(path, nDB::kFileReadOnly)) return false;
  StoreFileFacts(file, image);
  return false;
}
