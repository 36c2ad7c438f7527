#include "picture_store.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>

namespace flic {

namespace {

// Larger blocks are freed: a film-sized picture is not held for ever.
constexpr size_t kMaxKept = 16u << 20;

struct Spare {
  std::mutex lock;
  std::unique_ptr<uint8_t[]> block;
  size_t capacity = 0;
};

// Never destroyed, so a picture freed late in the process still finds it.
Spare& TheSpare() {
  static Spare* spare = new Spare;
  return *spare;
}

}  // namespace

uint8_t* PictureStore::Take(size_t bytes, size_t zeroed) {
  GiveBack();
  {
    Spare& spare = TheSpare();
    std::lock_guard<std::mutex> hold(spare.lock);
    // Not a block much larger than asked for: a small file would keep it.
    if (spare.block && spare.capacity >= bytes && spare.capacity / 2 <= bytes) {
      block_ = std::move(spare.block);
      capacity_ = spare.capacity;
      spare.capacity = 0;
    }
  }
  if (!block_) {
    block_.reset(new (std::nothrow) uint8_t[bytes]);
    if (!block_) return nullptr;
    capacity_ = bytes;
  }
  memset(block_.get(), 0, std::min(zeroed, bytes));
  return block_.get();
}

void PictureStore::GiveBack() {
  if (!block_) return;
  if (capacity_ <= kMaxKept) {
    Spare& spare = TheSpare();
    std::lock_guard<std::mutex> hold(spare.lock);
    // The latest is kept: the next file is most likely alike.
    spare.block = std::move(block_);
    spare.capacity = capacity_;
  }
  block_.reset();
  capacity_ = 0;
}

}  // namespace flic
