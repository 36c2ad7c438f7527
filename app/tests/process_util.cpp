/*
 * Runs private copies of the program as child processes and watches them from outside, through
 * their exit codes, their trace files and their visible windows. The constructor fills the folder,
 * and Start hands the trace path to the child through the environment and keeps the process handle
 * until the destructor. Run is Start followed by WaitExitCode. The trace queries read the whole
 * file anew at each call, so they can be asked while the program still writes.
 */
#include "app/tests/process_util.h"

#include <shlobj.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>

namespace {
const wchar_t* const kProgramFiles[] = {L"Quillmarten.exe", L"Skin.xml", L"skin_default.dat", L"skin_light.dat"};
}

ProgramCopy::ProgramCopy(bool withLanguage) {
  for (const wchar_t* name : kProgramFiles) {
    CopyFileW((std::wstring(QM_APP_DIR) + L"\\" + name).c_str(), dir_.File(name).c_str(), FALSE);
  }
  if (withLanguage) {
    CopyFileW((std::wstring(QM_APP_DIR) + L"\\language.xml").c_str(), dir_.File(L"language.xml").c_str(), FALSE);
  }
  trace_ = dir_.File(L"trace.txt");
}

// Members are destroyed after this body, so the processes are ended before dir_ goes. Termination
// is asynchronous, hence the second wait, bounded at 5 s.
ProgramCopy::~ProgramCopy() {
  for (HANDLE p : processes_) {
    if (WaitForSingleObject(p, 0) == WAIT_TIMEOUT) TerminateProcess(p, 99);
    WaitForSingleObject(p, 5000);
    CloseHandle(p);
  }
}

HANDLE ProgramCopy::Start(const std::vector<std::wstring>& args, bool trace) {
  std::wstring command = L"\"" + exe() + L"\"";
  for (const std::wstring& a : args) command += L" \"" + a + L"\"";
  // The child gets a copy of this process's environment, so the variable must be set before
  // CreateProcessW and is removed right after. It is shared by the whole test process: two threads
  // must not be in Start at once.
  SetEnvironmentVariableW(L"QM_TRACE_FILE", trace ? trace_.c_str() : nullptr);
  STARTUPINFOW si = {sizeof(si)};
  PROCESS_INFORMATION pi = {};
  BOOL ok = CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, folder().c_str(), &si, &pi);
  // Saved here because the next call may overwrite the last error, which Run needs to decide on a
  // retry.
  const DWORD error = GetLastError();
  SetEnvironmentVariableW(L"QM_TRACE_FILE", nullptr);
  if (!ok) {
    SetLastError(error);  // the caller tells why it did not start
    return nullptr;
  }
  CloseHandle(pi.hThread);
  // The destructor closes this handle; callers only borrow it and must not close it.
  processes_.push_back(pi.hProcess);
  return pi.hProcess;
}

int ProgramCopy::Run(const std::vector<std::wstring>& args, DWORD timeoutMs) {
  HANDLE p = Start(args);
  // Under load Wine's process start fails now and then with
  // ERROR_INTERNAL_ERROR (the new process died while it was being set up,
  // before any of the program ran: seen once in about 800 starts of the
  // program on two loaded cores). Such a start is made again; any other
  // failure stands.
  for (int again = 0; !p && GetLastError() == ERROR_INTERNAL_ERROR && again < 2; ++again) {
    std::fprintf(stderr, "the program did not start (error %lu), starting it again\n", GetLastError());
    p = Start(args);
  }
  // Said apart, so that a failed run tells which of the three it was.
  if (!p) {
    std::fprintf(stderr, "the program did not start: error %lu\n", GetLastError());
    return -1;
  }
  // A time-out leaves the process running; the destructor ends it.
  int code = WaitExitCode(p, timeoutMs);
  if (code == -1) std::fprintf(stderr, "the program ended with -1, or not within %lu ms\n", timeoutMs);
  return code;
}

