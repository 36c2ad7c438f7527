// Small text helpers shared by the subtitle readers and the document.
#pragma once

#include <cstdint>
#include <cwctype>
#include <string>

namespace subtitle_text {

inline bool IsBlank(wchar_t c) {
  return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n' || c == L'\v' || c == L'\f';
}

// White space off both ends, in place.
inline void Trim(std::wstring& s) {
  size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) b++;
  while (e > b && IsBlank(s[e - 1])) e--;
  if (b > 0 || e < s.size()) s = s.substr(b, e - b);
}

// s without the characters of `chars` at both ends.
inline std::wstring TrimChars(const std::wstring& s, const wchar_t* chars) {
  const size_t b = s.find_first_not_of(chars);
  if (b == std::wstring::npos) return std::wstring();
  return s.substr(b, s.find_last_not_of(chars) - b + 1);
}

inline std::wstring Lower(std::wstring s) {
  for (wchar_t& c : s) c = wchar_t(towlower(c));
  return s;
}

// printf of numbers and ASCII text, as wide text.
std::wstring FormatAscii(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A time of day in milliseconds, wrapping to 32 bits as the files' numbers may.
inline int32_t Milliseconds(int64_t h, int64_t m, int64_t s, int64_t ms) {
  return int32_t(uint32_t(((h * 60 + m) * 60 + s) * 1000 + ms));
}

}  // namespace subtitle_text
