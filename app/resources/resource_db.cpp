// The resource database "app.dat": the program's fixed configuration as a
// storage database with one table "db", embedded in the executable as the
// resource "IDR_BIN" / 1, written beside the executable at every start and
// opened read-only. Entries (key = name bytes, no terminator):
//   text     the bytes of the text, read through the thread's ANSI code page
//   integer  exactly 4 bytes, little-endian signed
//   colour   exactly 6 hex digits RRGGBB
//   file     key "file://" + name, value = the file's bytes
// The getters also read skin files: given a table they use it (and the lock
// only when one is given); given none they use "db" of app.dat under the
// resource-database lock.
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/application.h"
#include "app/skin/skin_values.h"

namespace {

// Frees what a growable read allocated.
struct ReadValue {
  nDB::Stream stream;
  ReadValue() { stream.ResetGrowable(); }
};

nDB::STREAM* Raw(nDB::Stream& s) { return s.GetSTREAM(); }

}  // namespace

nDB::Table* CApplication::ResolveTable(nDB::Table* table, CRITICAL_SECTION** lock) {
  if (table) return table;
  *lock = &m_csResource.m_sec;
  return m_pResourceTable;
}

bool CApplication::GetResourceDatabasePath(wchar_t* path) {
  std::wstring p = GetExecutableFolder() + L"app.dat";
  lstrcpynW(path, p.c_str(), MAX_PATH);
  return true;
}

bool CApplication::OpenResourceDatabase() {
  wchar_t path[MAX_PATH];
  GetResourceDatabasePath(path);
  // Failures while writing are not checked: a folder that cannot be
  // written keeps the file that is already there.
  HMODULE module = GetModuleHandleW(nullptr);
  if (HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), L"IDR_BIN")) {
    HGLOBAL loaded = LoadResource(module, found);
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    DWORD size = SizeofResource(module, found);
    if (bytes) {
      DeleteFilePath(path);
      nDB::File file;
      if (file.Open(path, nDB::kFileWriteOnly | nDB::kFileCreate)) {
        file.Write(bytes, size);
        file.Close();
      }
    }
  }
  return OpenResourceDatabaseFile(path);
}

bool CApplication::OpenResourceDatabaseFile(const wchar_t* path) {
  CriticalSectionLock hold(m_csResource);
  if (!m_resourceDb.Open(path, nDB::kOpenReadOnly)) return false;
  m_pResourceTable = m_resourceDb.OpenTable("db", 0, false, 0, true, false);
  if (!m_pResourceTable) {
    m_resourceDb.Close();
    return false;
  }
  nDB::Stream work;
  m_bTrayIcon = ReadResourceInt("TRAYICON", &work, 0, m_pResourceTable, nullptr) == 1;
  return true;
}

void CApplication::CloseResourceDatabase() {
  CriticalSectionLock hold(m_csResource);
  if (m_pResourceTable) m_resourceDb.CloseTable(m_pResourceTable);
  m_pResourceTable = nullptr;
  if (m_resourceDb.IsOpen()) m_resourceDb.Close();
}

char* CApplication::ReadResourceText(const char* name, char* buffer, uint32_t length, nDB::Table* table,
                                     CRITICAL_SECTION* lock) {
  table = ResolveTable(table, &lock);
  if (!table || !buffer || length == 0) return buffer;
  nDB::STREAM value = {reinterpret_cast<uint8_t*>(buffer), 0, length, 0};
  bool found;
  {
    CriticalSectionLock hold(lock);
    found = table->GetByStringKey(name, &value);
  }
  if (found && value.size < length) buffer[value.size] = '\0';
  return buffer;
}

wchar_t* CApplication::GetResourceString(const wchar_t* name, wchar_t* out, int outChars, nDB::Table* table,
                                         CRITICAL_SECTION* lock) {
  if (!out || outChars <= 0) return out;
  char text[2048] = {};
  // One byte short of the buffer keeps a terminator after the longest text.
  ReadResourceText(WideToAnsi(name).c_str(), text, sizeof(text) - 1, table, lock);
  std::wstring wide = AnsiToWide(text);
  lstrcpynW(out, wide.c_str(), outChars);
  return out;
}

