// CCatalog: the catalog database of the application object with its four
// tables, its lock, and the dirty state that the idle flush reads. The
// application object owns one and forwards its catalog calls to it
// (OpenCatalog, CloseCatalog, SetCatalogDirty, CatalogLock, ...).
//
// States: closed -> open clean | open dirty ("APP.lock" beside the file, the
// time of the first unflushed change kept) -> clean after the idle flush ->
// closed. Callers hold Lock() around every call but FlushWhenIdle, which
// takes it itself.
#pragma once

#include <windows.h>

#include <cstdint>

#include "app/core/critical_section_lock.h"
#include "storage/storage.h"

// The catalog's tables.
enum CatalogTableIndex { kCatalogCollections = 0, kCatalogCustomOrder = 1, kCatalogFolderSymbol = 2, kCatalogThumbnail = 3 };

class CCatalog {
 public:
  // Idle time flushes a dirty catalog this long after its first change.
  static constexpr int64_t kFlushSeconds = 16;

  CCatalog() = default;
  CCatalog(const CCatalog&) = delete;
  CCatalog& operator=(const CCatalog&) = delete;

  // Opens (or makes) the catalog at `path`; after a run that ended before it
  // flushed, what can still be read is carried into a fresh file first.
  bool Open(const wchar_t* path);
  void Close();
  // Dirty: "APP.lock" is made and the time noted (once); clean: both go.
  bool SetDirty(bool dirty);
  // The idle handler's flush: a catalog dirty for kFlushSeconds or more is
  // flushed and made clean. Takes the lock.
  void FlushWhenIdle();

  CRITICAL_SECTION* Lock() { return &m_lock.m_sec; }
  nDB::Database& Database() { return m_db; }
  // By the indexes of CatalogTableIndex; null while closed.
  nDB::Table* Table(int index) const { return m_tables[index]; }
  const wchar_t* Path() const { return m_path; }
  int64_t DirtySince() const { return m_dirtyTime; }

 private:
  nDB::Database m_db;
  nDB::Table* m_tables[4] = {};
  wchar_t m_path[MAX_PATH] = {};
  int64_t m_dirtyTime = 0;
  ATL::CComAutoCriticalSection m_lock;
};
