// Checks of a name the user typed for a file or folder before it is joined
// to a folder: it must name one entry of that folder and nothing else.
#pragma once

// True when `name` can be used as a new name beside the old one: not empty,
// not "." or "..", no path separator, no colon (a drive or a stream), none
// of the characters Windows refuses in names, and not a device name (CON,
// PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9, with or without an extension).
bool IsPlainFileName(const wchar_t* name);
