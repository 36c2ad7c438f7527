// Private to the storage library: reading and editing one B+tree node page
// (leaf or internal) of a table with a given layout. The page format is
// described in ndb_table.h.
#pragma once

#include <cstdint>
#include <vector>

#include "storage/ndb_page_file.h"

namespace nDB {

constexpr uint32_t kLeafHeader = 10;
constexpr uint32_t kInternalHeader = 6;

// How the cells of one kind of node are laid out.
struct NodeLayout {
  uint32_t pageSize;
  bool leaf;
  bool longKeys;
  uint32_t keySize;      // fixed key size, 0 = variable
  bool keyFixed;         // the key part has no length byte
  bool hasValue;         // leaves of tables with values
  bool longValues;
  uint32_t valueSize;    // fixed value size, 0 = variable

  uint32_t Header() const { return leaf ? kLeafHeader : kInternalHeader; }
  bool HasSlots() const { return leaf || !longKeys; }
  // Internal cells of a fixed size are addressed as header + i x size.
  uint32_t DirectCellSize() const {
    if (leaf) return 0;
    if (longKeys) return 6 + 4;
    return keyFixed ? keySize + 4 : 0;
  }
  // Slot-table bytes a page of n cells keeps.
  uint32_t SlotBytes(uint32_t n) const { return HasSlots() && n > 0 ? 2 * ((n - 1) / 4) : 0; }
  // The room rule's slot term for a page receiving its (n + 1)th cell.
  uint32_t RoomSlots(uint32_t n) const { return HasSlots() ? 2 * ((n + 1) / 4) : 0; }
  uint32_t KeyPartSize(const uint8_t* p) const {
    if (longKeys) return 6;
    if (keyFixed) return keySize;
    return 1u + p[0];
  }
  uint32_t ValuePartSize(const uint8_t* p) const {
    if (!hasValue) return 0;
    if (longValues) return 6;
    if (valueSize) return valueSize;
    return 1u + p[0];
  }
  uint32_t CellSize(const uint8_t* cell) const {
    const uint32_t k = KeyPartSize(cell);
    return k + (leaf ? ValuePartSize(cell + k) : 4);
  }
};

// One cell of a page being rebuilt: where its bytes are and how many.
struct CellSpan {
  const uint8_t* bytes;
  uint32_t size;
};

// A view of a node page's buffer.
class Node {
 public:
  Node(uint8_t* buffer, const NodeLayout& layout) : b_(buffer), l_(layout) {}

  uint32_t Count() const { return Get16(b_); }
  uint32_t CellOffset(uint32_t i) const;
  const uint8_t* Cell(uint32_t i) const { return b_ + CellOffset(i); }
  uint32_t CellSizeAt(uint32_t i) const { return l_.CellSize(Cell(i)); }
  uint32_t End() const;
  // The room rule: does a cell of this size fit as one more cell?
  bool Fits(uint32_t cellSize) const;
  void Insert(uint32_t i, const uint8_t* cell, uint32_t size);
  void Remove(uint32_t i);
  // Replaces every cell (the fixed header fields stay).
  void Rebuild(const CellSpan* cells, uint32_t count);
  // Every cell and slot lies inside the page and agrees with the count.
  bool Validate() const;

  // Leaf links.
  uint32_t Prev() const { return Get32(b_ + 2); }
  uint32_t Next() const { return Get32(b_ + 6); }
  void SetPrev(uint32_t p) { Put32(b_ + 2, p); }
  void SetNext(uint32_t p) { Put32(b_ + 6, p); }
  // Internal children: child 0 is the leftmost, child i + 1 follows key i.
  uint32_t Child(uint32_t i) const;
  void SetChild(uint32_t i, uint32_t page);

  uint8_t* Buffer() const { return b_; }

 private:
  void RebuildSlots(uint32_t from);
  uint32_t Slot(uint32_t k) const { return Get16(b_ + l_.pageSize - 2 * k); }
  void SetSlot(uint32_t k, uint32_t offset) { Put16(b_ + l_.pageSize - 2 * k, uint16_t(offset)); }

  uint8_t* b_;
  const NodeLayout& l_;
};

// Can `count` cells of these sizes share one new page?
inline bool CellsFit(const NodeLayout& l, const uint32_t* sizes, uint32_t count) {
  uint64_t bytes = l.Header();
  for (uint32_t i = 0; i < count; ++i) bytes += sizes[i];
  return bytes + l.RoomSlots(count ? count - 1 : 0) <= l.pageSize;
}

}  // namespace nDB
