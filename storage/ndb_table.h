// nDB::Table and nDB::Cursor: one named, ordered key/value table of a
// database file, stored as a B+tree of pages, and the cursor that walks it.
//
// Table header (50 bytes, little-endian; stored as a data item):
//   0 u32 root page        4 u8 depth (internal levels)   5 u32 entry count
//   9 u32 reserved (0)    13 u32 key size (0 = variable) 17 u32 value size
//  21 u8  key type        22 u32 internal pages          26 u32 leaf pages
//  30 u32 first leaf      34 u32 last leaf               38 u64 long-data bytes
//  46 u32 flags: bit 0 key-only, bit 1 long keys, bit 2 long values
//
// Leaf page: u16 cell count, u32 previous leaf, u32 next leaf, cells from 10.
// Internal page: u16 key count, u32 leftmost child, cells from 6; cell i is
// key i then the u32 child after it. Cell parts: a long key or value is a
// 6-byte PageRef of its data item (fixed size: the bytes; variable: u32 length
// then the bytes); a fixed inline part is exactly its size; a variable inline
// part is a length byte then the bytes. Internal keys of key types with a
// prefix function are length byte + bytes (separators are prefixes), except
// fixed keys of more than 255 bytes, whose separators are whole keys.
// Pages with more than 3 cells keep a u16 slot per group of four cells at the
// page end (cell 4k at page size - 2k), except internal pages of long-key
// tables, whose 10-byte cells are addressed directly.
//
// Keys and values cross this interface as STREAM records (data, size); a read
// fills the caller's record: capacity kGrowable allocates a buffer of the
// exact length (freed with std::free, e.g. by Stream::Free), the position is
// the offset to start from, and the size reports the bytes available from it,
// never more than the capacity.
#pragma once

#include <cstdint>
#include <vector>

#include "storage/ndb_node.h"
#include "storage/ndb_page_file.h"
#include "storage/ndb_stream.h"

namespace nDB {

class Cursor;
class Database;

// Orders two keys: negative, zero or positive.
using KeyCompareFn = int (*)(const STREAM* a, const STREAM* b);
// The number of leading bytes of a (the greater key) that still order it
// after b; separators in internal pages keep only that many bytes.
using KeyPrefixFn = uint32_t (*)(const STREAM* a, const STREAM* b);

enum KeyType : uint8_t {
  kKeyBytes = 1,     // byte strings, with a prefix function
  kKeyInt = 2,       // first four bytes as a signed 32-bit integer
  kKeyPageNumber = 3,
  kKeyInt4 = 4,
  kKeyInt5 = 5,
};

int CompareBytes(const STREAM* a, const STREAM* b);
uint32_t PrefixBytes(const STREAM* a, const STREAM* b);
int CompareInt32(const STREAM* a, const STREAM* b);

constexpr uint32_t kTableHeaderSize = 50;
constexpr uint32_t kMaxTableName = 19;

struct TableHeader {
  uint32_t root = kNoPage;
  uint8_t depth = 0;
  uint32_t entryCount = 0;
  uint32_t reserved = 0;
  uint32_t keySize = 0;
  uint32_t valueSize = 0;
  uint8_t keyType = kKeyBytes;
  uint32_t internalPages = 0;
  uint32_t leafPages = 0;
  uint32_t firstLeaf = kNoPage;
  uint32_t lastLeaf = kNoPage;
  uint64_t longBytes = 0;
  uint32_t flags = 0;

  enum : uint32_t { kKeyOnly = 1, kLongKeys = 2, kLongValues = 4 };
  void Store(uint8_t out[kTableHeaderSize]) const;
  void Load(const uint8_t in[kTableHeaderSize]);
};

class Table {
 public:
  // Made by the database, from a layout or from a stored header.
  Table(PageFile* file, const char* name, const TableHeader& header, PageRef headerRef, bool readOnly);
  ~Table();
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;

  // Types 1 to 5 take the built-in comparison; others the given functions.
  void SetKeyType(uint8_t type, KeyCompareFn compare = nullptr, KeyPrefixFn prefix = nullptr);
  uint8_t GetKeyType() const { return header_.keyType; }

  bool Get(const STREAM* key, STREAM* value);
  bool Contains(const STREAM* key);
  bool Put(const STREAM* key, const STREAM* value);
  bool Replace(const STREAM* key, const STREAM* value);
  // keyIsReference: the key is the 6-byte PageRef held in a long-key cell.
  bool Delete(const STREAM* key, bool keyIsReference = false);
  bool PutKey(const STREAM* key);
  bool DeleteKey(const STREAM* key);
  uint32_t GetEntryCount() const { return header_.entryCount; }

  // Key type 1: zero-terminated strings (stored without the terminator).
  bool GetByStringKey(const char* key, STREAM* value);
  bool ContainsStringKey(const char* key);
  bool PutByStringKey(const char* key, const STREAM* value);
  bool PutStringValue(const char* key, const char* value);
  bool ReplaceByStringKey(const char* key, const STREAM* value);
  bool DeleteByStringKey(const char* key);
  // Key type 2: 32-bit integers.
  bool GetByIntKey(int32_t key, STREAM* value);
  bool ContainsIntKey(int32_t key);
  bool PutByIntKey(int32_t key, const STREAM* value);
  bool ReplaceByIntKey(int32_t key, const STREAM* value);
  bool DeleteByIntKey(int32_t key);
  // Key type 3: page numbers (the free-page table).
  bool GetByPageNumber(uint32_t key, STREAM* value);
  bool ContainsPageNumber(uint32_t key);
  bool PutByPageNumber(uint32_t key, const STREAM* value);
  bool ReplaceByPageNumber(uint32_t key, const STREAM* value);
  bool DeleteByPageNumber(uint32_t key);

