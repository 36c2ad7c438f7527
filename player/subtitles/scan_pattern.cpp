// Fixed-pattern line scanning (see scan_pattern.h).
#include "scan_pattern.h"

#include <cstdint>

namespace {

bool IsSpace(wchar_t c) {
  return c == L' ' || c == L'\t' || c == L'\n' || c == L'\r' || c == L'\v' || c == L'\f';
}

}  // namespace

int ScanPattern(const std::wstring& input, const char* pattern, int* values, int capacity) {
  size_t i = 0, n = input.size();
  int stored = 0;
  // Running out of input and a mismatch differ before the first value: "%d" gives -1 for an empty
  // input but 0 for "x".
  auto ended = [&] { return stored == 0 ? -1 : stored; };
  for (const char* f = pattern; *f; f++) {
    if (*f == ' ' || *f == '\n' || *f == '\t') {
      while (i < n && IsSpace(input[i])) i++;
      continue;
    }
    if (*f == '%' && f[1] == 'd') {
      f++;
      while (i < n && IsSpace(input[i])) i++;
      if (i == n) return ended();
      bool negative = false;
      if (input[i] == L'+' || input[i] == L'-') {
        negative = input[i] == L'-';
        i++;
      }
      if (i == n || input[i] < L'0' || input[i] > L'9') return stored;
      // Unsigned arithmetic makes the wrap well defined: 4294967297 becomes 1.
      uint32_t value = 0;
      while (i < n && input[i] >= L'0' && input[i] <= L'9') value = value * 10u + uint32_t(input[i++] - L'0');
      // A full array ends the scan before anything is written past it.
      if (stored >= capacity) return stored;
      values[stored++] = int(negative ? 0u - value : value);
      continue;
    }
    if (*f == '%' && f[1] == 'c') {
      f++;
      if (i == n) return ended();
      if (stored >= capacity) return stored;
      values[stored++] = int(input[i++]);
      continue;
    }
    if (i == n) return ended();
    // The cast to unsigned char keeps pattern bytes above 127 from turning negative. After a
    // mismatch the values already stored still count: "%d:%d" on "12;5" returns 1.
    if (input[i] != wchar_t(static_cast<unsigned char>(*f))) return stored;
    i++;
  }
  return stored;
}
