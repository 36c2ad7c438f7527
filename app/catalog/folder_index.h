// CFolderIndex: gives every folder the catalog has needed a small permanent
// number and turns file paths into short cache keys "#<number>#<name>".
//
// Stored form (catalog table "FolderSymbol", key type 2 = numeric order):
//   key   = folder number, 4 bytes little-endian
//   value = folder path, UTF-16LE without terminator (a long value)
// Numbers go up from 0 (largest stored + 1) and are never reused; entries are
// never removed. An in-memory copy, reloaded after each addition, answers
// lookups, which compare whole paths without regard to case.
//
// Every lookup and change takes the catalog lock: thumbnail workers compute
// keys on their own threads while the user-interface thread adds folders.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "storage/storage.h"

class CItems;

// Key buffers hold this many UTF-16 units.
constexpr int kFolderKeyChars = MAX_PATH;

class CFolderIndex {
 public:
  CFolderIndex() = default;
  ~CFolderIndex() = default;
  CFolderIndex(const CFolderIndex&) = delete;
  CFolderIndex& operator=(const CFolderIndex&) = delete;

  // Binds the index to the catalog's "FolderSymbol" table and lock (neither owned).
  void Attach(nDB::Table* table, CRITICAL_SECTION* lock);
  void Reload();

  int32_t FindFolder(const wchar_t* folder);
  bool HasFolder(const wchar_t* folder) { return FindFolder(folder) != -1; }
  bool AddFolder(const wchar_t* folder);

  static void FormatKey(int32_t number, const wchar_t* name, wchar_t* key);
  void GetFileKey(const wchar_t* path, wchar_t* key);
  bool GetFolderKey(const wchar_t* folder, wchar_t* key);
  bool KeyToPath(const wchar_t* key, wchar_t* path);
  // The key of item `index` of a list: its file's key, except in a tag list
  // whose catalogue embeds its files, where the file lives inside the
  // catalogue: "#<catalogue file's folder number>#/<tag folder id>/<item id>".
  void GetItemKey(CItems* list, int index, wchar_t* key);

  size_t Count();

 private:
  struct Entry {
    int32_t number;
    std::wstring path;
  };
  void ReloadLocked();
  // The folder's number, the folder added first when it has none (-1 when
  // it cannot be added).
  int32_t NumberAdding(const wchar_t* folder);
  const Entry* FindNumber(int32_t number) const;

  std::vector<Entry> entries_;
  nDB::Table* table_ = nullptr;           // the catalog's, owned by the application
  CRITICAL_SECTION* lock_ = nullptr;      // the catalog lock
};
