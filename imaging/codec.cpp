/*
 * Shared groundwork for the codecs: the guarded entry point for decoding, a bit reader, the
 * fitting of a picture into a box, and the copying of a file's time and size to the image.
 */
#include "imaging/codec.h"

#include "seh/seh_guard.h"

bool Decoder::Load(const wchar_t* path, CImage* image) {
  errorText_.clear();
  bool ok = qm::seh::Guarded([&] { return Decode(path, image); }, false);
  image->loading = 0;
  // A decode that breaks off after the image became ready is not reported as failed; only the
  // return value tells.
  if (!image->cancelled && !image->ready) Report(image, DecodeFailed);
  return ok;
}

// Takes the highest bits first and keeps the rest for the next call: from 0xB4, 3 bits give 5,
// then 5 bits give 20. At the end of the data it returns 0, just like real zero bits.
uint32_t CBitStream::ReadBits(int count) {
  if (bitCount_ < count && !FillBits(count)) return 0;
  bitCount_ -= count;
  uint32_t mask = count >= 32 ? 0xFFFFFFFFu : ((1u << count) - 1);
  return (accumulator_ >> bitCount_) & mask;
}

bool CBitStream::FillBits(int count) {
  while (bitCount_ < count) {
    uint8_t byte;
    if (Read(&byte, 1) != 1) return false;
    accumulator_ = (accumulator_ << 8) | byte;
    bitCount_ += 8;
  }
  return true;
}

namespace {

int32_t RoundHalfUpAtLeast1(double v) {
  int32_t r = int32_t(v + 0.5);
  return r < 1 ? 1 : r;
}

}  // namespace

double FitSizeInBox(int32_t width, int32_t height, int32_t* boxWidth, int32_t* boxHeight) {
  // A side of -1 is unbounded.
  double sx = *boxWidth == -1 ? 1.0 : double(*boxWidth) / width;
  double sy = *boxHeight == -1 ? 1.0 : double(*boxHeight) / height;
  if (sx > 1.0 && sy > 1.0) {
    *boxWidth = width;
    *boxHeight = height;
    return 1.0;
  }
  if (sy < sx) {
    *boxWidth = RoundHalfUpAtLeast1(width * sy);
    return sy;
  }
  // The tighter side decides: 4000 x 3000 in 800 x 800 has scales 0.2 and 0.267, so the box
  // becomes 800 x 600.
  if (sx < sy) {
    *boxHeight = RoundHalfUpAtLeast1(height * sx);
    return sx;
  }
  *boxWidth = RoundHalfUpAtLeast1(width * sx);
  *boxHeight = RoundHalfUpAtLeast1(height * sx);
  return sx;
}

void StoreFileTime(nDB::File& file, CImage* image) {
  FILETIME written{};
  if (GetFileTime(static_cast<HANDLE>(file.GetHandle()), nullptr, nullptr, &written)) image->fileTime = written;
}

void StoreFileFacts(nDB::File& file, CImage* image) {
  StoreFileTime(file, image);
  int64_t size = file.GetSize();
  image->fileSize = size > 0 ? uint32_t(size) : 0;
}
