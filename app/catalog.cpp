// The catalog: the program's own database in the data folder, with four
// tables ("Collections", "CustomOrder", "FolderSymbol", "Thumbnail") and an
// application data block of the UTF-16LE characters "Quillmarten" (22 bytes)
// followed by the catalog version (u32 LE, this build writes 2, accepts 0-2).
// While it holds unflushed changes the empty file "APP.lock" lies beside it;
// a start that finds that file recreates the catalog from nothing.
#include <shlobj.h>

#include <ctime>
#include <cstring>

#include "app/application.h"

namespace {

constexpr uint32_t kCatalogVersion = 2;
constexpr uint32_t kCatalogCacheBytes = 6291456;
constexpr char kCatalogTag[] = "Q\0u\0i\0l\0l\0m\0a\0r\0t\0e\0n\0";  // 22 bytes
constexpr uint32_t kCatalogTagBytes = 22;

std::wstring LockFilePath() {
  wchar_t data[MAX_PATH];
  if (!theApp.GetDataFolder(data, CSIDL_PERSONAL)) return std::wstring();
  return std::wstring(data) + L"\\APP.lock";
}

int64_t NowSeconds() { return int64_t(std::time(nullptr)); }

}  // namespace

bool CApplication::OpenCatalog(const wchar_t* path) {
  lstrcpynW(m_szCatalogPath, path, MAX_PATH);
  std::wstring lock = LockFilePath();
  bool stale = !lock.empty() && GetFileAttributesW(lock.c_str()) != INVALID_FILE_ATTRIBUTES;
  int mode = stale ? nDB::kOpenCreate : nDB::kOpenOrCreate;
  if (stale) m_catalogDirtyTime = NowSeconds();
  m_catalog.SetCacheSize(kCatalogCacheBytes);
  if (!m_catalog.Open(path, mode)) return false;

  nDB::Stream block;
  if (m_catalog.IsNewFile()) {
    block.Write(kCatalogTag, kCatalogTagBytes);
    block.WriteInt32LE(kCatalogVersion);
    m_catalog.WriteUserData(&block);
  } else {
    block.ResetGrowable();
    bool ok = m_catalog.ReadUserData(&block) && block.GetSize() >= kCatalogTagBytes &&
              std::memcmp(block.GetData(), kCatalogTag, kCatalogTagBytes) == 0;
    uint32_t version = 0;
    if (ok && block.GetSize() >= kCatalogTagBytes + 4) std::memcpy(&version, block.GetData() + kCatalogTagBytes, 4);
    if (!ok || version > kCatalogVersion) {
      m_catalog.Close();
      return false;
    }
  }

  m_catalogTables[0] = m_catalog.OpenKeyTable("Collections", 0, true, true);
  m_catalogTables[1] = m_catalog.OpenTable("CustomOrder", 5, false, 0, true, true);
  m_catalogTables[2] = m_catalog.OpenTable("FolderSymbol", 4, false, 0, true, true);
  if (m_catalogTables[2]) m_catalogTables[2]->SetKeyType(nDB::kKeyInt);
  m_catalogTables[3] = m_catalog.OpenTable("Thumbnail", 0, false, 0, true, true);
  if (m_catalogTables[3]) m_catalogTables[3]->SetKeyType(nDB::kKeyBytes);
  for (nDB::Table* table : m_catalogTables) {
    if (!table) {
      CloseCatalog();
      return false;
    }
  }
  return true;
}

void CApplication::CloseCatalog() {
  for (nDB::Table*& table : m_catalogTables) {
    if (table) m_catalog.CloseTable(table);
    table = nullptr;
  }
  if (m_catalog.IsOpen()) m_catalog.Close();
}

bool CApplication::SetCatalogDirty(bool dirty) {
  if (dirty && m_catalogDirtyTime == 0) {
    std::wstring lock = LockFilePath();
    if (!lock.empty()) {
      nDB::File file;
      if (file.Open(lock.c_str(), nDB::kFileCreate)) file.Close();
    }
    m_catalogDirtyTime = NowSeconds();
  } else if (!dirty && m_catalogDirtyTime != 0) {
    std::wstring lock = LockFilePath();
    if (!lock.empty()) DeleteFilePath(lock.c_str());
    m_catalogDirtyTime = 0;
  }
  return true;
}
