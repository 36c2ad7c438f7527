// The memory of a FLIC's pictures, one block a file. The block of a
// file closed is kept for the next one it can serve: fresh memory costs a
// page fault a page under Wine (about 26 us), more than decoding a frame,
// and a player opens one file after another.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace flic {

class PictureStore {
 public:
  PictureStore() = default;
  PictureStore(const PictureStore&) = delete;
  PictureStore& operator=(const PictureStore&) = delete;
  ~PictureStore() { GiveBack(); }

  // A block of `bytes` bytes whose first `zeroed` bytes are zero (the rest
  // holds anything), aligned for 32-bit pixels, or null when memory runs
  // out. Bytes past `zeroed` of a new block are not touched: fresh pages are
  // only paid for when written. The block taken before is given back first.
  uint8_t* Take(size_t bytes, size_t zeroed);

 private:
  void GiveBack();

  std::unique_ptr<uint8_t[]> block_;
  size_t capacity_ = 0;
};

}  // namespace flic
