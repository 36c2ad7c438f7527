// The console pipe against a tool of our own (console_tool.exe, built beside
// this program): lines cut on the reader thread, the last words of a tool,
// input, kill, a flood of output, a tool that cannot start.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "console/console_pipe.h"
#include "seams/seams.h"
#include "sinks.h"
#include "support/qmtest.h"

namespace {

std::wstring Tool(const std::wstring& steps) {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring folder(self);
  folder.resize(folder.find_last_of(L"\\/") + 1);
  return L"\"" + folder + L"console_tool.exe\" " + steps;
}

class RecordingPipe : public CConsolePipe {
 public:
  explicit RecordingPipe(wlcore::Log* log = nullptr) : CConsolePipe(log) {}
  std::vector<std::string> lines;
  size_t bytes = 0;
  std::atomic<int> ended{0};
  std::string switchAfter;  // the line after which the delimiter becomes "."

 protected:
  void ProcessOutput(const char* line) override {
    lines.push_back(line);
    bytes += lines.back().size();
    if (!switchAfter.empty() && lines.back() == switchAfter) SetLineDelimiter('.');
  }
  void ProcessEnded() override { ++ended; }
};

TEST(ConsolePipeTest, OutputIsCutIntoLines) {
  struct Case {
    const wchar_t* steps;
    std::vector<std::string> lines;
    const char* switchAfter;
  } cases[] = {
      {L"out:abc\\r\\ndef\\n", {"abc", "def"}, ""},
      {L"out:\\r\\n\\r\\r\\n\\n", {}, ""},
      {L"out:ab pause:300 out:c pause:300 out:d\\n", {"abcd"}, ""},  // pieces over several reads
      {L"err:from\\n err:error\\n", {"from", "error"}, ""},
      {L"out:go\\n12.34.", {"go", "12", "34"}, "go"},                // the handler switches the delimiter
      {L"out:last\\nwords", {"last", "words"}, ""},                 // no final line break
  };
  for (const Case& c : cases) {
    RecordingPipe pipe;
    pipe.switchAfter = c.switchAfter;
    ASSERT_TRUE(pipe.Launch(Tool(c.steps), true));
    EXPECT_EQ(pipe.lines, c.lines) << qmtest::Narrow(c.steps);
    EXPECT_EQ(pipe.ended, 1);
    EXPECT_FALSE(pipe.IsRunning());
  }
}

TEST(ConsolePipeTest, LongLinesArriveInPiecesAndFloodsEnd) {
  RecordingPipe pipe;
  ASSERT_TRUE(pipe.Launch(Tool(L"flood:400000 out:\\nend\\n"), true));
  ASSERT_GE(pipe.lines.size(), 2u);
  EXPECT_EQ(pipe.lines.back(), "end");
  EXPECT_EQ(pipe.bytes, 400000u + 3);  // nothing lost, nothing added
  for (const std::string& line : pipe.lines) EXPECT_LT(line.size(), size_t(CConsolePipe::kLineSize));
}

TEST(ConsolePipeTest, InputWrittenBeforeTheLaunchWaitsForIt) {
  RecordingPipe pipe;
  std::atomic<uint32_t> written{0};
  std::thread writer([&] {
    const char text[] = "hello\r\nquit\r\n";
    written = pipe.WriteInput(text, sizeof text - 1);
  });
  Sleep(300);
  EXPECT_EQ(written, 0u);  // still waiting for a run
  ASSERT_TRUE(pipe.Launch(Tool(L"echo out:bye\\n"), true));
  writer.join();
  EXPECT_EQ(written, 13u);
  EXPECT_EQ(pipe.lines, (std::vector<std::string>{"hello", "bye"}));
  // The run is over: a late writer gets 0 at once instead of waiting.
  EXPECT_EQ(pipe.WriteInput("x", 1), 0u);
}

// A run announced while the previous tool still runs (a burn after an eject
// that was not waited for): its writer waits for its own tool and never
// feeds the earlier one.
TEST(ConsolePipeTest, AnAnnouncedRunsWriterWaitsForItsOwnTool) {
  RecordingPipe pipe;
  ASSERT_TRUE(pipe.Launch(Tool(L"pause:800 out:first\n"), false));
  uint64_t run = pipe.ExpectRun();
  std::atomic<uint32_t> written{0};
  std::thread writer([&] {
    const char text[] = "second\r\nquit\r\n";
    written = pipe.WriteInputToRun(text, sizeof text - 1, run);
  });
  ASSERT_TRUE(pipe.Launch(Tool(L"echo"), true));
  writer.join();
  EXPECT_EQ(written, 14u);
  EXPECT_EQ(pipe.lines, (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(pipe.WriteInputToRun("x", 1, run), 0u);  // its run is over
}

TEST(ConsolePipeTest, KillEndsAStalledToolAndItsRun) {
  RecordingPipe pipe;
  ASSERT_TRUE(pipe.Launch(Tool(L"out:started\\n stall"), false));
  for (int i = 0; i < 100 && pipe.lines.empty(); ++i) Sleep(50);
  EXPECT_TRUE(CConsolePipe::Kill());
  for (int i = 0; i < 200 && pipe.ended == 0; ++i) Sleep(50);
  EXPECT_EQ(pipe.ended, 1);
  EXPECT_EQ(pipe.lines, std::vector<std::string>{"started"});
  // A second launch on the same object works once the first has ended.
  ASSERT_TRUE(pipe.Launch(Tool(L"out:again\\n"), true));
  EXPECT_EQ(pipe.lines.back(), "again");
}

TEST(ConsolePipeTest, CleanUpStopsTheReaderOfARunningTool) {
  RecordingPipe pipe;
  // The clean-up leaves the tool running: it ends by itself a little later.
  ASSERT_TRUE(pipe.Launch(Tool(L"pause:3000"), false));
  EXPECT_TRUE(pipe.CleanUp());
  EXPECT_EQ(pipe.ended, 1);
  EXPECT_FALSE(pipe.IsRunning());
}

// A pipe whose end handler holds the reader until `release` is set, with a
// handle to the reader's thread in `reader`.
class HeldEndPipe : public RecordingPipe {
 public:
  HeldEndPipe(HANDLE entered, HANDLE release, HANDLE* reader) : entered_(entered), release_(release), reader_(reader) {}

 protected:
  void ProcessEnded() override {
    HANDLE self = GetCurrentProcess();
    DuplicateHandle(self, GetCurrentThread(), self, reader_, SYNCHRONIZE, FALSE, 0);
    SetEvent(entered_);
    WaitForSingleObject(release_, INFINITE);
  }

 private:
  HANDLE entered_, release_;
  HANDLE* reader_;
};

DWORD WINAPI DestroyPipe(void* pipe) {
  static_cast<HeldEndPipe*>(pipe)->~HeldEndPipe();
  return 0;
}

// The reader cleans up after telling the end: an owner that lets the pipe go
// as soon as it hears of the end must not leave the reader working on freed
// memory. The pipe lives in storage of the test's own, so that a reader
// outliving it writes there and not into another object.
TEST(ConsolePipeTest, APipeLetGoAfterItsEndWaitsForTheReader) {
  HANDLE entered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE reader = nullptr;
  alignas(HeldEndPipe) static unsigned char storage[sizeof(HeldEndPipe)];
  auto* pipe = new (storage) HeldEndPipe(entered, release, &reader);
  ASSERT_TRUE(pipe->Launch(Tool(L"out:done\\n"), false));
  ASSERT_EQ(WaitForSingleObject(entered, 10000), WAIT_OBJECT_0);
  HANDLE owner = CreateThread(nullptr, 0, DestroyPipe, pipe, 0, nullptr);
  ASSERT_TRUE(owner);
  EXPECT_EQ(WaitForSingleObject(owner, 300), DWORD(WAIT_TIMEOUT)) << "destroyed under its running reader";
  SetEvent(release);
  EXPECT_EQ(WaitForSingleObject(owner, 10000), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(reader, 0), WAIT_OBJECT_0) << "the reader ran on after the destructor";
  WaitForSingleObject(reader, 10000);
  for (HANDLE h : {owner, reader, entered, release}) CloseHandle(h);
}

// A pipe whose output handler asks a window of another thread (as a
// progress window is asked) and records the answer.
class AskingPipe : public RecordingPipe {
 public:
  AskingPipe(HWND window, HANDLE entered) : window_(window), entered_(entered) {}
  std::atomic<LRESULT> answer{0};

 protected:
  void ProcessOutput(const char* line) override {
    RecordingPipe::ProcessOutput(line);
    SetEvent(entered_);
    answer = SendMessageW(window_, WM_APP, 0, 0);
  }

 private:
  HWND window_;
  HANDLE entered_;
};

LRESULT CALLBACK AnsweringWindow(HWND window, UINT message, WPARAM w, LPARAM l) {
  return message == WM_APP ? 42 : DefWindowProcW(window, message, w, l);
}

// The clean-up from the thread a handler is waiting for answers it and lets
// the handler finish, instead of cutting the reader off mid-handler.
TEST(ConsolePipeTest, CleanUpAnswersAHandlerWaitingForItsThread) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = AnsweringWindow;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"ConsolePipeTestAnswering";
  RegisterClassW(&wc);
  HWND window = CreateWindowW(wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
  ASSERT_TRUE(window);
  HANDLE entered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  {
    AskingPipe pipe(window, entered);
    ASSERT_TRUE(pipe.Launch(Tool(L"out:asking\\n pause:3000"), false));
    ASSERT_EQ(WaitForSingleObject(entered, 10000), WAIT_OBJECT_0);
    EXPECT_TRUE(pipe.CleanUp());
    EXPECT_EQ(pipe.answer, 42) << "the handler was cut off";
    EXPECT_EQ(pipe.ended, 1);
  }
  CloseHandle(entered);
  DestroyWindow(window);
}

// A pipe whose output handler blocks for good on the line "hold" (until the
// test lets it go), with a handle to the reader's thread in `reader`.
class BlockingPipe : public RecordingPipe {
 public:
  BlockingPipe(HANDLE entered, HANDLE release) : entered_(entered), release_(release) {}
  HANDLE reader = nullptr;

 protected:
  void ProcessOutput(const char* line) override {
    RecordingPipe::ProcessOutput(line);
    if (std::string(line) != "hold") return;
    HANDLE self = GetCurrentProcess();
    DuplicateHandle(self, GetCurrentThread(), self, &reader, SYNCHRONIZE | THREAD_QUERY_INFORMATION, FALSE, 0);
    SetEvent(entered_);
    WaitForSingleObject(release_, INFINITE);
  }

 private:
  HANDLE entered_, release_;
};

// A clock that runs 400 ms on at every reading: the clean-up's bound passes
// after a few of its waits.
uint64_t FastClock() {
  static std::atomic<uint64_t> now{0};
  return now += 400;
}

// A handler that never returns holds neither the clean-up nor the next
// launch for ever: past the bound the reader is cut off (exit code -2), the
// pipe is idle and runs the next tool.
TEST(ConsolePipeTest, AHandlerThatBlocksIsCutOffAfterTheBound) {
  HANDLE entered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  qm::seams::ClockHook previous = qm::seams::SetClockHook(FastClock);
  struct Case {
    const char* what;
    bool byLaunch;
  } const cases[] = {{"the clean-up", false}, {"the next launch", true}};
  for (const Case& c : cases) {
    ResetEvent(entered);
    BlockingPipe pipe(entered, release);
    ASSERT_TRUE(pipe.Launch(Tool(L"out:hold\\n"), false));
    ASSERT_EQ(WaitForSingleObject(entered, 10000), WAIT_OBJECT_0);
    std::atomic<bool> done{false};
    std::thread cleaner([&] {
      if (c.byLaunch)
        pipe.Launch(Tool(L"out:after\\n"), true);
      else
        pipe.CleanUp();
      done = true;
    });
    for (int i = 0; i < 400 && !done; ++i) Sleep(25);
    EXPECT_TRUE(done) << c.what << " waits for ever on a blocked handler";
    if (!done) SetEvent(release);  // lets the test end
    cleaner.join();
    DWORD code = 0;
    EXPECT_EQ(WaitForSingleObject(pipe.reader, 5000), WAIT_OBJECT_0) << c.what;
    EXPECT_TRUE(GetExitCodeThread(pipe.reader, &code));
    EXPECT_EQ(code, DWORD(-2)) << c.what;
    EXPECT_FALSE(pipe.IsRunning()) << c.what;
    if (c.byLaunch) EXPECT_EQ(pipe.lines, (std::vector<std::string>{"hold", "after"}));
    CloseHandle(pipe.reader);
    ResetEvent(release);
  }
  qm::seams::SetClockHook(previous);
  CloseHandle(entered);
  CloseHandle(release);
}

// A clock that runs 2 s on at every reading, and counts its readings.
std::atomic<int> g_slowToolClockReadings{0};
uint64_t SlowToolClock() {
  static std::atomic<uint64_t> now{0};
  ++g_slowToolClockReadings;
  return now += 2000;
}

// The runs of a pipe keep their order however long a tool takes (a closing
// eject that outlasts the reader's bound, then the next burn): the next
// launch waits for the run before, which is neither stopped nor cut short.
TEST(ConsolePipeTest, TheNextLaunchWaitsForTheRunBeforeHoweverLongItTakes) {
  qm::seams::ClockHook previous = qm::seams::SetClockHook(SlowToolClock);
  RecordingPipe pipe;
  ASSERT_TRUE(pipe.Launch(Tool(L"out:first\\n echo out:last\\n"), false));
  std::atomic<bool> done{false};
  std::thread next([&] {
    pipe.Launch(Tool(L"out:second\\n"), true);
    done = true;
  });
  // The pipe's clock passes the bound three times over while the tool
  // before still runs (it echoes until told to quit).
  const int start = g_slowToolClockReadings;
  const int readings = 3 * int(CConsolePipe::kReaderWaitMs / 2000) + 1;
  for (int i = 0; i < 2400 && g_slowToolClockReadings - start < readings && !done; ++i) Sleep(25);
  EXPECT_FALSE(done) << "the next tool started beside the one before";
  EXPECT_EQ(pipe.ended, 0) << "the run before was stopped";
  EXPECT_EQ(pipe.WriteInput("quit\n", 5), 5u);
  next.join();
  EXPECT_EQ(pipe.lines, (std::vector<std::string>{"first", "last", "second"}));
  EXPECT_EQ(pipe.ended, 2);
  qm::seams::SetClockHook(previous);
}

TEST(ConsolePipeTest, AToolThatCannotStartIsLoggedAndLeavesNothingOpen) {
  burntest::RecordingLog log;
  RecordingPipe pipe(&log);
  DWORD before = 0, after = 0;
  GetProcessHandleCount(GetCurrentProcess(), &before);
  EXPECT_FALSE(pipe.Launch(L"Z:\\no\\such\\tool.exe %s %n", true));
  GetProcessHandleCount(GetCurrentProcess(), &after);
  EXPECT_TRUE(log.Has(L"  Command line = Z:\\no\\such\\tool.exe %s %n."));
  EXPECT_TRUE(log.Has(L"  Error: CreateProcess failed, last error = "));
  EXPECT_EQ(pipe.ended, 0);
  EXPECT_LE(after, before);
  EXPECT_EQ(pipe.WriteInput("x", 1), 0u);  // no run to wait for
  // A writer of the run announced for a tool that cannot start gives up too.
  uint64_t run = pipe.ExpectRun();
  std::atomic<int> written{-1};
  std::thread writer([&] { written = int(pipe.WriteInputToRun("x", 1, run)); });
  EXPECT_FALSE(pipe.Launch(L"Z:\\no\\such\\tool.exe", true));
  for (int i = 0; i < 200 && written < 0; ++i) Sleep(25);
  EXPECT_EQ(written, 0) << "the writer still waits for a run that never started";
  if (written < 0) pipe.Launch(Tool(L"out:x\\n"), true);  // a later run sets the stuck writer free
  writer.join();
}

TEST(ConsolePipeTest, StreamWritesGoToTheToolsInput) {
  RecordingPipe pipe;
  ASSERT_TRUE(pipe.Launch(Tool(L"echo"), false));
  COutConsolePipeStream stream(&pipe);
  EXPECT_EQ(stream.Write("one\ntwo\nquit\n", 13), 13);
  for (int i = 0; i < 200 && pipe.ended == 0; ++i) Sleep(50);
  EXPECT_EQ(pipe.lines, (std::vector<std::string>{"one", "two"}));
}

}  // namespace
