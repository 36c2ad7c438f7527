/*
 * Keeps a number for each folder in a catalog table and builds cache keys from that number and a
 * name. Reload copies the table into memory and lookups scan that copy; AddFolder writes a new
 * entry to the table, then reloads, so the copy follows the table. The key builders go through
 * NumberAdding, so asking for a file's key can itself write to the catalog, while GetFolderKey and
 * KeyToPath only look up. Attach must come first, because every lookup enters the lock it
 * supplies.
 */
#include "app/catalog/folder_index.h"

#include <cstdio>
#include <cstring>
#include <cwchar>

#include "app/application.h"
#include "app/items/item_list.h"
#include "app/tags/tag_catalog.h"

namespace {
// Values are read into a buffer of this many bytes (260 UTF-16 units).
constexpr uint32_t kPathValueBytes = 520;
}  // namespace

void CFolderIndex::Attach(nDB::Table* table, CRITICAL_SECTION* lock) {
  table_ = table;
  lock_ = lock;
}

void CFolderIndex::Reload() {
  CriticalSectionLock hold(lock_);
  ReloadLocked();
}

// The caller holds the lock. Without a table or cursor the copy is left empty.
void CFolderIndex::ReloadLocked() {
  entries_.clear();
  if (!table_) return;
  nDB::Cursor* cursor = table_->CreateCursor();
  if (!cursor) return;
  for (bool more = cursor->MoveFirst(); more; more = cursor->MoveNext()) {
    uint8_t keyBytes[4] = {};
    nDB::Stream key(keyBytes, sizeof(keyBytes), 0);
    wchar_t text[kPathValueBytes / 2 + 1] = {};
    nDB::Stream value(text, kPathValueBytes, 0);
    // A record with a short key or an unreadable value is passed over; the rest still load.
    if (!cursor->GetKey(key) || key.GetSize() < 4 || !cursor->GetValue(value)) continue;
    // The buffer has one unit more than a value can fill: 520 bytes put the terminator at index
    // 260.
    text[value.GetSize() / 2] = L'\0';
    int32_t number;
    std::memcpy(&number, keyBytes, 4);
    entries_.push_back({number, text});
  }
  cursor->Release();
}

int32_t CFolderIndex::FindFolder(const wchar_t* folder) {
  CriticalSectionLock hold(lock_);
  // Two threads that added one folder at once may have stored it twice; the
  // lower number (the earlier entry) answers.
  for (const Entry& entry : entries_) {
    if (lstrcmpiW(entry.path.c_str(), folder) == 0) return entry.number;
  }
  return -1;
}

bool CFolderIndex::AddFolder(const wchar_t* folder) {
  if (FindFolder(folder) != -1) return true;
  CriticalSectionLock hold(lock_);
  if (!table_) return false;
  int32_t number = 0;
  if (nDB::Cursor* cursor = table_->CreateCursor()) {
    uint8_t keyBytes[4] = {};
    nDB::Stream key(keyBytes, sizeof(keyBytes), 0);
    // The table is in numeric order, so the last key is the highest number: after 11 comes 12, and
    // an empty table starts at 0.
    if (cursor->MoveLast() && cursor->GetKey(key) && key.GetSize() == 4) {
      int32_t last;
      std::memcpy(&last, keyBytes, 4);
      number = last + 1;
    }
    cursor->Release();
  }
  theApp.SetCatalogDirty(true);
  uint8_t keyBytes[4];
  std::memcpy(keyBytes, &number, 4);
  nDB::Stream key(keyBytes, 4, 4);
  size_t chars = std::min<size_t>(wcslen(folder), kPathValueBytes / 2);
  nDB::Stream value(const_cast<wchar_t*>(folder), uint32_t(chars * 2), uint32_t(chars * 2));
  if (!table_->Put(key, value)) return false;
  // NumberAdding looks the folder up again right after this, so the copy must already hold it.
  ReloadLocked();
  return true;
}

