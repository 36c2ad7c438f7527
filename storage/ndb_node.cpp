// Node pages: cell addressing through the slot table, insertion, removal,
// rebuilding and validation.
#include "storage/ndb_node.h"

#include <cstring>

namespace nDB {

// Finds, inserts, removes and checks the variable-size cells packed upward from a node page's
// header. Slot k, stored 2k bytes before the page end, holds the offset of cell 4k, so a lookup
// walks at most three cells: cell 7 starts from slot 1 and steps three times. Cells of a fixed
// size are computed directly instead. Edits move the bytes, then store the count, then rebuild the
// slots, because the rebuild reads the new count. Lookups trust slots and length bytes, which
// Validate checks.
uint32_t Node::CellOffset(uint32_t i) const {
  if (const uint32_t direct = l_.DirectCellSize()) return l_.Header() + i * direct;
  uint32_t offset = i < 4 ? l_.Header() : Slot(i / 4);
  for (uint32_t step = i & 3; step; --step) offset += l_.CellSize(b_ + offset);
  return offset;
}

uint32_t Node::End() const {
  const uint32_t n = Count();
  if (n == 0) return l_.Header();
  const uint32_t last = CellOffset(n - 1);
  return last + l_.CellSize(b_ + last);
}

// Slot room is counted slightly early: with 3 cells present it reserves 2 bytes, though a page of
// 4 cells keeps no slot yet.
bool Node::Fits(uint32_t cellSize) const {
  return uint64_t(l_.RoomSlots(Count())) + End() + cellSize <= l_.pageSize;
}

void Node::RebuildSlots(uint32_t from) {
  if (!l_.HasSlots()) return;
  const uint32_t n = Count();
  uint32_t k = from / 4;
  if (k == 0) k = 1;
  if (4 * k >= n) return;
  // Walk from the cell before the first slot to rebuild.
  uint32_t i = 4 * (k - 1);
  uint32_t offset = i < 4 ? l_.Header() : Slot(i / 4);
  for (; i < n; ++i) {
    if (i >= 4 && (i & 3) == 0) SetSlot(i / 4, offset);
    offset += l_.CellSize(b_ + offset);
  }
}

// Does not check room; the caller must have made sure the cell fits. An index at or past the count
// appends.
void Node::Insert(uint32_t i, const uint8_t* cell, uint32_t size) {
  const uint32_t n = Count();
  const uint32_t end = End();
  const uint32_t at = i >= n ? end : CellOffset(i);
  std::memmove(b_ + at + size, b_ + at, end - at);
  std::memcpy(b_ + at, cell, size);
  Put16(b_, uint16_t(n + 1));
  RebuildSlots(i);
}

void Node::Remove(uint32_t i) {
  const uint32_t n = Count();
  if (i >= n) return;
  const uint32_t end = End();
  const uint32_t at = CellOffset(i);
  const uint32_t size = l_.CellSize(b_ + at);
  std::memmove(b_ + at, b_ + at + size, end - at - size);
  std::memset(b_ + end - size, 0, size);
  Put16(b_, uint16_t(n - 1));
  RebuildSlots(i);
}

// The cell area is cleared before copying, so the spans must not point into this page's own
// buffer.
void Node::Rebuild(const CellSpan* cells, uint32_t count) {
  const uint32_t h = l_.Header();
  std::memset(b_ + h, 0, l_.pageSize - h);
  uint32_t offset = h;
  for (uint32_t i = 0; i < count; ++i) {
    std::memcpy(b_ + offset, cells[i].bytes, cells[i].size);
    offset += cells[i].size;
  }
  Put16(b_, uint16_t(count));
  RebuildSlots(0);
}

// Child 0 sits in the header; child i is the last four bytes of cell i - 1.
uint32_t Node::Child(uint32_t i) const {
  if (i == 0) return Get32(b_ + 2);
  const uint32_t at = CellOffset(i - 1);
  return Get32(b_ + at + l_.CellSize(b_ + at) - 4);
}

void Node::SetChild(uint32_t i, uint32_t page) {
  if (i == 0) {
    Put32(b_ + 2, page);
    return;
  }
  const uint32_t at = CellOffset(i - 1);
  Put32(b_ + at + l_.CellSize(b_ + at) - 4, page);
}

bool Node::Validate() const {
  const uint32_t n = Count();
  const uint32_t ps = l_.pageSize;
  const uint32_t h = l_.Header();
  // Must come before the subtraction below, which would wrap around for a damaged, huge count.
  if (uint64_t(h) + l_.SlotBytes(n) > ps) return false;
  const uint32_t limit = ps - l_.SlotBytes(n);
  uint32_t offset = h;
  for (uint32_t i = 0; i < n; ++i) {
    if (i >= 4 && (i & 3) == 0 && l_.HasSlots() && Slot(i / 4) != offset) return false;
    // The length bytes read by CellSize lie inside the checked range.
    if (offset + 1 > limit) return false;
    uint32_t k = l_.KeyPartSize(b_ + offset);
    // A variable value's length byte follows the key, so it needs its own bounds test before
    // CellSize reads it.
    if (l_.leaf && l_.hasValue && !l_.longValues && !l_.valueSize && offset + k + 1 > limit) return false;
    const uint32_t size = l_.CellSize(b_ + offset);
    if (size == 0 || uint64_t(offset) + size > limit) return false;
    offset += size;
  }
  return true;
}

}  // namespace nDB
