// nDB::Table: headers, key types, search, reads and the typed forms.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "storage/ndb_table_internal.h"

namespace nDB {
namespace {

// Distinguishes tables in the page cache's "layout verified" tags.
std::atomic<uint32_t> g_tableSerial{0};

// Bytes missing from a short key count as 0 and bytes past the fourth are ignored, so the one-byte
// key 05 reads as 5, and two keys that share their first four bytes compare as equal.
int32_t FirstInt(const STREAM* s) {
  uint8_t b[4] = {0, 0, 0, 0};
  if (s->data) std::memcpy(b, s->data, std::min<uint32_t>(4, s->size));
  return int32_t(Get32(b));
}

}  // namespace

// Bytes compare unsigned, and when one key is a prefix of the other the shorter sorts first: "car"
// comes before "card".
int CompareBytes(const STREAM* a, const STREAM* b) {
  const uint32_t n = std::min(a->size, b->size);
  for (uint32_t i = 0; i < n; ++i)
    if (a->data[i] != b->data[i]) return int(a->data[i]) - int(b->data[i]);
  return a->size < b->size ? -1 : a->size > b->size ? 1 : 0;
}

// The order of the arguments matters, since a must be the greater key. For a = "cat" and b = "cab"
// the first difference is at index 2, so 3 bytes are kept. For a = "cable" and b = "cab" there is
// none within the common length, so one byte more than b is kept: "cabl".
uint32_t PrefixBytes(const STREAM* a, const STREAM* b) {
  const uint32_t n = std::min(a->size, b->size);
  for (uint32_t i = 0; i < n; ++i)
    if (a->data[i] != b->data[i]) return i + 1;
  return a->size < b->size ? a->size + 1 : a->size;
}

// For example, 2000000000 against -2000000000 wraps to -294967296, which would sort the greater
// key first.
int CompareInt32(const STREAM* a, const STREAM* b) {
  // The wrapping difference: keys must stay where differences do not overflow.
  return int32_t(uint32_t(FirstInt(a)) - uint32_t(FirstInt(b)));
}

void TableHeader::Store(uint8_t o[kTableHeaderSize]) const {
  Put32(o + 0, root);
  o[4] = depth;
  Put32(o + 5, entryCount);
  Put32(o + 9, reserved);
  Put32(o + 13, keySize);
  Put32(o + 17, valueSize);
  o[21] = keyType;
  Put32(o + 22, internalPages);
  Put32(o + 26, leafPages);
  Put32(o + 30, firstLeaf);
  Put32(o + 34, lastLeaf);
  // The 64-bit count is stored as two 32-bit halves, low half first. Load joins them in the same
  // order, so a changed offset or order here needs the same change there.
  Put32(o + 38, uint32_t(longBytes));
  Put32(o + 42, uint32_t(longBytes >> 32));
  Put32(o + 46, flags);
}

void TableHeader::Load(const uint8_t i[kTableHeaderSize]) {
  root = Get32(i + 0);
  depth = i[4];
  entryCount = Get32(i + 5);
  reserved = Get32(i + 9);
  keySize = Get32(i + 13);
  valueSize = Get32(i + 17);
  keyType = i[21];
  internalPages = Get32(i + 22);
  leafPages = Get32(i + 26);
  firstLeaf = Get32(i + 30);
  lastLeaf = Get32(i + 34);
  longBytes = uint64_t(Get32(i + 38)) | uint64_t(Get32(i + 42)) << 32;
  flags = Get32(i + 46);
}

// The serial is incremented before use, so numbering starts at 1. A key type outside 1 to 5 gets
// no comparison function here, which leaves the table unusable until SetKeyType is called again
// with one.
Table::Table(PageFile* file, const char* name, const TableHeader& header, PageRef headerRef, bool readOnly)
    : header_(header), compare_(nullptr), prefix_(nullptr), file_(file), refill_(true), refCount_(0),
      headerRef_(headerRef), readOnly_(readOnly), serial_(++g_tableSerial) {
  std::memset(name_, 0, sizeof(name_));
  // The array is one byte longer than kMaxTableName and already zeroed, so a name cut at 19
  // characters still ends in a zero.
  if (name) std::strncpy(name_, name, kMaxTableName);
  SetKeyType(header.keyType);
}

// Cursors that were not released die with their table, so a cursor pointer must not be used after
// this.
Table::~Table() {
  for (Cursor* c : cursors_) delete c;
}

void Table::SetKeyType(uint8_t type, KeyCompareFn compare, KeyPrefixFn prefix) {
  header_.keyType = type;
  if (type == kKeyBytes) {
    compare_ = CompareBytes;
    prefix_ = PrefixBytes;
  } else if (type >= kKeyInt && type <= kKeyInt5) {
    compare_ = CompareInt32;
    prefix_ = nullptr;
  } else {
    compare_ = compare;
    prefix_ = prefix;
  }
}

NodeLayout Table::Layout(bool leaf) const {
  NodeLayout l;
  l.pageSize = file_->GetPageSize();
  l.leaf = leaf;
  l.longKeys = header_.flags & TableHeader::kLongKeys;
  l.keySize = header_.keySize;
  // Internal keys of a key type with a prefix function are cut separators
  // behind a length byte, except fixed keys longer than a length byte can
  // count: their separators are stored whole.
  l.keyFixed = header_.keySize != 0 && (leaf || !prefix_ || header_.keySize > kMaxInlineLength);
  l.hasValue = !(header_.flags & TableHeader::kKeyOnly);
  l.longValues = header_.flags & TableHeader::kLongValues;
  l.valueSize = header_.valueSize;
  return l;
}

// Validation covers the whole node once, and the tag on the page then lets later visits skip it.
// The low bit keeps the leaf and internal checks apart, because the same bytes are laid out
// differently in each role. CompareCell and CopyOut read length bytes and offsets straight from
// the cells and rely on this check having passed.
bool Table::CheckNode(PageHandle& page, bool leaf) {
  const uint32_t tag = serial_ << 1 | (leaf ? 1 : 0);
  if (page.get()->checkedTag == tag) return true;
  const NodeLayout l = Layout(leaf);
  if (!Node(page.data(), l).Validate()) return false;
  page.get()->checkedTag = tag;
  return true;
}

PageHandle Table::GetNode(uint32_t number, bool leaf) {
  PageHandle h(file_, file_->GetPage(number));
  if (h && !CheckNode(h, leaf)) h.Release();
  return h;
}

// --- keys -------------------------------------------------------------------

bool Table::MakeKeyRef(const STREAM* key, bool isReference, KeyRef* out) {
  *out = KeyRef();
  if (!key) return false;
  const bool longKeys = header_.flags & TableHeader::kLongKeys;
  // A reference names the stored key item itself, so its length and bytes come from the file. In a
  // table with inline keys the flag has no effect and the bytes are taken as an ordinary key.
  if (isReference && longKeys) {
    if (key->size < 6 || !key->data) return false;
    out->stored = true;
    out->item = GetRef(key->data);
    return StoredKey(out->item, &out->data, &out->length);
  }
  if (key->size == 0 || (!key->data)) return false;
  out->bytes = key->data;
  out->length = key->size;
  return true;
}

// On return data points at the first key byte: at the item itself for a fixed key size, or past
// the 4-byte length for a variable one. The length comes from the file, so it is checked for
// plausibility before a caller uses it.
bool Table::StoredKey(PageRef item, PageRef* data, uint32_t* length) {
  *data = item;
  if (header_.keySize) {
    *length = header_.keySize;
    return true;
  }
  uint8_t len[4];
  if (!file_->ReadData(len, 4, data, true)) return false;
  *length = Get32(len);
  return file_->PlausibleDataLength(*length);
}

// Compares a search key with a key stored in pieces (long keys).
int Table::ComparePieces(const KeyRef& key, PageRef data, uint32_t length) {
  uint8_t mine[kPieceBytes], theirs[kPieceBytes];
  PageRef keyPos = key.data;
  uint32_t done = 0;
  const uint32_t common = std::min(key.length, length);
  // Both keys are walked in steps of at most kPieceBytes, so long keys need no heap buffer. The
  // first differing piece decides, and if all common bytes agree the shorter key sorts first.
  while (done < common) {
    const uint32_t n = std::min(common - done, kPieceBytes);
    const uint8_t* a = key.bytes ? key.bytes + done : mine;
    // The 0 returned with failed_ set does not mean equal. Callers have to test failed_ before
    // they look at the result.
    if (!key.bytes && !file_->ReadData(mine, n, &keyPos, true)) return failed_ = true, 0;
    if (!file_->ReadData(theirs, n, &data, true)) return failed_ = true, 0;
    STREAM sa{const_cast<uint8_t*>(a), n, n, 0}, sb{theirs, n, n, 0};
    const int r = compare_(&sa, &sb);
    if (r) return r;
    done += n;
  }
  return key.length < length ? -1 : key.length > length ? 1 : 0;
}

int Table::CompareCell(const KeyRef& key, const uint8_t* cellKey, const NodeLayout& l) {
  if (l.longKeys) {
    const PageRef item = GetRef(cellKey);
    // The same item is equal to itself, which saves reading the key data when the search is by
    // reference.
    if (key.stored && key.item == item) return 0;
    PageRef data;
    uint32_t length;
    if (!StoredKey(item, &data, &length)) return failed_ = true, 0;
    return ComparePieces(key, data, length);
  }
  STREAM cell;
  if (l.keyFixed) {
    cell = STREAM{const_cast<uint8_t*>(cellKey), l.keySize, l.keySize, 0};
  } else {
    cell = STREAM{const_cast<uint8_t*>(cellKey) + 1, cellKey[0], cellKey[0], 0};
  }
  STREAM search{const_cast<uint8_t*>(key.bytes), key.length, key.length, 0};
  return compare_(&search, &cell);
}

// The range still to search is the n cells from lo. With keys 10, 20, 30, 40 and a search for 25,
// probe 2 (30) is greater and leaves n = 2, then probe 1 (20) is smaller and gives lo = 2, n = 0.
// Index 2 is where 25 would be inserted. A false result can also mean a failed read, which failed_
// tells apart.
bool Table::SearchNode(PageHandle& page, const NodeLayout& l, const KeyRef& key, uint32_t* index) {
  Node node(page.data(), l);
  uint32_t lo = 0, n = node.Count();
  while (n > 0) {
    const uint32_t probe = lo + n / 2;
    const int r = CompareCell(key, node.Cell(probe), l);
    if (failed_) return false;
    if (r == 0) {
      *index = probe;
      return true;
    }
    if (r < 0) {
      n = n / 2;
    } else {
      lo = probe + 1;
      n = n - n / 2 - 1;
    }
  }
  *index = lo;
  return false;
}

bool Table::Descend(const KeyRef& key, Path* path, PageHandle* leaf) {
  // The flag is cleared once per descent and stays set after a failed read, so a search that runs
  // without a Descend before it would see an old failure.
  failed_ = false;
  if (header_.depth > kMaxDepth) return false;
  const NodeLayout internal = Layout(false);
  uint32_t page = header_.root;
  for (uint32_t level = 0; level < header_.depth; ++level) {
    PageHandle h = GetNode(page, false);
    if (!h) return false;
    uint32_t i;
    const bool found = SearchNode(h, internal, key, &i);
    if (failed_) return false;
    // A key equal to a separator lives to the right of it, and child 0 is the leftmost one. With
    // separators 10 and 20, key 15 stops at index 1 and takes child 1, while key 20 matches index
    // 1 and takes child 2.
    const uint32_t child = found ? i + 1 : i;
    if (path) {
      path->page[level] = page;
      path->index[level] = child;
    }
    page = Node(h.data(), internal).Child(child);
  }
  *leaf = GetNode(page, true);
  return bool(*leaf);
}

// --- reads ------------------------------------------------------------------

// Fills a caller's record from a cell part (see the header comment).
bool Table::CopyOut(const uint8_t* part, bool isLong, uint32_t fixedSize, STREAM* out) {
  if (!out) return true;
  uint32_t length;
  PageRef data{kNoPage, 0};
  const uint8_t* bytes = nullptr;
  if (isLong) {
    data = GetRef(part);
    if (fixedSize) {
      length = fixedSize;
    } else {
      uint8_t len[4];
      if (!file_->ReadData(len, 4, &data, true)) return false;
      length = Get32(len);
    }
    if (!file_->PlausibleDataLength(length)) return false;
  } else if (fixedSize) {
    length = fixedSize;
    bytes = part;
  } else {
    length = part[0];
    bytes = part + 1;
  }
  // The position is only read, never advanced, so a caller that reads a value in parts must move
  // it between calls.
  const uint32_t from = out->position;
  const uint32_t available = from < length ? length - from : 0;
  const bool allocated = out->capacity == kGrowable;
  if (allocated) {
    uint8_t* buffer = static_cast<uint8_t*>(std::malloc(available ? available : 1));
    if (!buffer) return false;
    out->data = buffer;
    out->capacity = available;
  }
  // At most the capacity is copied. An inline part reports every byte it has
  // from the position (so a caller learns the length it needs); a long one
  // reports what was copied.
  const uint32_t copied = std::min(available, out->data ? out->capacity : 0);
  // For a 10-byte value read from position 4 into a 3-byte buffer, 3 bytes are copied; the size
  // becomes 6 if the value is inline and 3 if it is long.
  out->size = isLong ? copied : available;
  if (copied == 0) return true;
  if (bytes) {
    std::memcpy(out->data, bytes + from, copied);
    return true;
  }
  // The null destination skips the bytes before the position, which moves data on to the first
  // byte wanted.
  if ((from && !file_->ReadData(nullptr, from, &data, true)) || !file_->ReadData(out->data, copied, &data, false)) {
    if (allocated) {
      // The buffer was ours: hand the record back as it came.
      std::free(out->data);
      *out = STREAM{nullptr, 0, kGrowable, from};
    }
    return false;
  }
  return true;
}

// The value part begins where the key part ends. If the value fails after the key was read, a
// buffer allocated for the key stays with the caller.
bool Table::ReadCell(const uint8_t* cell, STREAM* key, STREAM* value) {
  const NodeLayout l = Layout(true);
  if (key && !CopyOut(cell, l.longKeys, header_.keySize, key)) return false;
  if (value && l.hasValue)
    return CopyOut(cell + l.KeyPartSize(cell), l.longValues, header_.valueSize, value);
  if (value) value->size = 0;
  return true;
}

bool Table::Get(const STREAM* key, STREAM* value) {
  if (!Usable()) return false;
  KeyRef k;
  if (!MakeKeyRef(key, false, &k)) return false;
  PageHandle leaf;
  if (!Descend(k, nullptr, &leaf)) return false;
  uint32_t i;
  const NodeLayout l = Layout(true);
  if (!SearchNode(leaf, l, k, &i)) return false;
  // Without a value record this is a plain existence test, as Contains uses it. In a key-only
  // table a match leaves the caller's record untouched.
  if (!value || !l.hasValue) return true;
  return ReadCell(Node(leaf.data(), l).Cell(i), nullptr, value);
}

bool Table::Contains(const STREAM* key) { return Get(key, nullptr); }

bool Table::PutKey(const STREAM* key) {
  STREAM empty{nullptr, 0, 0, 0};
  return Put(key, &empty);
}

bool Table::DeleteKey(const STREAM* key) { return Delete(key, false); }

bool Table::Replace(const STREAM* key, const STREAM* value) {
  // Everything that can be refused up front is tested before the old entry is deleted, so a value
  // that does not fit or a missing key changes nothing.
  if (!Writable() || !CellFits(key, value) || !Contains(key)) return false;
  // Admitted once: a failure in the delete does not stop the put half way.
  return DeleteEntry(key, false) && PutEntry(key, value);
}

// --- typed forms ------------------------------------------------------------

enum { kOpGet, kOpContains, kOpPut, kOpReplace, kOpDelete };

// Writes need a value record, while a get may pass null to test for the key only.
bool Table::TypedOp(int op, const STREAM* key, STREAM* value) {
  switch (op) {
    case kOpGet: return Get(key, value);
    case kOpContains: return Contains(key);
    case kOpPut: return value && Put(key, value);
    case kOpReplace: return value && Replace(key, value);
    default: return Delete(key, false);
  }
}

// The type must match exactly, because the same four bytes may be ordered or used differently in
// another table. The key record points at a local array that lives only for this call.
bool Table::IntKeyOp(uint8_t type, int op, uint32_t key, STREAM* value) {
  if (header_.keyType != type) return false;
  uint8_t bytes[4];
  Put32(bytes, key);
  STREAM k{bytes, 4, 4, 0};
  return TypedOp(op, &k, value);
}

bool Table::StringKeyOp(int op, const char* key, STREAM* value) {
  if (header_.keyType != kKeyBytes || !key) return false;
  const uint32_t n = uint32_t(std::strlen(key));
  // The key is used in place, without a copy or its terminator. An empty string gives size 0,
  // which MakeKeyRef refuses.
  STREAM k{reinterpret_cast<uint8_t*>(const_cast<char*>(key)), n, n, 0};
  return TypedOp(op, &k, value);
}

bool Table::GetByStringKey(const char* key, STREAM* value) { return StringKeyOp(kOpGet, key, value); }
bool Table::ContainsStringKey(const char* key) { return StringKeyOp(kOpContains, key, nullptr); }
bool Table::PutByStringKey(const char* key, const STREAM* value) {
  // The cast only fits the value through the record type shared with reads; Put takes it as const
  // again.
  return StringKeyOp(kOpPut, key, const_cast<STREAM*>(value));
}
bool Table::PutStringValue(const char* key, const char* value) {
  if (!value) return false;
  const uint32_t n = uint32_t(std::strlen(value));
  STREAM v{reinterpret_cast<uint8_t*>(const_cast<char*>(value)), n, n, 0};
  return StringKeyOp(kOpPut, key, &v);
}
bool Table::ReplaceByStringKey(const char* key, const STREAM* value) {
  return StringKeyOp(kOpReplace, key, const_cast<STREAM*>(value));
}
bool Table::DeleteByStringKey(const char* key) { return StringKeyOp(kOpDelete, key, nullptr); }

bool Table::GetByIntKey(int32_t key, STREAM* value) { return IntKeyOp(kKeyInt, kOpGet, uint32_t(key), value); }
bool Table::ContainsIntKey(int32_t key) { return IntKeyOp(kKeyInt, kOpContains, uint32_t(key), nullptr); }
bool Table::PutByIntKey(int32_t key, const STREAM* value) {
  return IntKeyOp(kKeyInt, kOpPut, uint32_t(key), const_cast<STREAM*>(value));
}
bool Table::ReplaceByIntKey(int32_t key, const STREAM* value) {
  return IntKeyOp(kKeyInt, kOpReplace, uint32_t(key), const_cast<STREAM*>(value));
}
bool Table::DeleteByIntKey(int32_t key) { return IntKeyOp(kKeyInt, kOpDelete, uint32_t(key), nullptr); }

bool Table::GetByPageNumber(uint32_t key, STREAM* value) { return IntKeyOp(kKeyPageNumber, kOpGet, key, value); }
bool Table::ContainsPageNumber(uint32_t key) { return IntKeyOp(kKeyPageNumber, kOpContains, key, nullptr); }
bool Table::PutByPageNumber(uint32_t key, const STREAM* value) {
  return IntKeyOp(kKeyPageNumber, kOpPut, key, const_cast<STREAM*>(value));
}
bool Table::ReplaceByPageNumber(uint32_t key, const STREAM* value) {
  return IntKeyOp(kKeyPageNumber, kOpReplace, key, const_cast<STREAM*>(value));
}
bool Table::DeleteByPageNumber(uint32_t key) { return IntKeyOp(kKeyPageNumber, kOpDelete, key, nullptr); }

// --- cursors ----------------------------------------------------------------

Cursor* Table::CreateCursor() {
  Cursor* c = new (std::nothrow) Cursor(this);
  // The table keeps the cursor in its list so that its destructor can delete it. The new cursor
  // stands on no entry until it is moved.
  if (c) cursors_.push_back(c);
  return c;
}

bool Table::ReleaseCursor(Cursor* cursor) {
  // The pointer is looked up by address before it is used, so a cursor of another table is
  // refused. Removing it from the list also keeps the destructor from deleting it again.
  auto it = std::find(cursors_.begin(), cursors_.end(), cursor);
  if (it == cursors_.end()) return false;
  cursors_.erase(it);
  delete cursor;
  return true;
}

}  // namespace nDB
