// CApplication::LoadItems: fills or re-sorts an item list from its location.
//
// Every entry that is shown becomes a key of the table "Sort" in a temporary
// storage database whose key order is the wanted order (listing_sort_keys.h);
// one cursor walk then gives the list its order. The database lives for one
// call. Keys hold whole names (up to the path limit, 2 x 261 bytes plus the
// prefix): when any key is longer than an inline key may be, the table keeps
// its keys as long keys, so that no long name is dropped from the listing.
//
// The list's own lock is held while the list is rebuilt, so readers wait.
#include <shlwapi.h>
#include <winternl.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/application.h"
#include "app/catalog/collections.h"
#include "app/catalog/folder_index.h"
#include "app/items/file_kinds.h"
#include "app/items/item_list.h"
#include "app/items/listing_sort_keys.h"
#include "app/items/shell_paths.h"
#include "app/items/zip_archive.h"
#include "app/tags/tag_catalog.h"
#include "imaging/image_format.h"
#include "storage/safe_replace.h"

// Exported by ntdll; the import library has it, the headers do not.
extern "C" NTSTATUS NTAPI NtQueryDirectoryFile(HANDLE file, HANDLE event, PIO_APC_ROUTINE apc, void* apcContext,
                                               PIO_STATUS_BLOCK io, void* buffer, ULONG length,
                                               FILE_INFORMATION_CLASS infoClass, BOOLEAN single,
                                               PUNICODE_STRING mask, BOOLEAN restart);

namespace {

// Inline variable keys carry a length byte: longer keys need long keys.
constexpr size_t kLongestInlineKey = 255;

// The sort keys of one listing, back to back in one buffer (a listing of
// thousands of entries makes no allocation per key).
class SortKeys {
 public:
  explicit SortKeys(int32_t sortBy) : m_sortBy(sortBy) {}

  void Add(bool isFolder, uint64_t size, uint8_t format, FILETIME time, const std::wstring& name) {
    const size_t start = m_bytes.size();
    m_bytes.push_back(isFolder ? 0 : 1);
    auto put64 = [this](uint64_t v) {
      for (int i = 0; i < 8; i++) m_bytes.push_back(uint8_t(v >> (8 * i)));
    };
    if (m_sortBy == kSortBySize) put64(size);
    if (m_sortBy == kSortByType) m_bytes.push_back(format);
    if (m_sortBy == kSortByDate) put64(isFolder ? 0 : (uint64_t(time.dwHighDateTime) << 32 | time.dwLowDateTime));
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(name.c_str());
    m_bytes.insert(m_bytes.end(), bytes, bytes + (name.size() + 1) * 2);
    m_starts.push_back(start);
    m_longest = std::max(m_longest, m_bytes.size() - start);
  }
  size_t Count() const { return m_starts.size(); }
  // The bytes of the longest key.
  size_t Longest() const { return m_longest; }
  // The i-th key, in the order added.
  nDB::STREAM Key(size_t i) {
    size_t end = i + 1 < m_starts.size() ? m_starts[i + 1] : m_bytes.size();
    uint32_t size = uint32_t(end - m_starts[i]);
    return nDB::STREAM{m_bytes.data() + m_starts[i], size, size, 0};
  }

 private:
  const int32_t m_sortBy;
  std::vector<uint8_t> m_bytes;
  std::vector<size_t> m_starts;
  size_t m_longest = 0;
};

// A folder list's entries by their exact names, to place the names walked
// from the sort table: each key holds a copy of its entry's name, so the
// exact name finds it (among entries that differ only in letter case, the
// right one). Open addressing: no allocation per entry.
class EntriesByName {
 public:
  explicit EntriesByName(const std::vector<std::wstring>& names) : m_names(names), m_taken(names.size(), 0) {
    size_t slots = 16;
    while (slots < names.size() * 2) slots *= 2;
    m_slots.assign(slots, -1);
    for (size_t i = 0; i < names.size(); i++) {
      size_t at = Hash(names[i]) & (slots - 1);
      while (m_slots[at] >= 0) at = (at + 1) & (slots - 1);
      m_slots[at] = int(i);
    }
  }
  // The first entry of that name not taken yet, taken now; -1 when none.
  int Take(std::wstring_view name) {
    const size_t mask = m_slots.size() - 1;
    for (size_t at = Hash(name) & mask; m_slots[at] >= 0; at = (at + 1) & mask) {
      const size_t i = size_t(m_slots[at]);
      if (!m_taken[i] && m_names[i] == name) {
        m_taken[i] = 1;
        return int(i);
      }
    }
    return -1;
  }
  bool Taken(size_t i) const { return m_taken[i] != 0; }

