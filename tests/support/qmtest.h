// Helpers shared by the test programs.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace qmtest {

// A fresh, empty folder that is removed with everything in it at destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::wstring& path() const { return path_; }
  // path() + L"\\" + name
  std::wstring File(const std::wstring& name) const;

 private:
  std::wstring path_;
};

// Reads and writes whole files; tests use them to set up and check contents.
bool WriteFileBytes(const std::wstring& path, const std::vector<unsigned char>& bytes);
bool WriteFileBytes(const std::wstring& path, const std::string& bytes);
std::vector<unsigned char> ReadFileBytes(const std::wstring& path);
bool FileExists(const std::wstring& path);
// The names in a folder (without "." entries), sorted.
std::vector<std::wstring> FolderNames(const std::wstring& folder);

// Fixtures are generated before the tests by the fixture script of each
// library (LIBRARY/tests/make-fixtures.sh, run by ./test.sh), with
// independent tools. `library` is the library's folder: "imaging",
// "ui/items", "player/framework". FixturePath gives the Windows path of
// fixture `name` of `library`.
std::wstring FixturePath(const std::string& library, const std::string& name);
// Whether the fixture exists (for an assertion; a missing fixture is never
// a reason to skip a test).
bool HaveFixture(const std::string& library, const std::string& name);
// Whether fixture `name` of `library` exists; when it does not, the running
// test fails with a message naming it. A missing fixture is never a skip:
// a table goes on with `if (!FixtureMade(...)) continue;`.
bool FixtureMade(const std::string& library, const std::string& name);
// Why fixture `name` of `library` is missing, or empty when it exists.
std::string MissingFixture(const std::string& library, const std::string& name);
// Ends the running test as failed when the fixture is missing (in SetUp,
// the test body is not run then).
#define ASSERT_FIXTURE(library, name)                                         \
  do {                                                                        \
    std::string qmtest_missing_ = ::qmtest::MissingFixture(library, name);   \
    if (!qmtest_missing_.empty()) GTEST_FAIL() << qmtest_missing_;            \
  } while (0)

// Converts between UTF-8 and UTF-16 for messages and paths.
std::wstring Widen(const std::string& s);
std::string Narrow(const std::wstring& s);

// Captures a window's client area (exact pixels, through the screen DC) and
// writes it as a 24-bit PNG so a person can look at what a GUI test saw.
bool CaptureWindowToPng(HWND window, const std::wstring& pngPath);
// Writes 32-bit BGRA pixels (top row first) as a 24-bit PNG.
bool WritePng(const std::wstring& pngPath, int width, int height, const unsigned char* bgra, int stride);

// Counts message boxes and modal loops the code under test asked for; the
// test main installs hooks that answer them (IDCANCEL / not run) at once.
struct UiRequests {
  int messageBoxes = 0;
  int modalLoops = 0;
  std::wstring lastText;
};
UiRequests& Ui();
// Sets the answer the next message boxes give (default IDCANCEL).
void SetMessageBoxAnswer(int answer);

}  // namespace qmtest
