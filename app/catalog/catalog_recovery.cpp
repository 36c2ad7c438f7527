// Recovery of the catalog after a killed run. The file then holds the state
// of its last flush plus whatever pages the page cache wrote since, so a
// table may be inconsistent; the storage library reads damaged files without
// faulting, and every entry it still yields from a copy cut back to the
// length of the last flush is copied into a fresh file. The
// copy is written beside the catalog and moved over it only when complete,
// so a crash during recovery leaves the old file for the next attempt.
#include "app/catalog/catalog_recovery.h"

#include <windows.h>

#include <cstring>
#include <vector>

#include "app/application.h"

namespace {

// Bounds on what a damaged file can make us hold in memory.
constexpr uint64_t kMaxSalvageBytes = 64ull << 20;
constexpr uint32_t kMaxSalvageEntries = 1u << 20;

struct Entry {
  std::vector<uint8_t> key;
  std::vector<uint8_t> value;
};

std::vector<uint8_t> Bytes(const nDB::Stream& s) {
  return std::vector<uint8_t>(s.GetData(), s.GetData() + s.GetSize());
}

// Reads every entry the cursor can reach; entries that fail to read are skipped.
std::vector<Entry> ReadEntries(nDB::Table* table, uint64_t* budget) {
  std::vector<Entry> entries;
  nDB::Cursor* cursor = table->CreateCursor();
  if (!cursor) return entries;
  for (bool more = cursor->MoveFirst(); more && entries.size() < kMaxSalvageEntries; more = cursor->MoveNext()) {
    nDB::Stream key, value;
    key.ResetGrowable();
    value.ResetGrowable();
    if (!cursor->Get(key, value)) continue;
    uint64_t size = uint64_t(key.GetSize()) + value.GetSize();
    if (size > *budget) break;
    *budget -= size;
    entries.push_back({Bytes(key), Bytes(value)});
  }
  cursor->Release();
  return entries;
}

bool WriteEntries(nDB::Table* table, bool keyOnly, const std::vector<Entry>& entries) {
  for (const Entry& e : entries) {
    nDB::Stream key(const_cast<uint8_t*>(e.key.data()), uint32_t(e.key.size()), uint32_t(e.key.size()));
    nDB::Stream value(const_cast<uint8_t*>(e.value.data()), uint32_t(e.value.size()), uint32_t(e.value.size()));
    // An entry the table refuses (a damaged key of the wrong size) is dropped.
    if (keyOnly) {
      table->PutKey(key);
    } else {
      table->Put(key, value);
    }
  }
  return true;
}

// The file header's page size (u16 at 21) and page count (u32 at 23) give
// the file's length at its last flush; pages appended since lie beyond it.
bool FlushedLength(const wchar_t* path, int64_t* length) {
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  uint8_t header[nDB::kFileHeaderSize];
  DWORD got = 0;
  LARGE_INTEGER size{};
  bool ok = ReadFile(file, header, sizeof(header), &got, nullptr) && got == sizeof(header) &&
            GetFileSizeEx(file, &size) && std::memcmp(header, "Quil", 4) == 0;
  CloseHandle(file);
  if (!ok) return false;
  uint16_t pageSize;
  uint32_t pageCount;
  std::memcpy(&pageSize, header + 21, 2);
  std::memcpy(&pageCount, header + 23, 4);
  *length = int64_t(pageCount) * pageSize;
  return *length > 0 && *length <= size.QuadPart;
}

// A copy of the catalog cut back to its flushed length, which the storage
// library accepts as a database again. A run killed after changing pages left
// the header's trailer overwritten (the library's mark of unflushed changes,
// which makes it refuse the file); the salvage restores it on the copy and
// keeps only the tables that read back.
bool MakeFlushedCopy(const wchar_t* path, const std::wstring& copy) {
  int64_t length = 0;
  if (!FlushedLength(path, &length) || !CopyFileW(path, copy.c_str(), FALSE)) return false;
  HANDLE file = CreateFileW(copy.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER at;
  at.QuadPart = length;
  bool ok = SetFilePointerEx(file, at, nullptr, FILE_BEGIN) && SetEndOfFile(file);
  at.QuadPart = nDB::kFileHeaderSize - 2;
  DWORD written = 0;
  ok = ok && SetFilePointerEx(file, at, nullptr, FILE_BEGIN) && WriteFile(file, "DB", 2, &written, nullptr) &&
       written == 2;
  CloseHandle(file);
  return ok;
}

}  // namespace

bool SalvageDatabaseFile(const wchar_t* path, const CatalogTableLayout* layouts, int count,
                         bool (*isOurs)(nDB::Database& db), bool (*writeBlock)(nDB::Database& db)) {
  std::vector<std::vector<Entry>> kept(static_cast<size_t>(count));
  std::vector<uint8_t> block;
  std::wstring flushed = std::wstring(path) + L".old";
  if (!MakeFlushedCopy(path, flushed)) {
    DeleteFileW(flushed.c_str());
    return false;
  }
  {
    nDB::Database old;
    if (!old.Open(flushed.c_str(), nDB::kOpenReadOnly) || !isOurs(old)) {
      if (old.IsOpen()) old.Close();
      DeleteFileW(flushed.c_str());
      return false;
    }
    nDB::Stream data;
    data.ResetGrowable();
    if (old.ReadUserData(&data)) block = Bytes(data);
    uint64_t budget = kMaxSalvageBytes;
    for (int i = 0; i < count; i++) {
      nDB::Table* table = OpenCatalogTable(old, layouts[i], false);
      if (!table) continue;
      kept[size_t(i)] = ReadEntries(table, &budget);
      old.CloseTable(table);
    }
    old.Close();
    DeleteFileW(flushed.c_str());
  }

  std::wstring fresh = std::wstring(path) + L".new";
  bool ok = false;
  {
    nDB::Database db;
    if (db.Open(fresh.c_str(), nDB::kOpenCreate)) {
      nDB::Stream data(block.data(), uint32_t(block.size()), uint32_t(block.size()));
      ok = writeBlock ? writeBlock(db) : db.WriteUserData(&data);
      for (int i = 0; ok && i < count; i++) {
        nDB::Table* table = OpenCatalogTable(db, layouts[i], true);
        if (!table) {
          ok = false;
          break;
        }
        WriteEntries(table, layouts[i].keyOnly, kept[size_t(i)]);
        db.CloseTable(table);
      }
      ok = db.Close() && ok;
    }
  }
  if (ok) ok = MoveFileExW(fresh.c_str(), path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
  if (!ok) DeleteFileW(fresh.c_str());
  return ok;
}

bool RecoverCatalogFile(const wchar_t* path) {
  // The thumbnails are left behind; their table is made anew, empty.
  if (!SalvageDatabaseFile(path, kCatalogTableLayouts, kCatalogThumbnail, CatalogBlockIsOurs, WriteCatalogBlock))
    return false;
  nDB::Database db;
  if (!db.Open(path, nDB::kOpenExisting)) return false;
  nDB::Table* thumbnails = OpenCatalogTable(db, kCatalogTableLayouts[kCatalogThumbnail], true);
  if (thumbnails) db.CloseTable(thumbnails);
  return db.Close() && thumbnails;
}

bool SalvageUnopenedCatalog(const wchar_t* path) {
  if (RecoverCatalogFile(path)) return true;
  // Only a file is set aside: a folder in the catalog's place is the user's.
  const DWORD attributes = GetFileAttributesW(path);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
  const std::wstring aside = std::wstring(path) + L".damaged";
  MoveFileExW(path, aside.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH);
  return false;
}

bool IsMarkedDatabaseFile(const wchar_t* path) {
  int64_t length = 0;
  if (!FlushedLength(path, &length)) return false;
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  uint8_t header[nDB::kFileHeaderSize];
  DWORD got = 0;
  bool ok = ReadFile(file, header, sizeof(header), &got, nullptr) && got == sizeof(header);
  CloseHandle(file);
  return ok && std::memcmp(header + nDB::kFileHeaderSize - 2, "DB", 2) != 0;
}
