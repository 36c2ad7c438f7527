// Runs a console tool with its standard input, output and error on anonymous
// pipes. A reader thread drains the output, cuts it into lines (at the line
// delimiter, line feed unless the derived class changes it, and at carriage
// returns; empty lines are dropped) and hands each line to ProcessOutput;
// ProcessEnded follows once per run, on the same thread. Other threads may
// write to the tool's input and kill it.
//
// States: idle -> Launch -> running (process, pipes, stop event and reader
// thread live) -> the tool ends, its output breaks, or CleanUp from another
// thread stops the reader -> the reader calls ProcessEnded and cleans up ->
// idle. A failed launch leaves the object idle; it may be launched again.
//
// The next Launch first waits for the run before to end, however long its
// tool takes: the runs of a burn keep their order (a closing eject, then the
// next burn). The reader still runs for a moment after ProcessEnded (its
// clean-up), so its thread handle stays with the object: the next Launch, a
// CleanUp from another thread and the destructor wait for the reader to have
// exited, at most kReaderWaitMs; a reader held longer by a handler is
// terminated (exit code -2) and the object is left idle without its
// ProcessEnded, and so is one that the next Launch finds held in one handler
// for longer than that. An owner may therefore destroy the object as soon as
// ProcessEnded was seen.
// A class derived from this one stops a run still going in its own
// destructor (CleanUp): the reader calls its handlers until it stops.
//
// Output is data: lines reach the handler as they are and are never used as
// a format. Text after the last line break is delivered as a last line when
// the tool ends, and a line longer than the buffer is delivered in pieces.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "core/progress.h"
#include "core/stream.h"

// <windows.h> maps CreateProcess to the system's CreateProcessW; the pipe has
// a member of that name.
#undef CreateProcess

class CConsolePipe {
 public:
  // Bytes of the line buffer, the terminating zero included.
  static constexpr int kLineSize = 1024;
  // How long a clean-up waits for the reader thread (on the seams' clock).
  static constexpr uint32_t kReaderWaitMs = 5000;

  // `log` (not owned) receives the launch lines and errors; with none, the
  // engine log does.
  explicit CConsolePipe(wlcore::Log* log = nullptr) : log_(log) {}
  // Stops the reader (see CleanUp) and waits for it to have exited.
  virtual ~CConsolePipe() { CleanUp(); }
  CConsolePipe(const CConsolePipe&) = delete;
  CConsolePipe& operator=(const CConsolePipe&) = delete;

  // Starts the tool; true when it and the reader thread run. With `wait` it
  // returns after ProcessEnded has run. A previous run ends first, however
  // long its tool takes; only a reader held in one handler for longer than
  // kReaderWaitMs is cut off.
  bool Launch(std::wstring commandLine, bool wait);
  // Stops the reader thread (unless called from it), waits for it to have
  // exited (answering messages sent to this thread meanwhile; terminating it
  // after kReaderWaitMs) and closes every handle. The tool itself keeps running until it ends or is killed.
  bool CleanUp();
  // Terminates the tool launched last by any console pipe.
  static bool Kill();
  // Terminates this pipe's tool while it is the one launched last.
  bool KillOwnTool();
  // Waits until a run has started, then writes the bytes to the tool's
  // input; the count written, 0 when the write failed or the run ended.
  uint32_t WriteInput(const void* bytes, uint32_t count) { return WriteInputToRun(bytes, count, 0); }
  // As WriteInput, for the run that ExpectRun announced (0: any run); a
  // writer of a run that is over never feeds a later one.
  uint32_t WriteInputToRun(const void* bytes, uint32_t count, uint64_t run);
  // Announces the next launch to writers that start before it; the run's
  // number for WriteInputToRun.
  uint64_t ExpectRun();
  bool IsRunning() const { return running_; }

 protected:
  // One complete output line without its delimiter, on the reader thread.
  virtual void ProcessOutput(const char* line) = 0;
  // The run has ended; on the reader thread, after the last ProcessOutput.
  virtual void ProcessEnded() = 0;
  // The byte that ends a line besides carriage return; the handler may change
  // it, and the change applies from the next byte.
  void SetLineDelimiter(char delimiter) { delimiter_ = delimiter; }
  // In ProcessEnded: the tool's exit code, STILL_ACTIVE when the run was
  // stopped (CleanUp) while the tool still ran.
  DWORD ToolExitCode() const { return exitCode_; }
  wlcore::Log* EngineLog() const;

  // The process-creation step of Launch (hidden window, new console, the
  // given standard handles inherited).
  virtual bool CreateProcess(std::wstring& commandLine, HANDLE input, HANDLE output, HANDLE error);

 private:
  static DWORD WINAPI ReaderThread(void* self);
  // True when the reader exited within kReaderWaitMs.
  bool WaitForReader(HANDLE thread);
  // Launch's wait for the run before (see there).
  void WaitForPreviousRun();
  // Hands the line on (ProcessOutput) or tells the end (ProcessEnded),
  // noting meanwhile when the reader entered the handler.
  void CallHandler(bool ended);
  // Drains what the pipe holds: 1 when it is empty, 0 when it is closed,
  // -1 on any other error.
  int ReadOutput();
  void EndLine();
  void Print(const wchar_t* format, ...);

  wlcore::Log* log_;  // not owned
  HANDLE process_ = nullptr;
  HANDLE stopEvent_ = nullptr;
  HANDLE readerThread_ = nullptr;
  std::atomic<DWORD> readerThreadId_{0};
  HANDLE inputWriter_ = nullptr;
  HANDLE outputReader_ = nullptr;
  char line_[kLineSize] = {};
  int lineLength_ = 0;
  std::atomic<char> delimiter_{'\n'};
  std::atomic<DWORD> exitCode_{STILL_ACTIVE};
  // Set once a launch has completed, cleared by the clean-up; `ended_` is
  // set by the clean-up of a run, so that writers waiting for a run that is
  // already over give up instead of waiting for ever.
  std::atomic<bool> running_{false};
  std::atomic<bool> ended_{false};
  std::atomic<uint64_t> run_{0};
  // The run that is (or was last) running, and the last run that ended.
  std::atomic<uint64_t> activeRun_{0}, endedRun_{0};
  std::atomic<bool> expected_{false};
  // The seams' clock when the reader entered the handler it is in, plus
  // one; 0 while it is in none.
  std::atomic<uint64_t> handlerEntered_{0};
};

// An output stream whose writes go to the standard input of a console pipe
// (an image streamed into the recorder tool).
class COutConsolePipeStream : public wlcore::OutStream {
 public:
  // `run`: the run the bytes are for (ExpectRun), 0 for any.
  explicit COutConsolePipeStream(CConsolePipe* pipe, uint64_t run = 0) : pipe_(pipe), run_(run) {}
  int64_t Write(const void* bytes, uint32_t count) override { return pipe_->WriteInputToRun(bytes, count, run_); }

 private:
  CConsolePipe* pipe_;  // not owned; must outlive the stream
  uint64_t run_;
};
