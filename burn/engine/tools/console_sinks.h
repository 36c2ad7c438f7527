// Log and progress sinks that print to the standard streams as UTF-8: the
// command-line tool's window onto the engine.
#pragma once

#include <windows.h>

#include <string>

#include "core/progress.h"

namespace wlfilesystem {

void WriteUtf8(HANDLE stream, const std::wstring& text);

class StderrLog : public wlcore::Log {
 public:
  explicit StderrLog(bool quiet) : quiet_(quiet) {}
  void Print(const wchar_t* format, ...) override;
  void PrintLine(const wchar_t* format, ...) override;

 private:
  bool quiet_;
};

class StderrProgress : public wlcore::Progress {
 public:
  void SetStatus(const wchar_t* format, ...) override;
  void Notify(int type, const wchar_t* format, ...) override;
  bool IsCanceled() override { return false; }
};

}  // namespace wlfilesystem
