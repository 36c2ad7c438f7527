// String values in the registry for the association, installation, editor
// and address-history code: the default value of a key or subkey, and named
// string values. Each returns false when the registry refuses.
#pragma once

#include <windows.h>

#include <string>

// The default value of `subkey` under `key` (the key itself when null); a
// string value of any length; false when missing or not a string.
bool ReadRegDefault(HKEY key, const wchar_t* subkey, std::wstring* out);
// Creates `subkey` when needed and sets its default value.
bool WriteRegDefault(HKEY key, const wchar_t* subkey, const wchar_t* text);
// Named REG_SZ values.
bool ReadRegString(HKEY key, const wchar_t* name, std::wstring* out);
bool WriteRegText(HKEY key, const wchar_t* name, const wchar_t* text);
