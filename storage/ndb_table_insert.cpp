// nDB::Table insertion: cell limits, long items, leaf and internal splits.
//
// A split keeps the count-based choice of the format (half the cells move to
// the new page) when both halves fit; cells of very different sizes can make
// that choice overflow a half, and then the nearest split point that fits is
// taken instead.
#include <algorithm>
#include <cstring>
#include <vector>

#include "storage/ndb_table_internal.h"

namespace nDB {
namespace {

// Left counts k in [lo, hi]: cells [0, k) stay, [k + gap, m) move right.
uint32_t ChooseSplit(const NodeLayout& l, const std::vector<uint32_t>& sizes, uint32_t preferred, uint32_t lo,
                     uint32_t hi, uint32_t gap) {
  // With gap 1 the cell at k belongs to neither half: it is the one that moves up to the parent.
  const uint32_t m = uint32_t(sizes.size());
  auto fits = [&](uint32_t k) {
    return CellsFit(l, sizes.data(), k) && CellsFit(l, sizes.data() + k + gap, m - k - gap);
  };
  // Candidates go outward from preferred, the smaller left count first. The bound goes one step
  // past the width of the range because preferred may lie just outside it: when a leaf's only cell
  // is followed by the new one, preferred is 0 and [lo, hi] is [1, 1], so k = 1 is reached at d =
  // 1.
  for (uint32_t d = 0; d <= hi - lo + 1; ++d) {
    // Testing against lo + d first keeps the unsigned preferred - d from wrapping.
    if (preferred >= lo + d && preferred - d <= hi && fits(preferred - d)) return preferred - d;
    if (preferred + d >= lo && preferred + d <= hi && fits(preferred + d)) return preferred + d;
  }
  // Callers pass lo = 1, so 0 is free to mean that no split point fits.
  return 0;
}

}  // namespace

// A variable item is a 4-byte length followed by the bytes, a fixed one the bytes alone. Ten
// variable bytes thus add 14 to longBytes, the same figure ItemLength returns when FreeItem takes
// the item off again.
bool Table::StoreItem(const uint8_t* bytes, uint32_t length, bool variable, PageRef* out) {
  PageRef& append = file_->AppendPosition();
  PageRef start = append;
  if (variable) {
    uint8_t len[4];
    Put32(len, length);
    if (!file_->AppendData(len, 4, &start, &append)) return false;
    PageRef rest = append;
    // An empty value may come with a null pointer, so nothing but its length is written.
    if (length && !file_->AppendData(bytes, length, &rest, &append)) return false;
  } else if (!file_->AppendData(bytes, length, &start, &append)) {
    return false;
  }
  *out = start;
  header_.longBytes += length + (variable ? 4 : 0);
  return true;
}

bool Table::ItemLength(PageRef item, bool variable, uint32_t fixedSize, uint32_t* length) {
  if (!variable) {
    *length = fixedSize;
    return true;
  }
  uint8_t len[4];
  if (!file_->ReadData(len, 4, &item, false)) return false;
  // The sum is taken in 64 bits: a damaged length of 0xFFFFFFFF would wrap to 3 in 32 bits and
  // pass for a tiny item.
  if (!file_->PlausibleDataLength(uint64_t(Get32(len)) + 4)) return false;
  *length = Get32(len) + 4;
  return true;
}

bool Table::FreeItem(PageRef item, bool variable, uint32_t fixedSize) {
  uint32_t length;
  if (!ItemLength(item, variable, fixedSize, &length)) return false;
  // Clamped so that a count that is too low stops at zero instead of wrapping.
  header_.longBytes -= std::min<uint64_t>(header_.longBytes, length);
  return file_->FreeData(item, length);
}

// Decides whether an entry can be stored, before PutEntry changes anything. A long key or value
// counts as a 6-byte reference, an inline variable one as a length byte plus its bytes: a 20-byte
// key with a 100-byte value makes a cell of 21 + 101 = 122. The limit of a third of a page (1365
// bytes of 4096) also bounds the cell buffer in PutEntry.
bool Table::CellFits(const STREAM* key, const STREAM* value) const {
  if (!key || key->size == 0 || !key->data) return false;
  const bool longKeys = header_.flags & TableHeader::kLongKeys;
  const bool longValues = header_.flags & TableHeader::kLongValues;
  uint64_t size;
  if (header_.keySize && key->size != header_.keySize) return false;
  if (longKeys) size = 6;
  else if (header_.keySize) size = header_.keySize;
  else if (key->size > kMaxInlineLength) return false;
  else size = 1 + key->size;
  if (!(header_.flags & TableHeader::kKeyOnly)) {
    if (!value || (value->size && !value->data)) return false;
    // A fixed-size value may be longer than the field, and PutEntry then stores its first
    // valueSize bytes; a shorter one would be read past its end.
    if (header_.valueSize && value->size < header_.valueSize) return false;
    if (longValues) size += 6;
    else if (header_.valueSize) size += header_.valueSize;
    else if (value->size > kMaxInlineLength) return false;
    else size += 1 + value->size;
  }
  return size <= file_->GetPageSize() / 3u;
}

bool Table::Put(const STREAM* key, const STREAM* value) { return Writable() && PutEntry(key, value); }

// Inserts an entry or replaces the value of an existing key. Replacing removes the old cell and
// builds a new one for the same index, so a larger value can split the leaf just as a new key can.
bool Table::PutEntry(const STREAM* key, const STREAM* value) {
  if (!CellFits(key, value)) return false;
  KeyRef k;
  if (!MakeKeyRef(key, false, &k)) return false;
  Path path;
  PageHandle leaf;
  if (!Descend(k, &path, &leaf)) return false;
  const NodeLayout l = Layout(true);
  uint32_t index;
  const bool found = SearchNode(leaf, l, k, &index);
  // SearchNode's false alone does not tell an absent key from a failed search; going on after a
  // failure could insert a duplicate.
  if (failed_) return false;
  Node node(leaf.data(), l);
  PageRef keyItem{kNoPage, 0};
  if (found && !l.hasValue) return true;
  // Armed only now, since the returns above leave the pages unchanged. From here on an early
  // return fails the page file.
  ChangeGuard change(file_);
  if (found) {
    const uint8_t* cell = node.Cell(index);
    // The stored key item is kept and goes into the new cell; only the old value item is freed.
    if (l.longKeys) keyItem = GetRef(cell);
    if (l.longValues && !FreeItem(GetRef(cell + l.KeyPartSize(cell)), header_.valueSize == 0, header_.valueSize))
      return false;
    node.Remove(index);
    leaf.MarkDirty();
    // Balanced by the increment at the end, so a replacement leaves the count as it was.
    --header_.entryCount;
  } else if (l.longKeys && !StoreItem(key->data, key->size, header_.keySize == 0, &keyItem)) {
    return false;
  }

  std::vector<uint8_t> cell(file_->GetPageSize() / 3 + 8);
  uint32_t size = 0;
  if (l.longKeys) {
    PutRef(cell.data(), keyItem);
    size = 6;
  } else if (header_.keySize) {
    std::memcpy(cell.data(), key->data, header_.keySize);
    size = header_.keySize;
  } else {
    cell[0] = uint8_t(key->size);
    std::memcpy(cell.data() + 1, key->data, key->size);
    size = 1 + key->size;
  }
  if (l.hasValue) {
    const uint32_t valueBytes = header_.valueSize ? header_.valueSize : value->size;
    if (l.longValues) {
      PageRef item;
      if (!StoreItem(value->data, valueBytes, header_.valueSize == 0, &item)) return false;
      PutRef(cell.data() + size, item);
      size += 6;
    } else if (header_.valueSize) {
      std::memcpy(cell.data() + size, value->data, valueBytes);
      size += valueBytes;
    } else {
      cell[size] = uint8_t(valueBytes);
      if (valueBytes) std::memcpy(cell.data() + size + 1, value->data, valueBytes);
      size += 1 + valueBytes;
    }
  }

  if (node.Fits(size)) {
    node.Insert(index, cell.data(), size);
    leaf.MarkDirty();
  } else if (!SplitLeaf(path, leaf, index, cell.data(), size)) {
    return false;
  }
  ++header_.entryCount;
  return change.Done();
}

// The key part of a separator for the parent of a split leaf.
bool Table::MakeSeparator(const uint8_t* rightFirst, const uint8_t* leftLast, std::vector<uint8_t>* out) {
  const NodeLayout leaf = Layout(true);
  if (leaf.longKeys) {
    const PageRef item = GetRef(rightFirst);
    uint32_t length;
    if (!ItemLength(item, header_.keySize == 0, header_.keySize, &length)) return false;
    PageRef copy;
    if (!file_->CopyData(&copy, item, length)) return false;
    header_.longBytes += length;
    out->assign(6, 0);
    PutRef(out->data(), copy);
    return true;
  }
  auto keyOf = [&](const uint8_t* cell) {
    return leaf.keyFixed ? STREAM{const_cast<uint8_t*>(cell), leaf.keySize, leaf.keySize, 0}
                         : STREAM{const_cast<uint8_t*>(cell) + 1, cell[0], cell[0], 0};
  };
  STREAM first = keyOf(rightFirst), last = keyOf(leftLast);
  // The internal layout decides the form of the separator, whatever form the leaf keys have.
  if (Layout(false).keyFixed) {
    out->assign(first.data, first.data + first.size);
  } else if (prefix_) {
    uint32_t n = prefix_(&first, &last);
    // The callback's answer is held between one byte and the whole key: for a 5-byte key, 0
    // becomes 1 and 9 becomes 5.
    n = std::clamp<uint32_t>(n, 1, first.size);
    out->assign(1 + n, 0);
    (*out)[0] = uint8_t(n);
    std::memcpy(out->data() + 1, first.data, n);
  } else {
    out->assign(1 + first.size, 0);
    (*out)[0] = uint8_t(first.size);
    std::memcpy(out->data() + 1, first.data, first.size);
  }
  return true;
}

// Spreads the n old cells and the new one over this leaf and a new right neighbour, links the
// neighbour into the leaf chain and passes its separator up.
bool Table::SplitLeaf(Path& path, PageHandle& leaf, uint32_t index, const uint8_t* cell, uint32_t size) {
  const NodeLayout l = Layout(true);
  Node node(leaf.data(), l);
  const uint32_t n = node.Count();
  // The cells point into this copy because Rebuild overwrites the page they came from;
  // MakeSeparator still reads them afterwards.
  std::vector<uint8_t> copy(leaf.data(), leaf.data() + l.pageSize);
  std::vector<CellSpan> cells;
  std::vector<uint32_t> sizes;
  for (uint32_t i = 0; i <= n; ++i) {
    if (i == index) {
      cells.push_back({cell, size});
      sizes.push_back(size);
    }
    if (i == n) break;
    const uint32_t at = node.CellOffset(i);
    const uint32_t s = l.CellSize(copy.data() + at);
    cells.push_back({copy.data() + at, s});
    sizes.push_back(s);
  }
  const uint32_t half = n / 2;
  // The old cells are halved and the new one joins the half it falls in. With n = 10, index 7
  // gives k = 5 (5 stay, 6 move), while index 3 gives k = 6 (6 stay, 5 move).
  const uint32_t k = ChooseSplit(l, sizes, index > half ? half : half + 1, 1, n, 0);
  if (k == 0) return false;
  PageHandle right(file_, file_->CreatePage(refill_));
  if (!right) return false;
  ++header_.leafPages;
  const uint32_t oldNext = node.Next();
  Node rn(right.data(), l);
  rn.SetPrev(leaf.number());
  rn.SetNext(oldNext);
  rn.Rebuild(cells.data() + k, n + 1 - k);
  node.SetNext(right.number());
  node.Rebuild(cells.data(), k);
  right.get()->checkedTag = leaf.get()->checkedTag;
  leaf.MarkDirty();
  right.MarkDirty();
  if (oldNext == kNoPage) {
    header_.lastLeaf = right.number();
  } else {
    PageHandle next(file_, file_->GetPage(oldNext));
    if (!next) return false;
    Node(next.data(), l).SetPrev(right.number());
    next.MarkDirty();
  }
  std::vector<uint8_t> separator;
  if (!MakeSeparator(cells[k].bytes, cells[k - 1].bytes, &separator)) return false;
  const uint32_t rightNumber = right.number();
  right.Release();
  leaf.Release();
  // In a table of depth 0 the level is -1, which makes InsertSeparator create the first root above
  // the two leaves.
  return InsertSeparator(path, int(header_.depth) - 1, separator, rightNumber);
}

// Cell p leaves this level: its key goes to promoted and its child becomes child 0 of the right
// page, with the later cells after it. The cells must not point into page itself, which is rebuilt
// here.
bool Table::SplitInternal(PageHandle& page, const std::vector<CellSpan>& cells, uint32_t preferred,
                          std::vector<uint8_t>* promoted, uint32_t* rightNumber) {
  const NodeLayout l = Layout(false);
  const uint32_t m = uint32_t(cells.size());
  // One cell moves up and each side must keep at least one.
  if (m < 3) return false;
  std::vector<uint32_t> sizes;
  for (const CellSpan& c : cells) sizes.push_back(c.size);
  const uint32_t p = ChooseSplit(l, sizes, std::clamp<uint32_t>(preferred, 1, m - 2), 1, m - 2, 1);
  if (p == 0) return false;
  PageHandle right(file_, file_->CreatePage(refill_));
  if (!right) return false;
  ++header_.internalPages;
  const CellSpan& up = cells[p];
  promoted->assign(up.bytes, up.bytes + up.size - 4);
  Node rn(right.data(), l);
  rn.SetChild(0, Get32(up.bytes + up.size - 4));
  rn.Rebuild(cells.data() + p + 1, m - p - 1);
  Node(page.data(), l).Rebuild(cells.data(), p);
  right.get()->checkedTag = page.get()->checkedTag;
  right.MarkDirty();
  page.MarkDirty();
  *rightNumber = right.number();
  return true;
}

// Puts key and the page to its right into the internal page at level, and climbs for as long as
// pages have to split. RemoveEmptyLeaf uses it too, when a full sibling was split.
bool Table::InsertSeparator(Path& path, int level, std::vector<uint8_t> key, uint32_t child) {
  const NodeLayout l = Layout(false);
  for (;;) {
    // The bytes are copied because SplitInternal writes the next promoted key into key while the
    // cells still point at this one.
    std::vector<uint8_t> pending(key);
    pending.resize(key.size() + 4);
    Put32(pending.data() + key.size(), child);
    const uint32_t size = uint32_t(pending.size());
    // The old root has split: a new root takes it as child 0 and the new page as child 1.
    if (level < 0) {
      if (header_.depth >= kMaxDepth) return false;
      PageHandle root(file_, file_->CreatePage(refill_));
      if (!root) return false;
      ++header_.internalPages;
      Node rn(root.data(), l);
      rn.SetChild(0, header_.root);
      const CellSpan only{pending.data(), size};
      rn.Rebuild(&only, 1);
      root.MarkDirty();
      header_.root = root.number();
      ++header_.depth;
      return true;
    }
    PageHandle page = GetNode(path.page[level], false);
    if (!page) return false;
    Node node(page.data(), l);
    // Cell i carries child i + 1, so when child 2 was split the new cell goes in at 2 and the new
    // page becomes child 3, right after it.
    const uint32_t index = path.index[level];
    if (index > node.Count()) return false;
    if (node.Fits(size)) {
      node.Insert(index, pending.data(), size);
      page.MarkDirty();
      return true;
    }
    const uint32_t n = node.Count();
    std::vector<uint8_t> copy(page.data(), page.data() + l.pageSize);
    std::vector<CellSpan> cells;
    for (uint32_t i = 0; i <= n; ++i) {
      if (i == index) cells.push_back({pending.data(), size});
      if (i == n) break;
      const uint32_t at = node.CellOffset(i);
      cells.push_back({copy.data() + at, l.CellSize(copy.data() + at)});
    }
    const uint32_t mid = n / 2;
    // Either choice promotes the old cell mid: with n = 10, index 7 gives 5, and index 3 gives 6,
    // where old cell 5 stands once the new cell is in.
    if (!SplitInternal(page, cells, index > mid ? mid : mid + 1, &key, &child)) return false;
    --level;
  }
}

}  // namespace nDB
