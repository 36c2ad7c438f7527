// Value encodings of a skin file and the key/value tables the compiler
// writes and the loader reads.
//
// Encodings (every key is the bytes of its name, no terminator):
//   integer  exactly 4 bytes, little-endian signed 32-bit
//   colour   exactly 6 ASCII hex digits: red, green, blue (read as a COLORREF)
//   text     the bytes of the text, no terminator
//   file     key "file://" + file name, value the file's bytes
// An integer of another length than 4, or a colour of another length than 6,
// reads as missing (the caller's default).
#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <string>

// Where the skin compiler writes its entries.
class SkinTableWriter {
 public:
  virtual ~SkinTableWriter() = default;
  virtual bool Put(const std::string& key, const std::string& value) = 0;
};

// Where the skin loader reads them from.
class SkinTableReader {
 public:
  virtual ~SkinTableReader() = default;
  // True when the key exists; `value` receives its bytes.
  virtual bool Get(const std::string& key, std::string* value) = 0;
  virtual bool Has(const std::string& key) = 0;
};

// An in-memory table: a skin compiled for inspection, or a stand-in for a
// skin file.
class SkinMemoryTable : public SkinTableWriter, public SkinTableReader {
 public:
  bool Put(const std::string& key, const std::string& value) override;
  bool Get(const std::string& key, std::string* value) override;
  bool Has(const std::string& key) override;
  const std::map<std::string, std::string>& entries() const { return entries_; }

 private:
  std::map<std::string, std::string> entries_;
};

// Pairs of hex characters into bytes: the even character gives the high
// four bits. '0'-'9' count 0-9, letters count from 10 upwards (only the low
// four bits kept); any other character stops with false.
bool HexToBytes(unsigned char* out, const char* text, int count);

// The 4-byte little-endian form of an integer.
std::string EncodeSkinInt(int32_t value);
// The decimal value of an attribute: optional leading blanks and sign, then
// digits; 0 when there are none. Values beyond 32 bits saturate.
int32_t ParseSkinNumber(const char* text);

// Typed reads with the defaults of a missing or malformed entry.
int32_t ReadSkinInt(SkinTableReader& table, const std::string& key, int32_t defaultValue);
COLORREF ReadSkinColor(SkinTableReader& table, const std::string& key, COLORREF defaultValue);
// A colour that exists with exactly six digits.
bool HasSkinColor(SkinTableReader& table, const std::string& key);
std::string ReadSkinText(SkinTableReader& table, const std::string& key);
