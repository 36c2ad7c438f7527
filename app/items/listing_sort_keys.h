// The key orders of the folder listing's "Sort" table. (The default toolbar
// command lists and the metafile hooks of the application object are
// defined beside them, in listing_sort_keys.cpp.)
//
// A sort key is: file flag (1 byte: 0 folder, 1 file), the field of the sort
// mode, then the name in UTF-16LE with its terminating NUL.
//   name, custom order: flag, name                     prefix 1
//   size:               flag, size (u64 LE), name      prefix 9
//   type:               flag, format id (u8), name     prefix 2
//   date:               flag, FILETIME (u64 LE), name  prefix 9
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

#include "storage/storage.h"

// The bytes before the name in a key of that sort mode (1 to 5).
uint32_t SortKeyPrefixLength(int32_t sortBy);
// Sets the table's order for the sort mode (1 to 5; others order by name).
void SetSortKeyOrder(nDB::Table* table, int32_t sortBy);

// The comparers and their key-size functions, one per sort mode.
int CompareNameKeys(const nDB::STREAM* a, const nDB::STREAM* b);
int CompareSizeKeys(const nDB::STREAM* a, const nDB::STREAM* b);
int CompareTypeKeys(const nDB::STREAM* a, const nDB::STREAM* b);
int CompareDateKeys(const nDB::STREAM* a, const nDB::STREAM* b);
uint32_t NameKeySize(const nDB::STREAM* a, const nDB::STREAM* b);
uint32_t FieldKeySize(const nDB::STREAM* a, const nDB::STREAM* b);

// Names in the listing's order: stems by the user's locale, then the number
// before the extension (img2 before img10), then the extension, then the
// whole names. Negative, zero or positive.
int CompareItemNames(const wchar_t* a, const wchar_t* b);
