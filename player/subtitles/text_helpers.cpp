// The out-of-line text helpers (see text_helpers.h).
#include "text_helpers.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace subtitle_text {

// Formats in two passes, one to measure and one to fill a buffer with room for the terminator; an
// error or an empty result gives an empty string.
std::wstring FormatAscii(const char* format, ...) {
  va_list args, again;
  va_start(args, format);
  // The measuring pass uses up args, so the second needs its own copy.
  va_copy(again, args);
  int n = vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::wstring out;
  if (n > 0) {
    std::vector<char> buffer(size_t(n) + 1);
    vsnprintf(buffer.data(), buffer.size(), format, again);
    for (int i = 0; i < n; i++) out += wchar_t(static_cast<unsigned char>(buffer[size_t(i)]));
  }
  va_end(again);
  return out;
}

}  // namespace subtitle_text
