// OggBitReader: bits of a byte buffer, least significant first (bit b is
// bit b % 8 of byte b / 8), read forwards or, with negative counts,
// backwards. Bits outside the buffer read as 0.
#pragma once

#include <cstddef>
#include <cstdint>

class OggBitReader {
 public:
  OggBitReader(const uint8_t* data, size_t size, bool fromEnd = false)
      : data_(data), bits_(int64_t(size) * 8), position_(fromEnd ? int64_t(size) * 8 : 0) {}

  int64_t Position() const { return position_; }
  int64_t BitsLeft() const { return bits_ - position_; }
  // Whether every bit of a read of n bits (backwards when negative) lies in the buffer.
  bool InBounds(int n) const {
    const int64_t end = position_ + n;
    return n >= 0 ? position_ >= 0 && end <= bits_ : end >= 0 && position_ <= bits_;
  }
  uint32_t Peek(int n) const {
    if (!InBounds(n)) return 0;
    const int width = n < 0 ? -n : n;
    const int64_t first = n < 0 ? position_ + n : position_;
    uint32_t value = 0;
    for (int k = 0; k < width && k < 32; ++k) {
      const int64_t b = first + k;
      value |= uint32_t((data_[b >> 3] >> (b & 7)) & 1) << k;
    }
    return value;
  }
  uint32_t Read(int n) {
    const uint32_t value = Peek(n);
    position_ += n;
    return value;
  }
  void Skip(int64_t n) { position_ += n; }

 private:
  const uint8_t* data_;
  int64_t bits_;
  int64_t position_;
};
