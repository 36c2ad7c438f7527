// Files that a tag catalogue holds inside itself, handed out as plain files.
#pragma once

#include <cstdint>

class CTagCatalog;
class CTagItemsData;

// Puts the catalogue's entry `itemId` into the list when the list lacks it:
// in a catalogue that embeds its files its "|" form at `index` (at the end
// when out of range), else its stored path at the end. Returns the entry's
// position in the list, -1 when it is missing and cannot be read. The
// caller's lock on the list must be held.
int AddTagListEntry(CTagItemsData* list, CTagCatalog* catalog, int32_t itemId, int32_t index);

// For an item of a tag list whose catalogue embeds its files and whose text
// is still the "|" form: writes the file into the program's own temporary
// folder for tag files, makes that path the item's text and copies it to
// out. False when the item is not such an item or its file cannot be
// written; the caller's lock on the list must be held.
bool ExtractTagListItem(CTagItemsData* list, int index, wchar_t* out, int capacity);

// A file shown at `index` of a tag list was renamed to `path`: the item's
// catalogue entry takes the new path (in a catalogue that embeds its files,
// the new name) when the stored one differs, letter case aside. True when
// the entry was rewritten. Takes the list's lock itself.
bool RenameTagListItem(CTagItemsData* list, int index, const wchar_t* path);