// Number 7 and "a.jpg" give "#7#a.jpg"; a null name gives "#7#", the prefix shared by the folder's
// file keys. The buffer must hold kFolderKeyChars units, and a longer key is cut.
void CFolderIndex::FormatKey(int32_t number, const wchar_t* name, wchar_t* key) {
  _snwprintf(key, kFolderKeyChars, L"#%d#%s", number, name ? name : L"");
  key[kFolderKeyChars - 1] = L'\0';
}

// "C:\pics\a.jpg" splits into "C:\pics" and "a.jpg"; a path without a slash belongs to the empty
// folder name.
void CFolderIndex::GetFileKey(const wchar_t* path, wchar_t* key) {
  std::wstring full = path;
  size_t slash = full.find_last_of(L"\\/");
  std::wstring folder = slash == std::wstring::npos ? std::wstring() : full.substr(0, slash);
  std::wstring name = slash == std::wstring::npos ? full : full.substr(slash + 1);
  FormatKey(NumberAdding(folder.c_str()), name.c_str(), key);
}

int32_t CFolderIndex::NumberAdding(const wchar_t* folder) {
  int32_t number = FindFolder(folder);
  if (number == -1 && AddFolder(folder)) number = FindFolder(folder);
  return number;
}

// Unlike GetFileKey, this adds nothing: an unknown folder returns false and leaves the key
// untouched.
bool CFolderIndex::GetFolderKey(const wchar_t* folder, wchar_t* key) {
  int32_t number = FindFolder(folder);
  if (number == -1) return false;
  FormatKey(number, nullptr, key);
  return true;
}

void CFolderIndex::GetItemKey(CItems* list, int index, wchar_t* key) {
  auto* tags = list->GetKind() == kTagItems ? static_cast<CTagItemsData*>(list) : nullptr;
  if (!tags || !tags->catalog || !tags->catalog->EmbedsFiles()) {
    wchar_t path[MAX_PATH] = L"";
    {
      // The list's lock is released before GetFileKey takes the catalog lock, so the two are not
      // nested here.
      ItemsLock hold(list);
      list->GetItemPath(path, MAX_PATH, index);
    }
    GetFileKey(path, key);
    return;
  }
  int32_t number = NumberAdding(tags->catalog->GetPath().c_str());
  wchar_t name[32] = L"";
  {
    ItemsLock hold(list);
    // An index outside the list, negative ones included, gives item -1. Folder number 7, tag
    // folder 3 and item 12 make "#7#/3/12".
    int32_t item = size_t(index) < tags->itemIds.size() ? tags->itemIds[size_t(index)] : -1;
    _snwprintf(name, 32, L"/%d/%d", tags->folderId, item);
    name[31] = L'\0';
  }
  FormatKey(number, name, key);
}

// The pointer goes into entries_ and dies with the next reload, so the caller keeps the lock while
// using it.
const CFolderIndex::Entry* CFolderIndex::FindNumber(int32_t number) const {
  for (const Entry& entry : entries_) {
    if (entry.number == number) return &entry;
  }
  return nullptr;
}

bool CFolderIndex::KeyToPath(const wchar_t* key, wchar_t* path) {
  if (!key || key[0] != L'#') return false;
  wchar_t* end = nullptr;
  long number = wcstol(key + 1, &end, 10);
  // At least one digit and a closing '#' are required. On failure the path is left untouched.
  if (end == key + 1 || *end != L'#') return false;
  CriticalSectionLock hold(lock_);
  const Entry* entry = FindNumber(int32_t(number));
  if (!entry) return false;
  _snwprintf(path, MAX_PATH, L"%s\\%s", entry->path.c_str(), end + 1);
  path[MAX_PATH - 1] = L'\0';
  return true;
}

size_t CFolderIndex::Count() {
  CriticalSectionLock hold(lock_);
  return entries_.size();
}
