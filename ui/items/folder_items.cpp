// Folder lists: names plus parallel per-entry arrays (id list, size, time,
// folder flag). Every operation but Matches, GetCount and IsEmpty holds the
// list's lock.
#include <shlwapi.h>

#include <string>

#include "app/application.h"
#include "app/items/listing_sort_keys.h"
#include "app/items/shell_paths.h"
#include "imaging/image_format.h"
#include "storage/storage.h"
#include "ui/items/items.h"
#include "ui/items/same_text.h"

namespace {

bool PathIsLnkFile(const wchar_t* name) { return lstrcmpiW(PathFindExtensionW(name), L".lnk") == 0; }

// The locale's case-blind equality of two names. A change in a shown folder
// looks a name up among all of the folder's names, and the locale's sort
// keys cost microseconds a name under Wine: two plain names are compared
// letter by letter instead, with the same answer.
bool SameName(const std::wstring& listed, const wchar_t* name, bool namePlain) {
  if (namePlain && IsPlainName(listed.c_str())) return SameAsciiNoCase(listed.c_str(), name);
  return CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, listed.c_str(), -1, name, -1) == CSTR_EQUAL;
}

// Entry a before entry b in the listing's ascending order of the sort mode:
// folders first, then the mode's field, then the name (the keys of the
// listing's sort table, app/items/listing_sort_keys.h).
struct EntryKey {
  bool folder;
  int64_t size;
  FILETIME time;
  ImageFormat format;
  const wchar_t* name;
};
int CompareEntries(const EntryKey& a, const EntryKey& b, int32_t sortBy) {
  if (a.folder != b.folder) return a.folder ? -1 : 1;
  auto order = [](auto x, auto y) { return x < y ? -1 : (y < x ? 1 : 0); };
  int field = 0;
  if (sortBy == kSortBySize) field = order(uint64_t(a.size), uint64_t(b.size));
  if (sortBy == kSortByDate) {
    field = order((uint64_t(a.time.dwHighDateTime) << 32) | a.time.dwLowDateTime,
                  (uint64_t(b.time.dwHighDateTime) << 32) | b.time.dwLowDateTime);
  }
  if (sortBy == kSortByType) field = order(uint8_t(a.format), uint8_t(b.format));
  return field ? field : CompareItemNames(a.name, b.name);
}

}  // namespace

CFolderItems::CFolderItems(LPCITEMIDLIST idList) {
  folderIdList = CloneIdList(idList);
  wchar_t path[MAX_PATH] = {};
  // An empty id list is the desktop, which has a path; none means no folder.
  if (idList && GetPathFromIdList(idList, path)) folderPath = path;
}

bool CFolderItems::Matches(int32_t kind, const void* key, const CTagCatalog*) {
  return kind == kFolderItems && key && folderPath == static_cast<const wchar_t*>(key);
}

void CFolderItems::GetItemName(int index, wchar_t* buffer, int bufferChars) {
  ItemsLock hold(this);
  if (Valid(index) && bufferChars > 0) lstrcpynW(buffer, names[size_t(index)].c_str(), bufferChars);
}

void CFolderItems::GetTitle(wchar_t* buffer, int bufferChars) {
  ItemsLock hold(this);
  if (bufferChars <= 0) return;
  std::wstring path = folderPath;
  // A drive root is its own title.
  if (path.size() > 3 && path.back() == L'\\') path.pop_back();
  lstrcpynW(buffer, path.size() <= 3 ? path.c_str() : PathFindFileNameW(path.c_str()), bufferChars);
}

int CFolderItems::FindItem(const wchar_t* path) {
  ItemsLock hold(this);
  wchar_t folder[MAX_PATH], name[MAX_PATH];
  SplitPath(folder, name, path);
  if (lstrcmpiW(folder, folderPath.c_str()) != 0) return -1;
  const bool plain = IsPlainName(name);
  for (size_t i = 0; i < names.size(); i++) {
    if (SameName(names[i], name, plain)) return int(i);
  }
  return -1;
}

void CFolderItems::RenameItem(const wchar_t* newPath, int index) {
  ItemsLock hold(this);
  wchar_t folder[MAX_PATH], name[MAX_PATH];
  SplitPath(folder, name, newPath);
  if (!Valid(index) || lstrcmpiW(folder, folderPath.c_str()) != 0) return;
  names[size_t(index)] = name;
  FreeIdList(idLists[size_t(index)]);
  // As the listing keeps them: a plain file has no id list, its path is the
  // folder and the name. Every path asked of an id list goes through the
  // shell (and a shortcut and drive-type check), which walks over every item
  // of a big folder would pay again for each.
  idLists[size_t(index)] = PathIsLnkFile(name) ? theApp.GetPidlFromPath(newPath) : nullptr;
}

