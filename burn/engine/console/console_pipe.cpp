#include "console/console_pipe.h"

#include <algorithm>
#include <cstdarg>
#include <mutex>

#include "core/engine_log.h"
#include "core/text.h"
#include "seams/seams.h"

namespace {
// The handle through which Kill ends the tool launched last (by any pipe),
// and the pipe that launched it.
std::mutex g_killLock;
HANDLE g_killHandle = nullptr;
const CConsolePipe* g_killOwner = nullptr;

// The handles of a run are shared by the launching thread, the reader thread
// and writers; this lock keeps one from closing a handle another is taking.
std::mutex g_handleLock;

void CloseAndClear(HANDLE* handle) {
  if (*handle) CloseHandle(*handle);
  *handle = nullptr;
}

HANDLE Duplicate(HANDLE source, bool inheritable) {
  HANDLE self = GetCurrentProcess(), copy = nullptr;
  if (!DuplicateHandle(self, source, self, &copy, 0, inheritable, DUPLICATE_SAME_ACCESS)) return nullptr;
  return copy;
}
}  // namespace

wlcore::Log* CConsolePipe::EngineLog() const { return log_ ? log_ : wlcore::EngineLog(); }

void CConsolePipe::Print(const wchar_t* format, ...) {
  wlcore::Log* log = EngineLog();
  if (!log) return;
  va_list args;
  va_start(args, format);
  std::wstring text = wlcore::FormatV(format, args);
  va_end(args);
  log->PrintLine(L"%s", text.c_str());
}

// The runs of one pipe keep their order however long a tool takes (a closing
// eject may take a while, and the next burn must not start beside it): the
// wait ends when the previous run has, or when its reader has been held in
// one handler for longer than the reader's bound; the clean-up then cuts
// that reader off. Messages sent to this thread are answered meanwhile, as
// a handler may be waiting for this very thread.
void CConsolePipe::WaitForPreviousRun() {
  while (running_) {
    const uint64_t now = qm::seams::NowMs(), entered = handlerEntered_;
    if (entered && now + 1 >= entered + kReaderWaitMs) return;
    if (MsgWaitForMultipleObjects(0, nullptr, FALSE, 200, QS_SENDMESSAGE) == WAIT_OBJECT_0) {
      MSG message;
      PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
  }
}

void CConsolePipe::CallHandler(bool ended) {
  handlerEntered_ = qm::seams::NowMs() + 1;
  if (ended) {
    ProcessEnded();
  } else {
    line_[lineLength_] = 0;
    lineLength_ = 0;
    ProcessOutput(line_);
  }
  handlerEntered_ = 0;
}

bool CConsolePipe::Launch(std::wstring commandLine, bool wait) {
  WaitForPreviousRun();
  Print(L"CConsolePipe::Launch");
  CleanUp();
  handlerEntered_ = 0;  // a reader cut off inside a handler left it set
  if (!expected_) ++run_;
  expected_ = false;
  ended_ = false;

  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE outRead = nullptr, outWrite = nullptr, errWrite = nullptr, inRead = nullptr, inWrite = nullptr;
  auto fail = [&](const wchar_t* call, DWORD error) {
    for (HANDLE* h : {&outRead, &outWrite, &errWrite, &inRead, &inWrite, &outputReader_, &inputWriter_}) CloseAndClear(h);
    Print(L"  Error: %s failed, last error = %d.", call, int(error));
    ended_ = true;
    endedRun_ = run_.load();
    return false;
  };
  if (!CreatePipe(&outRead, &outWrite, &inheritable, 0)) return fail(L"CreatePipe", GetLastError());
  if (!(errWrite = Duplicate(outWrite, true))) return fail(L"DuplicateHandle", GetLastError());
  if (!CreatePipe(&inRead, &inWrite, &inheritable, 0)) return fail(L"CreatePipe", GetLastError());
  if (!(outputReader_ = Duplicate(outRead, false))) return fail(L"DuplicateHandle", GetLastError());
  if (!(inputWriter_ = Duplicate(inWrite, false))) return fail(L"DuplicateHandle", GetLastError());
  CloseAndClear(&outRead);
  CloseAndClear(&inWrite);

  bool created = CreateProcess(commandLine, inRead, outWrite, errWrite);
  CloseAndClear(&inRead);
  CloseAndClear(&outWrite);
  CloseAndClear(&errWrite);
  if (!created) {
    CloseAndClear(&inputWriter_);
    CloseAndClear(&outputReader_);
    // Writers waiting for this run (announced or not) give up.
    ended_ = true;
    endedRun_ = run_.load();
    return false;
  }

  stopEvent_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // The reader starts held back: the kill handle and the running flag must
  // be in place before its clean-up can clear them.
  DWORD id = 0;
  readerThread_ = stopEvent_ ? CreateThread(nullptr, 0, ReaderThread, this, CREATE_SUSPENDED, &id) : nullptr;
  if (!readerThread_) {
    DWORD error = GetLastError();
    CleanUp();
    ended_ = true;
    endedRun_ = run_.load();
    Print(L"  Error: CreateThread failed, last error = %d.", int(error));
    return false;
  }
  readerThreadId_ = id;
  {
    std::lock_guard<std::mutex> lock(g_killLock);
    if (g_killHandle) CloseHandle(g_killHandle);
    g_killHandle = Duplicate(process_, false);
    g_killOwner = this;
  }
  HANDLE waitFor = wait ? Duplicate(readerThread_, false) : nullptr;
  activeRun_ = run_.load();
  running_ = true;
  ResumeThread(readerThread_);
  if (waitFor) {
    WaitForSingleObject(waitFor, INFINITE);
    CloseHandle(waitFor);
  }
  return true;
}

bool CConsolePipe::CreateProcess(std::wstring& commandLine, HANDLE input, HANDLE output, HANDLE error) {
  Print(L"CConsolePipe::CreateProcess");
  Print(L"  Command line = %s.", commandLine.c_str());
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_HIDE;
  startup.hStdInput = input;
  startup.hStdOutput = output;
  startup.hStdError = error;
  PROCESS_INFORMATION info{};
  if (!::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, CREATE_NEW_CONSOLE, nullptr, nullptr,
                      &startup, &info)) {
    Print(L"  Error: CreateProcess failed, last error = %d.", int(GetLastError()));
    return false;
  }
  process_ = info.hProcess;
  CloseHandle(info.hThread);
  return true;
}

