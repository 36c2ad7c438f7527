// What the burning tools' stand-ins share: the arguments written down, a
// transcript printed, an exit code or a stall, all chosen through
// environment variables named after the tool ("QM_<TOOL>_ARGS", "_SAY",
// "_EXIT", "_STALL").
//   _ARGS   file that receives the arguments, one per line (UTF-8), each
//           run's after the earlier runs' and ended by an empty line: a
//           burn runs the tool more than once (the eject that follows is
//           not waited for), and no run may hide another
//   _SAY    text printed on standard output (\n, \r, \b and \\ decoded)
//   _EXIT   the exit code (0 when none)
//   _STALL  set: wait to be killed after the transcript
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

namespace standin {

inline std::wstring Env(const std::wstring& name) {
  static wchar_t value[8192];
  DWORD n = GetEnvironmentVariableW(name.c_str(), value, 8192);
  return n && n < 8192 ? std::wstring(value, n) : std::wstring();
}

inline void Put(HANDLE h, const std::string& text) {
  DWORD written;
  WriteFile(h, text.data(), DWORD(text.size()), &written, nullptr);
}

inline std::string Utf8(const std::wstring& text) {
  int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(size_t(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

inline std::string Decode(const std::string& text) {
  std::string decoded;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      decoded += text[i];
      continue;
    }
    char c = text[++i];
    decoded += c == 'n' ? '\n' : c == 'r' ? '\r' : c == 'b' ? '\b' : c;
  }
  return decoded;
}

// One run of a stand-in named `tool` ("CDRECORD", ...).
class Run {
 public:
  explicit Run(const std::wstring& tool) : prefix_(L"QM_" + tool + L"_") {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    LocalFree(argv);
    out = GetStdHandle(STD_OUTPUT_HANDLE);
    std::wstring path = Var(L"ARGS");
    if (path.empty()) return;
    std::string lines;
    for (const std::wstring& a : args) lines += Utf8(a) + "\n";
    lines += "\n";
    // One write at the end of the file: runs at once do not mix their lines.
    HANDLE f = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                           0, nullptr);
    Put(f, lines);
    CloseHandle(f);
  }
  std::wstring Var(const std::wstring& name) const { return Env(prefix_ + name); }
  // The value of an argument "key=value", "" when there is none.
  std::wstring Option(const std::wstring& key) const {
    for (const std::wstring& a : args)
      if (a.rfind(key + L"=", 0) == 0) return a.substr(key.size() + 1);
    return std::wstring();
  }
  void Say(const std::string& fallback) const {
    std::wstring say = Var(L"SAY");
    Put(out, say.empty() ? fallback : Decode(Utf8(say)));
  }
  int End() const {
    if (!Var(L"STALL").empty()) Sleep(INFINITE);
    return _wtoi(Var(L"EXIT").c_str());
  }

  std::vector<std::wstring> args;
  HANDLE out;

 private:
  std::wstring prefix_;
};

// The runs an arguments file holds, in order, each its arguments (UTF-8).
inline std::vector<std::vector<std::string>> ReadRuns(const std::wstring& path) {
  std::vector<std::vector<std::string>> runs;
  HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                         nullptr);
  if (f == INVALID_HANDLE_VALUE) return runs;
  std::string bytes;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(f, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
  CloseHandle(f);
  std::vector<std::string> run;
  size_t start = 0;
  for (size_t end; (end = bytes.find('\n', start)) != std::string::npos; start = end + 1) {
    if (end == start) {
      runs.push_back(std::move(run));
      run.clear();
    } else {
      run.push_back(bytes.substr(start, end - start));
    }
  }
  return runs;
}

}  // namespace standin
