// Helpers of the subtitle tests: files from bytes, and lines read back.
#pragma once

#include <string>
#include <vector>

#include "support/qmtest.h"
#include "text_file.h"

namespace subtest {

// Reads every line of a file through CTextFile with the given default.
inline std::vector<std::wstring> ReadAllLines(const std::wstring& path, TextEncoding def = Bytes,
                                              TextEncoding* found = nullptr) {
  CTextFile file(def);
  std::vector<std::wstring> lines;
  if (!file.OpenForReading(path.c_str())) return {L"<not opened>"};
  if (found) *found = file.GetEncoding();
  std::wstring line;
  while (file.ReadLine(line)) lines.push_back(line);
  return lines;
}

inline std::wstring FileOf(qmtest::TempDir& dir, const std::string& bytes, const std::wstring& name = L"t.txt") {
  std::wstring path = dir.File(name);
  qmtest::WriteFileBytes(path, bytes);
  return path;
}

}  // namespace subtest
