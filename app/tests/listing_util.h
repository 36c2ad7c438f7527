// Helpers of the item-list tests (here and in ui/items): the factory
// registered with the application core, settings for a listing, files with
// chosen sizes and times, and the names a list holds.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "app/application.h"
#include "app/items/item_list.h"
#include "ui/items/items.h"

// Registers CreateItems, sets the listing flags and sort, and gives the held
// list back at the end so that every test starts with an empty cache.
class ListingSetup {
 public:
  ListingSetup(uint32_t style = 0x7E, int32_t sortBy = kSortByName, int32_t sortOrder = kSortAscending);
  ~ListingSetup();
};

// Writes a file of `size` bytes with a last-write time of `minutes` after 2020-01-01.
void MakeFile(const std::wstring& path, size_t size, int minutes = 0);
std::vector<std::wstring> NamesOf(CItems* list);
// The absolute id list of a path (free with FreeIdList).
LPITEMIDLIST IdListOf(const std::wstring& path);
// Opens a folder list through the application (one reference for the caller).
CItems* OpenFolder(const std::wstring& path);
