/*
 * Builds a name pattern from a prefix and fills it in a separate step, so one pattern can serve a
 * whole run of numbers.
 */
#include "ui/dialogs/sequence_names.h"

#include <windows.h>
#include <shlwapi.h>

#include "app/files/file_operations.h"

std::wstring MakeNamingPattern(const std::wstring& prefix, int padding) {
  std::wstring pattern;
  // The prefix "100%_" with padding 3 gives "100%%_%03d%s".
  for (wchar_t c : prefix) pattern += c == L'%' ? std::wstring(L"%%") : std::wstring(1, c);
  pattern += padding > 0 ? L"%0" + std::to_wstring(padding) + L"d" : std::wstring(L"%d");
  return pattern + L"%s";
}

std::wstring FillNamingPattern(const std::wstring& pattern, int number, const std::wstring& extension) {
  // The values must stand in the order of the pattern's placeholders: number, then extension.
  return FillPlaceholders(pattern, {std::to_wstring(number), extension});
}

std::wstring LowerCaseExtension(const std::wstring& path) {
  // Empty when the path has no extension.
  std::wstring extension = PathFindExtensionW(path.c_str());
  CharLowerBuffW(extension.data(), DWORD(extension.size()));
  return extension;
}
