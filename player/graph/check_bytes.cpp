/*
 * Tests an open file against a check-byte pattern, one group of four fields at a time, stopping at
 * the first that fails. Each group's texts become numbers and bytes, and the reader fetches the
 * range from its stored head or from the file. The reader borrows the handle and shares its file
 * pointer, so the handle must stay open while the reader is in use.
 */
#include "check_bytes.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <vector>

#include "media_helpers.h"

namespace {

bool AllHex(const CStringW& text) {
  for (int i = 0; i < text.GetLength(); i++)
    if (!iswxdigit(text[i])) return false;
  return true;
}

// Decimal with optional sign; false on anything else or on overflow.
bool ParseInt64(const CStringW& text, long long& out) {
  if (text.IsEmpty()) return false;
  const wchar_t* s = text;
  wchar_t* end = nullptr;
  // wcstoll sets errno on overflow but does not clear it on success, so an old error would reject
  // a good number.
  errno = 0;
  out = wcstoll(s, &end, 10);
  return errno == 0 && end && *end == L'\0' && end != s;
}

bool MatchQuadruple(CheckBytesReader& file, const CStringW& offsetText, const CStringW& lengthText, CStringW mask,
                    const CStringW& value) {
  long long offset = 0, length = 0;
  // The length counts bytes and the value has two digits for each: length 4 needs eight digits.
  if (value.IsEmpty() || value.GetLength() % 2 || !ParseInt64(offsetText, offset) ||
      !ParseInt64(lengthText, length) || length != value.GetLength() / 2)
    return false;
  // Text that is not hexadecimal would convert to bytes that mean nothing.
  if (!AllHex(value) || !AllHex(mask)) return false;
  // In a file of 100 bytes, offset -4 becomes 96.
  if (offset < 0) {
    if (-offset > file.Size()) return false;
    offset += file.Size();
  }
  // Mask and value end up equally long, so one index serves both: mask FF with value 00112233
  // becomes FFFFFFFF.
  if (mask.GetLength() < value.GetLength()) mask += CStringW(L'F', value.GetLength() - mask.GetLength());
  mask = mask.Left(value.GetLength());
  CAtlArray<BYTE> maskBytes, valueBytes;
  HexStringToBytes(mask, maskBytes);
  HexStringToBytes(value, valueBytes);
  std::vector<BYTE> got(valueBytes.GetCount());
  if (!file.Read(offset, got.data(), got.size())) return false;
  for (size_t i = 0; i < got.size(); i++)
    if ((got[i] & maskBytes[i]) != valueBytes[i]) return false;
  return true;
}

}  // namespace

CheckBytesReader::CheckBytesReader(HANDLE file, size_t headBytes) : m_file(file) {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file, &size)) return;
  m_size = size.QuadPart;
  m_sizeKnown = true;
  if (headBytes == 0 || m_size <= 0) return;
  m_head.resize(size_t(std::min<long long>(m_size, (long long)headBytes)));
  DWORD read = 0;
  LARGE_INTEGER start = {};
  if (!SetFilePointerEx(file, start, nullptr, FILE_BEGIN) ||
      !ReadFile(file, m_head.data(), DWORD(m_head.size()), &read, nullptr))
    read = 0;
  // After a short or failed read only the bytes obtained are kept, and Read goes to the file for
  // the rest.
  m_head.resize(read);
}

bool CheckBytesReader::Read(long long offset, BYTE* out, size_t n) {
  if (offset < 0) return false;
  // Subtracting avoids overflow in offset + n. With a 16-byte head, 4 bytes at 12 come from
  // memory, 5 from the file.
  if (uint64_t(offset) <= m_head.size() && n <= m_head.size() - size_t(offset)) {
    memcpy(out, m_head.data() + offset, n);
    return true;
  }
  LARGE_INTEGER at;
  at.QuadPart = offset;
  DWORD read = 0;
  return SetFilePointerEx(m_file, at, nullptr, FILE_BEGIN) && ReadFile(m_file, out, DWORD(n), &read, nullptr) &&
         read == n;
}

bool MatchCheckBytes(CheckBytesReader& file, const CStringW& pattern) {
  CAtlList<CStringW> list;
  SplitStringTrimmed(pattern, list, ',');
  std::vector<CStringW> fields;
  for (POSITION p = list.GetHeadPosition(); p;) fields.push_back(list.GetNext(p));
  if (fields.size() < 4 || !file.SizeKnown()) return false;
  size_t i = 0;
  for (; i + 4 <= fields.size(); i += 4)
    if (!MatchQuadruple(file, fields[i], fields[i + 1], fields[i + 2], fields[i + 3])) return false;
  // With five fields i stops at 4, so the leftover fails the pattern.
  return i == fields.size();
}

bool MatchCheckBytes(HANDLE file, const CStringW& pattern) {
  CheckBytesReader reader(file);
  return MatchCheckBytes(reader, pattern);
}
