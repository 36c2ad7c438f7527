/*
 * Formats log lines and error events and writes them to standard error as UTF-8 through WriteUtf8,
 * with the quiet flag and the event type deciding what is dropped.
 */
#include "tools/console_sinks.h"

#include <cstdarg>

#include "core/text.h"

namespace wlfilesystem {

// The first conversion only measures the bytes needed. Empty text returns early because the
// conversion treats a length of zero as an error.
void WriteUtf8(HANDLE stream, const std::wstring& text) {
  if (text.empty()) return;
  int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
  std::string bytes(size_t(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), bytes.data(), n, nullptr, nullptr);
  DWORD done;
  WriteFile(stream, bytes.data(), DWORD(bytes.size()), &done, nullptr);
}

void StderrLog::Print(const wchar_t* format, ...) {
  if (quiet_) return;
  va_list args;
  va_start(args, format);
  WriteUtf8(GetStdHandle(STD_ERROR_HANDLE), wlcore::FormatV(format, args));
  va_end(args);
}

// Formats before deciding, because "Error:" is looked for in the finished line, arguments
// included.
void StderrLog::PrintLine(const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  std::wstring line = wlcore::FormatV(format, args);
  va_end(args);
  // Errors always show; the rest only when not quiet.
  if (quiet_ && line.find(L"Error:") == std::wstring::npos) return;
  WriteUtf8(GetStdHandle(STD_ERROR_HANDLE), line + L"\n");
}

void StderrProgress::SetStatus(const wchar_t*, ...) {}

void StderrProgress::Notify(int type, const wchar_t* format, ...) {
  if (type != kError) return;
  va_list args;
  va_start(args, format);
  WriteUtf8(GetStdHandle(STD_ERROR_HANDLE), L"event: " + wlcore::FormatV(format, args) + L"\n");
  va_end(args);
}

}  // namespace wlfilesystem
