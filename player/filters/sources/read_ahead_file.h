// ReadAheadFile: a read-only file read by position through a block of
// read-ahead, so that a source reading small pieces in order (a frame, a
// chunk header) makes one system read a block instead of a seek and a read
// a piece; under Wine each of those is a trip to the server. Reads larger
// than the block go straight to the file. No window code.
#pragma once

#include <cstdint>
#include <vector>

#include "storage/ndb_file.h"

class ReadAheadFile {
 public:
  static constexpr uint32_t kBlockSize = 256 * 1024;

  bool Open(const wchar_t* path);
  int64_t Size() const { return size_; }
  // Copies up to `size` bytes from `position`; returns the count copied,
  // short at the end of the file or on a read error, 0 for a position
  // outside the file.
  uint32_t ReadAt(int64_t position, void* out, uint32_t size);

 private:
  // Reads from `position` straight into `out`; the count read.
  uint32_t ReadFile(int64_t position, uint8_t* out, uint32_t size);

  nDB::File file_;
  int64_t size_ = -1;
  int64_t filePosition_ = -1;  // where the system file stands; -1 unknown
  std::vector<uint8_t> block_;
  int64_t blockStart_ = 0;
  uint32_t blockLength_ = 0;
};
