// nDB::Stream: a growable byte buffer.
//
// Growth: when a write needs more than capacity - position bytes and the
// stream may grow (it owns its buffer and the caller allows growth, or it has
// no buffer at all), the capacity becomes max(2 x capacity, position + count),
// a capacity of kGrowable counting as 0. A stream that may not grow writes
// what fits and reports the shorter count.
#include "storage/ndb_stream.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace nDB {

Stream::Stream() : s_{nullptr, 0, 0, 0}, owns_(false), bigEndian_(0) {}

Stream::Stream(void* buffer, uint32_t capacity, uint32_t size)
    : s_{static_cast<uint8_t*>(buffer), size, capacity, 0}, owns_(false), bigEndian_(0) {}

Stream::~Stream() { Free(); }

void Stream::Free() {
  if (owns_) std::free(s_.data);
  s_ = STREAM{nullptr, 0, 0, 0};
  owns_ = false;
}

void Stream::ResetGrowable() {
  Free();
  s_.capacity = kGrowable;
  owns_ = true;
}

bool Stream::Reserve(uint32_t capacity) {
  if (s_.data && (!owns_ || capacity < s_.size)) return false;
  if (s_.data && capacity == s_.capacity) return true;
  // realloc(p, 0) may free; keep a live (1-byte) block for a zero capacity.
  void* grown = std::realloc(s_.data, capacity ? capacity : 1);
  if (!grown) return false;
  s_.data = static_cast<uint8_t*>(grown);
  s_.capacity = capacity;
  if (s_.position > capacity) s_.position = capacity;
  owns_ = true;
  return true;
}

bool Stream::Allocate(uint32_t size) {
  if (owns_ && s_.data && s_.capacity == size) {
    s_.size = 0;
    s_.position = 0;
    return true;
  }
  Free();
  void* block = std::malloc(size ? size : 1);
  if (!block) return false;
  s_ = STREAM{static_cast<uint8_t*>(block), 0, size, 0};
  owns_ = true;
  return true;
}

bool Stream::Attach(void* buffer, uint32_t capacity, uint32_t size) {
  Free();
  s_ = STREAM{static_cast<uint8_t*>(buffer), size, capacity, 0};
  return true;
}

void Stream::SetSize(uint32_t size) {
  const uint32_t capacity = s_.capacity == kGrowable ? 0 : s_.capacity;
  s_.size = std::min(size, capacity);
}

uint32_t Stream::Read(void* destination, uint32_t count) {
  // A database read into a smaller buffer may report a size beyond the
  // capacity (the whole inline value); only the buffer's bytes are there.
  const uint32_t end = s_.capacity == kGrowable ? s_.size : std::min(s_.size, s_.capacity);
  if (s_.position >= end) return 0;
  const uint32_t n = std::min(count, end - s_.position);
  if (destination && s_.data) std::memcpy(destination, s_.data + s_.position, n);
  s_.position += n;
  return n;
}

uint32_t Stream::Write(const void* source, uint32_t count, bool grow) {
  uint32_t capacity = s_.capacity == kGrowable ? 0 : s_.capacity;
  const bool mayGrow = (grow && owns_) || !s_.data;
  if (mayGrow && (s_.position > capacity || capacity - s_.position < count)) {
    const uint64_t wanted = std::max<uint64_t>(2ull * capacity, uint64_t(s_.position) + count);
    if (wanted <= 0xFFFFFFFEull && Reserve(static_cast<uint32_t>(wanted))) capacity = s_.capacity;
  }
  if (!s_.data || s_.position >= capacity) return 0;
  const uint32_t n = std::min(count, capacity - s_.position);
  if (source) std::memcpy(s_.data + s_.position, source, n);
  s_.position += n;
  s_.size = std::max(s_.size, s_.position);
  return n;
}

bool Stream::Seek(int32_t offset, int origin) {
  const uint32_t capacity = s_.capacity == kGrowable ? 0 : s_.capacity;
  const int64_t end = std::max(s_.size, capacity);
  int64_t target;
  switch (origin) {
    case 0: target = offset; break;
    case 1: target = int64_t(s_.position) + offset; break;
    case 2: target = end - offset; break;
    default: return false;
  }
  if (target < 0 || target >= end) return false;
  s_.position = static_cast<uint32_t>(target);
  return true;
}

namespace {

// Reads up to n bytes (the rest count as 0) into b.
void ReadBytes(Stream& s, uint8_t* b, uint32_t n) {
  std::memset(b, 0, n);
  s.Read(b, n);
}

}  // namespace

uint32_t Stream::ReadInt32LE() {
  uint8_t b[4];
  ReadBytes(*this, b, 4);
  return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

uint32_t Stream::ReadInt32BE() {
  uint8_t b[4];
  ReadBytes(*this, b, 4);
  return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | uint32_t(b[3]);
}

uint32_t Stream::ReadInt32() { return bigEndian_ ? ReadInt32BE() : ReadInt32LE(); }

uint16_t Stream::ReadInt16LE() {
  uint8_t b[2];
  ReadBytes(*this, b, 2);
  return uint16_t(b[0] | b[1] << 8);
}

uint16_t Stream::ReadInt16BE() {
  uint8_t b[2];
  ReadBytes(*this, b, 2);
  return uint16_t(b[0] << 8 | b[1]);
}

uint16_t Stream::ReadInt16() { return bigEndian_ ? ReadInt16BE() : ReadInt16LE(); }

bool Stream::WriteByte(uint8_t value) { return Write(&value, 1, true) == 1; }

bool Stream::WriteInt32LE(uint32_t value) {
  const uint8_t b[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
  return Write(b, 4, true) == 4;
}

bool Stream::WriteInt32BE(uint32_t value) {
  const uint8_t b[4] = {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)};
  return Write(b, 4, true) == 4;
}

bool Stream::WriteInt32(uint32_t value) { return bigEndian_ ? WriteInt32BE(value) : WriteInt32LE(value); }

bool Stream::WriteInt16LE(uint16_t value) {
  const uint8_t b[2] = {uint8_t(value), uint8_t(value >> 8)};
  return Write(b, 2, true) == 2;
}

bool Stream::WriteInt16BE(uint16_t value) {
  const uint8_t b[2] = {uint8_t(value >> 8), uint8_t(value)};
  return Write(b, 2, true) == 2;
}

bool Stream::WriteInt16(uint16_t value) { return bigEndian_ ? WriteInt16BE(value) : WriteInt16LE(value); }

}  // namespace nDB