 private:
  static size_t Hash(std::wstring_view name) { return std::hash<std::wstring_view>{}(name); }
  const std::vector<std::wstring>& m_names;
  std::vector<uint8_t> m_taken;
  std::vector<int> m_slots;
};

uint8_t FormatOf(const wchar_t* name) { return uint8_t(GetImageFormatFromPath(name)); }

std::wstring Lowered(const std::wstring& s) {
  std::wstring out = s;
  if (!out.empty()) CharLowerBuffW(out.data(), DWORD(out.size()));
  return out;
}

FILETIME NoTime() { return FILETIME{0, 0}; }

// ".lnk" in any letter case, tested without the locale (once per entry).
bool IsLinkName(const wchar_t* name) {
  const wchar_t* ext = PathFindExtensionW(name);
  return ext[0] == L'.' && (ext[1] | 0x20) == L'l' && (ext[2] | 0x20) == L'n' && (ext[3] | 0x20) == L'k' &&
         ext[4] == 0;
}

// Size and last-write time by opening the file for reading.
void ReadSizeAndTime(const wchar_t* path, int64_t* size, FILETIME* time) {
  *size = 0;
  *time = NoTime();
  HANDLE h = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  LARGE_INTEGER li;
  if (GetFileSizeEx(h, &li)) *size = li.QuadPart;
  GetFileTime(h, nullptr, nullptr, time);
  CloseHandle(h);
}

// The temporary database of one sort, deleted when it goes.
class SortDatabase {
 public:
  ~SortDatabase() {
    if (m_table) m_db.CloseTable(m_table);
    m_db.Close();
    if (m_path[0]) DeleteFileW(m_path);
  }
  // The file and the database, before the list is touched.
  bool Open() {
    wchar_t folder[MAX_PATH];
    if (!GetTempPathW(MAX_PATH, folder) || !GetTempFileNameW(folder, L"qmx", 0, m_path)) {
      m_path[0] = L'\0';
      return false;
    }
    m_db.SetCacheSize(0x100000);
    // Deleted at the end of the call: no commit of it needs to reach the
    // disk (each sync costs milliseconds, several per listing).
    m_db.SetDurable(false);
    return m_db.Open(m_path, nDB::kOpenCreate);
  }
  // The table, once the longest key is known (long keys only when needed:
  // they are stored apart from the tree).
  bool MakeTable(bool longKeys, int32_t sortBy) {
    m_table = m_db.OpenTable("Sort", 0, longKeys, 0, false, true);
    if (!m_table) return false;
    SetSortKeyOrder(m_table, sortBy);
    return true;
  }
  nDB::Table* table() { return m_table; }

