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

bool ValidName(const char* name) {
  if (!name) return false;
  const size_t n = std::strlen(name);
  return n > 0 && n <= kMaxTableName;
}

}  // namespace

Database::Database()
    : directory_(nullptr), freeTable_(nullptr), open_(false), readOnly_(false), headerByte_(0),
      headerBlock_{}, directoryRef_{kNoPage, 0}, freeTableRef_{kNoPage, 0}, userDataRef_{kNoPage, 0},
      recycler_(nullptr) {}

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
  uint8_t bytes[kTableHeaderSize];
  table->header_.Store(bytes);
  PageRef ref = table->headerRef_;
  file_.WriteData(bytes, kTableHeaderSize, &ref, false);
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
  return true;
}

void Database::WriteHeader() {
  if (readOnly_) return;
  uint8_t h[kFileHeaderSize];
  std::memcpy(h, "Quil", 4);
  h[4] = headerByte_;
  std::memcpy(h + 5, headerBlock_, 16);
  file_.StoreHeaderFields(h + 21);
  PutRef(h + 33, directoryRef_);
  PutRef(h + 39, freeTableRef_);
  PutRef(h + 45, userDataRef_);
  std::memcpy(h + 51, "DB", 2);
  File& f = file_.GetFile();
  if (f.Seek(0, 0) == 0) f.Write(h, kFileHeaderSize);
  if (directory_) StoreTableHeader(directory_);
  if (freeTable_) StoreTableHeader(freeTable_);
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
  directory_->SetKeyType(kKeyBytes);
  TableHeader free;
  free.keySize = 4;
  free.flags = TableHeader::kKeyOnly;
  if (!NewRootLeaf(&free, false)) return false;
  freeTable_ = new Table(&file_, "", free, freeTableRef_, false);
  freeTable_->SetKeyType(kKeyPageNumber);
  freeTable_->refill_ = false;
  recycler_->SetTable(freeTable_);
  file_.SetRecycler(recycler_);
  WriteHeader();
  return true;
}

bool Database::LoadFile() {
  if (!ReadHeader() || !file_.AllocateCache()) return false;
  TableHeader dir;
  if (!LoadTableHeader(directoryRef_, &dir)) return false;
  directory_ = new Table(&file_, "", dir, directoryRef_, readOnly_);
  if (readOnly_) return true;
  TableHeader free;
  if (!LoadTableHeader(freeTableRef_, &free)) return false;
  freeTable_ = new Table(&file_, "", free, freeTableRef_, false);
  freeTable_->refill_ = false;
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
    // Nothing was written: a new file stays empty, an existing one untouched.
    Teardown();
    return false;
  }
  open_ = true;
  return true;
}

void Database::Flush(bool flushFreeCache) {
  if (!open_ || readOnly_) return;
  // Cached free pages go into the free-page table before the headers are
  // written, so that the stored headers describe the table they end up in.
  if (flushFreeCache && recycler_) recycler_->FlushCache();
  for (Table* t : tables_) StoreTableHeader(t);
  WriteHeader();
  file_.Flush(false);
}

void Database::Close() {
  if (!open_) return;
  // A table still open would otherwise lose its header (root, counts) and so
  // its contents; write it before letting the object go.
  for (Table* t : tables_) {
    if (!readOnly_) StoreTableHeader(t);
    delete t;
  }
  tables_.clear();
  if (!readOnly_) {
    Compact();
    Compact();
    // The last move of cached free pages happens before the final header
    // write, so the header, the free-page table and the file size agree.
    recycler_->FlushCache();
    WriteHeader();
  }
  Teardown();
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
  if (!create || readOnly_) return nullptr;
  const uint32_t limit = file_.GetPageSize();
  if (keySize > limit || valueSize > limit) return nullptr;
  TableHeader header;
  header.keySize = keySize;
  header.valueSize = keyOnly ? 0 : valueSize;
  header.flags = (keyOnly ? TableHeader::kKeyOnly : 0) | (longKeys ? TableHeader::kLongKeys : 0) |
                 (!keyOnly && longValues ? TableHeader::kLongValues : 0);
  PageRef ref;
  if (!NewRootLeaf(&header, true) || !file_.ReserveData(kTableHeaderSize, &ref)) return nullptr;
  Table* t = new Table(&file_, name, header, ref, false);
  tables_.push_back(t);
  PutRef(refBytes, ref);
  value.size = 6;
  if (!directory_->PutByStringKey(name, &value)) {
    tables_.pop_back();
    delete t;
    return nullptr;
  }
  t->refCount_ = 1;
  Flush(false);
  return t;
}

void Database::CloseTable(Table* table) {
  if (!open_) return;
  auto it = std::find(tables_.begin(), tables_.end(), table);
  if (it == tables_.end()) return;
  if (--table->refCount_ > 0) return;
  if (!readOnly_) StoreTableHeader(table);
  tables_.erase(it);
  delete table;
}

bool Database::RenameTable(const char* oldName, const char* newName) {
  if (!open_ || readOnly_ || !ValidName(oldName) || !ValidName(newName)) return false;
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
  if (!open_ || readOnly_ || !stream) return false;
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
  if (!file_.AppendData(len, 4, &start, &append)) return false;
  PageRef rest = append;
  if (size && !file_.AppendData(stream->GetData(), size, &rest, &append)) return false;
  userDataRef_ = start;
  Flush(false);
  return true;
}

}  // namespace nDB
