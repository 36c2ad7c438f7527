#include <cstring>

#include "imaging/byte_reader.h"
#include "imaging/wbmp_codec.h"
#include "seh/seh_guard.h"

namespace {

// A multi-byte integer at `at`; false at the end of the data or when it
// does not fit 31 bits.
bool ReadInteger(const ByteReader& in, size_t& at, uint32_t& value) {
  value = 0;
  for (;;) {
    if (!in.Has(at, 1) || value > (UINT32_MAX >> 8)) return false;
    uint8_t b = in.U8(at++);
    value = (value << 7) | (b & 0x7F);
    if (!(b & 0x80)) return value <= INT32_MAX;
  }
}

}  // namespace

bool WBmpDecoder::Decode(const wchar_t* path, CImage* image) {
  int result = qm::seh::Guarded([&] { return DecodeBody(path, image); }, -1);
  // A failure by exception or fault is reported here too: it may come after
  // the image became ready, where Decoder::Load would not report it.
  if (result < 0) Report(image, DecodeFailed);
  return result > 0;
}

int WBmpDecoder::DecodeBody(const wchar_t* path, CImage* image) {
  nDB::MMFile file;
  if (!file.Map(path, nDB::kFileReadOnly)) return 0;
  StoreFileFacts(file, image);
  const ByteReader in(file.GetData(), image->fileSize);
  size_t at = 0;
  uint32_t type, width, height;
  if (!ReadInteger(in, at, type)) return 0;
  for (;;) {  // the fixed header
    if (!in.Has(at, 1)) return 0;
    if (!(in.U8(at++) & 0x80)) break;
  }
  if (!ReadInteger(in, at, width) || !ReadInteger(in, at, height)) return 0;
  image->format = kFormatWbmp;
  image->fullWidth = int32_t(width);
  image->fullHeight = int32_t(height);
  image->SignalProgress();
  if (image->headerOnly) return 1;

  if (image->cancelled) return 0;
  if (!image->Create(int32_t(width), int32_t(height), 1, 0)) return 0;
  if (image->cancelled || !image->UpdateColorTable()) return 0;
  image->SignalReady();
  Report(image, DecodeCreated);

  // A file shorter than its rows completes with the rows it holds.
  const size_t rowBytes = (size_t(width) + 7) / 8;
  const uint8_t lastMask = uint8_t(0xFF << ((8 - width % 8) % 8));
  for (int32_t r = 0; r < image->height; ++r) {
    if (image->cancelled) return 0;
    if (!in.Has(at + size_t(r) * rowBytes, rowBytes)) break;
    uint8_t* row = image->GetScanLine(r, true);
    std::memcpy(row, in.At(at + size_t(r) * rowBytes), rowBytes);
    row[rowBytes - 1] &= lastMask;  // bits past the width are not pixels
    ReportRows(image, r, 1);
  }
  image->MarkComplete();
  Report(image, DecodeFinished);
  return 1;
}
