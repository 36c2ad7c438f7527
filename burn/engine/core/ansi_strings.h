// Narrow text of the burning module: conversions between wide text and the
// code page of the file functions, and a list of narrow lines written out as
// a text file (the batch file through which an over-long recorder-tool
// command line runs on systems whose process creation takes only short
// ones).
#pragma once

#include <string>
#include <vector>

#include "core/text.h"

// The narrow text in the file functions' code page; a text that does not fit
// `capacity` characters (bytes) is cut, and the result is always terminated.
inline void AnsiToUnicode(wchar_t* out, const char* text, int capacity) { wlcore::ToWide(text, out, capacity); }
inline void UnicodeToAnsi(char* out, const wchar_t* text, int capacity) { wlcore::ToNarrow(text, out, capacity); }

// Lines of narrow text, without line ends, in the order they are written.
class CAnsiStringContainer {
 public:
  CAnsiStringContainer() = default;
  CAnsiStringContainer(const CAnsiStringContainer&) = delete;
  CAnsiStringContainer& operator=(const CAnsiStringContainer&) = delete;

  void Add(std::string line) { lines_.push_back(std::move(line)); }
  const std::vector<std::string>& Lines() const { return lines_; }
  // Creates or empties the file and writes each line unchanged, followed by
  // CR LF (`crlf`) or LF alone. False when the file cannot be made or a
  // write fails; what was written stays.
  bool SaveToFile(const std::wstring& path, bool crlf) const;

 private:
  std::vector<std::string> lines_;
};
