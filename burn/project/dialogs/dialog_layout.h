// Dialogs of the burning module are laid out in code: a table of controls
// turned into a dialog template in memory (the module has no resource file).
#pragma once

#include <windows.h>

#include <vector>

namespace burnproject {

struct DialogControl {
  WORD kind;  // 0x80 button, 0x81 edit, 0x82 static, 0x83 list box; 0 for `className`
  const wchar_t* className;
  WORD id;
  DWORD style;
  short x, y, cx, cy;  // dialog units
  const wchar_t* text;
};

// A template of `style` (DS_SETFONT is added: "MS Shell Dlg", 8 points).
std::vector<WORD> BuildDialogTemplate(DWORD style, short cx, short cy, const wchar_t* caption,
                                      const DialogControl* controls, size_t count);

}  // namespace burnproject
