// The open Matroska file: checks the EBML magic and DocType, reads the EBML
// header and the Segment's describing level-1 elements (Info, Tracks,
// SeekHead, Cues, Chapters, Attachments) into records, and finds the time
// of the first Cluster. Clusters are read later through CElementNode.
//
// The core reads through four primitives a subclass supplies (the
// splitter's over its cached IAsyncReader file, tests' over memory), so the
// core itself holds no window or COM code. One byte position, no lock: one
// thread at a time.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include "matroska_records.h"

namespace MatroskaReader {

class CMatroskaFile {
 public:
  CMatroskaFile() = default;
  virtual ~CMatroskaFile() = default;
  CMatroskaFile(const CMatroskaFile&) = delete;
  CMatroskaFile& operator=(const CMatroskaFile&) = delete;

  // S_OK when all bytes were read, S_FALSE when the data ended first (the
  // bytes there were are copied), or a failure.
  virtual HRESULT ReadBytes(void* data, int64_t count) = 0;
  // To the position, held between 0 and the available length.
  virtual void Seek(int64_t position) = 0;
  virtual int64_t GetPosition() = 0;
  virtual int64_t GetAvailableLength() = 0;
  virtual bool IsRandomAccess() = 0;

  // A 1, 2, 4 or 8-byte big-endian value; reversed only when read whole.
  template <class T>
  HRESULT ReadValue(T& value) {
    uint8_t bytes[sizeof(T)];
    HRESULT hr = ReadBytes(bytes, sizeof(T));
    if (hr == S_OK) {
      uint64_t v = 0;
      for (uint8_t b : bytes) v = v << 8 | b;
      if constexpr (std::is_floating_point_v<T>) {
        static_assert(sizeof(T) == 8);
        memcpy(&value, &v, 8);
      } else {
        value = T(v);
      }
    }
    return hr;
  }

  // S_OK or E_FAIL: the magic, the top level, the first Cluster's time.
  HRESULT Init();
  HRESULT ParseTopLevel(CElementNode* root);

  EBMLHeader header;
  Segment segment;
  int64_t startTime = 0;  // 100 ns: the first Cluster's Timecode
};

// A file in memory, for tests and the native damage runs.
class CMemoryMatroskaFile : public CMatroskaFile {
 public:
  explicit CMemoryMatroskaFile(std::vector<uint8_t> data, bool randomAccess = true)
      : data_(std::move(data)), randomAccess_(randomAccess) {}
  HRESULT ReadBytes(void* data, int64_t count) override;
  void Seek(int64_t position) override;
  int64_t GetPosition() override { return pos_; }
  int64_t GetAvailableLength() override { return int64_t(data_.size()); }
  bool IsRandomAccess() override { return randomAccess_; }

 private:
  std::vector<uint8_t> data_;
  bool randomAccess_;
  int64_t pos_ = 0;
};

// Blocks decoded with their content encodings, for the splitter's inflate
// bound: no frame grows past this (a decompression bomb stops there).
constexpr size_t kMaxInflatedFrame = 64u << 20;

}  // namespace MatroskaReader