DWORD WINAPI CConsolePipe::ReaderThread(void* argument) {
  auto* self = static_cast<CConsolePipe*>(argument);
  HANDLE waits[2] = {self->process_, self->stopEvent_};
  self->lineLength_ = 0;
  self->delimiter_ = '\n';
  int result;
  for (;;) {
    result = self->ReadOutput();
    if (result <= 0) break;
    DWORD w = WaitForMultipleObjects(2, waits, FALSE, 100);
    if (w == WAIT_OBJECT_0) {  // the tool ended: what it wrote last
      result = self->ReadOutput();
      if (result > 0) result = 0;
      break;
    }
    if (w == WAIT_OBJECT_0 + 1) {  // asked to stop
      result = 1;
      break;
    }
  }
  // A tool's last words often lack a line break.
  if (self->lineLength_ > 0) self->EndLine();
  // Its output ends as it exits: the code follows at once.
  DWORD code = STILL_ACTIVE;
  if (result == 0 && WaitForSingleObject(self->process_, 2000) == WAIT_OBJECT_0 &&
      !GetExitCodeProcess(self->process_, &code))
    code = STILL_ACTIVE;
  self->exitCode_ = code;
  self->CallHandler(true);
  self->CleanUp();
  return DWORD(result);
}

void CConsolePipe::EndLine() { CallHandler(false); }

int CConsolePipe::ReadOutput() {
  for (;;) {
    DWORD held = 0;
    if (!PeekNamedPipe(outputReader_, nullptr, 0, nullptr, &held, nullptr)) break;
    if (held == 0) return 1;
    char buffer[256];
    DWORD got = 0;
    if (!ReadFile(outputReader_, buffer, std::min<DWORD>(held, 255), &got, nullptr) || got == 0) break;
    for (DWORD i = 0; i < got; ++i) {
      char c = buffer[i];
      if (c == delimiter_ || c == '\r') {
        if (lineLength_ > 0) EndLine();
        continue;
      }
      if (lineLength_ == kLineSize - 1) EndLine();  // a full buffer goes on as a line of its own
      line_[lineLength_++] = c;
    }
  }
  DWORD error = GetLastError();
  return error == ERROR_BROKEN_PIPE || error == ERROR_NO_DATA ? 0 : -1;
}

