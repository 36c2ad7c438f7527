#include "ssf_exception.h"

#include <cwchar>
#include <vector>

namespace ssf {

std::wstring FormatV(const wchar_t* format, va_list args) {
  // vswprintf reports a buffer that is too small with -1: grow and retry.
  std::vector<wchar_t> buffer(256);
  for (;;) {
    va_list copy;
    va_copy(copy, args);
    const int n = vswprintf(buffer.data(), buffer.size(), format, copy);
    va_end(copy);
    if (n >= 0 && size_t(n) < buffer.size()) return std::wstring(buffer.data(), size_t(n));
    // A format error never fits: give up at a size no message needs.
    if (buffer.size() >= (size_t(1) << 26)) return std::wstring();
    buffer.resize(buffer.size() * 4);
  }
}

std::wstring Format(const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  std::wstring out = FormatV(format, args);
  va_end(args);
  return out;
}

Exception::Exception(const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  m_message = FormatV(format, args);
  va_end(args);
}

}  // namespace ssf
