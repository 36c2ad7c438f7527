// The tag catalogue file: header, tables, folders and items. The layout is in
// tag_catalog.h; deferred changes, clipboard data and extraction are in
// tag_catalog_changes.cpp.
#include "app/tags/tag_catalog.h"

#include <shlwapi.h>

#include <algorithm>
#include <cstring>

#include "app/core/critical_section_lock.h"

namespace {

// Reads and writes the catalogue's header block and its folder, item and item data tables. Folders
// and items are tied together by ids alone: a folder record lists the ids it holds, so a folder
// change reads the whole record, edits it in memory and stores it whole. Calls on folders and
// items reach the tables through UseScratchFile, which confirms that they are open or, in a
// catalogue never opened, creates a temporary one. The public calls nest freely because the thread
// that owns m_lock can enter it again. Close applies the pending changes while the tables still
// exist, then closes them.
constexpr char kMagic[] = "Quillmarten.Tag";
constexpr uint32_t kMagicSize = 15;
constexpr int32_t kVersion = 1;
constexpr int32_t kFlagEmbedsFiles = 1;

nDB::Table* OpenTagTable(nDB::Database* db, const char* name, bool create) {
  nDB::Table* table = db->OpenTable(name, 4, false, 0, true, create);
  // The integer key type makes the cursor's last key the numerically largest one, which NextId
  // relies on.
  if (table) table->SetKeyType(nDB::kKeyInt);
  return table;
}

bool ReadText(nDB::Stream* stream, std::wstring* text) {
  uint32_t length = stream->ReadInt32LE();
  uint32_t left = stream->GetSize() - stream->GetPosition();
  // Dividing what is left, instead of doubling the length, keeps the test free of overflow: a
  // length of 0x80000001 doubled in 32 bits would wrap to 2 and pass. It also comes before resize,
  // so a damaged count cannot cause a huge allocation.
  if (length > left / 2) return false;
  text->resize(length);
  return length == 0 || stream->Read(text->data(), length * 2) == length * 2;
}

bool ReadIds(nDB::Stream* stream, std::vector<int32_t>* ids) {
  uint32_t count = stream->ReadInt32LE();
  uint32_t left = stream->GetSize() - stream->GetPosition();
  // Compared by division for the same reason as in ReadText: with 10 bytes left, at most 2 ids are
  // accepted.
  if (count > left / 4) return false;
  ids->resize(count);
  for (int32_t& id : *ids) id = int32_t(stream->ReadInt32LE());
  return true;
}

void WriteText(nDB::Stream* stream, const std::wstring& text) {
  stream->WriteInt32LE(uint32_t(text.size()));
  if (!text.empty()) stream->Write(text.data(), uint32_t(text.size() * 2));
}

void WriteIds(nDB::Stream* stream, const std::vector<int32_t>& ids) {
  stream->WriteInt32LE(uint32_t(ids.size()));
  for (int32_t id : ids) stream->WriteInt32LE(uint32_t(id));
}

}  // namespace

// --- CTagFolder ---------------------------------------------------------------

void CTagFolder::Clear() {
  id = -1;
  parentId = -1;
  name.clear();
  reserved.clear();
  itemIds.clear();
  subfolderIds.clear();
}

// A record whose counts run past its end is refused whole rather than read
// half: a damaged folder must not hand out ids that were never stored.
bool CTagFolder::Read(nDB::Stream* stream) {
  if (stream->GetSize() - stream->GetPosition() < 4) return false;
  parentId = int32_t(stream->ReadInt32LE());
  return ReadText(stream, &name) && ReadText(stream, &reserved) && ReadIds(stream, &subfolderIds) &&
         ReadIds(stream, &itemIds);
}

// The field order must match Read exactly, since nothing in the record marks where a field starts;
// subfolders precede items here, unlike in the class. A root named "Tag" with no children takes 4
// + (4 + 6) + 4 + 4 + 4 = 26 bytes.
bool CTagFolder::Write(nDB::Stream* stream) const {
  stream->WriteInt32LE(uint32_t(parentId));
  WriteText(stream, name);
  WriteText(stream, reserved);
  WriteIds(stream, subfolderIds);
  WriteIds(stream, itemIds);
  return true;
}

// --- open and close -------------------------------------------------------------

CTagCatalog::CTagCatalog(bool embedsFiles) : m_embedsFiles(embedsFiles) { InitializeCriticalSection(&m_lock); }

// Close enters m_lock, so the critical section can only be deleted after it.
CTagCatalog::~CTagCatalog() {
  Close();
  DeleteCriticalSection(&m_lock);
}

