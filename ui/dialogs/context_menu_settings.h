// The six switches of the shell extension's context-menu entries, kept under
// HKEY_CURRENT_USER\ContextMenu as REG_DWORD values (0 off, anything else
// on; a value that is missing or of another type counts as on). The shell
// extension reads the first five; "DisplayPlay" is the program's own.
#pragma once

#include <cstdint>

struct CContextMenuSettings {
  int32_t browse = 1;     // "DisplayBrowse"
  int32_t subfolder = 1;  // "ImageContextMenuItemsInSubfolder"
  int32_t view = 1;       // "DisplayView"
  int32_t print = 1;      // "DisplayPrint"
  int32_t email = 1;      // "DisplayEmail"
  int32_t play = 1;       // "DisplayPlay"
};

// Creates the key when it is missing; each value as stored, 1 when it is no
// REG_DWORD.
void LoadContextMenuSettings(CContextMenuSettings* settings);
// Writes all six, changed or not; failures are not reported.
void SaveContextMenuSettings(const CContextMenuSettings& settings);
