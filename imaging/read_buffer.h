// A read buffer that a kept worker thread lends to the decoders it runs.
//
// Mapping a camera file anew for every picture costs a first touch of each
// of its pages (about 12 us a 4 KiB page on these machines, 16 ms for a
// 6 MB JPEG), while reading it into pages the previous picture already
// touched costs a copy. A thread that makes many pictures in a row (a
// thumbnail worker) keeps one KeptReadBuffer for its life and lends it with
// LendReadBuffer; a decoder asks ThreadReadBuffer() and, when it gets one,
// reads the whole file into it. Threads that lent nothing map as before, so
// a short-lived decoder thread never pays for a buffer it would throw away.
//
// The buffer only grows, up to kMaxKeptReadBytes; a larger file is mapped.
// It belongs to one thread: nothing here is shared between threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace nDB {
class File;
}

class KeptReadBuffer {
 public:
  static constexpr uint64_t kMaxKeptReadBytes = 64ull << 20;

  KeptReadBuffer() = default;
  KeptReadBuffer(const KeptReadBuffer&) = delete;
  KeptReadBuffer& operator=(const KeptReadBuffer&) = delete;

  // Reads the whole open file from its start; its bytes (valid until the
  // next read) and their count, or null when the file is empty or larger
  // than the bound, memory is short, or the read fails or comes up short.
  const uint8_t* ReadWhole(nDB::File& file, uint32_t* size);
  size_t Capacity() const { return capacity_; }

 private:
  std::unique_ptr<uint8_t[]> data_;
  size_t capacity_ = 0;
};

// Lends a buffer to the decoders run on this thread while it lives; the
// buffer lent before it (if any) is lent again afterwards.
class LendReadBuffer {
 public:
  explicit LendReadBuffer(KeptReadBuffer* buffer);
  ~LendReadBuffer();
  LendReadBuffer(const LendReadBuffer&) = delete;
  LendReadBuffer& operator=(const LendReadBuffer&) = delete;

 private:
  KeptReadBuffer* previous_;
};

// The buffer lent on the calling thread; null when none is.
KeptReadBuffer* ThreadReadBuffer();
