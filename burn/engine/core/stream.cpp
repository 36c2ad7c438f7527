#include "core/stream.h"

#include <cstdarg>
#include <cstring>
#include <new>
#include <vector>

#include "core/text.h"

namespace wlcore {

uint32_t DefaultBlockSize() {
  uint32_t size = GetCacheSize(1);
  return size ? size : 8192;
}

// ---- FileInStream ----

FileInStream::FileInStream(const std::wstring& path) : file_(path) {
  size_ = uint64_t(File::SizeByPath(path.c_str()));
}

bool FileInStream::Open() {
  if (!file_.Open(File::kRead)) {
    size_ = uint64_t(File::SizeByPath(file_.Name()));
    return false;
  }
  // The size of the file as opened: what is read below is what was measured.
  size_ = uint64_t(file_.Size());
  return true;
}

bool FileInStream::Close() {
  if (!file_.Close()) return false;
  position_ = 0;
  return true;
}

int64_t FileInStream::Read(void* buffer, uint32_t count) {
  // Never past the measured size: a file that grows while it is read gives
  // exactly the bytes that were measured.
  if (position_ >= size_) count = 0;
  else if (size_ - position_ < count) count = uint32_t(size_ - position_);
  int64_t n = file_.Read(buffer, count);
  if (n != -1) position_ += uint64_t(n);
  return n;
}

bool FileInStream::Seek(uint32_t distance, int origin) {
  int64_t position = file_.Seek(distance, origin == kStreamCurrent ? File::kFromCurrent : File::kFromStart);
  if (position == -1) return false;
  position_ = uint64_t(position);
  return true;
}

// ---- BufferedOutStream ----

BufferedOutStream::BufferedOutStream(OutStream* target, uint32_t bufferSize) : target_(target) {
  bufferSize_ = bufferSize ? bufferSize : DefaultBlockSize();
  buffer_.reset(new (std::nothrow) uint8_t[bufferSize_]);
  if (!buffer_) bufferSize_ = 0;
}

int64_t BufferedOutStream::Write(const void* data, uint32_t count) {
  if (bufferSize_ == 0) return target_->Write(data, count);
  const uint8_t* in = static_cast<const uint8_t*>(data);
  uint64_t taken = 0;
  // Large writes into an empty buffer go straight to the target, whole
  // buffers at a time; what stays behind is what the copying path would
  // have left in the buffer.
  if (buffered_ == 0 && count > bufferSize_) {
    uint32_t keep = count % bufferSize_;
    if (keep == 0) keep = bufferSize_;
    uint32_t direct = count - keep;
    int64_t n = target_->Write(in, direct);
    if (n == -1) return -1;
    if (uint64_t(n) != direct) return n;
    taken = direct;
    in += direct;
    count = keep;
  }
  while (uint64_t(buffered_) + count > bufferSize_) {
    uint32_t part = bufferSize_ - buffered_;
    memcpy(buffer_.get() + buffered_, in, part);
    int64_t n = target_->Write(buffer_.get(), bufferSize_);
    if (n == -1 || uint64_t(n) != bufferSize_) return taken ? int64_t(taken) : -1;
    taken += part;
    buffered_ = 0;
    in += part;
    count -= part;
  }
  memcpy(buffer_.get() + buffered_, in, count);
  buffered_ += count;
  return int64_t(taken + count);
}

int64_t BufferedOutStream::Flush() {
  if (bufferSize_ == 0) return 0;
  int64_t n = target_->Write(buffer_.get(), buffered_);
  if (n != -1) buffered_ = 0;
  return n;
}

// ---- CrcStream ----

namespace {
uint32_t Reflect(uint32_t v, int bits) {
  uint32_t r = 0;
  for (int i = 0; i < bits; ++i)
    if (v & (1u << i)) r |= 1u << (bits - 1 - i);
  return r;
}
}  // namespace

CrcStream::CrcStream(int kind) {
  uint32_t polynomial;
  if (kind == kCrc16Xmodem) {
    reflected_ = false;
    width_ = 16;
    polynomial = 0x1021;
    initial_ = 0;
    finalXor_ = 0;
  } else {
    reflected_ = true;
    width_ = 32;
    polynomial = 0x04C11DB7;
    initial_ = 0xFFFFFFFF;
    finalXor_ = 0xFFFFFFFF;
  }
  mask_ = width_ == 32 ? 0xFFFFFFFFu : (1u << width_) - 1;
  uint32_t top = 1u << (width_ - 1);
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t v = reflected_ ? Reflect(i, 8) : i;
    v <<= (width_ - 8);
    for (int bit = 0; bit < 8; ++bit) v = (v & top) ? (v << 1) ^ polynomial : v << 1;
    if (reflected_) v = Reflect(v & mask_, width_);
    table_[i] = v & mask_;
  }
  current_ = initial_;
}

int64_t CrcStream::Write(const void* buffer, uint32_t count) {
  const uint8_t* p = static_cast<const uint8_t*>(buffer);
  uint32_t c = current_;
  if (reflected_) {
    for (uint32_t i = 0; i < count; ++i) c = (c >> 8) ^ table_[(c & 0xFF) ^ p[i]];
  } else {
    for (uint32_t i = 0; i < count; ++i) c = ((c << 8) ^ table_[(p[i] ^ (c >> (width_ - 8))) & 0xFF]) & mask_;
  }
  current_ = c;
  return count;
}

// ---- ProgressTracker and CopyStream ----

void ProgressTracker::Notify(int type, const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  std::wstring text = FormatV(format, args);
  va_end(args);
  progress_->Notify(type, L"%s", text.c_str());
}

void ProgressTracker::Update(uint64_t count) {
  done_ += count;
  uint8_t percent = total_ ? uint8_t(double(done_) / double(total_) * 100.0) : 0;
  progress_->SetProgress(percent);
}

bool CopyStream(InStream& source, OutStream& destination, ProgressTracker& tracker, uint32_t blockSize) {
  if (blockSize == 0) blockSize = DefaultBlockSize();
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[blockSize]);
  if (!buffer) return false;
  return CopyStream(source, destination, tracker, buffer.get(), blockSize);
}

bool CopyStream(InStream& source, OutStream& destination, ProgressTracker& tracker, uint8_t* buffer,
                uint32_t bufferSize) {
  while (!source.End()) {
    if (tracker.IsCanceled()) return false;
    int64_t n = source.Read(buffer, bufferSize);
    // A read of nothing before the end: the source shrank; the copy cannot
    // be completed and must not loop.
    if (n == -1 || n == 0) return false;
    int64_t written = destination.Write(buffer, uint32_t(n));
    if (written == -1) return false;
    tracker.Update(uint64_t(written));
    // A destination that takes less than it was given has lost bytes.
    if (written != n) return false;
  }
  return true;
}

}  // namespace wlcore
