// Private to the storage library: the database's free-page recycler.
//
// Freed page numbers are kept partly in a small sorted cache in memory and
// otherwise in the free-page table of the database itself (a key-only table
// of 4-byte page numbers, key type 3). The free-page table's own page changes
// never recurse into it: its freed pages arrive with tableAllowed false and go
// to the cache, and its new pages are allocated without refilling.
#pragma once

#include <cstdint>
#include <vector>

#include "storage/ndb_page_file.h"

namespace nDB {

class Table;

class _NDBPageRecycler final : public PageRecycler {
 public:
  explicit _NDBPageRecycler(uint32_t capacity) : capacity_(capacity), table_(nullptr) {}

  uint32_t AllocatePage(bool refill) override;
  void FreePage(uint32_t page, bool tableAllowed, bool cacheAllowed) override;
  uint32_t TrimFreeTail(uint32_t pageCount) override;
  void FlushCache() override;
  void FillCache();
  // Forgets the cached numbers and the free-page table.
  void Reset();

  void SetTable(Table* table) { table_ = table; }
  const std::vector<uint32_t>& Cached() const { return cache_; }
  // The smallest number in the free-page table, or kNoPage.
  uint32_t SmallestInTable();

 private:
  void PutInTable(uint32_t page);

  uint32_t capacity_;
  std::vector<uint32_t> cache_;
  Table* table_;  // owned by the database
};

}  // namespace nDB