bool CTagCatalog::Create(const wchar_t* rootName, const wchar_t* path) {
  CriticalSectionLock hold(&m_lock);
  // Set before anything can fail, so that a catalogue whose Create or Open was refused does not
  // fall back to a temporary file and hide the failure from later calls.
  m_everOpened = true;
  if (!path || !nDB::Database::Open(path, 1)) return false;
  m_path = path;
  if (!WriteHeader()) return false;
  m_folderTable = OpenTagTable(this, "folder", true);
  m_itemTable = OpenTagTable(this, "item", true);
  m_itemDataTable = OpenTagTable(this, "itemdata", true);
  if (!m_folderTable || !m_itemTable || !m_itemDataTable) return false;
  CTagFolder root;
  // The root's id is given, not drawn from NextId, because GetRootFolder asks for 0. The first
  // AddFolder then finds 0 as the largest key and gets 1.
  root.id = 0;
  root.name = rootName ? rootName : L"";
  return StoreFolder(&root);
}

bool CTagCatalog::Open(const wchar_t* path) {
  CriticalSectionLock hold(&m_lock);
  m_everOpened = true;
  if (!path || !nDB::Database::Open(path, 2)) return false;
  // Set before the header is checked, so after a refusal GetPath still names the refused file
  // until Close clears it.
  m_path = path;
  nDB::Stream block;
  if (!ReadUserData(&block) || block.GetSize() < kMagicSize) return false;
  if (std::memcmp(block.GetData(), kMagic, kMagicSize) != 0) return false;
  block.Seek(int32_t(kMagicSize), 0);
  int32_t version = int32_t(block.ReadInt32LE());
  // A newer version is refused before m_version or m_embedsFiles changes.
  if (version > kVersion) return false;
  m_version = version;
  // The file decides here: the flag stored by Create replaces the value given to the constructor.
  m_embedsFiles = (block.ReadInt32LE() & kFlagEmbedsFiles) != 0;
  m_folderTable = OpenTagTable(this, "folder", false);
  m_itemTable = OpenTagTable(this, "item", false);
  m_itemDataTable = OpenTagTable(this, "itemdata", false);
  return m_folderTable && m_itemTable && m_itemDataTable;
}

bool CTagCatalog::WriteHeader() {
  CriticalSectionLock hold(&m_lock);
  m_version = kVersion;
  nDB::Stream block;
  block.Write(kMagic, kMagicSize);
  block.WriteInt32LE(uint32_t(m_version));
  block.WriteInt32LE(m_embedsFiles ? kFlagEmbedsFiles : 0);
  return WriteUserData(&block);
}

// The pointers are nulled because UseScratchFile takes a non-null pointer as an open table.
void CTagCatalog::CloseTables() {
  for (nDB::Table** table : {&m_folderTable, &m_itemTable, &m_itemDataTable}) {
    if (*table) CloseTable(*table);
    *table = nullptr;
  }
}

void CTagCatalog::Close() {
  CriticalSectionLock hold(&m_lock);
  // Must come first: applying the changes reads and stores folders, which needs the tables still
  // open.
  ApplyPendingChanges();
  if (IsOpen()) {
    CloseTables();
    nDB::Database::Close();
  }
  m_path.clear();
  // The temporary file is deleted only after the database has let go of it. m_everOpened stays
  // true, so calls after Close fail and do not start another temporary file; only Open or Create
  // makes the catalogue usable again.
  if (!m_scratchPath.empty()) {
    DeleteFileW(m_scratchPath.c_str());
    m_scratchPath.clear();
  }
}

bool CTagCatalog::UseScratchFile() {
  // An open database is not enough: a refused Open can leave it open with null tables. Callers
  // that get true may therefore use all three table pointers without checking them.
  if (IsOpen()) return m_folderTable && m_itemTable && m_itemDataTable;
  if (m_everOpened) return false;
  wchar_t folder[MAX_PATH], file[MAX_PATH];
  if (!GetTempPathW(MAX_PATH, folder) || !GetTempFileNameW(folder, L"qmt", 0, file)) return false;
  DeleteFileW(file);  // the database makes its own header in a missing file
  // Recorded before Create runs, so that Close removes the file even when Create fails halfway.
  m_scratchPath = file;
  return Create(L"", file);
}

// --- folders ----------------------------------------------------------------------

int32_t CTagCatalog::NextId(nDB::Table* table) {
  if (!table) return -1;
  nDB::Cursor* cursor = table->CreateCursor();
  if (!cursor) return -1;
  int32_t next = 0;
  uint8_t key[4];
  nDB::Stream keyStream(key, 4, 0);
  // With keys 0, 1 and 5 the result is 6, so gaps are not filled. Once 5 is deleted the result is
  // 2, so the id of a deleted last record is given out again.
  if (cursor->MoveLast() && cursor->GetKey(keyStream) && keyStream.GetSize() >= 4) {
    int32_t largest;
    std::memcpy(&largest, key, 4);
    next = largest + 1;
  }
  table->ReleaseCursor(cursor);
  return next;
}

