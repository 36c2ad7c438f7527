// nDB::Table deletion. Leaves are never merged: a leaf disappears only when
// its last entry goes, and the internal levels above it are then mended (an
// internal page left with one child is dissolved into a sibling).
//
// In long-key tables every separator is a data item of its own. Separators of
// the lowest internal level are dropped with the leaf they guarded and are
// freed; above it a removed separator is always the one just moved down into
// a sibling, so it is kept.
#include <cstring>
#include <vector>

#include "storage/ndb_table_internal.h"

namespace nDB {

bool Table::Delete(const STREAM* key, bool keyIsReference) {
  return Writable() && DeleteEntry(key, keyIsReference);
}

bool Table::DeleteEntry(const STREAM* key, bool keyIsReference) {
  KeyRef k;
  if (!MakeKeyRef(key, keyIsReference, &k)) return false;
  Path path;
  PageHandle leaf;
  if (!Descend(k, &path, &leaf)) return false;
  const NodeLayout l = Layout(true);
  uint32_t index;
  if (!SearchNode(leaf, l, k, &index)) return false;
  ChangeGuard change(file_);
  Node node(leaf.data(), l);
  const uint8_t* cell = node.Cell(index);
  const PageRef keyItem = l.longKeys ? GetRef(cell) : PageRef{kNoPage, 0};
  const PageRef valueItem = l.hasValue && l.longValues ? GetRef(cell + l.KeyPartSize(cell)) : PageRef{kNoPage, 0};
  node.Remove(index);
  leaf.MarkDirty();
  --header_.entryCount;
  bool ok = true;
  if (valueItem.page != kNoPage) ok &= FreeItem(valueItem, header_.valueSize == 0, header_.valueSize);
  if (keyItem.page != kNoPage) ok &= FreeItem(keyItem, header_.keySize == 0, header_.keySize);
  if (node.Count() > 0 || header_.depth == 0) return ok && change.Done();
  return RemoveEmptyLeaf(path, leaf) && ok && change.Done();
}

bool Table::UnlinkLeaf(PageHandle& leaf) {
  const NodeLayout l = Layout(true);
  Node node(leaf.data(), l);
  const uint32_t prev = node.Prev(), next = node.Next();
  if (prev == kNoPage) {
    header_.firstLeaf = next;
  } else {
    PageHandle p(file_, file_->GetPage(prev));
    if (!p) return false;
    Node(p.data(), l).SetNext(next);
    p.MarkDirty();
  }
  if (next == kNoPage) {
    header_.lastLeaf = prev;
  } else {
    PageHandle n(file_, file_->GetPage(next));
    if (!n) return false;
    Node(n.data(), l).SetPrev(prev);
    n.MarkDirty();
  }
  return true;
}

bool Table::RemoveEmptyLeaf(Path& path, PageHandle& leaf) {
  if (!UnlinkLeaf(leaf)) return false;
  leaf.Free(refill_);
  --header_.leafPages;
  const NodeLayout l = Layout(false);
  const int lowest = int(header_.depth) - 1;
  int level = lowest;
  uint32_t c = path.index[level];
  for (;;) {
    PageHandle s = GetNode(path.page[level], false);
    if (!s) return false;
    Node sn(s.data(), l);
    const uint32_t n = sn.Count();
    if (n == 0 || c > n) return false;
    if (n > 1) {
      // Rule a: drop child c with the key before it (key 0 for child 0).
      const uint32_t keyIndex = c == 0 ? 0 : c - 1;
      if (level == lowest && l.longKeys) FreeItem(GetRef(sn.Cell(keyIndex)), header_.keySize == 0, header_.keySize);
      if (c == 0) sn.SetChild(0, sn.Child(1));
      sn.Remove(keyIndex);
      s.MarkDirty();
      return true;
    }
    const uint32_t g = c == 0 ? sn.Child(1) : sn.Child(0);
    if (level == lowest && l.longKeys) FreeItem(GetRef(sn.Cell(0)), header_.keySize == 0, header_.keySize);
    if (level == 0) {
      // Rule b: the root keeps one child, which becomes the root.
      s.Free(refill_);
      --header_.internalPages;
      header_.root = g;
      --header_.depth;
      return true;
    }
    // Rule c: s is dissolved and its child g goes to a sibling under p.
    s.Free(refill_);
    --header_.internalPages;
    PageHandle p = GetNode(path.page[level - 1], false);
    if (!p) return false;
    Node pn(p.data(), l);
    const uint32_t h = path.index[level - 1];
    if (h > pn.Count() || pn.Count() == 0) return false;
    const uint32_t keyIndex = h > 0 ? h - 1 : 0;
    const uint8_t* keyCell = pn.Cell(keyIndex);
    std::vector<uint8_t> pending(keyCell, keyCell + l.CellSize(keyCell) - 4);
    const uint32_t keySize = uint32_t(pending.size());
    pending.resize(keySize + 4);
    PageHandle sib = GetNode(pn.Child(h > 0 ? h - 1 : 1), false);
    if (!sib) return false;
    Node sb(sib.data(), l);
    uint32_t at;
    if (h > 0) {
      Put32(pending.data() + keySize, g);
      at = sb.Count();
    } else {
      Put32(pending.data() + keySize, sb.Child(0));
      sb.SetChild(0, g);
      at = 0;
    }
    sib.MarkDirty();
    if (sb.Fits(uint32_t(pending.size()))) {
      sb.Insert(at, pending.data(), uint32_t(pending.size()));
      --level;
      c = h;
      continue;
    }
    // The sibling is full: split it with the pending cell, and the promoted
    // key replaces, in p, the key that moved down.
    const uint32_t sn2 = sb.Count();
    std::vector<uint8_t> copy(sib.data(), sib.data() + l.pageSize);
    std::vector<CellSpan> cells;
    for (uint32_t i = 0; i <= sn2; ++i) {
      if (i == at) cells.push_back({pending.data(), uint32_t(pending.size())});
      if (i == sn2) break;
      const uint32_t off = sb.CellOffset(i);
      cells.push_back({copy.data() + off, l.CellSize(copy.data() + off)});
    }
    std::vector<uint8_t> promoted;
    uint32_t right;
    const uint32_t mid = sn2 / 2;
    if (!SplitInternal(sib, cells, at > mid ? mid : mid + 1, &promoted, &right)) return false;
    sib.Release();
    if (h == 0) pn.SetChild(0, pn.Child(1));
    pn.Remove(keyIndex);
    p.MarkDirty();
    p.Release();
    path.index[level - 1] = keyIndex;
    return InsertSeparator(path, level - 1, promoted, right);
  }
}

}  // namespace nDB
