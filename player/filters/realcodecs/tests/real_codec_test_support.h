// Shared by the codec decoder tests: the doubles' folders, the registry's
// two codec folders for one test with the doubles' record file, filters
// made for the dump tools.
#pragma once

#include <windows.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "real_codec_library.h"

namespace realtest {

inline std::wstring Doubles(const char* variant) {
  std::string s = std::string(QM_REAL_DOUBLES) + "/" + variant;
  std::replace(s.begin(), s.end(), '/', '\\');
  return std::wstring(s.begin(), s.end());
}

inline std::wstring TempPath(const wchar_t* name) {
  wchar_t folder[MAX_PATH];
  GetTempPathW(MAX_PATH, folder);
  return std::wstring(folder) + name;
}

// The registry's two codec folders for one test, and the record file.
class Installation {
 public:
  Installation(const std::wstring& sdk, const std::wstring& player) {
    Set(kSdkCodecsKey, sdk);
    Set(kPlayerCodecsKey, player);
    record_ = TempPath(L"real_record.txt");
    DeleteFileW(record_.c_str());
    SetEnvironmentVariableW(L"QM_REAL_RECORD", record_.c_str());
  }
  ~Installation() {
    RegDeleteTreeW(HKEY_CLASSES_ROOT, L"Software\\RealNetworks");
    RegDeleteTreeW(HKEY_CLASSES_ROOT, L"Helix");
    SetEnvironmentVariableW(L"QM_REAL_RECORD", nullptr);
    SetEnvironmentVariableW(L"QM_REAL_DOUBLE", nullptr);
    SetEnvironmentVariableW(L"QM_REAL_PICTURE", nullptr);
  }
  std::vector<std::string> Lines() const {
    std::ifstream in(std::string(record_.begin(), record_.end()));
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  std::string Text() const {
    std::string all;
    for (const std::string& l : Lines()) all += l + "\n";
    return all;
  }

 private:
  static void Set(const wchar_t* key, const std::wstring& value) {
    RegDeleteTreeW(HKEY_CLASSES_ROOT, key);
    if (!value.empty())
      RegSetKeyValueW(HKEY_CLASSES_ROOT, key, nullptr, REG_SZ, value.c_str(), DWORD((value.size() + 1) * sizeof(wchar_t)));
  }
  std::wstring record_;
};

template <class T>
inline IBaseFilter* Make() {
  HRESULT hr = S_OK;
  T* f = new T(nullptr, &hr);
  f->AddRef();
  return f;
}

}  // namespace realtest
