// Fills the placeholders of a language text without a printf-style
// formatter: a text from the language file is data, and a stray "%n" or an
// extra "%s" in it must not read past the arguments. "%s", "%d", "%i" and
// "%u" take the next value in order (nothing once the values run out),
// "%%" gives "%", anything else stays as written.
#pragma once

#include <windows.h>

#include <initializer_list>
#include <string>

std::wstring FillLanguageText(const std::wstring& format, std::initializer_list<std::wstring> values);

// A file's write time as the details and tiles show it: the user's short
// date and time (without seconds) of the local time, or "" for a time that
// does not convert.
std::wstring FileTimeText(const FILETIME& utc);
