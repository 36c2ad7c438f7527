// Finding and loading a RealMedia installation's codec library. Two folders
// come from the registry (the default values of
// HKEY_CLASSES_ROOT\Software\RealNetworks\Preferences\DT_Codecs, the
// player's, and of HKEY_CLASSES_ROOT\Helix\HelixSDK\10.0\Preferences\DT_Codecs,
// the SDK's); each codec has an older and a current library name. The
// candidates, tried in this order:
//   SDK folder + older, player folder + older, older,
//   SDK folder + current, player folder + current, current.
// A bare name is looked up in the system folder only, never along the
// search path (the current folder included), and a registry folder is used
// only when it is an absolute local path ("C:\..."): the registry is outside
// input, and a library loaded from a share or a relative folder runs its code.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// An owned module handle.
class CodecModule {
 public:
  CodecModule() = default;
  explicit CodecModule(HMODULE module) : module_(module) {}
  ~CodecModule() { Reset(); }
  CodecModule(const CodecModule&) = delete;
  CodecModule& operator=(const CodecModule&) = delete;
  CodecModule(CodecModule&& other) noexcept : module_(other.module_) { other.module_ = nullptr; }
  CodecModule& operator=(CodecModule&& other) noexcept {
    if (this != &other) {
      Reset();
      module_ = other.module_;
      other.module_ = nullptr;
    }
    return *this;
  }
  void Reset() {
    if (module_) FreeLibrary(module_);
    module_ = nullptr;
  }
  HMODULE Get() const { return module_; }
  explicit operator bool() const { return module_ != nullptr; }
  FARPROC Find(const char* name) const { return module_ ? GetProcAddress(module_, name) : nullptr; }

 private:
  HMODULE module_ = nullptr;
};

// A registry folder as used: with a backslash appended unless it ends in
// one (or "/"); empty when missing, empty or not an absolute local path.
std::wstring RealCodecFolder(const std::wstring& value);
// The default value of HKEY_CLASSES_ROOT\KEY (up to 520 characters), as a folder.
std::wstring ReadRealCodecFolder(const wchar_t* key);

inline constexpr wchar_t kPlayerCodecsKey[] = L"Software\\RealNetworks\\Preferences\\DT_Codecs";
inline constexpr wchar_t kSdkCodecsKey[] = L"Helix\\HelixSDK\\10.0\\Preferences\\DT_Codecs";

// The candidate paths in load order; folders that are empty are left out.
std::vector<std::wstring> RealCodecCandidates(const std::wstring& sdkFolder, const std::wstring& playerFolder,
                                              const std::wstring& olderName, const std::wstring& currentName);

// Loads the first candidate that loads, with the folders from the registry.
CodecModule LoadRealCodecLibrary(const std::wstring& olderName, const std::wstring& currentName);
