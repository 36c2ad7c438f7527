// Bounds-checked little-endian reads over bytes held in memory (a mapped file
// or a caller's buffer). Parsers ask Has() before every read of outside data.
#pragma once

#include <cstddef>
#include <cstdint>

class ByteReader {
 public:
  ByteReader(const uint8_t* data, size_t size) : data_(data), size_(data ? size : 0) {}

  size_t size() const { return size_; }
  bool Has(size_t at, size_t count) const { return at <= size_ && count <= size_ - at; }
  const uint8_t* At(size_t at) const { return data_ + at; }
  uint8_t U8(size_t at) const { return data_[at]; }
  uint16_t U16(size_t at) const { return uint16_t(data_[at] | (data_[at + 1] << 8)); }
  uint32_t U32(size_t at) const {
    return uint32_t(data_[at]) | (uint32_t(data_[at + 1]) << 8) | (uint32_t(data_[at + 2]) << 16) |
           (uint32_t(data_[at + 3]) << 24);
  }

 private:
  const uint8_t* data_;
  size_t size_;
};
