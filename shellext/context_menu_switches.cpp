// The "ContextMenu" switches the program's options write and the extension
// reads at every menu query, command-string request and command.
#include "shellext/shell_ext_core.h"

namespace {

// A null key, a missing value, another type or another size reads as true, so an item stays on
// until a DWORD 0 turns it off. A stored 2 also counts as on.
bool ReadSwitch(HKEY key, const wchar_t* name) {
  DWORD value = 0, type = 0, bytes = sizeof(value);
  if (!key || RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &bytes) != ERROR_SUCCESS)
    return true;
  if (type != REG_DWORD || bytes != sizeof(value)) return true;
  return value != 0;
}

}  // namespace

ContextMenuSwitches ReadContextMenuSwitches() {
  HKEY key = nullptr;
  // Opens the key, or creates it when absent. On failure key is null, which ReadSwitch answers
  // with true for each switch.
  if (RegCreateKeyExW(HKEY_CURRENT_USER, L"ContextMenu", 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE,
                      nullptr, &key, nullptr) != ERROR_SUCCESS)
    key = nullptr;
  ContextMenuSwitches s;
  s.displayBrowse = ReadSwitch(key, L"DisplayBrowse");
  s.imageItemsInSubfolder = ReadSwitch(key, L"ImageContextMenuItemsInSubfolder");
  s.displayView = ReadSwitch(key, L"DisplayView");
  s.displayPrint = ReadSwitch(key, L"DisplayPrint");
  s.displayEmail = ReadSwitch(key, L"DisplayEmail");
  if (key) RegCloseKey(key);
  return s;
}

// The order of the tests fixes the order of the commands: with only displayPrint off, the result
// is kView, kEmail.
std::vector<PictureCommand> EnabledPictureCommands(const ContextMenuSwitches& switches) {
  std::vector<PictureCommand> commands;
  if (switches.displayView) commands.push_back(PictureCommand::kView);
  if (switches.displayPrint) commands.push_back(PictureCommand::kPrint);
  if (switches.displayEmail) commands.push_back(PictureCommand::kEmail);
  return commands;
}
