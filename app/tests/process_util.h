// Runs copies of the built program under test: each test gets a private
// program folder and a trace file (QM_TRACE_FILE) into which the program
// writes what it opened and what its message boxes said.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/qmtest.h"

class ProgramCopy {
 public:
  // Copies the program, its language file and its skins; `withLanguage`
  // false leaves the language file out.
  explicit ProgramCopy(bool withLanguage = true);
  ~ProgramCopy();

  const std::wstring& folder() const { return dir_.path(); }
  std::wstring exe() const { return dir_.File(L"Quillmarten.exe"); }
  // Starts the program with the arguments (each quoted); the handle is owned.
  // Without the trace the program's dialogs and message boxes are real: the
  // test answers them from outside.
  HANDLE Start(const std::vector<std::wstring>& args, bool trace = true);
  // Starts and waits; the exit code, or -1 after the time-out. A second start
  // waits for the first instance, which may be opening a browser window: in
  // whole-suite runs on a loaded machine that took longer than 30 s.
  int Run(const std::vector<std::wstring>& args, DWORD timeoutMs = 90000);
  // The trace's lines so far.
  std::vector<std::wstring> Trace() const;
  bool TraceHas(const std::wstring& line) const;
  // Waits until the trace holds the line.
  // The bound is generous: a started program can take long on a loaded machine.
  bool WaitForTrace(const std::wstring& line, DWORD timeoutMs = 90000) const;

 private:
  qmtest::TempDir dir_;
  std::wstring trace_;
  std::vector<HANDLE> processes_;
};

int WaitExitCode(HANDLE process, DWORD timeoutMs = 30000);
// The first visible top-level window of the process whose class is `cls`
// (any when null) and whose title holds `titlePart`; null when none is.
HWND ShownWindowOf(HANDLE process, const wchar_t* cls, const std::wstring& titlePart);
// Polls until `done`, at most `timeoutMs` (a bound for a loaded machine,
// never a pass): what another process does is awaited so.
bool WaitUntil(const std::function<bool()>& done, DWORD timeoutMs = 90000);
// The catalog's folder of this Wine user: Documents\Quillmarten 10.
std::wstring DataFolder();