bool CTagCatalog::GetFolder(int32_t folderId, CTagFolder* folder) {
  CriticalSectionLock hold(&m_lock);
  if (!UseScratchFile() || !folder) return false;
  nDB::Stream value;
  value.ResetGrowable();
  if (!m_folderTable->GetByIntKey(folderId, value)) return false;
  folder->Clear();
  if (!folder->Read(&value)) return false;
  // Set only after a full read. When Read fails, the folder has already been cleared and may be
  // partly filled, but its id stays -1.
  folder->id = folderId;
  return true;
}

// Takes no lock and checks no table: the caller must hold m_lock and have the tables open, as
// Create and PutFolder do.
bool CTagCatalog::StoreFolder(CTagFolder* folder) {
  nDB::Stream value;
  folder->Write(&value);
  if (!m_folderTable->PutByIntKey(folder->id, value)) return false;
  Flush(false);
  return true;
}

bool CTagCatalog::PutFolder(CTagFolder* folder) {
  if (!folder) return false;
  if (folder->id == -1) {
    CriticalSectionLock hold(&m_lock);
    if (!UseScratchFile()) return false;
    // The new id goes back to the caller through the folder itself; AddFolder reads it from there
    // to list the child in its parent.
    folder->id = NextId(m_folderTable);
    if (folder->id < 0) return false;
  }
  CriticalSectionLock hold(&m_lock);
  return UseScratchFile() && StoreFolder(folder);
}

int32_t CTagCatalog::AddFolder(int32_t parentId, const wchar_t* name) {
  CriticalSectionLock hold(&m_lock);
  CTagFolder parent, folder;
  // The parent is read first, so an unknown parent id ends the call before anything is written.
  if (!GetFolder(parentId, &parent)) return -1;
  folder.parentId = parentId;
  folder.name = name ? name : L"";
  if (!PutFolder(&folder)) return -1;
  parent.subfolderIds.push_back(folder.id);
  if (!PutFolder(&parent)) return -1;
  return folder.id;
}

void CTagCatalog::DeleteFolder(int32_t folderId) {
  CriticalSectionLock hold(&m_lock);
  CTagFolder folder;
  if (!GetFolder(folderId, &folder)) return;
  for (int32_t itemId : folder.itemIds) DeleteItem(itemId);
  // Each nested call also takes the child out of this folder's stored record. The loop runs over
  // the copy read above, so those rewrites do not disturb it.
  for (int32_t childId : folder.subfolderIds) DeleteFolder(childId);
  CTagFolder parent;
  // The root has no parent, and a parent that cannot be read is passed over; the folder's own
  // record is deleted in either case.
  if (folder.parentId != -1 && GetFolder(folder.parentId, &parent)) {
    std::erase(parent.subfolderIds, folderId);
    PutFolder(&parent);
  }
  m_folderTable->DeleteByIntKey(folderId);
  Flush(false);
}

// --- items --------------------------------------------------------------------------

bool CTagCatalog::GetItem(int32_t itemId, nDB::Stream* stream) {
  CriticalSectionLock hold(&m_lock);
  if (!UseScratchFile()) return false;
  if (!stream) return m_itemTable->GetByIntKey(itemId, nullptr);
  stream->ResetGrowable();
  return m_itemTable->GetByIntKey(itemId, *stream);
}

bool CTagCatalog::GetItemName(int32_t itemId, std::wstring* name) {
  nDB::Stream value;
  if (!name || !GetItem(itemId, &value)) return false;
  const wchar_t* chars = reinterpret_cast<const wchar_t*>(value.GetData());
  size_t count = value.GetSize() / 2;
  // Up to the terminator; a record without one is taken whole.
  size_t length = 0;
  while (length < count && chars[length]) length++;
  name->assign(chars, length);
  return true;
}

// The "|" prefix marks an embedded item that has not been written out yet; ExtractTagListItem
// looks for it. Windows allows no "|" in file names, so a real path cannot be mistaken for it.
bool CTagCatalog::GetItem(int32_t itemId, std::wstring* text) {
  std::wstring stored;
  if (!text || !GetItemName(itemId, &stored)) return false;
  *text = m_embedsFiles ? L"| " + stored : stored;
  return true;
}

