/*
 * Puts the test navigator in place of the registered one for a test's life. The constructor saves
 * the present registration, has regsvr32 register the DLL, then loads it and finds its two
 * exports; the destructor restores what was saved. Callers must check ok() before using Setup or
 * Log, whose pointers stay null after an early failure.
 */
#include "test_navigator_host.h"

namespace {

const wchar_t kNavigatorKey[] = L"CLSID\\{9B8C4620-2C1A-11D0-8493-00A02438AD48}\\InprocServer32";
const wchar_t kRatDvdKey[] = L"CLSID\\{482D10B6-376E-4411-8A17-833800A065DB}";

std::wstring RegText(const wchar_t* key, const wchar_t* value, bool& present) {
  wchar_t buffer[MAX_PATH] = {};
  DWORD bytes = sizeof(buffer);
  present = RegGetValueW(HKEY_CLASSES_ROOT, key, value, RRF_RT_REG_SZ, nullptr, buffer, &bytes) == ERROR_SUCCESS;
  return buffer;
}

}  // namespace

TestNavigatorHost::TestNavigatorHost(const std::wstring& folder) : path_(folder + L"\\graph_test_navigator.dll") {
  // Must be read before regsvr32 runs, which overwrites both values.
  saved_ = RegText(kNavigatorKey, nullptr, hadServer_);
  savedModel_ = RegText(kNavigatorKey, L"ThreadingModel", hadModel_);
  wchar_t system[MAX_PATH] = {};
  GetSystemDirectoryW(system, MAX_PATH);
  std::wstring line = L"\"" + std::wstring(system) + L"\\regsvr32.exe\" /s \"" + path_ + L"\"";
  STARTUPINFOW startup = {sizeof(startup)};
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) return;
  // Starts as a failure, so a regsvr32 that outlasts the 60 seconds leaves ok_ false.
  DWORD code = 1;
  if (WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0) GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  // An in-process server is loaded once per process, so Setup changes the same globals the
  // navigators read.
  module_ = LoadLibraryW(path_.c_str());
  setup_ = reinterpret_cast<SetupFn>(GetProcAddress(module_, "TestNavigatorSetup"));
  log_ = reinterpret_cast<LogFn>(GetProcAddress(module_, "TestNavigatorLog"));
  ok_ = code == 0 && setup_ && log_;
}

TestNavigatorHost::~TestNavigatorHost() {
  RegDeleteTreeW(HKEY_CLASSES_ROOT, kRatDvdKey);
  if (hadServer_) {
    RegSetKeyValueW(HKEY_CLASSES_ROOT, kNavigatorKey, nullptr, REG_SZ, saved_.c_str(),
                    DWORD((saved_.size() + 1) * 2));
    if (hadModel_)
      RegSetKeyValueW(HKEY_CLASSES_ROOT, kNavigatorKey, L"ThreadingModel", REG_SZ, savedModel_.c_str(),
                      DWORD((savedModel_.size() + 1) * 2));
  } else {
    RegDeleteTreeW(HKEY_CLASSES_ROOT, L"CLSID\\{9B8C4620-2C1A-11D0-8493-00A02438AD48}");
  }
}
