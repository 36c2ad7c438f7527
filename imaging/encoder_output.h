// The file an encoder writes: opened for writing without truncation (flags
// 0x12: write only, open or create), written through a buffer, and cut off
// at the last byte written when done, so that an older, longer file leaves no
// stale bytes behind. The first failed write sticks: Finish then reports
// failure (a full disk, a removed medium), and nothing more is written.
#pragma once

#include <cstdint>
#include <vector>

#include "storage/ndb_file.h"
#include "imaging/image.h"

class EncoderOutput {
 public:
  EncoderOutput() { buffer_.reserve(kBufferBytes); }
  EncoderOutput(const EncoderOutput&) = delete;
  EncoderOutput& operator=(const EncoderOutput&) = delete;

  // Opens the target and stores its last write time in the image.
  bool Open(const wchar_t* path, CImage* image);
  void Write(const void* data, size_t count);
  void WriteByte(uint8_t value) { Write(&value, 1); }
  // Flushes, sets the end of the file and closes it; true when every write,
  // the cut and the close succeeded.
  bool Finish();

 private:
  static constexpr size_t kBufferBytes = 64 * 1024;  // Wine: small writes are slow
  void Flush();

  nDB::File file_;
  std::vector<uint8_t> buffer_;
  bool ok_ = true;
};

// The lighter of a 1-bit image's two colours is entry 1: its set bits are
// the white pixels (the layout of CImage's default two colours).
bool SetBitsAreLight(const CImage* image);