bool CTagCatalog::GetItemData(int32_t itemId, nDB::Stream* stream) {
  CriticalSectionLock hold(&m_lock);
  if (!UseScratchFile()) return false;
  if (!stream) return m_itemDataTable->GetByIntKey(itemId, nullptr);
  stream->ResetGrowable();
  return m_itemDataTable->GetByIntKey(itemId, *stream);
}

bool CTagCatalog::PutItem(int32_t itemId, const wchar_t* path) {
  if (!path || !*path) return false;
  CriticalSectionLock hold(&m_lock);
  if (!UseScratchFile()) return false;
  std::wstring stored = m_embedsFiles ? PathFindFileNameW(path) : path;
  nDB::Stream value;
  // The count includes the terminator: "a.txt" is stored as (5 + 1) * 2 = 12 bytes.
  value.Write(stored.c_str(), uint32_t((stored.size() + 1) * 2));
  if (!m_itemTable->PutByIntKey(itemId, value)) return false;
  // From here on a failure leaves the name record already written, which is why AddItem calls
  // DeleteItem when PutItem returns false.
  if (!m_embedsFiles) return true;
  nDB::File probe;
  if (!probe.Open(path, 1)) return false;
  const int64_t size = probe.GetSize();
  probe.Close();
  // A file of 2,147,483,647 bytes still passes, one byte more is refused; this keeps the cast to
  // uint32_t below exact.
  if (size < 0 || size > int64_t(0x7FFFFFFF)) return false;
  if (size == 0) {  // an empty file cannot be mapped; its bytes are no bytes
    uint8_t none = 0;
    nDB::Stream empty(&none, 1, 0);
    return m_itemDataTable->PutByIntKey(itemId, empty);
  }
  nDB::MMFile file;
  if (!file.Map(path, 1)) return false;
  nDB::Stream bytes(file.GetData(), uint32_t(size), uint32_t(size));
  return m_itemDataTable->PutByIntKey(itemId, bytes);
}

// An item is only stored for a folder that exists: a record no folder
// holds could never be listed or removed again.
int32_t CTagCatalog::AddItem(int32_t folderId, const wchar_t* path, int32_t index, bool deferred) {
  CriticalSectionLock hold(&m_lock);
  if (!UseScratchFile() || !m_folderTable->GetByIntKey(folderId, nullptr)) return -1;
  int32_t itemId = NextId(m_itemTable);
  if (itemId < 0) return -1;
  if (!PutItem(itemId, path)) {
    DeleteItem(itemId);
    return -1;
  }
  // With deferred set, the item record exists from now on, but the folder lists it only after
  // ApplyPendingChanges.
  if (!AttachItem(folderId, itemId, index, deferred)) {
    DeleteItem(itemId);
    return -1;
  }
  return itemId;
}

bool CTagCatalog::AttachItem(int32_t folderId, int32_t itemId, int32_t index, bool deferred) {
  CriticalSectionLock hold(&m_lock);
  if (deferred) {
    m_pending.push_back({kTagAttach, folderId, -1, itemId, index});
    return true;
  }
  CTagFolder folder;
  if (!GetFolder(folderId, &folder)) return false;
  // A negative index is caught before the cast to size_t. For a folder of 3 items, 1 inserts
  // before the second item, while 3, 7 and -1 all append.
  size_t at = index < 0 || size_t(index) > folder.itemIds.size() ? folder.itemIds.size() : size_t(index);
  folder.itemIds.insert(folder.itemIds.begin() + ptrdiff_t(at), itemId);
  return PutFolder(&folder);
}

bool CTagCatalog::DeleteItem(int32_t itemId) {
  CriticalSectionLock hold(&m_lock);
  if (!UseScratchFile() || !m_itemTable->DeleteByIntKey(itemId)) return false;
  // The result is ignored because a catalogue that does not embed files has no data record for the
  // item. Folder lists are not touched here; RemoveItem and DeleteFolder see to them.
  m_itemDataTable->DeleteByIntKey(itemId);
  return true;
}

bool CTagCatalog::RemoveItem(int32_t folderId, int32_t itemId, bool deferred) {
  CriticalSectionLock hold(&m_lock);
  // The record goes at once even when deferred is set; only the folder's list waits. Until the
  // changes are applied, the folder can still list an id that GetItem no longer finds.
  if (!DeleteItem(itemId)) return false;
  if (deferred) {
    m_pending.push_back({kTagDetach, folderId, -1, itemId, -1});
    return true;
  }
  CTagFolder folder;
  if (GetFolder(folderId, &folder)) {
    auto it = std::find(folder.itemIds.begin(), folder.itemIds.end(), itemId);
    if (it != folder.itemIds.end()) folder.itemIds.erase(it);
    PutFolder(&folder);
  }
  return true;
}