std::vector<std::wstring> ProgramCopy::Trace() const {
  std::vector<unsigned char> bytes = qmtest::ReadFileBytes(trace_);
  std::wstring text = qmtest::Widen(std::string(bytes.begin(), bytes.end()));
  std::vector<std::wstring> lines;
  std::wstringstream in(text);
  std::wstring line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// Compares whole lines, case included: "open a" does not match a line "open a.jpg".
bool ProgramCopy::TraceHas(const std::wstring& wanted) const {
  for (const std::wstring& line : Trace()) {
    if (line == wanted) return true;
  }
  return false;
}

bool ProgramCopy::WaitForTrace(const std::wstring& line, DWORD timeoutMs) const {
  // The program's writes to the trace wake the wait at once; the 100 ms
  // waits only guard a lost notice.
  HANDLE watch = FindFirstChangeNotificationW(folder().c_str(), FALSE,
                                              FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_SIZE |
                                                  FILE_NOTIFY_CHANGE_LAST_WRITE);
  // A failed watch becomes null, so the deleter is not run on it and the loop falls back to
  // looking every 50 ms.
  std::unique_ptr<void, decltype(&FindCloseChangeNotification)> written(
      watch == INVALID_HANDLE_VALUE ? nullptr : watch, FindCloseChangeNotification);
  ULONGLONG start = GetTickCount64();
  for (;;) {
    // The watch was opened before this first look, so a write that comes between the look and the
    // wait still wakes the wait.
    if (TraceHas(line)) return true;
    if (GetTickCount64() - start > timeoutMs) return false;
    if (!written) {
      Sleep(50);
    } else if (WaitForSingleObject(written.get(), 100) == WAIT_OBJECT_0) {
      // Rearmed before the trace is read again, so a write during that reading is noticed too.
      FindNextChangeNotification(written.get());
    }
  }
}

// An exit code of 0xFFFFFFFF also becomes -1, so callers cannot tell it from a time-out.
int WaitExitCode(HANDLE process, DWORD timeoutMs) {
  if (WaitForSingleObject(process, timeoutMs) != WAIT_OBJECT_0) return -1;
  DWORD code = 0;
  GetExitCodeProcess(process, &code);
  return int(code);
}

std::wstring DataFolder() {
  wchar_t path[MAX_PATH] = {};
  SHGetFolderPathW(nullptr, CSIDL_PERSONAL | CSIDL_FLAG_CREATE, nullptr, 0, path);
  return std::wstring(path) + L"\\Quillmarten 10";
}

HWND ShownWindowOf(HANDLE process, const wchar_t* cls, const std::wstring& titlePart) {
  struct Search {
    DWORD pid;
    const wchar_t* cls;
    const std::wstring* titlePart;
    HWND hit;
  } search = {GetProcessId(process), cls, &titlePart, nullptr};
  // The callback captures nothing, so the search travels through LPARAM. Returning FALSE stops the
  // enumeration at the first hit.
  EnumWindows(
      [](HWND w, LPARAM p) -> BOOL {
        auto* s = reinterpret_cast<Search*>(p);
        DWORD pid = 0;
        GetWindowThreadProcessId(w, &pid);
        wchar_t name[64] = {}, title[512] = {};
        GetClassNameW(w, name, 64);
        GetWindowTextW(w, title, 512);
        // An empty titlePart fits any title. Only the first 511 characters of a title are
        // searched.
        if (pid != s->pid || !IsWindowVisible(w) || (s->cls && wcscmp(name, s->cls) != 0) ||
            !wcsstr(title, s->titlePart->c_str()))
          return TRUE;
        s->hit = w;
        return FALSE;
      },
      LPARAM(&search));
  return search.hit;
}

// The condition is asked before the clock, so it is tried at least once even with a time-out of 0,
// and once more after the last sleep.
bool WaitUntil(const std::function<bool()>& done, DWORD timeoutMs) {
  const ULONGLONG start = GetTickCount64();
  for (;;) {
    if (done()) return true;
    if (GetTickCount64() - start > timeoutMs) return false;
    Sleep(50);
  }
}
