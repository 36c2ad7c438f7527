#include "check_bytes.h"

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
  errno = 0;
  out = wcstoll(s, &end, 10);
  return errno == 0 && end && *end == L'\0' && end != s;
}

bool MatchQuadruple(HANDLE file, long long fileSize, const CStringW& offsetText, const CStringW& lengthText,
                    CStringW mask, const CStringW& value) {
  long long offset = 0, length = 0;
  if (value.IsEmpty() || value.GetLength() % 2 || !ParseInt64(offsetText, offset) ||
      !ParseInt64(lengthText, length) || length != value.GetLength() / 2)
    return false;
  // Text that is not hexadecimal would convert to bytes that mean nothing.
  if (!AllHex(value) || !AllHex(mask)) return false;
  if (offset < 0) {
    if (-offset > fileSize) return false;
    offset += fileSize;
  }
  LARGE_INTEGER at;
  at.QuadPart = offset;
  if (!SetFilePointerEx(file, at, nullptr, FILE_BEGIN)) return false;
  if (mask.GetLength() < value.GetLength()) mask += CStringW(L'F', value.GetLength() - mask.GetLength());
  mask = mask.Left(value.GetLength());
  CAtlArray<BYTE> maskBytes, valueBytes;
  HexStringToBytes(mask, maskBytes);
  HexStringToBytes(value, valueBytes);
  std::vector<BYTE> got(valueBytes.GetCount());
  DWORD read = 0;
  if (!ReadFile(file, got.data(), DWORD(got.size()), &read, nullptr) || read != got.size()) return false;
  for (size_t i = 0; i < got.size(); i++)
    if ((got[i] & maskBytes[i]) != valueBytes[i]) return false;
  return true;
}

}  // namespace

bool MatchCheckBytes(HANDLE file, const CStringW& pattern) {
  CAtlList<CStringW> list;
  SplitStringTrimmed(pattern, list, ',');
  std::vector<CStringW> fields;
  for (POSITION p = list.GetHeadPosition(); p;) fields.push_back(list.GetNext(p));
  if (fields.size() < 4) return false;
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file, &size)) return false;
  size_t i = 0;
  for (; i + 4 <= fields.size(); i += 4)
    if (!MatchQuadruple(file, size.QuadPart, fields[i], fields[i + 1], fields[i + 2], fields[i + 3])) return false;
  return i == fields.size();
}
