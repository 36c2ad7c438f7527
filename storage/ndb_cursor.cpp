// nDB::Cursor: walks a table's leaves in key order. A cursor remembers its
// leaf by page number and takes the page again for each call, so it never
// pins a page between calls. Walks count the leaves they cross and stop after
// more leaves than the file has pages, so a loop in a damaged leaf chain ends.
#include <cstring>
#include <vector>

#include "storage/ndb_table_internal.h"

namespace nDB {

bool Cursor::TakeLeaf(uint32_t page, PageHandle* handle) {
  if (page == kNoPage) return false;
  *handle = table_->GetNode(page, true);
  return bool(*handle);
}

bool Cursor::StepLimitReached() { return ++steps_ > table_->file_->GetPageCount(); }

bool Cursor::MoveFirst() {
  leaf_ = kNoPage;
  index_ = -1;
  steps_ = 0;
  PageHandle h;
  if (!table_->Usable() || !TakeLeaf(table_->header_.firstLeaf, &h)) return false;
  if (Get16(h.data()) == 0) return false;
  leaf_ = h.number();
  index_ = 0;
  return true;
}

bool Cursor::MoveLast() {
  leaf_ = kNoPage;
  index_ = -1;
  steps_ = 0;
  PageHandle h;
  if (!table_->Usable() || !TakeLeaf(table_->header_.lastLeaf, &h)) return false;
  const uint32_t n = Get16(h.data());
  if (n == 0) return false;
  leaf_ = h.number();
  index_ = int32_t(n - 1);
  return true;
}

bool Cursor::MoveNext() {
  if (index_ < 0) return false;
  PageHandle h;
  if (!TakeLeaf(leaf_, &h)) {
    leaf_ = kNoPage;
    index_ = -1;
    return false;
  }
  const uint32_t n = Get16(h.data());
  if (uint32_t(index_) + 1 < n) {
    ++index_;
    return true;
  }
  const uint32_t next = Node(h.data(), table_->Layout(true)).Next();
  h.Release();
  PageHandle nh;
  if (next == kNoPage) {
    index_ = -1;  // off the end; the leaf is still the cursor's
    return false;
  }
  if (StepLimitReached() || !TakeLeaf(next, &nh) || Get16(nh.data()) == 0) {
    leaf_ = kNoPage;
    index_ = -1;
    return false;
  }
  leaf_ = next;
  index_ = 0;
  return true;
}

bool Cursor::MovePrevious() {
  if (index_ < 0) return false;
  PageHandle h;
  if (!TakeLeaf(leaf_, &h)) {
    leaf_ = kNoPage;
    index_ = -1;
    return false;
  }
  if (index_ > 0) {
    index_ = std::min<int32_t>(index_ - 1, int32_t(Get16(h.data())) - 1);
    return index_ >= 0;
  }
  const uint32_t prev = Node(h.data(), table_->Layout(true)).Prev();
  h.Release();
  if (prev == kNoPage) return false;  // stays on the first entry
  PageHandle ph;
  if (StepLimitReached() || !TakeLeaf(prev, &ph) || Get16(ph.data()) == 0) {
    leaf_ = kNoPage;
    index_ = -1;
    return false;
  }
  leaf_ = prev;
  index_ = int32_t(Get16(ph.data())) - 1;
  return true;
}

bool Cursor::Seek(const STREAM* key) {
  leaf_ = kNoPage;
  index_ = -1;
  steps_ = 0;
  if (!table_->Usable()) return false;
  Table::KeyRef k;
  if (!table_->MakeKeyRef(key, false, &k)) return false;
  PageHandle leaf;
  if (!table_->Descend(k, nullptr, &leaf)) return false;
  uint32_t index;
  const bool found = table_->SearchNode(leaf, table_->Layout(true), k, &index);
  if (table_->failed_) return false;
  const uint32_t n = Get16(leaf.data());
  if (n == 0) return false;
  if (index == n) --index;
  leaf_ = leaf.number();
  index_ = int32_t(index);
  return found;
}

bool Cursor::Seek(const char* key) {
  if (!key || table_->header_.keyType != kKeyBytes) return false;
  const uint32_t n = uint32_t(std::strlen(key));
  STREAM k{reinterpret_cast<uint8_t*>(const_cast<char*>(key)), n, n, 0};
  return Seek(&k);
}

bool Cursor::GetKey(STREAM* key) {
  if (index_ < 0) return false;
  PageHandle h;
  if (!TakeLeaf(leaf_, &h) || uint32_t(index_) >= Get16(h.data())) return false;
  return table_->ReadCell(Node(h.data(), table_->Layout(true)).Cell(index_), key, nullptr);
}

bool Cursor::Get(STREAM* key, STREAM* value) {
  PageHandle h;
  if (!TakeLeaf(leaf_, &h)) {
    leaf_ = kNoPage;
    index_ = -1;
    return false;
  }
  const uint32_t n = Get16(h.data());
  if (n == 0) return false;
  if (index_ < 0 || uint32_t(index_) >= n) index_ = int32_t(n - 1);
  return table_->ReadCell(Node(h.data(), table_->Layout(true)).Cell(index_), key, value);
}

bool Cursor::GetValue(STREAM* value) {
  if (index_ < 0) return false;
  PageHandle h;
  if (!TakeLeaf(leaf_, &h) || uint32_t(index_) >= Get16(h.data())) return false;
  return table_->ReadCell(Node(h.data(), table_->Layout(true)).Cell(index_), nullptr, value);
}

bool Cursor::Delete() {
  if (index_ < 0 || !table_->Writable()) return false;
  PageHandle h;
  if (!TakeLeaf(leaf_, &h)) return false;
  const NodeLayout l = table_->Layout(true);
  Node node(h.data(), l);
  const uint32_t n = node.Count();
  if (uint32_t(index_) >= n) return false;
  // The key by value, or for long keys the reference held in the cell (which
  // finds exactly this cell again).
  const uint8_t* cell = node.Cell(index_);
  const uint32_t keyPart = l.KeyPartSize(cell);
  std::vector<uint8_t> key;
  if (l.longKeys || l.keyFixed) key.assign(cell, cell + keyPart);
  else key.assign(cell + 1, cell + keyPart);
  const bool last = uint32_t(index_) + 1 == n;
  h.Release();
  if (last && !MoveNext()) {
    leaf_ = kNoPage;
    index_ = -1;
  }
  STREAM k{key.data(), uint32_t(key.size()), uint32_t(key.size()), 0};
  return table_->DeleteEntry(&k, l.longKeys);
}

bool Cursor::Release() { return table_->ReleaseCursor(this); }

}  // namespace nDB
