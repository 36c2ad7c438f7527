// Reading back the catalog's custom-order records (written by
// CApplication::SaveCustomOrder): the folder listing puts these names first,
// in this order. And where collections added with notification (by the
// folder picker's tree) are shown as well.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The names of a "CustomOrder" value (byte 0, terminated UTF-16LE names,
// an empty name at the end). A value cut short yields the names it holds whole.
std::vector<std::wstring> ParseCustomOrder(const uint8_t* data, uint32_t size);

// The browser's explorer tree registers itself here while it exists;
// CApplication::AddCollection(folder, true) then hands it each collection
// added (on the user-interface thread, outside the catalog lock).
using CollectionMirror = void (*)(const wchar_t* folder, void* user);
void SetCollectionMirror(CollectionMirror mirror, void* user);
