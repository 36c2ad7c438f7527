/*
 * Builds a menu from a flat entry list and empties one again. While a list is read, a stack holds
 * the parent and caption key of each unfinished submenu; a submenu is filled first and attached to
 * its parent when it closes.
 */
#include "ui/skin/menu_entries.h"

#include <cwchar>
#include <utility>
#include <vector>

void AppendMenuEntries(HMENU menu, const MenuEntry* begin, const MenuEntry* end, MenuTextLookup text) {
  std::vector<std::pair<HMENU, const wchar_t*>> open;  // parent and caption key of each open submenu
  HMENU current = menu;
  auto close = [&] {
    HMENU sub = current;
    current = open.back().first;
    AppendMenuW(current, MF_POPUP | MF_STRING, UINT_PTR(sub), text(open.back().second).c_str());
    open.pop_back();
  };
  for (const MenuEntry* e = begin; e != end; ++e) {
    if (e->id == 0 && !e->key) {
      AppendMenuW(current, MF_SEPARATOR, 0, nullptr);
    } else if (e->id == 0 && std::wcscmp(e->key, L"}") == 0) {
      // An end mark without an open submenu is ignored.
      if (!open.empty()) close();
    } else if (e->id == 0) {
      open.push_back({current, e->key});
      current = CreatePopupMenu();
    } else {
      AppendMenuW(current, MF_STRING, e->id, text(e->key).c_str());
    }
  }
  while (!open.empty()) close();
}

void ClearMenu(HMENU menu) {
  if (!menu) return;
  // Deleting position 0 moves the rest up, so the loop ends when the call fails on an empty menu.
  while (DeleteMenu(menu, 0, MF_BYPOSITION)) {
  }
}