  Cursor* CreateCursor();
  bool ReleaseCursor(Cursor* cursor);

  const char* GetName() const { return name_; }
  const TableHeader& GetHeader() const { return header_; }
  PageRef GetHeaderRef() const { return headerRef_; }

 private:
  friend class Cursor;
  friend class Database;
  friend class _NDBPageRecycler;
  struct KeyRef;
  struct Path;

  bool Usable() const { return compare_ != nullptr; }
  // Changes are refused once the file failed, except to the database's own
  // tables: their changes come from calls admitted before the failure, which
  // finish in memory.
  bool Writable() const { return !readOnly_ && compare_ && (internal_ || !file_->Failed()); }
  bool PutEntry(const STREAM* key, const STREAM* value);
  bool DeleteEntry(const STREAM* key, bool keyIsReference);
  NodeLayout Layout(bool leaf) const;
  // A node page whose cells were verified for this table's layout.
  PageHandle GetNode(uint32_t number, bool leaf);
  bool CheckNode(PageHandle& page, bool leaf);
  bool MakeKeyRef(const STREAM* key, bool isReference, KeyRef* out);
  bool StoredKey(PageRef item, PageRef* data, uint32_t* length);
  int ComparePieces(const KeyRef& key, PageRef data, uint32_t length);
  int CompareCell(const KeyRef& key, const uint8_t* cellKey, const NodeLayout& layout);
  // Binary search: true when found; *index is the match or the insertion index.
  bool SearchNode(PageHandle& page, const NodeLayout& layout, const KeyRef& key, uint32_t* index);
  // Descends to the leaf for key, recording the path when given.
  bool Descend(const KeyRef& key, Path* path, PageHandle* leaf);
  bool CopyOut(const uint8_t* part, bool isLong, uint32_t fixedSize, STREAM* out);
  bool ReadCell(const uint8_t* cell, STREAM* key, STREAM* value);
  bool CellFits(const STREAM* key, const STREAM* value) const;
  bool StoreItem(const uint8_t* bytes, uint32_t length, bool variable, PageRef* out);
  bool ItemLength(PageRef item, bool variable, uint32_t fixedSize, uint32_t* length);
  bool FreeItem(PageRef item, bool variable, uint32_t fixedSize);
  bool MakeSeparator(const uint8_t* rightFirst, const uint8_t* leftLast, std::vector<uint8_t>* out);
  bool SplitLeaf(Path& path, PageHandle& leaf, uint32_t index, const uint8_t* cell, uint32_t size);
  bool SplitInternal(PageHandle& page, const std::vector<CellSpan>& cells, uint32_t preferred,
                     std::vector<uint8_t>* promoted, uint32_t* rightNumber);
  bool InsertSeparator(Path& path, int level, std::vector<uint8_t> key, uint32_t child);
  bool UnlinkLeaf(PageHandle& leaf);
  bool RemoveEmptyLeaf(Path& path, PageHandle& leaf);
  bool TypedOp(int op, const STREAM* key, STREAM* value);
  bool IntKeyOp(uint8_t type, int op, uint32_t key, STREAM* value);
  bool StringKeyOp(int op, const char* key, STREAM* value);

  TableHeader header_;
  KeyCompareFn compare_;
  KeyPrefixFn prefix_;
  PageFile* file_;
  bool refill_;
  std::vector<Cursor*> cursors_;
  char name_[kMaxTableName + 1];
  uint32_t refCount_;
  PageRef headerRef_;
  bool readOnly_;
  uint32_t serial_;  // tells this table's verified pages from others'
  bool failed_ = false;  // a page could not be read during the current search
  bool internal_ = false;  // the directory or the free-page table
};

class Cursor {
 public:
  bool MoveFirst();
  bool MoveLast();
  bool MoveNext();
  bool MovePrevious();
  // Lands on the key, else the first greater entry of the leaf reached, else
  // that leaf's last entry; true only on an exact match.
  bool Seek(const STREAM* key);
  bool Seek(const char* key);
  bool GetKey(STREAM* key);
  bool Get(STREAM* key, STREAM* value);
  bool GetValue(STREAM* value);
  // Deletes the current entry and stands on the one after it.
  bool Delete();
  // Hands the cursor back to its table (deletes it).
  bool Release();

  bool IsPositioned() const { return index_ >= 0; }
  Table* GetTable() const { return table_; }

 private:
  friend class Table;
  explicit Cursor(Table* table) : index_(-1), table_(table), leaf_(kNoPage), steps_(0) {}
  bool TakeLeaf(uint32_t page, PageHandle* handle);
  bool StepLimitReached();

  int32_t index_;
  Table* table_;
  uint32_t leaf_;   // the leaf it stands in, kNoPage when it holds none
  uint32_t steps_;  // leaves walked since the last positioning (loop guard)
};

}  // namespace nDB
