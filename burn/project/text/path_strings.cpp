/*
 * Turns byte counts into size texts and cuts paths apart as plain strings, without touching the
 * disk. Both public size functions share one formatter and differ only in whether the scaled value
 * is rounded or cut. The functions that split off a folder or a file name rely on one search that
 * accepts either slash; the ones for extensions look only for the last dot.
 */
#include "text/path_strings.h"

#include <cwchar>

namespace burnproject {

namespace {

struct Unit {
  uint64_t divisor;
  const wchar_t* name;
};
// Largest first; the first unit not above the value is taken.
constexpr Unit kUnits[] = {
    {1ull << 40, L"TB"},
    {1ull << 30, L"GB"},
    {1ull << 20, L"MB"},
    {1ull << 10, L"KB"},
};

std::wstring Format(uint64_t bytes, bool whole) {
  wchar_t text[48];
  for (const Unit& unit : kUnits) {
    if (bytes < unit.divisor) continue;
    double value = double(bytes) / double(unit.divisor);
    // The cast cuts where the other format rounds: 2047 bytes are 1.999 KB, which gives "1 KB"
    // here and "2.00 KB" below.
    if (whole)
      swprintf(text, 48, L"%llu %ls", (unsigned long long)value, unit.name);
    else
      swprintf(text, 48, L"%.02f %ls", value, unit.name);
    return text;
  }
  // Only values below 1024 get this far, so the cast to int loses nothing.
  swprintf(text, 48, L"%d %ls", int(bytes), L"Bytes");
  return text;
}

size_t LastSeparator(const std::wstring& path) { return path.find_last_of(L"\\/"); }

}  // namespace

std::wstring FormatSize(uint64_t bytes) { return Format(bytes, false); }
std::wstring FormatSizeWhole(uint64_t bytes) { return Format(bytes, true); }

int IndexOf(const std::wstring& text, wchar_t c) {
  size_t at = text.find(c);
  return at == std::wstring::npos ? -1 : int(at);
}

int LastIndexOf(const std::wstring& text, wchar_t c) {
  size_t at = text.rfind(c);
  return at == std::wstring::npos ? -1 : int(at);
}

std::wstring CopySubstring(const std::wstring& text, size_t start, size_t count) {
  // The first test keeps the subtraction from wrapping below zero, and subtracting avoids an
  // overflow of start + count.
  if (start > text.size() || text.size() - start < count) return std::wstring();
  return text.substr(start, count);
}

void IncludeTrailingBackslash(std::wstring* path) {
  if (!path->empty() && path->back() != L'\\' && path->back() != L'/') *path += L'\\';
}

bool ExtractFilePath(std::wstring* path) {
  size_t at = LastSeparator(*path);
  if (at == std::wstring::npos) return false;
  path->resize(at + 1);
  return true;
}

bool ExtractFileName(std::wstring* path) {
  size_t at = LastSeparator(*path);
  if (at == std::wstring::npos) return false;
  path->erase(0, at + 1);
  return true;
}

std::wstring LastComponent(const std::wstring& path) {
  std::wstring name = path;
  ExtractFileName(&name);
  return name;
}

bool ExtractFileExtension(const std::wstring& path, std::wstring* extension) {
  size_t dot = path.rfind(L'.');
  if (dot == std::wstring::npos) {
    extension->clear();
    return false;
  }
  *extension = path.substr(dot);
  return dot > 0;
}

void ChangeFileExtension(std::wstring* path, const std::wstring& extension) {
  size_t dot = path->rfind(L'.');
  if (dot != std::wstring::npos) path->resize(dot);
  *path += extension;
}

void ForceSlashes(std::wstring* text) {
  for (wchar_t& c : *text)
    if (c == L'\\') c = L'/';
}

}  // namespace burnproject
