// Private to the storage library: pieces shared by the table's source files.
#pragma once

#include <cstdint>

#include "storage/ndb_node.h"
#include "storage/ndb_table.h"

namespace nDB {

// A search key: bytes in memory, or a long key's stored data item.
struct Table::KeyRef {
  const uint8_t* bytes = nullptr;  // in memory (by value)
  uint32_t length = 0;
  bool stored = false;             // a stored data item (by reference)
  PageRef item{kNoPage, 0};        // where the data item starts
  PageRef data{kNoPage, 0};        // where its key bytes start
};

// The pages and child indexes of one descent (at most 255 internal levels).
struct Table::Path {
  uint32_t page[256];
  uint32_t index[256];
};

// Fails the page file unless dismissed: a change that stops half way (a page
// that could not be obtained) leaves pages no flush may write.
class ChangeGuard {
 public:
  explicit ChangeGuard(PageFile* file) : file_(file) {}
  ~ChangeGuard() {
    if (file_) file_->SetFailed();
  }
  ChangeGuard(const ChangeGuard&) = delete;
  ChangeGuard& operator=(const ChangeGuard&) = delete;
  bool Done() {
    file_ = nullptr;
    return true;
  }

 private:
  PageFile* file_;
};

constexpr uint32_t kMaxDepth = 255;
// The most a length byte counts: inline variable keys and values, and cut
// separators.
constexpr uint32_t kMaxInlineLength = 255;
constexpr uint32_t kPieceBytes = 4096;

}  // namespace nDB
