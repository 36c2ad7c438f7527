// The catalog: the program's own database in the data folder, with four
// tables ("Collections", "CustomOrder", "FolderSymbol", "Thumbnail") and an
// application data block of the UTF-16LE characters "Quillmarten" (22 bytes)
// followed by the catalog version (u32 LE, this build writes 2, accepts 0-2).
//
// The file on disk is consistent only after a flush, so while it holds
// unflushed changes the empty file "APP.lock" lies beside it. A start that
// finds "APP.lock" (the last run was killed before it flushed) does not throw
// the catalog away: it reads what the file still holds of the collections,
// the custom orders and the folder numbers into a fresh file, which then
// replaces the old one; only the thumbnails, which are a cache, start empty.
// When nothing can be read the old file is set aside (".damaged") and the
// catalog is made anew. The program's start does the same with a catalog
// that will not open although no lock file says why.
//
// States: closed -> open clean | open dirty (APP.lock present, time of the
// first unflushed change set) -> clean after the idle flush -> closed.
#include "app/catalog/catalog.h"

#include <shlobj.h>

#include <cstring>

#include "app/application.h"
#include "app/catalog/catalog_recovery.h"
#include "app/core/app_clock.h"

namespace {

constexpr uint32_t kCatalogCacheBytes = 6291456;

int64_t NowSeconds() { return AppNowSeconds(); }

}  // namespace

const CatalogTableLayout kCatalogTableLayouts[4] = {
    {"Collections", 0, true, true, 0},
    {"CustomOrder", 5, false, false, 0},
    {"FolderSymbol", 4, false, false, nDB::kKeyInt},
    {"Thumbnail", 0, false, false, nDB::kKeyBytes},
};

nDB::Table* OpenCatalogTable(nDB::Database& db, const CatalogTableLayout& layout, bool create) {
  nDB::Table* table = layout.keyOnly ? db.OpenKeyTable(layout.name, layout.keySize, layout.longKeys, create)
                                     : db.OpenTable(layout.name, layout.keySize, layout.longKeys, 0, true, create);
  if (table && layout.keyType) table->SetKeyType(layout.keyType);
  return table;
}

bool WriteCatalogBlock(nDB::Database& db) {
  nDB::Stream block;
  block.Write(kCatalogTag, kCatalogTagBytes);
  block.WriteInt32LE(kCatalogVersion);
  return db.WriteUserData(&block);
}

bool CatalogBlockIsOurs(nDB::Database& db) {
  nDB::Stream block;
  block.ResetGrowable();
  if (!db.ReadUserData(&block) || block.GetSize() < kCatalogTagBytes ||
      std::memcmp(block.GetData(), kCatalogTag, kCatalogTagBytes) != 0)
    return false;
  uint32_t version = 0;
  if (block.GetSize() >= kCatalogTagBytes + 4) std::memcpy(&version, block.GetData() + kCatalogTagBytes, 4);
  return version <= kCatalogVersion;
}

std::wstring CatalogLockPath(const wchar_t* catalogPath) {
  std::wstring folder;
  if (catalogPath && catalogPath[0]) {
    folder = catalogPath;
    size_t slash = folder.find_last_of(L"\\/");
    folder = slash == std::wstring::npos ? std::wstring() : folder.substr(0, slash);
  } else {
    wchar_t data[MAX_PATH];
    if (theApp.GetDataFolder(data, CSIDL_PERSONAL)) folder = data;
  }
  return folder.empty() ? std::wstring() : folder + L"\\APP.lock";
}

bool CCatalog::Open(const wchar_t* path) {
  lstrcpynW(m_path, path, MAX_PATH);
  std::wstring lock = CatalogLockPath(path);
  bool stale = !lock.empty() && GetFileAttributesW(lock.c_str()) != INVALID_FILE_ATTRIBUTES;
  if (stale) {
    // The fresh catalog is flushed, and "APP.lock" removed, by the idle handler.
    m_dirtyTime = NowSeconds();
    TraceLine(L"catalog-recovery", SalvageUnopenedCatalog(path) ? L"kept" : L"set aside");
  }
  m_db.SetCacheSize(kCatalogCacheBytes);
  if (!m_db.Open(path, nDB::kOpenOrCreate)) return false;

  if (m_db.IsNewFile()) {
    WriteCatalogBlock(m_db);
  } else if (!CatalogBlockIsOurs(m_db)) {
    m_db.Close();
    return false;
  }
  for (int i = 0; i < 4; i++) m_tables[i] = OpenCatalogTable(m_db, kCatalogTableLayouts[i], true);
  for (nDB::Table* table : m_tables) {
    if (!table) {
      Close();
      return false;
    }
  }
  return true;
}

void CCatalog::Close() {
  for (nDB::Table*& table : m_tables) {
    if (table) m_db.CloseTable(table);
    table = nullptr;
  }
  if (m_db.IsOpen()) m_db.Close();
}

bool CCatalog::SetDirty(bool dirty) {
  if (dirty && m_dirtyTime == 0) {
    std::wstring lock = CatalogLockPath(m_path);
    if (!lock.empty()) {
      std::wstring folder = lock.substr(0, lock.size() - 9);
      CreateDirectoryW(folder.c_str(), nullptr);
      nDB::File file;
      if (file.Open(lock.c_str(), nDB::kFileCreate)) file.Close();
    }
    m_dirtyTime = NowSeconds();
  } else if (!dirty && m_dirtyTime != 0) {
    std::wstring lock = CatalogLockPath(m_path);
    if (!lock.empty()) DeleteFilePath(lock.c_str());
    m_dirtyTime = 0;
  }
  return true;
}

void CCatalog::FlushWhenIdle() {
  if (m_dirtyTime == 0) return;
  int64_t age = NowSeconds() - m_dirtyTime;
  if (age < kFlushSeconds) return;  // also when the clock went back
  CriticalSectionLock hold(m_lock);
  if (m_db.IsOpen()) m_db.Flush(false);
  SetDirty(false);
}
