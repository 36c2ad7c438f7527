// A stand-in for the recorder tool, built as cdrtools\cdrecord.exe beside
// the tests: it writes its arguments, one per line (UTF-8), to the file that
// QM_CDRECORD_ARGS names; when an argument is "-" it reads the data track
// from standard input (as many sectors as "tsize=Ns" gives) into the file
// that QM_CDRECORD_DATA names; it prints the transcript that QM_CDRECORD_SAY
// holds (\n, \r, \b and \\ decoded; a few lines when there is none) and
// ends with the code that QM_CDRECORD_EXIT gives (0 when none), or, with
// QM_CDRECORD_STALL set, waits to be killed.
#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <string>

namespace {
std::wstring Env(const wchar_t* name) {
  static wchar_t value[8192];
  DWORD n = GetEnvironmentVariableW(name, value, 8192);
  return n && n < 8192 ? std::wstring(value, n) : std::wstring();
}

void Put(HANDLE h, const std::string& text) {
  DWORD written;
  WriteFile(h, text.data(), DWORD(text.size()), &written, nullptr);
}

std::string Utf8(const std::wstring& text) {
  int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(size_t(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}
}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  bool fromInput = false;
  unsigned long long expected = 0;
  std::string args;
  for (int i = 1; i < argc; ++i) {
    std::wstring a = argv[i];
    args += Utf8(a) + "\n";
    fromInput = fromInput || a == L"-";
    if (a.rfind(L"tsize=", 0) == 0) expected = _wtoi64(a.c_str() + 6) * 2048ull;
  }
  std::wstring argsPath = Env(L"QM_CDRECORD_ARGS"), dataPath = Env(L"QM_CDRECORD_DATA");
  if (!argsPath.empty()) {
    HANDLE f = CreateFileW(argsPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    Put(f, args);
    CloseHandle(f);
  }
  Put(out, "Cdrecord-Standin 1.0\n");
  if (fromInput && !dataPath.empty()) {
    HANDLE f = CreateFileW(dataPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    static char buffer[1 << 16];
    DWORD got;
    unsigned long long total = 0;
    while (total < expected &&
           ReadFile(in, buffer, DWORD(std::min<unsigned long long>(sizeof buffer, expected - total)), &got, nullptr) &&
           got > 0) {
      DWORD written;
      WriteFile(f, buffer, got, &written, nullptr);
      total += got;
    }
    CloseHandle(f);
    Put(out, "Track 01: Total bytes read/written: " + std::to_string(total) + "\n");
  }
  std::wstring say = Env(L"QM_CDRECORD_SAY");
  if (say.empty()) {
    Put(out, "Fixating...\n");
  } else {
    std::string text = Utf8(say), decoded;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] != '\\' || i + 1 == text.size()) {
        decoded += text[i];
        continue;
      }
      char c = text[++i];
      decoded += c == 'n' ? '\n' : c == 'r' ? '\r' : c == 'b' ? '\b' : c;
    }
    Put(out, decoded);
  }
  if (!Env(L"QM_CDRECORD_STALL").empty()) Sleep(INFINITE);
  return _wtoi(Env(L"QM_CDRECORD_EXIT").c_str());
}
