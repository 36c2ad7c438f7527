// The test DVD navigator (test_navigator.cpp) registered by Wine's regsvr32
// in the test's prefix for the object's life; the system's own
// registration of the navigator's class is put back afterwards.
#pragma once

#include <windows.h>

#include <string>

class TestNavigatorHost {
 public:
  // The folder that holds graph_test_navigator.dll.
  explicit TestNavigatorHost(const std::wstring& folder);
  ~TestNavigatorHost();
  TestNavigatorHost(const TestNavigatorHost&) = delete;
  TestNavigatorHost& operator=(const TestNavigatorHost&) = delete;

  bool ok() const { return ok_; }
  // Accepted folders separated by "|", the folder it reports when given
  // none, and its flags (see test_navigator.cpp); clears its log.
  void Setup(const wchar_t* accepted, const wchar_t* ownFolder = L"", int flags = 0) {
    setup_(accepted, ownFolder, flags);
  }
  std::wstring Log() const { return log_(); }

 private:
  using SetupFn = void (*)(const wchar_t*, const wchar_t*, int);
  using LogFn = const wchar_t* (*)();
  std::wstring path_, saved_, savedModel_;
  bool hadServer_ = false, hadModel_ = false, ok_ = false;
  HMODULE module_ = nullptr;
  SetupFn setup_ = nullptr;
  LogFn log_ = nullptr;
};