 private:
  nDB::Database m_db;
  nDB::Table* m_table = nullptr;
  wchar_t m_path[MAX_PATH] = {};
};

// Puts the keys into the open sort database and walks them in the list's
// direction, calling `visit` with each name in order (NUL-terminated, and
// its length). Keys the table refuses (a duplicate) are left out of the walk.
template <typename Visit>
bool SortNames(SortDatabase& db, SortKeys& keys, int32_t sortBy, bool ascending, Visit visit) {
  if (!db.MakeTable(keys.Longest() > kLongestInlineKey, sortBy)) return false;
  nDB::Table* table = db.table();
  nDB::STREAM empty = {nullptr, 0, 0, 0};
  for (size_t i = 0; i < keys.Count(); i++) {
    nDB::STREAM key = keys.Key(i);
    table->Put(&key, &empty);
  }
  const uint32_t prefix = SortKeyPrefixLength(sortBy);
  nDB::Cursor* cursor = table->CreateCursor();
  if (!cursor) return false;
  // Every key fits the one buffer; the name is copied out of its unaligned
  // place into a second.
  std::vector<uint8_t> bytes(std::max<size_t>(keys.Longest(), 1));
  std::vector<wchar_t> name(bytes.size() / 2 + 1);
  bool more = ascending ? cursor->MoveFirst() : cursor->MoveLast();
  while (more) {
    nDB::STREAM key = {bytes.data(), 0, uint32_t(bytes.size()), 0};
    if (cursor->GetKey(&key)) {
      size_t chars = key.size > prefix ? (key.size - prefix) / 2 : 0;
      if (chars) std::memcpy(name.data(), bytes.data() + prefix, chars * 2);
      name[chars] = L'\0';
      visit(name.data(), wcslen(name.data()));
    }
    more = ascending ? cursor->MoveNext() : cursor->MovePrevious();
  }
  table->ReleaseCursor(cursor);
  return true;
}

// The custom-order record of a folder: the names in their stored order.
std::vector<std::wstring> ReadCustomOrderNames(const wchar_t* folder) {
  nDB::Stream value;
  if (!theApp.GetCustomOrder(2, theApp.FolderIndex().FindFolder(folder), value)) return {};
  return ParseCustomOrder(value.GetData(), value.GetSize());
}


// The listing filter's answer and the format id depend only on a name's
// extension, but for the program's temporary files, which are never shown;
// one listing asks once per extension (the extension tests compare through
// the locale, which costs more than the rest of an entry).
class ExtensionMemo {
 public:
  struct Facts {
    bool shown;
    uint8_t format;
  };
  // A folder's facts: shown by the listing flags, format 0.
  Facts Of(const wchar_t* name, bool isFolder) {
    if (isFolder) return Facts{theApp.IsFileShown(name, true), 0};
    if (nDB::IsTemporaryFileName(name)) return Facts{false, 0};
    return Lookup(name);
  }
  uint8_t Format(const wchar_t* name) { return Lookup(name).format; }

