/*
 * Accepts a typed name after testing it for dots and blanks alone, for refused characters and for
 * device names, in that order; it judges the text only and does not look at the disk.
 */
#include "app/files/file_names.h"

#include <windows.h>

#include <cwctype>
#include <string>

namespace {
// Names the system takes as devices whatever folder or extension they get.
bool IsDeviceName(std::wstring stem) {
  while (!stem.empty() && (stem.back() == L' ' || stem.back() == L'.')) stem.pop_back();
  for (wchar_t& c : stem) c = wchar_t(std::towupper(c));
  static const wchar_t* const kDevices[] = {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"};
  for (const wchar_t* device : kDevices) {
    if (stem == device) return true;
  }
  return stem.size() == 4 && (stem.compare(0, 3, L"COM") == 0 || stem.compare(0, 3, L"LPT") == 0) &&
         stem[3] >= L'1' && stem[3] <= L'9';
}
}  // namespace

bool IsPlainFileName(const wchar_t* name) {
  if (!name || !name[0]) return false;
  std::wstring text = name;
  if (text.find_first_not_of(L". ") == std::wstring::npos) return false;  // ".", "..", only dots or blanks
  for (wchar_t c : text) {
    if (c < 32 || wcschr(L"\\/:*?\"<>|", c)) return false;
  }
  // The stem ends at the first dot, so "aux.tar.gz" is tested as "aux" and refused; a name without
  // a dot is tested whole.
  return !IsDeviceName(text.substr(0, text.find(L'.')));
}
