#include "core/engine_log.h"

#include <atomic>
#include <cstdarg>
#include <string>

#include "core/text.h"

namespace wlcore {
namespace {
std::atomic<Log*> g_log{nullptr};
std::atomic<bool> g_enabled{true};

Log* ActiveLog() { return g_enabled ? g_log.load() : nullptr; }
}  // namespace

Log* EngineLog() { return g_log; }
void SetEngineLog(Log* log) { g_log = log; }
void SetEngineLogEnabled(bool on) { g_enabled = on; }

namespace {
// Formatted here, then handed on as an argument: text such as a device name
// never becomes a format.
void Write(bool line, const wchar_t* format, va_list args) {
  Log* log = ActiveLog();
  if (!log) return;
  std::wstring text = FormatV(format, args);
  if (line)
    log->PrintLine(L"%s", text.c_str());
  else
    log->Print(L"%s", text.c_str());
}
}  // namespace

void LogPrint(const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  Write(false, format, args);
  va_end(args);
}

void LogLine(const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  Write(true, format, args);
  va_end(args);
}

}  // namespace wlcore
