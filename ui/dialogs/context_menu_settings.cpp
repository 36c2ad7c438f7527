/*
 * Moves the six switches between the settings structure and the registry, driven by one table that
 * pairs each value name with its field, so loading and saving cannot disagree about names.
 */
#include "ui/dialogs/context_menu_settings.h"

#include <windows.h>

namespace {

constexpr wchar_t kKey[] = L"ContextMenu";

struct Switch {
  const wchar_t* name;
  int32_t CContextMenuSettings::*field;
};

// A new switch needs a field and a row here; both loops then pick it up.
const Switch kSwitches[] = {
    {L"DisplayBrowse", &CContextMenuSettings::browse},
    {L"ImageContextMenuItemsInSubfolder", &CContextMenuSettings::subfolder},
    {L"DisplayView", &CContextMenuSettings::view},
    {L"DisplayPrint", &CContextMenuSettings::print},
    {L"DisplayEmail", &CContextMenuSettings::email},
    {L"DisplayPlay", &CContextMenuSettings::play},
};

HKEY OpenKey() {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    return nullptr;
  return key;
}

}  // namespace

void LoadContextMenuSettings(CContextMenuSettings* settings) {
  HKEY key = OpenKey();
  for (const Switch& s : kSwitches) {
    // Set before the query, so the default stands when the key could not be opened or the value is
    // unusable.
    settings->*s.field = 1;
    // The query overwrites size with the stored length, so it must start at 4 again for each
    // value.
    DWORD type = 0, value = 0, size = sizeof(value);
    if (key && RegQueryValueExW(key, s.name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) == ERROR_SUCCESS &&
        type == REG_DWORD && size == sizeof(value))
      settings->*s.field = int32_t(value);
  }
  if (key) RegCloseKey(key);
}

void SaveContextMenuSettings(const CContextMenuSettings& settings) {
  HKEY key = OpenKey();
  if (!key) return;
  for (const Switch& s : kSwitches) {
    DWORD value = DWORD(settings.*s.field);
    RegSetValueExW(key, s.name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
  }
  RegCloseKey(key);
}
