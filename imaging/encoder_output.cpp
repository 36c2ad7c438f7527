/*
 * Gathers an encoder's output into full buffers before it reaches the file. The calls run Open,
 * any number of Write, then Finish, which alone sends the last partial buffer.
 */
#include "imaging/encoder_output.h"

#include <cstring>

#include "imaging/codec.h"

bool EncoderOutput::Open(const wchar_t* path, CImage* image) {
  if (!file_.Open(path, nDB::kFileWriteOnly | nDB::kFileCreate)) return false;
  StoreFileTime(file_, image);
  return true;
}

void EncoderOutput::Write(const void* data, size_t count) {
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  // Writing 100000 bytes into an empty buffer flushes 65536 and keeps 34464.
  while (ok_ && count > 0) {
    size_t room = kBufferBytes - buffer_.size();
    size_t n = count < room ? count : room;
    buffer_.insert(buffer_.end(), bytes, bytes + n);
    bytes += n;
    count -= n;
    if (buffer_.size() == kBufferBytes) Flush();
  }
}

void EncoderOutput::Flush() {
  // A short write counts as a failure too.
  if (ok_ && !buffer_.empty())
    ok_ = file_.Write(buffer_.data(), uint32_t(buffer_.size())) == int32_t(buffer_.size());
  buffer_.clear();
}

bool EncoderOutput::Finish() {
  Flush();
  if (ok_) {
    // The position marks the true end only because the buffer was flushed first.
    int64_t end = file_.GetPosition();
    ok_ = end >= 0 && file_.SetSize(end);
  }
  // The close is attempted even after a failure.
  if (!file_.Close()) ok_ = false;
  return ok_;
}

bool SetBitsAreLight(const CImage* image) {
  if (!image->palette || image->colorCount < 2) return true;
  auto level = [](const RgbaColor& c) { return int(c.red) + c.green + c.blue; };
  return level(image->palette[1]) >= level(image->palette[0]);
}
