// nDB::_NDBPageRecycler: free page numbers between a small cache and the
// database's free-page table.
#include "storage/ndb_recycler.h"

#include "storage/ndb_table.h"

namespace nDB {
namespace {

bool ReadPageNumber(Cursor* c, uint32_t* page) {
  uint8_t key[4];
  STREAM s{key, 0, 4, 0};
  if (!c->GetKey(&s) || s.size != 4) return false;
  *page = Get32(key);
  return true;
}

}  // namespace

uint32_t _NDBPageRecycler::AllocatePage(bool refill) {
  if (refill) FillCache();
  if (cache_.empty()) return kNoPage;
  const uint32_t page = cache_.front();
  cache_.erase(cache_.begin());
  return page;
}

void _NDBPageRecycler::FillCache() {
  if (!table_ || cache_.size() > 2 || table_->GetEntryCount() == 0) return;
  Cursor* c = table_->CreateCursor();
  if (!c) return;
  bool more = c->MoveFirst();
  while (more && cache_.size() < capacity_) {
    uint32_t page;
    if (!ReadPageNumber(c, &page)) break;
    cache_.push_back(page);
    // Deleting through the cursor moves it on to the next entry.
    if (!c->Delete()) break;
    more = c->IsPositioned();
  }
  c->Release();
}

void _NDBPageRecycler::PutInTable(uint32_t page) {
  uint8_t key[4];
  Put32(key, page);
  STREAM k{key, 4, 4, 0};
  table_->PutKey(&k);
}

void _NDBPageRecycler::FreePage(uint32_t page, bool tableAllowed, bool cacheAllowed) {
  if (table_ && (!cacheAllowed || (tableAllowed && (table_->GetEntryCount() > 0 || cache_.size() > 1)))) {
    PutInTable(page);
    return;
  }
  // Sorted insert: after the last cached number smaller than it.
  size_t at = cache_.size();
  while (at > 0 && cache_[at - 1] >= page) {
    if (cache_[at - 1] == page) return;  // already free
    --at;
  }
  cache_.insert(cache_.begin() + at, page);
}

void _NDBPageRecycler::FlushCache() {
  if (!table_) return;
  while (!cache_.empty()) {
    const uint32_t page = cache_.back();
    cache_.pop_back();
    PutInTable(page);
  }
}

uint32_t _NDBPageRecycler::SmallestInTable() {
  if (!table_ || table_->GetEntryCount() == 0) return kNoPage;
  Cursor* c = table_->CreateCursor();
  if (!c) return kNoPage;
  uint32_t page = kNoPage;
  if (!c->MoveFirst() || !ReadPageNumber(c, &page)) page = kNoPage;
  c->Release();
  return page;
}

uint32_t _NDBPageRecycler::TrimFreeTail(uint32_t pageCount) {
  FlushCache();
  if (!table_) return pageCount;
  Cursor* c = table_->CreateCursor();
  if (!c) return pageCount;
  uint32_t last;
  while (pageCount > 1 && c->MoveLast() && ReadPageNumber(c, &last) && last == pageCount - 1) {
    if (!c->Delete()) break;
    FlushCache();  // the deletion may have freed pages of the table itself
    --pageCount;
  }
  c->Release();
  FlushCache();
  return pageCount;
}

void _NDBPageRecycler::Reset() {
  cache_.clear();
  table_ = nullptr;
}

}  // namespace nDB
