/*
 * Reads and writes registry strings, sizing each read from the stored value and leaving the
 * caller's string untouched when a read fails.
 */
#include "app/desktop/registry_text.h"

#include "atl/atl_handles.h"

namespace {

bool ReadString(HKEY key, const wchar_t* name, std::wstring* out) {
  DWORD type = 0, bytes = 0;
  if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS) return false;
  if (type != REG_SZ && type != REG_EXPAND_SZ) return false;
  // Registry strings may be stored without a terminator, so the buffer has one extra zeroed
  // character. "abc" stored with its null takes 8 bytes, gets 5 characters and is cut back to 3
  // below.
  std::wstring text(bytes / sizeof(wchar_t) + 1, L'\0');
  bytes = DWORD(text.size() * sizeof(wchar_t));
  // This also fails when the value has outgrown the buffer since the size was asked.
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &bytes) != ERROR_SUCCESS) {
    return false;
  }
  text.resize(wcsnlen(text.c_str(), text.size()));
  *out = text;
  return true;
}

}  // namespace

bool ReadRegDefault(HKEY key, const wchar_t* subkey, std::wstring* out) {
  if (!subkey) return ReadString(key, nullptr, out);
  CRegKey sub;
  if (sub.Open(key, subkey, KEY_READ) != ERROR_SUCCESS) return false;
  return ReadString(sub, nullptr, out);
}

bool WriteRegDefault(HKEY key, const wchar_t* subkey, const wchar_t* text) {
  if (!subkey) return WriteRegText(key, nullptr, text);
  CRegKey sub;
  if (sub.Create(key, subkey, KEY_WRITE) != ERROR_SUCCESS) return false;
  return WriteRegText(sub, nullptr, text);
}

bool ReadRegString(HKEY key, const wchar_t* name, std::wstring* out) { return ReadString(key, name, out); }

bool WriteRegText(HKEY key, const wchar_t* name, const wchar_t* text) {
  // The size is in bytes and includes the terminator: "2" gives 4.
  DWORD bytes = DWORD((wcslen(text) + 1) * sizeof(wchar_t));
  return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), bytes) == ERROR_SUCCESS;
}