 private:
  const Facts& Lookup(const wchar_t* name) {
    const wchar_t* dot = wcsrchr(name, L'.');
    std::wstring key = dot && !wcschr(dot, L'\\') ? dot : L"";
    auto it = m_facts.find(key);
    if (it == m_facts.end()) {
      std::wstring probe = L"x" + key;
      it = m_facts.emplace(key, Facts{theApp.IsFileShown(probe.c_str(), false), FormatOf(probe.c_str())}).first;
    }
    return it->second;
  }
  std::unordered_map<std::wstring, Facts> m_facts;
};

void AddKey(SortKeys* keys, const std::wstring& name, bool isFolder, int64_t size, FILETIME time,
            ExtensionMemo& memo) {
  keys->Add(isFolder, uint64_t(isFolder ? -1 : size), isFolder ? uint8_t(0) : memo.Format(name.c_str()), time, name);
}

// The folder's entries in large batches straight from the system call
// behind FindFirstFileExW/FindNextFileW: under Wine the latter cost half as
// much again per entry as the batches they are cut from. Calls `take` for each
// entry; false when the folder cannot be read (nothing taken).
template <typename Take>
bool ReadFolderEntries(const std::wstring& folder, Take take) {
  HANDLE dir = CreateFileW(folder.c_str(), FILE_LIST_DIRECTORY | SYNCHRONIZE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (dir == INVALID_HANDLE_VALUE) return false;
  // A thousand entries of ordinary names fit in one batch.
  constexpr ULONG kBatchBytes = 128 * 1024;
  std::unique_ptr<uint8_t[]> batch(new (std::nothrow) uint8_t[kBatchBytes]);
  bool restart = true;
  IO_STATUS_BLOCK io = {};
  std::wstring name;
  while (batch &&
         NtQueryDirectoryFile(dir, nullptr, nullptr, nullptr, &io, batch.get(), kBatchBytes,
                              FileFullDirectoryInformation, FALSE, nullptr, restart) == 0 &&
         io.Information > 0) {
    restart = false;
    for (size_t at = 0;;) {
      const auto* entry = reinterpret_cast<const FILE_FULL_DIR_INFORMATION*>(batch.get() + at);
      name.assign(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
      FILETIME time = {entry->LastWriteTime.LowPart, DWORD(entry->LastWriteTime.HighPart)};
      take(name, entry->FileAttributes, int64_t(entry->EndOfFile.QuadPart), time);
      if (!entry->NextEntryOffset) break;
      at += entry->NextEntryOffset;
    }
  }
  CloseHandle(dir);
  return true;
}

// Folder entries of a file-system folder, straight from the enumeration.
void GatherFileSystemFolder(CFolderItemsData* list, SortKeys* out) {
  std::wstring prefix = list->folderPath;
  if (!prefix.empty() && prefix.back() != L'\\') prefix += L'\\';
  ExtensionMemo memo;
  // Unreadable or vanished: nothing listed.
  ReadFolderEntries(list->folderPath, [&](const std::wstring& entryName, DWORD attributes, int64_t fileSize,
                                          FILETIME writeTime) {
    const wchar_t* name = entryName.c_str();
    if ((name[0] == L'.' && (name[1] == 0 || (name[1] == L'.' && name[2] == 0))) ||
        (attributes & FILE_ATTRIBUTE_HIDDEN))
      return;
    bool isFolder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // A shortcut is shown under its target's name.
    std::wstring targetName;
    const std::wstring* shownName = &entryName;
    LPITEMIDLIST idList = nullptr;
    if (IsLinkName(name)) {
      std::wstring linkPath = prefix + entryName;
      wchar_t target[MAX_PATH];
      if (SUCCEEDED(ResolveShortcut(linkPath.c_str(), target))) {
        isFolder = PathIsDirectoryW(target) != FALSE;
        idList = theApp.GetPidlFromPath(target);
        SHFILEINFOW info = {};
        if (idList && SHGetFileInfoW(reinterpret_cast<LPCWSTR>(idList), 0, &info, sizeof(info),
                                     SHGFI_PIDL | SHGFI_DISPLAYNAME)) {
          targetName = info.szDisplayName;
          shownName = &targetName;
        }
      }
    }
    ExtensionMemo::Facts facts = memo.Of(shownName->c_str(), isFolder);
    if (!facts.shown) {
      FreeIdList(idList);
      return;
    }
    int64_t size = isFolder ? -1 : fileSize;
    list->AppendEntry(shownName->c_str(), idList, size, writeTime, isFolder);
    out->Add(isFolder, uint64_t(size), facts.format, writeTime, *shownName);
  });
}

// Entries of the desktop or of a folder outside the file system, through the shell.
void GatherShellFolder(CFolderItemsData* list, bool isDesktop, SortKeys* out) {
  CComPtr<IShellFolder> folder;
  folder.Attach(theApp.GetShellFolder(list->folderIdList));
  if (!folder) folder.Attach(theApp.GetShellFolder(nullptr));
  if (!folder) return;
  CComPtr<IEnumIDList> items;
  if (folder->EnumObjects(nullptr, SHCONTF_NONFOLDERS, &items) != S_OK || !items) return;
  LPITEMIDLIST recycleBin = nullptr, controlPanel = nullptr;
  SHGetSpecialFolderLocation(nullptr, CSIDL_BITBUCKET, &recycleBin);
  SHGetSpecialFolderLocation(nullptr, CSIDL_CONTROLS, &controlPanel);
  std::unordered_map<std::wstring, int> seen;
  ExtensionMemo memo;
  for (const std::wstring& n : list->names) seen[Lowered(n)] = 1;
  LPITEMIDLIST child = nullptr;
  while (items->Next(1, &child, nullptr) == S_OK) {
    LPITEMIDLIST full = CombineIdLists(list->folderIdList, child);
    FreeIdList(child);
    wchar_t path[MAX_PATH];
    if (!full || IdListsEqual(full, recycleBin) || IdListsEqual(full, controlPanel) ||
        !SHGetPathFromIDListW(full, path)) {
      FreeIdList(full);
      continue;
    }
    bool isFolder = PathIsDirectoryW(path) != FALSE;
    bool isLink = lstrcmpiW(PathFindExtensionW(path), L".lnk") == 0;
    SHFILEINFOW info = {};
    SHGetFileInfoW(reinterpret_cast<LPCWSTR>(full), 0, &info, sizeof(info), SHGFI_PIDL | SHGFI_DISPLAYNAME);
    std::wstring name = info.szDisplayName[0] ? info.szDisplayName : PathFindFileNameW(path);
    if (!seen.emplace(Lowered(name), 1).second) {
      FreeIdList(full);
      continue;
    }
    if (isLink) {
      wchar_t target[MAX_PATH];
      if (SUCCEEDED(ResolveShortcut(path, target))) isFolder = PathIsDirectoryW(target) != FALSE;
    } else {
      const wchar_t* fileName = PathFindFileNameW(path);
      if (StrCmpNIW(fileName, name.c_str(), int(name.size())) == 0) name = fileName;  // the shell hid the extension
    }
    int64_t size = -1;
    FILETIME time = NoTime();
    if (!isFolder) ReadSizeAndTime(path, &size, &time);
    if (!theApp.IsFileShown(name.c_str(), isFolder)) {
      FreeIdList(full);
      continue;
    }
    bool keepIdList = isDesktop || list->folderPath.empty() || isFolder || isLink;
    list->AppendEntry(name.c_str(), keepIdList ? full : nullptr, size, time, isFolder);
    if (!keepIdList) FreeIdList(full);
    AddKey(out, name, isFolder, size, time, memo);
  }
  CoTaskMemFree(recycleBin);
  CoTaskMemFree(controlPanel);
}

void GatherHeldFolderEntries(CFolderItemsData* list, SortKeys* out) {
  ExtensionMemo memo;
  for (size_t i = 0; i < list->names.size(); i++) {
    AddKey(out, list->names[i], list->folderFlags[i] != 0, list->sizes[i], list->times[i], memo);
  }
}

// Files directly in the list's folder of the archive; the listing filter is
// not applied. Folder entries of the archive ("a\b\") lie one level deeper.
void GatherZipFolder(CZipItemsData* list, SortKeys* out) {
  CSharedZipArchive* archive = list->archive;
  if (!archive) return;
  const std::wstring& prefix = list->innerFolder;
  const auto slashes = std::count(prefix.begin(), prefix.end(), L'\\');
  CriticalSectionLock hold(&archive->lock);
  for (int i = 0; i < archive->GetCount(); i++) {
    const ZipEntryInfo* e = archive->GetEntry(i);
    if (e->isDirectory || e->path.size() <= prefix.size() || std::count(e->path.begin(), e->path.end(), L'\\') != slashes ||
        e->path.compare(0, prefix.size(), prefix) != 0)
      continue;
    FILETIME time = NoTime();
    DosDateTimeToFileTime(e->dosDate, e->dosTime, &time);
    std::wstring name = e->path.substr(e->path.find_last_of(L'\\') + 1);
    out->Add(false, uint64_t(uint32_t(e->size)), FormatOf(name.c_str()), time, name);
  }
}

// Search results: the paths the list holds, still existing and shown.
void GatherSearchResults(CItems* list, SortKeys* out) {
  std::vector<std::wstring> paths;
  for (int i = 0, n = list->GetCount(); i < n; i++) {
    wchar_t path[kItemPathChars] = {};
    list->GetItemPath(path, kItemPathChars, i);
    paths.emplace_back(path);
  }
  list->RemoveAll();
  ExtensionMemo memo;
  for (const std::wstring& path : paths) {
    if (!PathFileExistsW(path.c_str())) continue;
    bool isFolder = PathIsDirectoryW(path.c_str()) != FALSE;
    if (!theApp.IsFileShown(path.c_str(), isFolder)) continue;
    int64_t size = -1;
    FILETIME time = NoTime();
    if (!isFolder) ReadSizeAndTime(path.c_str(), &size, &time);
    AddKey(out, path, isFolder, size, time, memo);
  }
}

// Tags list in catalogue order, without the table.
void LoadTagItems(CTagItemsData* list) {
  list->RemoveAll();
  CTagFolder folder;
  if (!list->catalog || !list->catalog->GetFolder(list->folderId, folder)) return;
  if (!folder.itemIds.empty()) list->sortBy = kSortByCustomOrder;
  const bool embeds = list->catalog->EmbedsFiles();
  for (int32_t id : folder.itemIds) {
    std::wstring text;
    if (!list->catalog->GetItem(id, &text)) continue;
    if (!embeds && !PathFileExistsW(text.c_str())) continue;
    bool isFolder = !embeds && PathIsDirectoryW(text.c_str());
    const wchar_t* name = embeds && text.size() > 2 ? text.c_str() + 2 : text.c_str();
    if (!theApp.IsFileShown(name, isFolder)) continue;
    list->InsertItem(text.c_str(), -1);
    list->itemIds.push_back(id);
  }
}

// Moves the named entries of a folder list to the front, in the record's order.
void ApplyCustomOrder(CFolderItemsData* list) {
  std::vector<std::wstring> names = ReadCustomOrderNames(list->folderPath.c_str());
  if (names.empty()) return;
  std::vector<int> order(list->names.size());
  for (size_t i = 0; i < order.size(); i++) order[i] = int(i);
  size_t position = 0;
  for (const std::wstring& wanted : names) {
    for (size_t j = 0; j < order.size(); j++) {
      if (lstrcmpiW(list->names[size_t(order[j])].c_str(), wanted.c_str()) == 0) {
        int moved = order[j];
        order.erase(order.begin() + ptrdiff_t(j));
        order.insert(order.begin() + ptrdiff_t(std::min(position, order.size())), moved);
        break;
      }
    }
    // The counter advances for every stored name, listed or not.
    position++;
  }
  list->Reorder(order);
}


}  // namespace

bool CApplication::LoadItems(CItems* list, bool reload) {
  if (!list) return false;
  const int32_t kind = list->GetKind();
  if (kind == kSearchItems) {
    if (IsSearchRunning()) return false;
    if (list->IsEmpty()) return true;
    NotifyItemsEmptied(list);
  }
  // The sort database comes first: when it cannot be made, the list stays as it was.
  SortDatabase db;
  if (kind == kFolderItems || kind == kZipItems || kind == kSearchItems) {
    if (!db.Open()) return false;
  }
  ItemsLock hold(list);
  SortKeys entries(list->sortBy);
  switch (kind) {
    case kFolderItems: {
      auto* folder = static_cast<CFolderItemsData*>(list);
      if (!reload) {
        GatherHeldFolderEntries(folder, &entries);
        break;
      }
      list->RemoveAll();
      wchar_t desktop[MAX_PATH] = {};
      bool isDesktop = GetPathFromIdList(nullptr, desktop) && folder->folderPath == desktop;
      if (isDesktop || folder->folderPath.empty()) {
        GatherShellFolder(folder, isDesktop, &entries);
      } else {
        GatherFileSystemFolder(folder, &entries);
      }
      break;
    }
    case kZipItems:
      list->RemoveAll();
      GatherZipFolder(static_cast<CZipItemsData*>(list), &entries);
      break;
    case kSearchItems:
      GatherSearchResults(list, &entries);
      break;
    case kTagItems:
      LoadTagItems(static_cast<CTagItemsData*>(list));
      return true;
    default:
      if (reload) list->RemoveAll();
      return true;
  }
  const bool ascending = list->sortOrder == kSortAscending;
  if (kind != kFolderItems) {
    return SortNames(db, entries, list->sortBy, ascending,
                     [list](const wchar_t* name, size_t) { list->InsertItem(name, -1); });
  }
  // A folder list's entries move to the walked order; entries whose key the
  // table refused follow in their former order.
  auto* folder = static_cast<CFolderItemsData*>(list);
  EntriesByName byName(folder->names);
  std::vector<int> order;
  order.reserve(folder->names.size());
  if (!SortNames(db, entries, list->sortBy, ascending, [&](const wchar_t* name, size_t chars) {
        int i = byName.Take(std::wstring_view(name, chars));
        if (i >= 0) order.push_back(i);
      }))
    return false;
  for (size_t i = 0; i < folder->names.size(); i++) {
    if (!byName.Taken(i)) order.push_back(int(i));
  }
  folder->Reorder(order);
  if (list->sortBy == kSortByCustomOrder) ApplyCustomOrder(folder);
  return true;
}

bool CApplication::IsFileShown(const wchar_t* name, bool isFolder) {
  const uint32_t flags = m_settings.style;
  if (isFolder) return (flags & kShowFolders) != 0;
  // A save's temporary file beside the picture is given the picture's name
  // a moment later: listed among the other files, it would keep the place
  // of its own name under the new one.
  if (nDB::IsTemporaryFileName(name)) return false;
  // A zip archive is browsed as a folder (the folder tree shows it as one,
  // and opening it from the list goes inside), so it is listed with the
  // folders too: hidden with "other files", it could not be selected to be
  // copied, deleted or put on a disc.
  if ((flags & kShowFolders) && lstrcmpiW(PathFindExtensionW(name), L".zip") == 0) return true;
  const bool picture = GetImageFormatFromPath(name) != kFormatNone;
  const bool video = IsVideoFile(name);
  const bool audio = IsAudioFile(name);
  const bool document = IsDocumentFile(name);
  if ((flags & kShowPictures) && picture) return true;
  if ((flags & kShowVideos) && video) return true;
  if ((flags & kShowAudio) && audio) return true;
  if ((flags & kShowDocuments) && document) return true;
  return (flags & kShowOtherFiles) && !picture && !video && !audio && !document;
}