// The reader stops at the next poll (100 ms) unless a handler holds it, and
// a handler may be waiting for this very thread (a progress window's
// SendMessage): messages sent to this thread are answered while waiting.
// A handler that blocks for good would otherwise hang whoever cleans up (the
// next launch, the destructor, the user-interface thread), so the wait is
// bounded and the reader is then cut off. The bound is long against any
// handler that only reports (lines, progress); a handler cut off inside a
// lock leaves that lock taken, which is the price of not hanging.
bool CConsolePipe::WaitForReader(HANDLE thread) {
  const uint64_t deadline = qm::seams::NowMs() + kReaderWaitMs;
  for (;;) {
    const uint64_t now = qm::seams::NowMs();
    if (now >= deadline) return WaitForSingleObject(thread, 0) != WAIT_TIMEOUT;
    // Slices of 100 ms, so that a test's clock is read again soon.
    const DWORD slice = DWORD(std::min<uint64_t>(deadline - now, 100));
    DWORD w = MsgWaitForMultipleObjects(1, &thread, FALSE, slice, QS_SENDMESSAGE);
    if (w == WAIT_TIMEOUT) continue;
    if (w != WAIT_OBJECT_0 + 1) return true;  // ended (or the handle is bad)
    MSG message;
    PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
  }
}

bool CConsolePipe::CleanUp() {
  // The reader leaves its own thread handle alone: whoever cleans up next
  // (a launch, a clean-up, the destructor) waits on it, so that the object
  // is never left while the reader still runs its last steps.
  bool fromReader = GetCurrentThreadId() == readerThreadId_;
  HANDLE thread = nullptr;
  if (!fromReader) {
    std::lock_guard<std::mutex> lock(g_handleLock);
    thread = readerThread_;
    readerThread_ = nullptr;
    if (thread && stopEvent_) SetEvent(stopEvent_);
  }
  if (thread) {
    if (!WaitForReader(thread)) {
      TerminateThread(thread, DWORD(-2));
      WaitForSingleObject(thread, kReaderWaitMs);
    }
    CloseHandle(thread);
  }
  {
    std::lock_guard<std::mutex> lock(g_handleLock);
    for (HANDLE* h : {&stopEvent_, &process_, &inputWriter_, &outputReader_}) CloseAndClear(h);
  }
  {
    std::lock_guard<std::mutex> lock(g_killLock);
    if (g_killOwner == this) {
      CloseAndClear(&g_killHandle);
      g_killOwner = nullptr;
    }
  }
  readerThreadId_ = 0;
  if (running_) {
    ended_ = true;
    endedRun_ = activeRun_.load();
  }
  running_ = false;
  return true;
}

bool CConsolePipe::Kill() {
  std::lock_guard<std::mutex> lock(g_killLock);
  return g_killHandle && TerminateProcess(g_killHandle, 0);
}

bool CConsolePipe::KillOwnTool() {
  std::lock_guard<std::mutex> lock(g_killLock);
  return g_killOwner == this && g_killHandle && TerminateProcess(g_killHandle, 1);
}

uint64_t CConsolePipe::ExpectRun() {
  expected_ = true;
  ended_ = false;
  return ++run_;
}

uint32_t CConsolePipe::WriteInputToRun(const void* bytes, uint32_t count, uint64_t run) {
  // A writer of an announced run waits while an earlier run still goes on:
  // that run's input is not its to feed.
  for (;;) {
    if (running_ && (!run || activeRun_ == run)) break;
    if (!run ? ended_.load() : run_ != run || endedRun_ >= run) return 0;
    Sleep(100);
  }
  HANDLE input;
  {
    std::lock_guard<std::mutex> lock(g_handleLock);
    input = inputWriter_ && (!run || activeRun_ == run) ? Duplicate(inputWriter_, false) : nullptr;
  }
  if (!input) return 0;
  DWORD written = 0;
  if (!WriteFile(input, bytes, count, &written, nullptr)) written = 0;
  CloseHandle(input);
  return written;
}
