// The menu parts both frames share: the menu bar of eight owner-drawn
// popups, the Image, Play, Tools, Window and Help popups (the same in the
// browser and the viewer, with the external editors, languages and skins read
// at each filling) and the sort and filter submenus of the View popup.
#pragma once

#include <windows.h>

#include <string>

class CWideStringList;

// The popups' text keys in bar order.
extern const wchar_t* const kFramePopupKeys[8];

// The text of a menu entry's key in the current language.
std::wstring FrameMenuText(const wchar_t* key);
// Creates the bar and its eight popups (kept in `popups`); each bar item is
// owner-drawn with its key as item data.
HMENU CreateFrameMenuBar(HMENU (&popups)[8]);
// Adds the bar's eight texts; nothing without a list. Always true.
bool AddFrameMenuTitles(CWideStringList* titles);
// The "ID_SORTBY" and "ID_FILTER" submenus.
void AppendSortAndFilterMenus(HMENU view);
// Fills popups 3 to 7 (Image, Play, Tools, Window, Help).
void AppendSharedFramePopups(HMENU (&popups)[8]);
