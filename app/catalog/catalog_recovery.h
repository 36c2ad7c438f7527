// What the catalog's opening and its recovery after a killed run share: the
// table layouts, the application data block and the lock file's place.
#pragma once

#include <cstdint>
#include <string>

#include "storage/storage.h"

constexpr uint32_t kCatalogVersion = 2;
constexpr char kCatalogTag[] = "Q\0u\0i\0l\0l\0m\0a\0r\0t\0e\0n\0";  // UTF-16LE, 22 bytes
constexpr uint32_t kCatalogTagBytes = 22;

struct CatalogTableLayout {
  const char* name;
  uint32_t keySize;  // 0: variable
  bool longKeys;
  bool keyOnly;
  uint8_t keyType;   // set after opening; 0 keeps the table's own
};
// In the order of CatalogTableIndex.
extern const CatalogTableLayout kCatalogTableLayouts[4];

nDB::Table* OpenCatalogTable(nDB::Database& db, const CatalogTableLayout& layout, bool create);
bool WriteCatalogBlock(nDB::Database& db);
// The block exists, begins with the 22 name bytes and carries version 0..2.
bool CatalogBlockIsOurs(nDB::Database& db);
// "APP.lock" beside the catalog (in the data folder when no path is known yet).
std::wstring CatalogLockPath(const wchar_t* catalogPath);

// After a run that ended without flushing: copies every entry that can still
// be read from "Collections", "CustomOrder" and "FolderSymbol" into a new
// file that replaces the catalog; the thumbnails are left behind. False when
// the old file cannot be read as a catalog of ours or the copy fails (the
// old file is then left as it was).
bool RecoverCatalogFile(const wchar_t* path);

// A catalog file that does not open (a run killed between flushes whose lock
// file is gone, a damaged or foreign file): what can be read of it is
// salvaged as RecoverCatalogFile does; a file of which nothing can be read is
// kept as "<path>.damaged" (replacing an older one), so that the catalog is
// made anew beside it and nothing of the user's is destroyed. True when
// salvaged.
bool SalvageUnopenedCatalog(const wchar_t* path);

// The same salvage for any database file of ours: every entry still
// readable from the `count` tables of `layouts` in a copy cut back to the
// last flush goes into a fresh file, with the application data block written
// by writeBlock (or, when null, copied). False, the file left as it was, when
// the copy is no database isOurs accepts or the new file fails.
bool SalvageDatabaseFile(const wchar_t* path, const CatalogTableLayout* layouts, int count,
                         bool (*isOurs)(nDB::Database& db), bool (*writeBlock)(nDB::Database& db) = nullptr);
// The file's header carries the mark of changes never flushed.
bool IsMarkedDatabaseFile(const wchar_t* path);
