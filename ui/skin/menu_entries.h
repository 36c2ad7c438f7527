// Menu tables: a frame's popups are refilled from fixed entry lists each time
// the menu bar opens. An entry is a command with its text key, a separator,
// or the start or end of a submenu; texts come from the caller's lookup (the
// language table) so that this layer knows nothing of languages.
#pragma once

#include <windows.h>

#include <string>

struct MenuEntry {
  UINT id;              // 0 for separators and submenu marks
  const wchar_t* key;   // text key; null for a separator; "}" ends a submenu
};
constexpr MenuEntry kMenuSeparator = {0, nullptr};
// Opens a submenu whose caption is the text of `key`; entries follow until MenuEnd().
constexpr MenuEntry MenuSubmenu(const wchar_t* key) { return {0, key}; }
constexpr MenuEntry MenuEnd() { return {0, L"}"}; }

using MenuTextLookup = std::wstring (*)(const wchar_t* key);

// Appends the entries to `menu`, creating and appending each submenu when it
// ends. A submenu left open at the end of the list is appended there.
void AppendMenuEntries(HMENU menu, const MenuEntry* begin, const MenuEntry* end, MenuTextLookup text);
template <size_t N>
void AppendMenuEntries(HMENU menu, const MenuEntry (&entries)[N], MenuTextLookup text) {
  AppendMenuEntries(menu, entries, entries + N, text);
}

// Deletes every entry of a popup (its submenus are destroyed with it).
void ClearMenu(HMENU menu);