void CFolderItems::GetItemPath(wchar_t* buffer, int bufferChars, int index) {
  ItemsLock hold(this);
  if (!Valid(index) || bufferChars <= 0) return;
  wchar_t path[MAX_PATH] = {};
  if (idLists[size_t(index)] && GetPathFromIdList(idLists[size_t(index)], path) && path[0]) {
    lstrcpynW(buffer, path, bufferChars);
    return;
  }
  std::wstring joined = folderPath;
  if (!joined.empty() && joined.back() != L'\\') joined += L'\\';
  joined += names[size_t(index)];
  lstrcpynW(buffer, joined.c_str(), bufferChars);
}

LPCITEMIDLIST CFolderItems::GetItemIdList(int index) {
  ItemsLock hold(this);
  return Valid(index) ? idLists[size_t(index)] : nullptr;
}

void CFolderItems::InsertEntry(int index, const wchar_t* name, int64_t size, FILETIME time) {
  names.insert(names.begin() + index, name);
  idLists.insert(idLists.begin() + index, nullptr);
  sizes.insert(sizes.begin() + index, size);
  times.insert(times.begin() + index, time);
  folderFlags.insert(folderFlags.begin() + index, 0);
}

int CFolderItems::AddFile(const wchar_t* path, int index) {
  ItemsLock hold(this);
  wchar_t folder[MAX_PATH], name[MAX_PATH];
  SplitPath(folder, name, path);
  if (lstrcmpiW(folder, folderPath.c_str()) != 0) return -1;
  if (index < -1 || index > int(names.size())) return -1;
  int64_t size = -1;
  FILETIME time = {0, 0};
  nDB::File file;
  if (file.Open(path, nDB::kFileReadOnly)) {
    size = file.GetSize();
    if (!GetFileTime(file.GetHandle(), nullptr, nullptr, &time)) time = FILETIME{0, 0};
    file.Close();
  }
  if (index == -1) index = SortedPlace(name, size, time);
  InsertEntry(index, name, size, time);
  return index;
}

// Where a new file goes without a place of its own: where the listing would
// have put it (a converted or copied file beside its source, not at the
// end); at the end in the custom order. The list's lock is held.
int CFolderItems::SortedPlace(const wchar_t* name, int64_t size, FILETIME time) {
  if (sortBy < kSortByName || sortBy > kSortByDate) return int(names.size());
  const bool ascending = sortOrder == kSortAscending;
  const EntryKey added = {false, size, time, GetImageFormatFromPath(name), name};
  for (size_t i = 0; i < names.size(); i++) {
    const EntryKey listed = {folderFlags[i] != 0, sizes[i], times[i],
                             folderFlags[i] ? kFormatNone : GetImageFormatFromPath(names[i].c_str()), names[i].c_str()};
    int c = CompareEntries(added, listed, sortBy);
    if (ascending ? c < 0 : c > 0) return int(i);
  }
  return int(names.size());
}

void CFolderItems::SetItemName(const wchar_t* name, int index) {
  ItemsLock hold(this);
  if (!Valid(index)) return;
  names[size_t(index)] = name;
  FreeIdList(idLists[size_t(index)]);
  idLists[size_t(index)] = nullptr;
}

int CFolderItems::InsertItem(const wchar_t* name, int index) {
  ItemsLock hold(this);
  if (index == -1) index = int(names.size());
  if (index < 0 || size_t(index) > names.size()) return -1;
  InsertEntry(index, name, -1, FILETIME{0, 0});
  return index;
}

int CFolderItems::GetCount() { return int(names.size()); }

bool CFolderItems::IsEmpty() { return names.empty(); }

void CFolderItems::RemoveAll() {
  ItemsLock hold(this);
  ClearEntries();
}

void CFolderItems::RemoveAt(int index) {
  ItemsLock hold(this);
  if (!Valid(index)) return;
  FreeIdList(idLists[size_t(index)]);
  names.erase(names.begin() + index);
  idLists.erase(idLists.begin() + index);
  sizes.erase(sizes.begin() + index);
  times.erase(times.begin() + index);
  folderFlags.erase(folderFlags.begin() + index);
}
