// nDB::Database: opening, headers, tables by name, application data,
// flushing and closing. Compaction is in ndb_compact.cpp.
#include "storage/ndb_database.h"

#include <algorithm>
#include <cstring>

#include "storage/ndb_recycler.h"

namespace nDB {
namespace {

constexpr uint32_t kRecyclerCapacity = 10;
constexpr uint32_t kOpenFlags[4] = {0x40, 0x10, 0x00, 0x01};
// Written over the trailer "DB" before the first change after a commit, so
// that a file whose changes were never committed is refused when opened.
constexpr uint8_t kChangeMark[2] = {0, 0};

bool ValidName(const char* name) {
  if (!name) return false;
  const size_t n = std::strlen(name);
  return n > 0 && n <= kMaxTableName;
}

}  // namespace

Database::Database()
    : directory_(nullptr), freeTable_(nullptr), open_(false), readOnly_(false), headerByte_(0),
      headerBlock_{}, directoryRef_{kNoPage, 0}, freeTableRef_{kNoPage, 0}, userDataRef_{kNoPage, 0},
      recycler_(nullptr), lastHeader_{}, headerOnDisk_(false), recovered_(false) {}

Database::~Database() {
  Close();
  delete recycler_;
}

bool Database::SetPageSize(uint16_t pageSize) { return !open_ && file_.SetPageSize(pageSize); }

bool Database::SetCacheSize(uint32_t cacheBytes, uint32_t maxBytes) {
  file_.SetCacheSize(cacheBytes, maxBytes);
  return true;
}

bool Database::ValidRef(PageRef ref, bool noneAllowed) const {
  if (ref.page == kNoPage) return noneAllowed;
  return ref.page != 0 && ref.page < file_.GetPageCount() &&
         ref.offset <= file_.GetPageSize() - kDataPageHeader;
}

bool Database::ValidTableHeader(const TableHeader& h) const {
  const uint32_t count = file_.GetPageCount();
  auto page = [&](uint32_t p) { return p != 0 && p < count; };
  if (!page(h.root) || !page(h.firstLeaf) || !page(h.lastLeaf)) return false;
  if (h.flags > 7) return false;
  const uint32_t ps = file_.GetPageSize();
  if (h.keySize > ps || h.valueSize > ps) return false;
  return true;
}

bool Database::LoadTableHeader(PageRef ref, TableHeader* header) {
  uint8_t bytes[kTableHeaderSize];
  if (!ValidRef(ref, false) || !file_.ReadData(bytes, kTableHeaderSize, &ref, false)) return false;
  header->Load(bytes);
  return ValidTableHeader(*header);
}

void Database::StoreTableHeader(Table* table) {
  uint8_t bytes[kTableHeaderSize], stored[kTableHeaderSize];
  table->header_.Store(bytes);
  PageRef ref = table->headerRef_;
  // An unchanged header leaves its page clean, so a flush with nothing to do
  // writes nothing.
  if (file_.ReadData(stored, kTableHeaderSize, &ref, false) && std::memcmp(stored, bytes, kTableHeaderSize) == 0)
    return;
  // A header that cannot be stored must not be followed by a commit.
  if (!file_.WriteData(bytes, kTableHeaderSize, &ref, false)) file_.SetFailed();
}

bool Database::ReadHeader() {
  File& f = file_.GetFile();
  uint8_t h[kFileHeaderSize];
  if (f.Seek(0, 0) != 0 || f.Read(h, kFileHeaderSize) != int32_t(kFileHeaderSize)) return false;
  if (std::memcmp(h, "Quil", 4) != 0 || std::memcmp(h + 51, "DB", 2) != 0) return false;
  const uint16_t pageSize = Get16(h + 21);
  const uint32_t pageCount = Get32(h + 23);
  if (pageSize < 64 || pageCount < 2) return false;
  if (f.GetSize() != int64_t(pageCount) * pageSize) return false;
  // Only a consistent header is taken over.
  file_.LoadHeaderFields(h + 21);
  const PageRef append = file_.AppendPosition();
  directoryRef_ = GetRef(h + 33);
  freeTableRef_ = GetRef(h + 39);
  userDataRef_ = GetRef(h + 45);
  if (!ValidRef(append, true) || !ValidRef(directoryRef_, false) || !ValidRef(freeTableRef_, false) ||
      !ValidRef(userDataRef_, true))
    return false;
  headerByte_ = h[4];
  std::memcpy(headerBlock_, h + 5, 16);
  // An untouched database rewrites nothing.
  std::memcpy(lastHeader_, h, kFileHeaderSize);
  headerOnDisk_ = true;
  return true;
}

// The commit of a flush: the 53 bytes go to offset 0 only after every page
// they describe is on disk, and are synced; until then the header on disk is
// the last commit's or (once anything changed) marked invalid.
bool Database::WriteHeader() {
  if (readOnly_) return true;
  uint8_t h[kFileHeaderSize];
  std::memcpy(h, "Quil", 4);
  h[4] = headerByte_;
  std::memcpy(h + 5, headerBlock_, 16);
  file_.StoreHeaderFields(h + 21);
  PutRef(h + 33, directoryRef_);
  PutRef(h + 39, freeTableRef_);
  PutRef(h + 45, userDataRef_);
  std::memcpy(h + 51, "DB", 2);
  if (!file_.Changed() && headerOnDisk_ && std::memcmp(h, lastHeader_, kFileHeaderSize) == 0) return true;
  if (!file_.WriteAt(0, h, kFileHeaderSize) || !file_.Sync()) return false;
  file_.EndChange();
  std::memcpy(lastHeader_, h, kFileHeaderSize);
  headerOnDisk_ = true;
  return true;
}

bool Database::NewRootLeaf(TableHeader* header, bool refill) {
  PageHandle leaf(&file_, file_.CreatePage(refill));
  if (!leaf) return false;
  Put16(leaf.data(), 0);
  Put32(leaf.data() + 2, kNoPage);
  Put32(leaf.data() + 6, kNoPage);
  leaf.MarkDirty();
  header->root = header->firstLeaf = header->lastLeaf = leaf.number();
  header->depth = 0;
  header->leafPages = 1;
  return true;
}

bool Database::CreateFile() {
  if (readOnly_ || !file_.AllocateCache()) return false;
  headerByte_ = 0;
  std::memset(headerBlock_, 0, sizeof(headerBlock_));
  Put32(headerBlock_, 2);
  userDataRef_ = PageRef{kNoPage, 0};
  if (file_.AllocatePageNumber(false) != 0) return false;
  if (!file_.ReserveData(kTableHeaderSize, &directoryRef_) || !file_.ReserveData(kTableHeaderSize, &freeTableRef_))
    return false;
  TableHeader dir;
  dir.valueSize = 6;
  if (!NewRootLeaf(&dir, true)) return false;
  directory_ = new Table(&file_, "", dir, directoryRef_, false);
  directory_->internal_ = true;
  directory_->SetKeyType(kKeyBytes);
  TableHeader free;
  free.keySize = 4;
  free.flags = TableHeader::kKeyOnly;
  if (!NewRootLeaf(&free, false)) return false;
  freeTable_ = new Table(&file_, "", free, freeTableRef_, false);
  freeTable_->SetKeyType(kKeyPageNumber);
  freeTable_->refill_ = false;
  freeTable_->internal_ = true;
  recycler_->SetTable(freeTable_);
  file_.SetRecycler(recycler_);
  file_.SetChangeMark(kFileHeaderSize - 2, kChangeMark, 2);
  open_ = true;
  const bool ok = Flush(false);
  open_ = false;
  return ok;
}

bool Database::LoadFile() {
  if (!readOnly_) {
    file_.SetChangeMark(kFileHeaderSize - 2, kChangeMark, 2);
    // A run that ended between flushes left the mark: its journal restores
    // the last flush (without one the file is refused below).
    recovered_ = file_.RollBack();
  }
  if (!ReadHeader() || !file_.AllocateCache()) return false;
  TableHeader dir;
  if (!LoadTableHeader(directoryRef_, &dir)) return false;
  directory_ = new Table(&file_, "", dir, directoryRef_, readOnly_);
  directory_->internal_ = true;
  if (readOnly_) return true;
  TableHeader free;
  if (!LoadTableHeader(freeTableRef_, &free)) return false;
  freeTable_ = new Table(&file_, "", free, freeTableRef_, false);
  freeTable_->refill_ = false;
  freeTable_->internal_ = true;
  recycler_->SetTable(freeTable_);
  file_.SetRecycler(recycler_);
  recycler_->FillCache();
  return true;
}

void Database::Teardown() {
  for (Table* t : tables_) delete t;
  tables_.clear();
  file_.SetRecycler(nullptr);
  file_.Close();
  delete freeTable_;
  freeTable_ = nullptr;
  if (recycler_) recycler_->Reset();
  delete recycler_;
  recycler_ = nullptr;
  delete directory_;
  directory_ = nullptr;
  open_ = false;
  readOnly_ = false;
}

bool Database::Open(const wchar_t* path, int mode) {
  if (open_ || mode < kOpenCreate || mode > kOpenReadOnly) return false;
  readOnly_ = mode == kOpenReadOnly;
  headerOnDisk_ = false;
  recovered_ = false;
  delete recycler_;
  recycler_ = new _NDBPageRecycler(kRecyclerCapacity);
  headerByte_ = 0;
  std::memset(headerBlock_, 0, sizeof(headerBlock_));
  directoryRef_ = freeTableRef_ = userDataRef_ = PageRef{kNoPage, 0};
  if (!file_.Open(path, kOpenFlags[mode])) {
    Teardown();
    return false;
  }
  const bool ok = file_.IsNewFile() ? CreateFile() : LoadFile();
  if (!ok) {
    // Nothing more is written: an existing file stays untouched, and a new
    // one never gets a valid header.
    file_.SetFailed();
    Teardown();
    return false;
  }
  open_ = true;
  return true;
}

bool Database::Flush(bool flushFreeCache) {
  if (!open_) return false;
  if (readOnly_) return true;
  if (file_.Failed()) return false;
  // Cached free pages go into the free-page table before the headers are
  // written, so that the stored headers describe the table they end up in.
  if (flushFreeCache && recycler_) recycler_->FlushCache();
  for (Table* t : tables_) StoreTableHeader(t);
  if (directory_) StoreTableHeader(directory_);
  if (freeTable_) StoreTableHeader(freeTable_);
  // Every page first, the file header last.
  return file_.Flush(false) && WriteHeader();
}

bool Database::Close() {
  if (!open_) return true;
  bool ok = !file_.Failed();
  // A table still open would otherwise lose its header (root, counts) and so
  // its contents; write it before letting the object go.
  for (Table* t : tables_) {
    if (!readOnly_ && ok) StoreTableHeader(t);
    delete t;
  }
  tables_.clear();
  if (!readOnly_ && ok) {
    Compact();
    Compact();
    // The last move of cached free pages happens before the final commit, so
    // the header, the free-page table and the file size agree.
    recycler_->FlushCache();
    ok = Flush(false);
  }
  // A failed database writes nothing more: the file keeps its last commit or
  // its change mark.
  Teardown();
  return ok;
}

Table* Database::FindOpenTable(const char* name) const {
  for (Table* t : tables_)
    if (std::strcmp(t->name_, name) == 0) return t;
  return nullptr;
}

Table* Database::OpenTable(const char* name, uint32_t keySize, bool longKeys, uint32_t valueSize, bool longValues,
                           bool create) {
  return OpenTableWithLayout(name, keySize, longKeys, valueSize, longValues, false, create);
}

Table* Database::OpenKeyTable(const char* name, uint32_t keySize, bool longKeys, bool create) {
  return OpenTableWithLayout(name, keySize, longKeys, 0, false, true, create);
}

Table* Database::OpenTableWithLayout(const char* name, uint32_t keySize, bool longKeys, uint32_t valueSize,
                                     bool longValues, bool keyOnly, bool create) {
  if (!open_ || !ValidName(name)) return nullptr;
  if (Table* t = FindOpenTable(name)) {
    ++t->refCount_;
    return t;
  }
  uint8_t refBytes[6];
  STREAM value{refBytes, 0, 6, 0};
  if (directory_->GetByStringKey(name, &value)) {
    TableHeader header;
    const PageRef ref = GetRef(refBytes);
    if (value.size != 6 || !LoadTableHeader(ref, &header)) return nullptr;
    Table* t = new Table(&file_, name, header, ref, readOnly_);
    t->refCount_ = 1;
    tables_.push_back(t);
    return t;
  }
  if (!create || readOnly_ || file_.Failed()) return nullptr;
  const uint32_t limit = file_.GetPageSize();
  if (keySize > limit || valueSize > limit) return nullptr;
  TableHeader header;
  header.keySize = keySize;
  header.valueSize = keyOnly ? 0 : valueSize;
  header.flags = (keyOnly ? TableHeader::kKeyOnly : 0) | (longKeys ? TableHeader::kLongKeys : 0) |
                 (!keyOnly && longValues ? TableHeader::kLongValues : 0);
  PageRef ref;
  if (!NewRootLeaf(&header, true)) return nullptr;
  // From here a failure leaves pages half made: nothing of it may be written.
  if (!file_.ReserveData(kTableHeaderSize, &ref)) {
    file_.SetFailed();
    return nullptr;
  }
  Table* t = new Table(&file_, name, header, ref, false);
  PutRef(refBytes, ref);
  value.size = 6;
  if (!directory_->PutByStringKey(name, &value)) {
    delete t;
    file_.SetFailed();
    return nullptr;
  }
  tables_.push_back(t);
  t->refCount_ = 1;
  // A failed flush fails the database; the caller learns it from Flush,
  // Close or HasFailed, and the table still answers lookups.
  Flush(false);
  return t;
}

void Database::CloseTable(Table* table) {
  if (!open_) return;
  auto it = std::find(tables_.begin(), tables_.end(), table);
  if (it == tables_.end()) return;
  if (--table->refCount_ > 0) return;
  if (!readOnly_ && !file_.Failed()) StoreTableHeader(table);
  tables_.erase(it);
  delete table;
}

bool Database::RenameTable(const char* oldName, const char* newName) {
  if (!open_ || readOnly_ || file_.Failed() || !ValidName(oldName) || !ValidName(newName)) return false;
  uint8_t refBytes[6];
  STREAM value{refBytes, 0, 6, 0};
  if (!directory_->GetByStringKey(oldName, &value) || value.size != 6) return false;
  if (std::strcmp(oldName, newName) == 0) return true;
  // Renaming onto an existing name would orphan that table's pages.
  if (directory_->ContainsStringKey(newName)) return false;
  if (!directory_->DeleteByStringKey(oldName) || !directory_->PutByStringKey(newName, &value)) return false;
  for (Table* t : tables_)
    if (std::strcmp(t->name_, oldName) == 0) {
      std::memset(t->name_, 0, sizeof(t->name_));
      std::strncpy(t->name_, newName, kMaxTableName);
    }
  return true;
}

bool Database::ReadUserData(Stream* stream) {
  if (!open_ || !stream || userDataRef_.page == kNoPage) return false;
  PageRef pos = userDataRef_;
  uint8_t len[4];
  if (!file_.ReadData(len, 4, &pos, true)) return false;
  const uint32_t length = Get32(len);
  if (!file_.PlausibleDataLength(length) || !stream->Allocate(length)) return false;
  if (!file_.ReadData(stream->GetData(), length, &pos, false)) return false;
  stream->SetSize(length);
  return true;
}

bool Database::WriteUserData(Stream* stream) {
  if (!open_ || readOnly_ || file_.Failed() || !stream) return false;
  if (userDataRef_.page != kNoPage) {
    PageRef pos = userDataRef_;
    uint8_t len[4];
    if (file_.ReadData(len, 4, &pos, false) && file_.PlausibleDataLength(uint64_t(Get32(len)) + 4))
      file_.FreeData(userDataRef_, Get32(len) + 4);
    userDataRef_ = PageRef{kNoPage, 0};
  }
  const uint32_t size = stream->GetSize();
  uint8_t len[4];
  Put32(len, size);
  PageRef& append = file_.AppendPosition();
  PageRef start = append;
  PageRef rest;
  if (!file_.AppendData(len, 4, &start, &append) ||
      (rest = append, size && !file_.AppendData(stream->GetData(), size, &rest, &append))) {
    // The old block is gone and the new one half written.
    file_.SetFailed();
    return false;
  }
  userDataRef_ = start;
  return Flush(false);
}

}  // namespace nDB
