/*
 * Finds and loads a codec DLL. LoadRealCodecLibrary reads both registry folders, lets
 * RealCodecFolder reject unsuitable ones, builds the ordered path list and returns the first
 * module that loads, or an empty CodecModule when none does.
 */
#include "real_codec_library.h"

#include <cwctype>

std::wstring RealCodecFolder(const std::wstring& value) {
  // "X:\" or "X:/" and more: a path on a local drive letter, never a share
  // ("\\server") or a path relative to the current folder.
  if (value.size() < 3 || !iswalpha(value[0]) || value[1] != L':' || (value[2] != L'\\' && value[2] != L'/'))
    return std::wstring();
  std::wstring folder = value;
  if (folder.back() != L'\\' && folder.back() != L'/') folder += L'\\';
  return folder;
}

std::wstring ReadRealCodecFolder(const wchar_t* key) {
  wchar_t value[521] = {};
  // One wchar_t is held back from the 521, which gives the 520-character limit. A longer value
  // makes the call fail and counts as no folder.
  DWORD bytes = sizeof value - sizeof(wchar_t);
  if (RegGetValueW(HKEY_CLASSES_ROOT, key, nullptr, RRF_RT_REG_SZ, nullptr, value, &bytes) != ERROR_SUCCESS)
    return std::wstring();
  return RealCodecFolder(value);
}

std::vector<std::wstring> RealCodecCandidates(const std::wstring& sdkFolder, const std::wstring& playerFolder,
                                              const std::wstring& olderName, const std::wstring& currentName) {
  std::vector<std::wstring> out;
  for (const std::wstring* name : {&olderName, &currentName}) {
    if (!sdkFolder.empty()) out.push_back(sdkFolder + *name);
    if (!playerFolder.empty()) out.push_back(playerFolder + *name);
    out.push_back(*name);
  }
  return out;
}

CodecModule LoadRealCodecLibrary(const std::wstring& olderName, const std::wstring& currentName) {
  const std::wstring sdk = ReadRealCodecFolder(kSdkCodecsKey), player = ReadRealCodecFolder(kPlayerCodecsKey);
  for (const std::wstring& path : RealCodecCandidates(sdk, player, olderName, currentName)) {
    const bool bare = path.find_first_of(L"\\/") == std::wstring::npos;
    // With a full path, the altered search makes Windows look for the DLL's own dependencies in
    // the DLL's folder instead of the program's.
    const DWORD flags = bare ? LOAD_LIBRARY_SEARCH_SYSTEM32 : LOAD_WITH_ALTERED_SEARCH_PATH;
    if (HMODULE module = LoadLibraryExW(path.c_str(), nullptr, flags)) return CodecModule(module);
  }
  return CodecModule();
}
