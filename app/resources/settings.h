// The user settings record and its registry form.
//
// The settings live under HKEY_CURRENT_USER\"Software\Quillmarten\Quillmarten 10"
// as named values. Numbers, colours and switches are REG_DWORD (a switch is
// on when the number is exactly 1, saved as 0 or 1); texts are REG_SZ (or
// REG_EXPAND_SZ when read, used unexpanded) of at most 260 characters with
// the terminator. A value of another type, a text of odd byte length or one
// without its terminator counts as missing and leaves the default.
#pragma once

#include <windows.h>

#include <cstdint>

#include "app/resources/settings_table.h"

constexpr wchar_t kProductKey[] = L"Software\\Quillmarten\\Quillmarten 10";
constexpr int kSettingTextMax = 260;

struct AppSettings {
#define QM_MEMBER_SW(m, name, def, saved) bool m = false;
#define QM_MEMBER_NUM(m, name, def, saved) int32_t m = 0;
#define QM_MEMBER_CLAMP(m, name, def, lo, hi, saved) int32_t m = 0;
#define QM_MEMBER_RANGE(m, name, def, lo, hi, saved) int32_t m = 0;
#define QM_MEMBER_CLR(m, name, def, saved) COLORREF m = 0;
#define QM_MEMBER_MILLI(m, name, saved) double m = 0;
#define QM_MEMBER_TXT(m, name, def, saved) wchar_t m[kSettingTextMax] = {};
  QM_SETTINGS_BEFORE_RECTS(QM_MEMBER_SW, QM_MEMBER_NUM, QM_MEMBER_CLAMP, QM_MEMBER_RANGE, QM_MEMBER_CLR,
                           QM_MEMBER_MILLI, QM_MEMBER_TXT)
  QM_SETTINGS_AFTER_RECTS(QM_MEMBER_SW, QM_MEMBER_NUM, QM_MEMBER_CLAMP, QM_MEMBER_RANGE, QM_MEMBER_CLR,
                          QM_MEMBER_MILLI, QM_MEMBER_TXT)
#undef QM_MEMBER_SW
#undef QM_MEMBER_NUM
#undef QM_MEMBER_CLAMP
#undef QM_MEMBER_RANGE
#undef QM_MEMBER_CLR
#undef QM_MEMBER_MILLI
#undef QM_MEMBER_TXT

  uint32_t style = 0;                 // "Style"
  RECT explorerRect{};                // "ExplorerLeft" .. "ExplorerBottom"
  RECT explorerCompactRect{};         // "ExplorerCompactLeft" .. "ExplorerCompactBottom"
  wchar_t homeFolder[MAX_PATH] = {};  // "ExplorerHomeFolder"
  wchar_t tagCatalogPath[MAX_PATH] = {};       // "ExplorerDefaultTag"
  wchar_t collectionsFolder[MAX_PATH] = {};    // "ExplorerMyCollectionsFolder"
  wchar_t outputFilenamePath[MAX_PATH] = {};   // "OutuptSettingFilenamePath"
  bool showFileExtensions = false;    // no value of its own: set by the options page

  bool atLeastWindowsXP = false;
  int directXVersion = 0;
  // The player's starting values, in the order the player view declares
  // them; the player gives them their meaning.
  int playerValues[10] = {};
};

// One registry value of the table, for the loader, the saver and tests.
struct SettingDescriptor {
  enum Kind { kSwitch, kNumber, kClamp, kRange, kColor, kMilli, kText };
  Kind kind;
  const wchar_t* name;
  size_t offset;
  int32_t defaultNumber;
  const wchar_t* defaultText;
  int32_t low;
  int32_t high;
  bool saved;
};
const SettingDescriptor* SettingsTable(size_t* count);

// Reading values with the rules of the registry conventions above. Each
// returns false (and leaves *out alone) when the value is missing or of the
// wrong type.
bool ReadRegDword(HKEY key, const wchar_t* name, uint32_t* out);
bool ReadRegText(HKEY key, const wchar_t* name, wchar_t* out, size_t outChars);

// The work-area rules of the two browser rectangles.
bool RectOverlapsWorkArea(const RECT& r, const RECT& work);
RECT DefaultCompactRect(const RECT& work);
