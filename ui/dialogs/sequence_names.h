// Names made of a prefix and a running number, as batch rename and import
// make them. The prefix is the user's text and stays literal: the naming
// pattern doubles its percent signs, and names are filled by the program's
// own placeholder filler (FillPlaceholders), never by a printf formatter.
#pragma once

#include <string>

// "<prefix>%0<padding>d%s" ("%d" for padding 0 or less), with every "%" of
// the prefix doubled.
std::wstring MakeNamingPattern(const std::wstring& prefix, int padding);
// The pattern filled with the number and the extension (with its dot).
std::wstring FillNamingPattern(const std::wstring& pattern, int number, const std::wstring& extension);
// The extension of a path's last part, with its dot, in lower case.
std::wstring LowerCaseExtension(const std::wstring& path);
