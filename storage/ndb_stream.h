// nDB::STREAM and nDB::Stream: the growable byte buffer through which every
// key and value crosses the database interface, and with which records are
// built and parsed program-wide.
//
// STREAM fields: data, size (valid bytes), capacity (bytes the buffer holds;
// kGrowable = no buffer yet, one is allocated on demand), position.
// Invariants: position <= max(size, capacity); a stream that does not own its
// buffer never reallocates or frees it. Streams are written front to back, so
// after writes from position 0 the size equals the position.
#pragma once

#include <cstdint>

namespace nDB {

struct STREAM {
  uint8_t* data;
  uint32_t size;
  uint32_t capacity;
  uint32_t position;
};

// A capacity that asks a read (or the first write) to allocate the buffer.
constexpr uint32_t kGrowable = 0xFFFFFFFFu;

class Stream {
 public:
  // No buffer, little-endian; grows on its first write.
  Stream();
  // Wraps a caller's buffer (not owned), position 0.
  Stream(void* buffer, uint32_t capacity, uint32_t size);
  virtual ~Stream();
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  // Frees an owned buffer; data, size, capacity and position become 0.
  void Free();
  // Free, then an empty stream that allocates on its first write, or that a
  // database read fills with a buffer of the exact value length.
  void ResetGrowable();
  // Reallocates to exactly `capacity`; refused for a foreign buffer or below size.
  bool Reserve(uint32_t capacity);
  // An owned buffer of exactly `size` bytes, size and position 0.
  bool Allocate(uint32_t size);
  // Wraps a caller's buffer, not owned, position 0.
  bool Attach(void* buffer, uint32_t capacity, uint32_t size);

  // Bytes consumed: min(count, size - position); a null destination skips.
  uint32_t Read(void* destination, uint32_t count);
  // Bytes written; a null source reserves room. See the .cpp for growth.
  uint32_t Write(const void* source, uint32_t count, bool grow = true);
  // origin 0 begin, 1 current, 2 from the end (max(size, capacity)); a target
  // at or past the end leaves the position unchanged (result false).
  bool Seek(int32_t offset, int origin);

  // Missing bytes at the end read as 0.
  uint32_t ReadInt32LE();
  uint32_t ReadInt32BE();
  uint32_t ReadInt32();  // in the stream's byte order
  uint16_t ReadInt16LE();
  uint16_t ReadInt16BE();
  uint16_t ReadInt16();  // in the stream's byte order

  // Growth allowed; true when every byte was written.
  bool WriteByte(uint8_t value);
  bool WriteInt32LE(uint32_t value);
  bool WriteInt32BE(uint32_t value);
  bool WriteInt32(uint32_t value);  // in the stream's byte order
  bool WriteInt16LE(uint16_t value);
  bool WriteInt16BE(uint16_t value);
  bool WriteInt16(uint16_t value);  // in the stream's byte order

  // The record handed to database calls.
  STREAM* GetSTREAM() { return &s_; }
  const STREAM* GetSTREAM() const { return &s_; }
  operator STREAM*() { return &s_; }

  uint8_t* GetData() const { return s_.data; }
  uint32_t GetSize() const { return s_.size; }
  uint32_t GetCapacity() const { return s_.capacity; }
  uint32_t GetPosition() const { return s_.position; }
  bool OwnsBuffer() const { return owns_; }
  // Sets the size directly (for a buffer filled by hand); clamped to the capacity.
  void SetSize(uint32_t size);
  bool IsBigEndian() const { return bigEndian_ != 0; }
  void SetBigEndian(bool bigEndian) { bigEndian_ = bigEndian ? 1 : 0; }

 protected:
  STREAM s_;
  bool owns_;
  uint32_t bigEndian_;
};

}  // namespace nDB
