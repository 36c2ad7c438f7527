// CItems: the reference-counted item list as the application core sees it.
//
// An item list is the model behind everything shown as a set of files: a
// folder, one folder of a zip archive, a tag, search results, a set of
// in-memory images, a plain list of files. The kinds themselves (their
// operations, the factory `CreateItems`) live with the item model in
// ui/items, which builds on this library; this header holds what the
// application core fills and reads: the base with its fields and slots, the
// data each kind keeps that the folder listing touches, and the factory the
// program registers at start-up so that CApplication::OpenItems can make
// lists without linking the item model.
//
// Counting: a list starts with one reference (its creator's); the release
// that brings the count to 0 deletes it. Lists the cache may hold go back
// through CItemsCache::Release. The lock is a critical section, re-entrant
// for its owner: folder lists take it inside each operation, callers of the
// other kinds hold it around changes and count-then-read sequences.
#pragma once

#include <windows.h>
#include <shlobj.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

class CTagCatalog;
class CSharedZipArchive;

// Kinds of lists (fixed at construction) and the folder-path lookup kind.
enum ItemsKind : int32_t {
  kTagItems = 1,
  kFolderItems = 2,
  kSearchItems = 3,
  kZipItems = 4,
  kImageItems = 5,
  kFileItems = 6,
  kPrintItems = 7,
  kListItems = 8,
  kFolderPathLookup = 10,  // lookups only: the key is a folder path text
};

// Sort keys of a list (1 to 4 come from the "SortBy" setting).
enum ItemsSortKey : int32_t {
  kSortByName = 1,
  kSortBySize = 2,
  kSortByType = 3,
  kSortByDate = 4,
  kSortByCustomOrder = 5,
};
constexpr int32_t kSortAscending = 1;

// The listing flags (CApplication::ModifyStyle): which entries a listing shows.
enum ItemsListingFlags : uint32_t {
  kShowPictures = 0x02,
  kShowVideos = 0x04,
  kShowAudio = 0x08,
  kShowDocuments = 0x10,
  kShowFolders = 0x20,
  kShowOtherFiles = 0x40,
};

// Buffers handed to the list operations hold at least this many characters.
constexpr int kItemPathChars = MAX_PATH;

// Tag folder ids and search numbers travel in the key's place.
inline const void* ItemsKeyFromNumber(int32_t number) { return reinterpret_cast<const void*>(intptr_t(number)); }
inline int32_t ItemsKeyNumber(const void* key) { return int32_t(reinterpret_cast<intptr_t>(key)); }

class CItems {
 public:
  explicit CItems(int32_t kind);
  virtual ~CItems();
  CItems(const CItems&) = delete;
  CItems& operator=(const CItems&) = delete;

  // The slots, in this order. Indexes are zero-based, -1 means "at the end".
  virtual bool Matches(int32_t kind, const void* key, const CTagCatalog* catalog) = 0;
  virtual void GetItemName(int index, wchar_t* buffer, int bufferChars) = 0;
  virtual void GetTitle(wchar_t* buffer, int bufferChars) = 0;
  virtual int FindItem(const wchar_t* pathOrName) = 0;
  virtual void RenameItem(const wchar_t* newPath, int index) = 0;
  virtual void GetItemPath(wchar_t* buffer, int bufferChars, int index) = 0;
  virtual LPCITEMIDLIST GetItemIdList(int index) = 0;
  virtual int AddFile(const wchar_t* path, int index) = 0;
  virtual void SetItemName(const wchar_t* name, int index) = 0;
  virtual int InsertItem(const wchar_t* name, int index) = 0;
  virtual int GetCount() = 0;
  virtual void RemoveAll() = 0;
  virtual void RemoveAt(int index) = 0;
  virtual bool IsEmpty() = 0;

  LONG AddRef() { return ++m_refCount; }
  // Deletes the list on the release that leaves 0; returns what is left.
  LONG Release();
  void Lock() { EnterCriticalSection(&m_lock); }
  void Unlock() { LeaveCriticalSection(&m_lock); }
  CRITICAL_SECTION* GetLock() { return &m_lock; }
  int32_t GetKind() const { return m_kind; }
  LONG GetRefCount() const { return m_refCount; }

  // Set by the application core when it opens the list; 0 otherwise.
  int32_t sortOrder = 0;  // 1 ascending, anything else descending
  int32_t sortBy = 0;     // ItemsSortKey
  uint32_t style = 0;     // the listing flags the list was last loaded with
  bool hasCustomOrder = false;

 private:
  CRITICAL_SECTION m_lock;
  std::atomic<LONG> m_refCount{1};
  const int32_t m_kind;
};

// Holds a list's lock for a scope.
class ItemsLock {
 public:
  explicit ItemsLock(CItems* list) : m_list(list) { m_list->Lock(); }
  ~ItemsLock() { m_list->Unlock(); }
  ItemsLock(const ItemsLock&) = delete;
  ItemsLock& operator=(const ItemsLock&) = delete;

 private:
  CItems* m_list;
};

// What a folder list keeps. The per-entry vectors are parallel (same index,
// same length at all times); sizes and times are captured when an entry is
// added so that sorting never touches the disk.
class CFolderItemsData : public CItems {
 public:
  CFolderItemsData() : CItems(kFolderItems) {}
  ~CFolderItemsData() override;

  std::wstring folderPath;               // empty for folders outside the file system
  LPITEMIDLIST folderIdList = nullptr;   // owned, shell allocator
  std::vector<std::wstring> names;       // display names, not paths
  std::vector<LPITEMIDLIST> idLists;     // owned; null for plain files
  std::vector<int64_t> sizes;            // -1 for folders and unreadable files
  std::vector<FILETIME> times;           // last-write time; 0 when unknown
  std::vector<uint8_t> folderFlags;      // 1 for folders and shortcuts to folders

  // Appends one entry to every array (takes the id list).
  void AppendEntry(const wchar_t* name, LPITEMIDLIST idList, int64_t size, FILETIME time, bool isFolder);
  // Puts the entries in the order of `order` (a permutation of the indexes).
  void Reorder(const std::vector<int>& order);
  void ClearEntries();
};

// What a zip list keeps: its shared archive and the folder inside it.
class CZipItemsData : public CItems {
 public:
  CZipItemsData() : CItems(kZipItems) {}
  CSharedZipArchive* archive = nullptr;  // one reference, given back by the kind
  std::wstring innerFolder;              // ends with a backslash; empty for the root
  std::vector<std::wstring> entries;     // entry names
};

// What a tag list keeps: one item id per text.
class CTagItemsData : public CItems {
 public:
  CTagItemsData() : CItems(kTagItems) {}
  int32_t folderId = 0;
  CTagCatalog* catalog = nullptr;       // not owned
  std::vector<std::wstring> texts;      // full paths, or "|" forms in embedding catalogues
  std::vector<int32_t> itemIds;
  bool deferredWrites = false;
  bool deleteCopies = true;
};

// The factory of the item model, registered by the program at start-up.
using CreateItemsFn = CItems* (*)(int32_t kind, const void* key, CTagCatalog* catalog);
void RegisterItemsFactory(CreateItemsFn factory);
// A new list through the registered factory; null when none is registered.
CItems* CreateRegisteredItems(int32_t kind, const void* key, CTagCatalog* catalog);
