// Check-byte patterns: how a source filter recognises a file by its bytes.
// A pattern is comma-separated fields read four at a time as
// (offset, length, mask, value): the file's `length` bytes at `offset`
// (negative: from the end), each ANDed with the mask, must equal the value.
// Mask and value are hexadecimal; a short mask is padded with "F".
#pragma once

#include <windows.h>

#include <vector>

#include "atl/atl.h"

// True when every quadruple matches and no field is left over. Moves the
// file pointer; the handle stays open. A malformed pattern never matches.
bool MatchCheckBytes(HANDLE file, const CStringW& pattern);

// The file's bytes for matching several patterns: its size noted once and,
// when asked, its first bytes read once, so patterns that look there cost
// no further reads. Other ranges are read from the file.
class CheckBytesReader {
 public:
  explicit CheckBytesReader(HANDLE file, size_t headBytes = 0);
  bool SizeKnown() const { return m_sizeKnown; }
  long long Size() const { return m_size; }
  // False when the range is not wholly in the file.
  bool Read(long long offset, BYTE* out, size_t n);

 private:
  HANDLE m_file;
  bool m_sizeKnown = false;
  long long m_size = 0;
  std::vector<BYTE> m_head;
};
bool MatchCheckBytes(CheckBytesReader& file, const CStringW& pattern);
