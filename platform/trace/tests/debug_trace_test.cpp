// The trace file must hold each line whole, however long (a graph's line
// names a file path and every filter), and lines written by several threads
// at once must not run into each other.
#include <windows.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/qmtest.h"
#include "trace/debug_trace.h"

namespace {

// DebugLine looks the variable up on each call, so tracing lasts as long as this object. The
// variable belongs to the whole process; the destructor deletes it so that later tests do not
// write to this file.
struct TraceFileFor {
  explicit TraceFileFor(const std::wstring& file) { SetEnvironmentVariableW(L"QM_DEBUG_TRACE", file.c_str()); }
  ~TraceFileFor() { SetEnvironmentVariableW(L"QM_DEBUG_TRACE", nullptr); }
};

// Splits the raw bytes at each line feed and does not decode them, so expected texts must be given
// in UTF-8.
std::vector<std::string> Lines(const std::wstring& file) {
  std::vector<unsigned char> bytes = qmtest::ReadFileBytes(file);
  std::istringstream in(std::string(bytes.begin(), bytes.end()));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(DebugTrace, LongLinesReachTheFileWholeInUtf8) {
  qmtest::TempDir dir;
  const std::wstring file = dir.File(L"trace.txt");
  TraceFileFor trace(file);
  // The 300 letters make the path longer than MAX_PATH (260), and U+00E9 must come out as the two
  // bytes C3 A9.
  std::wstring path = L"Z:\\" + std::wstring(300, L'd') + L"\\film\u00e9.mkv";
  qm::trace::DebugLine(L"Quillmarten video view: graph of " + path + L": Video Renderer (machine)");
  qm::trace::DebugLine(L"second");
  std::vector<std::string> lines = Lines(file);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "Quillmarten video view: graph of Z:\\" + std::string(300, 'd') +
                          "\\film\xc3\xa9.mkv: Video Renderer (machine)");
  EXPECT_EQ(lines[1], "second");
}

TEST(DebugTrace, LinesOfThreadsWritingAtOnceStayWhole) {
  qmtest::TempDir dir;
  const std::wstring file = dir.File(L"trace.txt");
  TraceFileFor trace(file);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; t++)
    threads.emplace_back([t] {
      // Each thread repeats a letter of its own, 'a' to 'h', so a line mixed from two threads
      // shows.
      for (int i = 0; i < 200; i++) qm::trace::DebugLine(std::wstring(400, wchar_t(L'a' + t)));
    });
  for (std::thread& thread : threads) thread.join();
  std::vector<std::string> lines = Lines(file);
  // 8 threads times 200 lines; a smaller count means a lost line.
  ASSERT_EQ(lines.size(), 1600u);
  // The line's own first letter is the pattern, since the order of the threads is not fixed.
  for (const std::string& line : lines) EXPECT_EQ(line, std::string(400, line[0]));
}

TEST(DebugTrace, WithoutTheVariableNothingIsWritten) {
  qmtest::TempDir dir;
  qm::trace::DebugLine(L"only the debugger sees this");
  EXPECT_TRUE(qmtest::FolderNames(dir.path()).empty());
}

}  // namespace
