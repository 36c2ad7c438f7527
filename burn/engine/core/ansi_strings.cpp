/*
 * Writes the lines through one File, each text followed by its line end, and stops at the first
 * write that fails or is short.
 */
#include "core/ansi_strings.h"

#include "core/file.h"

bool CAnsiStringContainer::SaveToFile(const std::wstring& path, bool crlf) const {
  wlcore::File file(path);
  if (!file.Open(wlcore::File::kCreate)) return false;
  const char* end = crlf ? "\r\n" : "\n";
  const uint32_t endLength = crlf ? 2 : 1;
  for (const std::string& line : lines_) {
    // An empty line writes no text but still gets its line end below.
    if (!line.empty() && file.Write(line.data(), uint32_t(line.size())) != int64_t(line.size())) return false;
    if (file.Write(end, endLength) != endLength) return false;
  }
  return file.Close();
}
