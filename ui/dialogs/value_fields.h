// Reading the number edits of the editing dialogs. A box that holds no
// number beeps and takes the focus; a number outside its range is reported
// with the range message (the language's format filled with the bounds by
// the project's own filler) and the box takes the focus.
#pragma once

#include <windows.h>

// A signed integer; no number gives 0. True when it is a number in min..max
// (the number read is stored even when out of range).
bool ReadIntField(HWND dialog, int id, int min, int max, int* value);
// A signed integer without a range; no number gives 0.
bool ReadIntField(HWND dialog, int id, int* value);
// A decimal number; no number keeps `value`. With `checkRange`, one outside
// min..max gets "ID_VALUE_RANGE_DECIMAL" and is not stored.
bool ReadDoubleField(HWND dialog, int id, double* value, bool checkRange = false, double min = 0, double max = 0);
// Shows a decimal number in its shortest form of up to 15 significant digits.
void ShowDoubleField(HWND dialog, int id, double value);
