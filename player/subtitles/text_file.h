// Subtitle text files: the line reader every subtitle format reader uses and
// the writer every subtitle writer uses, over the storage library's file.
//
// Encodings (TextEncoding; the numbers are passed around and compared):
//   0 Bytes    one byte per 16-bit unit, no code page (default without BOM)
//   1 Utf8     BOM EF BB BF
//   2 Utf16LE  BOM FF FE
//   3 Utf16BE  BOM FE FF
//   4 Ansi     8-bit text in the calling thread's code page
// Reading: the BOM decides the encoding; without one the constructor's
// default applies and reading starts at byte 0. ReadLine drops carriage
// returns, ends a line at a line feed, and ends the last line at the end of
// the file. Writing: the BOM of the encoding is written first; WriteText turns
// every line feed into CR LF except in Bytes.
//
// Reading is buffered: GetPosition and Seek work on the logical position
// (what has been handed out), so a reader can remember a position and seek
// back to it, as the document does between formats.
#pragma once

#include "storage/ndb_file.h"

#include <cstdint>
#include <string>
#include <vector>

enum TextEncoding : int32_t {
  Bytes = 0,
  Utf8 = 1,
  Utf16LE = 2,
  Utf16BE = 3,
  Ansi = 4,
};

class CTextFile : public nDB::File {
 public:
  explicit CTextFile(TextEncoding defaultEncoding = Bytes);
  ~CTextFile() override;

  virtual bool OpenForReading(const wchar_t* path);
  virtual bool OpenForWriting(const wchar_t* path, TextEncoding encoding);

  TextEncoding GetEncoding() const { return encoding_; }
  bool IsUnicode() const { return encoding_ == Utf8 || encoding_ == Utf16LE || encoding_ == Utf16BE; }
  std::wstring GetFilePath() const { return filePath_; }
  int64_t GetLength() { return GetSize(); }

  bool Close() override;
  int64_t Seek(int64_t offset, int origin) override;
  int64_t GetPosition() override;
  int32_t Read(void* buffer, uint32_t count) override;

  // The next line without its line end; false at the end of the file. The
  // output is emptied first in every case.
  bool ReadLine(std::wstring& line);
  // Writes the text in the file's encoding; write errors are not reported.
  void WriteText(const std::wstring& text);

 private:
  bool NextByte(uint8_t& b);
  bool Refill();
  void DropBuffer();
  bool ReadBytesLine(std::wstring& line);
  bool ReadAnsiLine(std::wstring& line);
  bool ReadUtf16Line(std::wstring& line, bool bigEndian);
  bool ReadUtf8Line(std::wstring& line);

  TextEncoding encoding_;
  TextEncoding defaultEncoding_;
  std::wstring filePath_;
  std::vector<uint8_t> buffer_;
  size_t bufferPos_ = 0;
  size_t bufferEnd_ = 0;
};

// The text file the document opens from a path. Local files only: a URL is
// never fetched. maxSize is kept for callers that ask; a local file of any
// size opens.
class CWebTextFile : public CTextFile {
 public:
  explicit CWebTextFile(int64_t maxSize = 1024 * 1024);
  ~CWebTextFile() override;

  bool OpenForReading(const wchar_t* path) override;
  // Such a file is never written.
  bool OpenForWriting(const wchar_t* path, TextEncoding encoding) override;
  // Closes the handle and deletes the temporary copy, if any. Always true.
  bool Close() override;

  int64_t GetMaxSize() const { return maxSize_; }

 private:
  int64_t maxSize_;
  std::wstring tempPath_;
};

// Every byte becomes one 16-bit unit of the same value, and back (low 8 bits).
std::wstring WidenBytes(const std::string& bytes);
std::string NarrowUnits(const std::wstring& text);
std::wstring CopyWide(const std::wstring& text);
