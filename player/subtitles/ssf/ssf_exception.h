// ssf::Exception, the one failure of the ssf library: every error of a
// stream, the parser, the definition tree or the subtitle model is thrown as
// one of these, by value, with a readable message. Callers catch it around
// whole parse operations.
#pragma once

#include <cstdarg>
#include <string>

namespace ssf {

// printf-style formatting into a wide string of any length (the format's
// wide-string arguments are written "%ls").
std::wstring FormatV(const wchar_t* format, va_list args);
std::wstring Format(const wchar_t* format, ...);

class Exception {
 public:
  explicit Exception(const wchar_t* format, ...);
  const std::wstring& Message() const { return m_message; }

 private:
  std::wstring m_message;
};

}  // namespace ssf
