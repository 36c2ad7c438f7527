// Check-byte patterns: how a source filter recognises a file by its bytes.
// A pattern is comma-separated fields read four at a time as
// (offset, length, mask, value): the file's `length` bytes at `offset`
// (negative: from the end), each ANDed with the mask, must equal the value.
// Mask and value are hexadecimal; a short mask is padded with "F".
#pragma once

#include <windows.h>

#include "atl/atl.h"

// True when every quadruple matches and no field is left over. Moves the
// file pointer; the handle stays open. A malformed pattern never matches.
bool MatchCheckBytes(HANDLE file, const CStringW& pattern);
