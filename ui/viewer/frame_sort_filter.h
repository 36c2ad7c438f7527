// The sort and filter commands both frames share: the table of what each
// command changes in the application's "SortBy", "SortOrder" and listing
// flags, and the checks every handler starts with. The handlers themselves
// (CImageFrame::OnSortCommand and OnFilterCommand, the browser's of the same
// names) refill their lists through the application core.
#pragma once

#include <windows.h>

class CItems;

constexpr UINT kSortCommandFirst = 266;  // "ID_SORTBY_NAME" .. "ID_SORTBY_DESCENDING"
constexpr UINT kSortCommandLast = 272;
constexpr UINT kFilterCommandFirst = 273;  // "ID_FILTER_ALL" .. "ID_FILTER_OTHERS"
constexpr UINT kFilterCommandLast = 279;

// The list order a sort command asks for (1 to 5), with the settings it
// changes changed; 0 for an id outside the sort commands.
int ApplySortCommandSetting(UINT id);
// Changes the listing flags as a filter command says; false for an id
// outside the filter commands.
bool ApplyFilterCommandSetting(UINT id);
// The start of every sort and filter handler: false when there is no list,
// or when the list is a search still being filled (the notice "ID_STRING8"
// is shown then, owned by `owner`).
bool MaySortOrFilter(CItems* list, HWND owner);
// A folder list in its custom order keeps that order for its folder.
void SaveListCustomOrder(CItems* list);
// Under the list's lock: its order and direction.
void SetListOrder(CItems* list, int order, int direction);
