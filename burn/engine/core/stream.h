// The engine's byte streams. Every count, size and position a stream returns
// is 64-bit; a count of -1 means failure, and callers compare counts with what
// they asked for. Input streams seek forward only, by less than 4 GiB.
//
//   OutStream  <- FileOutStream, BufferedOutStream (<- SectorOutStream),
//                 CrcStream, NullStream
//   InStream   <- FileInStream
//   CopyStream: InStream -> OutStream with progress and cancel.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/file.h"
#include "core/progress.h"

namespace wlcore {

class OutStream {
 public:
  virtual ~OutStream() = default;
  virtual int64_t Write(const void* buffer, uint32_t count) = 0;
};

enum StreamWhence { kStreamCurrent = 0, kStreamStart = 1 };

class InStream {
 public:
  virtual ~InStream() = default;
  virtual int64_t Read(void* buffer, uint32_t count) = 0;
  virtual uint64_t Size() = 0;
  virtual bool End() = 0;
  virtual bool Seek(uint32_t distance, int origin) = 0;
};

// Reads a file. The size is taken at construction and again in Open; the
// position counts the bytes read or sought past since construction or Close.
class FileInStream : public InStream {
 public:
  explicit FileInStream(const std::wstring& path);
  bool Open();
  bool Close();
  int64_t Read(void* buffer, uint32_t count) override;
  uint64_t Size() override { return size_; }
  bool End() override { return position_ >= size_; }
  bool Seek(uint32_t distance, int origin) override;

 private:
  File file_;
  uint64_t size_ = 0;
  uint64_t position_ = 0;
};

class FileOutStream : public OutStream {
 public:
  explicit FileOutStream(const std::wstring& path) : file_(path) {}
  bool Open() { return file_.Open(File::kCreate); }
  bool Close() { return file_.Close(); }
  int64_t Write(const void* buffer, uint32_t count) override { return file_.Write(buffer, count); }

 private:
  File file_;
};

// Collects writes into a buffer and hands full buffers to its target. The
// destructor does not flush: whoever fills the stream calls Flush.
class BufferedOutStream : public OutStream {
 public:
  // bufferSize 0 takes the level-1 data cache size (8192 when unknown).
  explicit BufferedOutStream(OutStream* target, uint32_t bufferSize = 0);
  int64_t Write(const void* buffer, uint32_t count) override;
  // Writes the buffered bytes (even none) and returns the target's result;
  // 0 when the stream has no buffer.
  int64_t Flush();
  uint32_t BufferSize() const { return bufferSize_; }
  uint32_t Buffered() const { return buffered_; }

 private:
  OutStream* target_;  // not owned; outlives the stream
  std::unique_ptr<uint8_t[]> buffer_;
  uint32_t bufferSize_ = 0;
  uint32_t buffered_ = 0;
};

// Table-driven CRC. Kind 1: CRC-32 as in zlib; kind 2: CRC-16/XMODEM, as the
// descriptor tags of ECMA-167 use it.
class CrcStream : public OutStream {
 public:
  enum Kind { kCrc32 = 1, kCrc16Xmodem = 2 };
  explicit CrcStream(int kind);
  int64_t Write(const void* buffer, uint32_t count) override;
  uint32_t Checksum() const { return current_ ^ finalXor_; }
  void Reset() { current_ = initial_; }

 private:
  bool reflected_;
  uint8_t width_;
  uint32_t mask_, initial_, finalXor_, current_;
  uint32_t table_[256];
};

// Counts what it is given; measures an image without writing it.
class NullStream : public OutStream {
 public:
  int64_t Write(const void*, uint32_t count) override {
    count_ += count;
    return count;
  }
  uint64_t GetCount() const { return count_; }

 private:
  uint64_t count_ = 0;
};

// Turns bytes done into percentages on a Progress, and passes events and the
// cancel query through.
class ProgressTracker {
 public:
  ProgressTracker(Progress* progress, uint64_t total) : progress_(progress), total_(total) {}
  bool IsCanceled() { return progress_->IsCanceled(); }
  void Notify(int type, const wchar_t* format, ...);
  void Update(uint64_t count);

 private:
  Progress* progress_;  // not owned
  uint64_t total_;
  uint64_t done_ = 0;
};

// Copies the whole source into the destination in blocks of `blockSize` bytes
// (0: the level-1 data cache size, 8192 when unknown), with one progress update
// per block. False on a failed or short write, a failed read, a cancel
// request, or a source that ends before its size (a file that shrank while it
// was read).
bool CopyStream(InStream& source, OutStream& destination, ProgressTracker& tracker, uint32_t blockSize = 0);
// The same with the caller's buffer, for callers that copy many files.
bool CopyStream(InStream& source, OutStream& destination, ProgressTracker& tracker, uint8_t* buffer,
                uint32_t bufferSize);

// The level-1 data cache size, or 8192 when it is unknown.
uint32_t DefaultBlockSize();

}  // namespace wlcore
