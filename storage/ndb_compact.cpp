// nDB::Database::Compact: moves table roots into lower free pages, then trims
// free pages off the end of the file. Only root pages move (no other page
// points at a root), so every other page stays where it is.
#include <cstring>

#include "storage/ndb_database.h"
#include "storage/ndb_recycler.h"

namespace nDB {

// Copies the root of the table described by header onto the smallest free
// page when that lies below it; *oldRoot is then the page to free.
bool Database::MoveRootDown(TableHeader* header, uint32_t* oldRoot) {
  *oldRoot = kNoPage;
  const uint32_t f = recycler_->SmallestInTable();
  const uint32_t r = header->root;
  if (f == kNoPage || f >= r) return false;
  if (!file_.CopyPage(f, r)) return false;
  header->root = f;
  if (header->firstLeaf == r) header->firstLeaf = f;
  if (header->lastLeaf == r) header->lastLeaf = f;
  // f is in use now; r is free, and its cached copy must never be written.
  freeTable_->DeleteByPageNumber(f);
  file_.DiscardPage(r);
  *oldRoot = r;
  return true;
}

void Database::Compact() {
  if (!open_ || readOnly_ || file_.Failed() || !tables_.empty() || !freeTable_) return;
  recycler_->FlushCache();

  uint32_t r;
  if (MoveRootDown(&freeTable_->header_, &r)) recycler_->FreePage(r, true, false);

  Cursor* c = directory_->CreateCursor();
  for (bool more = c && c->MoveFirst(); more && freeTable_->GetEntryCount() > 0; more = c->MoveNext()) {
    uint8_t refBytes[6];
    STREAM value{refBytes, 0, 6, 0};
    TableHeader header;
    if (!c->GetValue(&value) || value.size != 6) continue;
    PageRef ref = GetRef(refBytes);
    if (!LoadTableHeader(ref, &header) || !MoveRootDown(&header, &r)) continue;
    uint8_t bytes[kTableHeaderSize];
    header.Store(bytes);
    if (!file_.WriteData(bytes, kTableHeaderSize, &ref, false)) {
      file_.SetFailed();  // the root moved but its header still names the old page
      break;
    }
    recycler_->FreePage(r, true, false);
  }
  if (c) c->Release();
  file_.Trim();
  Flush(false);
}

}  // namespace nDB
