// A small reader of fixed line patterns with the C library's scanf rules
// for the directives subtitle lines use: "%d" (blanks skipped, optional
// sign, decimal digits), "%c" (one character, blanks not skipped), a blank
// (any amount of white space, none included) and literal characters.
// Returns the number of values stored, or -1 when the input ends before
// the first value. Values of "%c" are stored as character codes. Numbers
// wrap to 32 bits.
#pragma once

#include <string>

int ScanPattern(const std::wstring& input, const char* pattern, int* values, int capacity);