int32_t CApplication::ReadResourceInt(const char* name, nDB::Stream* work, int32_t defaultValue,
                                      nDB::Table* table, CRITICAL_SECTION* lock) {
  table = ResolveTable(table, &lock);
  if (!table || !work) return defaultValue;
  work->ResetGrowable();
  bool found;
  {
    CriticalSectionLock hold(lock);
    found = table->GetByStringKey(name, Raw(*work));
  }
  if (!found || work->GetSize() != 4) return defaultValue;
  const uint8_t* d = work->GetData();
  return int32_t(uint32_t(d[0]) | uint32_t(d[1]) << 8 | uint32_t(d[2]) << 16 | uint32_t(d[3]) << 24);
}

COLORREF CApplication::ReadResourceColor(const char* name, nDB::Stream* work, COLORREF defaultValue,
                                         nDB::Table* table, CRITICAL_SECTION* lock) {
  table = ResolveTable(table, &lock);
  if (!table || !work) return defaultValue;
  work->ResetGrowable();
  bool found;
  {
    CriticalSectionLock hold(lock);
    found = table->GetByStringKey(name, Raw(*work));
  }
  if (!found || work->GetSize() != 6) return defaultValue;
  char digits[7] = {};
  std::memcpy(digits, work->GetData(), 6);
  unsigned char rgb[3] = {};
  if (!HexToBytes(rgb, digits, 6)) return defaultValue;
  return RGB(rgb[0], rgb[1], rgb[2]);
}

bool CApplication::ReadResourceDword(const char* name, uint32_t* out, nDB::Table* table, CRITICAL_SECTION* lock) {
  table = ResolveTable(table, &lock);
  if (!table) return false;
  ReadValue value;
  bool found;
  {
    CriticalSectionLock hold(lock);
    found = table->GetByStringKey(name, Raw(value.stream));
  }
  if (!found || value.stream.GetSize() != 4) return false;
  std::memcpy(out, value.stream.GetData(), 4);
  return true;
}

int32_t CApplication::GetResourceInt(const char* name, nDB::Table* table, CRITICAL_SECTION* lock) {
  uint32_t value;
  return ReadResourceDword(name, &value, table, lock) ? int32_t(value) : -1;
}

int32_t CApplication::GetResourceIntW(const wchar_t* name, nDB::Table* table, CRITICAL_SECTION* lock) {
  return GetResourceInt(WideToAnsi(name).c_str(), table, lock);
}

bool CApplication::HasResource(const char* name, nDB::Table* table, CRITICAL_SECTION* lock) {
  table = ResolveTable(table, &lock);
  if (!table) return false;
  CriticalSectionLock hold(lock);
  return table->ContainsStringKey(name);
}

bool CApplication::HasResourceW(const wchar_t* name, nDB::Table* table, CRITICAL_SECTION* lock) {
  return HasResource(WideToAnsi(name).c_str(), table, lock);
}

bool CApplication::ExtractResourceFile(const wchar_t* key, wchar_t* outPath, nDB::Table* table,
                                       CRITICAL_SECTION* lock) {
  table = ResolveTable(table, &lock);
  wchar_t temp[MAX_PATH];
  DWORD n = GetTempPathW(MAX_PATH, temp);
  if (n == 0 || n >= MAX_PATH) return false;
  if (temp[n - 1] == L'\\') temp[n - 1] = L'\0';
  const wchar_t* name = key;
  for (const wchar_t* p = key; *p; p++) {
    if (*p == L'/' || *p == L'\\') name = p + 1;
  }
  for (int counter = 0;; counter++) {
    _snwprintf(outPath, MAX_PATH, L"%s\\%d%s", temp, counter, name);
    outPath[MAX_PATH - 1] = L'\0';
    if (GetFileAttributesW(outPath) == INVALID_FILE_ATTRIBUTES) break;
  }
  if (!table) return false;
  ReadValue value;
  bool found;
  {
    CriticalSectionLock hold(lock);
    found = table->GetByStringKey(WideToAnsi(key).c_str(), Raw(value.stream));
  }
  if (!found) return false;
  nDB::File file;
  if (!file.Open(outPath, nDB::kFileCreate)) return false;
  uint32_t size = value.stream.GetSize();
  bool ok = size == 0 || file.Write(value.stream.GetData(), size) == int32_t(size);
  file.Close();
  return ok;
}
