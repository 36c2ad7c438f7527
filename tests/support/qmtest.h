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

// Fixtures are generated before the tests by the fixture scripts beside each
// library (tests/make-fixtures.sh), with independent tools. FixturePath gives
// the Windows path of fixture `name` of library `library` (the library's path,
// such as "ui/items"); HaveFixture says whether the file exists. A missing
// tool fails the fixture step, and a test that needs a missing fixture fails
// through the checks of tests/support/fixture_checks.h, never skips.
std::wstring FixturePath(const std::string& library, const std::string& name);
bool HaveFixture(const std::string& library, const std::string& name);

// Converts between UTF-8 and UTF-16 for messages and paths.
std::wstring Widen(const std::string& s);
std::string Narrow(const std::wstring& s);

// Captures a window's client area (exact pixels, through the screen DC) and
// writes it as a 24-bit PNG so a person can look at what a GUI test saw.
bool CaptureWindowToPng(HWND window, const std::wstring& pngPath);
// The exact pixels of a rectangle of a DC as 32-bit BGRA, top row first;
// empty when they cannot be read.
std::vector<unsigned char> CapturePixels(HDC dc, const RECT& rect);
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
