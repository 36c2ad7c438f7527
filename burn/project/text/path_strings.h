// Size texts and path surgery of the burning module. '/' and '\' are both
// separators; "the extension" is everything from the last '.' of the whole
// string, so callers pass names whose extension they know to exist.
#pragma once

#include <cstdint>
#include <string>

namespace burnproject {

// Below 1024: "%d Bytes"; else the value scaled to KB, MB, GB or TB (binary
// steps) with two decimals ("1.50 MB").
std::wstring FormatSize(uint64_t bytes);
// As FormatSize, the scaled value cut to a whole number ("1 MB").
std::wstring FormatSizeWhole(uint64_t bytes);

// Index of the first / last occurrence, -1 when there is none.
int IndexOf(const std::wstring& text, wchar_t c);
int LastIndexOf(const std::wstring& text, wchar_t c);
// `count` characters from `start`; empty when they are not all there.
std::wstring CopySubstring(const std::wstring& text, size_t start, size_t count);

// Appends '\' unless the path ends in '\' or '/'; an empty path stays empty.
void IncludeTrailingBackslash(std::wstring* path);
// Cuts after the last separator (kept); false and unchanged when there is none.
bool ExtractFilePath(std::wstring* path);
// Keeps what follows the last separator; false and unchanged when there is none.
bool ExtractFileName(std::wstring* path);
// The last component of a path (the whole path without a separator).
std::wstring LastComponent(const std::wstring& path);
// Everything from the last '.' (empty without one); true when that dot is
// not the first character.
bool ExtractFileExtension(const std::wstring& path, std::wstring* extension);
// Replaces everything from the last '.' with `extension`, or appends it.
void ChangeFileExtension(std::wstring* path, const std::wstring& extension);
// Every '\' becomes '/'.
void ForceSlashes(std::wstring* text);

}  // namespace burnproject
