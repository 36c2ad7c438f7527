// Character streams of the ssf library.
//
// Input: a source hands out units (bytes, or whole 16-bit characters for a
// wide source) through NextByte; InputStream decides the encoding from the
// byte-order mark at the first read (a source without one is refused),
// decodes one character at a time into a look-ahead queue of at most two,
// cuts out "//" and "/*" comments below the grammar, and counts lines and
// columns of the characters taken for positioned error messages.
//
// Output: OutputStream encodes characters (UTF-8, UTF-16 in either byte
// order, or whole wide characters) and hands the units to PutChar; a byte
// encoding writes U+FEFF before the first character.
//
// Characters travel as 32-bit integers: a code, or -1 for the end of input.
#pragma once

#include <cstdio>
#include <cstdint>
#include <memory>
#include <string>

#include "ssf_exception.h"

namespace ssf {

class Stream {
 public:
  enum Encoding { Undetermined = 0, Unknown = 1, Utf8 = 2, Utf16Le = 3, Utf16Be = 4, WideChar = 5 };

  virtual ~Stream() = default;

  static bool IsSpace(int c, const wchar_t* extra = nullptr);
  // Raises Exception "Error (Ln L Col C): detail" with the position of the
  // last character taken (both counted from 1).
  [[noreturn]] void ThrowError(const wchar_t* format, ...) const;

  int Line() const { return m_line; }
  int Column() const { return m_column; }
  Encoding GetEncoding() const { return m_encoding; }

 protected:
  int m_line = 0;
  int m_column = -1;
  Encoding m_encoding = Undetermined;
};

class InputStream : public Stream {
 public:
  // The next unit of the source, or -1 once it has none (and ever after).
  virtual int NextByte() = 0;

  int DecodeChar();
  int PushChar();
  int TakeChar();
  int PeekChar();
  int GetChar();
  int SkipSpace(const wchar_t* extra = nullptr);

 private:
  // Between operations the queue holds at most two characters; comment
  // removal briefly needs a third.
  static constexpr int kQueueSize = 4;
  int m_queue[kQueueSize] = {};
  int m_head = 0, m_count = 0;
  int Front(int i) const { return m_queue[(m_head + i) % kQueueSize]; }
};

// Bytes of a file opened by a wide path.
class FileInputStream : public InputStream {
 public:
  explicit FileInputStream(const wchar_t* path);
  ~FileInputStream() override;
  FileInputStream(const FileInputStream&) = delete;
  FileInputStream& operator=(const FileInputStream&) = delete;
  int NextByte() override;

 private:
  // Read a block at a time: a call into the C library per byte is what a
  // large file would cost most.
  static constexpr size_t kBlock = 64 * 1024;
  FILE* m_file = nullptr;
  std::unique_ptr<uint8_t[]> m_block;
  size_t m_pos = 0, m_length = 0;
};

// Bytes in memory: with `copy` the stream keeps a copy of its own; otherwise
// it reads the caller's buffer and frees it (with delete[]) only when
// `free` is set.
class MemoryInputStream : public InputStream {
 public:
  MemoryInputStream(const uint8_t* bytes, int64_t length, bool copy, bool free);
  ~MemoryInputStream() override;
  MemoryInputStream(const MemoryInputStream&) = delete;
  MemoryInputStream& operator=(const MemoryInputStream&) = delete;
  int NextByte() override;

 private:
  const uint8_t* m_bytes = nullptr;
  int64_t m_pos = 0, m_length = 0;
  bool m_free = false;
};

// Whole characters of a wide string; no byte-order mark is expected.
class WCharInputStream : public InputStream {
 public:
  explicit WCharInputStream(std::wstring text);
  int NextByte() override;

 private:
  std::wstring m_text;
  size_t m_pos = 0;
};

class OutputStream : public Stream {
 public:
  explicit OutputStream(Encoding encoding);
  // Receives one unit: a byte, or a whole character for WideChar.
  virtual void PutChar(wchar_t unit) = 0;

  void WriteChar(wchar_t c);
  void WriteFormat(const wchar_t* format, ...);
  void WriteString(const std::wstring& text);

 private:
  bool m_bomPending = true;
};

class WCharOutputStream : public OutputStream {
 public:
  WCharOutputStream() : OutputStream(WideChar) {}
  void PutChar(wchar_t unit) override { m_text += unit; }
  const std::wstring& GetString() const { return m_text; }

 private:
  std::wstring m_text;
};

// Keeps the line being written (carriage returns dropped, a line feed
// starts a new one): a sink for tracing.
class DebugOutputStream : public OutputStream {
 public:
  DebugOutputStream() : OutputStream(WideChar) {}
  void PutChar(wchar_t unit) override;
  const std::wstring& CurrentLine() const { return m_current; }

 private:
  std::wstring m_current;
};

}  // namespace ssf
