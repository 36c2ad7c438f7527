// GIF LZW decoding, one row at a time, over the data sub-blocks of one image.
// Fixed tables of 4096 entries and a 256-byte sub-block buffer: nothing is
// allocated per code. Every code read from the file is checked before it
// indexes a table; a bad code fails the row.
#pragma once

#include <cstdint>

#include "imaging/byte_reader.h"

class GifLzwDecoder {
 public:
  // `pos` is the file position of the first data sub-block; it advances as
  // sub-blocks are consumed. False when the minimum code size is unusable.
  bool Start(const ByteReader* in, size_t* pos, int minCodeSize);
  // Writes `length` pixels; false on a bad code or when the data ends.
  bool DecodeRow(uint8_t* row, int32_t length);

 private:
  static constexpr uint16_t kNone = 0xFFFF;
  static constexpr int kTableSize = 4096;

  bool ReadCode(int* code);
  int FirstPixel(int code) const;
  void ResetTable();

  const ByteReader* in_ = nullptr;
  size_t* pos_ = nullptr;
  int minCodeSize_ = 0, clear_ = 0, end_ = 0, next_ = 0, width_ = 0, limit_ = 0;
  int previous_ = -1;
  uint16_t prefix_[kTableSize];
  uint8_t suffix_[kTableSize];
  uint8_t stack_[kTableSize];
  int depth_ = 0;
  uint32_t accumulator_ = 0;
  int bits_ = 0;
  uint8_t block_[256];
  int blockLeft_ = 0, blockIndex_ = 0;
};
