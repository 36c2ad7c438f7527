// The tag catalogue: a storage database holding a tree of tag folders and one
// record per tagged file (in a catalogue that embeds its files, the file's
// bytes too).
//
// User-data block (23 bytes):
//   0  15  "Quillmarten.Tag", no terminator
//  15   4  version, int32 LE (1 written; 0 and 1 accepted)
//  19   4  flags, int32 LE; bit 0: files are embedded
//
// Tables (4-byte integer keys, key type 2, values of any length, integers LE):
//   "folder"   id (root 0) -> parent id (-1 for the root), name length n,
//              name UTF-16 (2n), reserved length m, reserved UTF-16 (2m),
//              subfolder count s, s ids, item count k, k ids
//   "item"     id -> full path UTF-16 with its terminator (the file name only
//              when embedding)
//   "itemdata" id -> the whole file's bytes (embedding catalogues only)
// New ids are the largest key plus 1 (0 for an empty table), so folders and
// items are created from one thread only.
//
// States: closed -> open (Open or Create) -> closed (Close). Deferred
// attach/detach/move changes wait in a pending list until
// ApplyPendingChanges (Close applies them); every folder store is flushed.
//
// Lock order: an item list's lock is taken before the catalogue's lock, never
// after it; nothing here calls back into item lists.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "storage/storage.h"

class CTagFolder {
 public:
  int32_t id = -1;        // -1 until first stored
  int32_t parentId = -1;  // -1 for the root
  std::wstring name;
  std::wstring reserved;  // never written non-empty here, kept when read
  std::vector<int32_t> itemIds;       // display order
  std::vector<int32_t> subfolderIds;  // display order

  void Clear();
  // Decodes a folder value; false when the counts overrun the record.
  bool Read(nDB::Stream* stream);
  bool Write(nDB::Stream* stream) const;
};

struct CTagPendingChange {
  int32_t operation;       // kTagAttach, kTagDetach, kTagMove
  int32_t folderId;
  int32_t targetFolderId;  // move only
  int32_t itemId;
  int32_t index;           // -1 = at the end; always -1 for detach
};

enum TagChangeOperation { kTagAttach = 1, kTagDetach = 2, kTagMove = 3 };

// The registered clipboard format of tag items: groups of int32 LE values,
// folder id, its item ids, -1; after the last group two more -1.
constexpr wchar_t kTagClipboardFormat[] = L"QuillmartenTagClipboardFormat";

struct CTagClipboardGroup {
  int32_t folderId;
  std::vector<int32_t> itemIds;
};
std::vector<uint8_t> EncodeTagClipboard(const std::vector<CTagClipboardGroup>& groups);
std::vector<CTagClipboardGroup> DecodeTagClipboard(const uint8_t* data, size_t size);

class CTagCatalog : public nDB::Database {
 public:
  // embedsFiles is written into the header by Create. A catalogue used
  // before Open or Create works on a temporary file of its own, removed on
  // Close (scratch lists and tests).
  explicit CTagCatalog(bool embedsFiles = false);
  ~CTagCatalog() override;
  CTagCatalog(const CTagCatalog&) = delete;
  CTagCatalog& operator=(const CTagCatalog&) = delete;

  bool Create(const wchar_t* rootName, const wchar_t* path);
  bool Open(const wchar_t* path);
  bool WriteHeader();
  void Close();

  bool EmbedsFiles() const { return m_embedsFiles; }
  const std::wstring& GetPath() const { return m_path; }

  bool GetFolder(int32_t folderId, CTagFolder* folder);
  bool GetFolder(int32_t folderId, CTagFolder& folder) { return GetFolder(folderId, &folder); }
  bool GetRootFolder(CTagFolder* folder) { return GetFolder(0, folder); }
  bool PutFolder(CTagFolder* folder);
  void DeleteFolder(int32_t folderId);
  // A new, empty folder appended to the parent's subfolders; its id or -1.
  int32_t AddFolder(int32_t parentId = 0, const wchar_t* name = L"");

  bool GetItem(int32_t itemId, nDB::Stream* stream);
  // The item as an item list shows it: the path, or in an embedding
  // catalogue "|", a filler character and the stored name.
  bool GetItem(int32_t itemId, std::wstring* text);
  // The stored text itself (a path, or a name when embedding).
  bool GetItemName(int32_t itemId, std::wstring* name);
  bool GetItemData(int32_t itemId, nDB::Stream* stream);
  bool PutItem(int32_t itemId, const wchar_t* path);
  int32_t AddItem(int32_t folderId, const wchar_t* path, int32_t index, bool deferred);
  int32_t AddItem(int32_t folderId, const wchar_t* path, bool deferred) { return AddItem(folderId, path, -1, deferred); }
  bool AttachItem(int32_t folderId, int32_t itemId, int32_t index, bool deferred);
  bool DeleteItem(int32_t itemId);
  bool RemoveItem(int32_t folderId, int32_t itemId, bool deferred);
  bool MoveItem(int32_t sourceFolderId, int32_t itemId, int32_t targetFolderId, int32_t index, bool deferred);
  void ApplyPendingChanges();
  size_t PendingChangeCount();

  // Writes an embedded file into `folder` (a folder of the program's own)
  // under its stored name, numbered "name1.ext", "name2.ext"... when taken.
  // Names that could leave the folder ("..", separators, drive letters) are
  // refused. The written path in *outPath.
  bool ExtractItem(int32_t itemId, const wchar_t* folder, std::wstring* outPath);

 private:
  int32_t NextId(nDB::Table* table);
  bool StoreFolder(CTagFolder* folder);
  bool UseScratchFile();
  void CloseTables();

  nDB::Table* m_folderTable = nullptr;
  nDB::Table* m_itemTable = nullptr;
  nDB::Table* m_itemDataTable = nullptr;
  std::wstring m_path;
  bool m_embedsFiles;
  int32_t m_version = 1;
  std::vector<CTagPendingChange> m_pending;
  CRITICAL_SECTION m_lock;
  bool m_everOpened = false;
  std::wstring m_scratchPath;  // the temporary file of an unopened catalogue
};

// True when the name is a plain file name that stays inside a folder.
bool IsSafeTagItemName(const std::wstring& name);
