/*
 * Shortens names to a limit in two ways, with or without a counter; both build on one cut that
 * spares surrogate pairs, so a result may come out a unit short.
 */
#include "image/long_names.h"

#include <algorithm>

namespace wlfilesystem {

std::wstring CutWhole(const std::wstring& text, size_t limit) {
  if (text.size() <= limit) return text;
  size_t n = limit;
  if (n > 0 && IsHighSurrogate(text[n - 1])) --n;
  return text.substr(0, n);
}

// With limit 8, "holiday.jpeg" keeps "jpeg", leaving 8 - 1 - 4 = 3 units: "hol.jpeg".
std::wstring CutKeepingExtension(const std::wstring& name, size_t limit) {
  if (name.size() <= limit) return name;
  size_t dot = name.rfind(L'.');
  if (dot == std::wstring::npos) return CutWhole(name, limit);
  std::wstring extension = CutWhole(name.substr(dot + 1), limit - 1);
  size_t room = limit - 1 - extension.size();
  return CutWhole(name.substr(0, dot), room) + L"." + extension;
}

std::wstring NumberedName(const std::wstring& name, unsigned n, size_t limit) {
  std::wstring suffix = L"~" + std::to_wstring(n);
  size_t dot = name.rfind(L'.');
  std::wstring base = dot == std::wstring::npos ? name : name.substr(0, dot);
  std::wstring extension = dot == std::wstring::npos ? std::wstring() : name.substr(dot);
  size_t room = limit > suffix.size() ? limit - suffix.size() : 0;
  extension = CutWhole(extension, room / 2);
  // Half the room may leave just the dot, which is dropped. "holiday.jpeg" with n 2 and limit 8
  // gives "hol~2.jp".
  if (extension == L".") extension.clear();
  return CutWhole(base, room - extension.size()) + suffix + extension;
}

}  // namespace wlfilesystem
