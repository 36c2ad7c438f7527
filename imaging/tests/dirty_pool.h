// The bitmap pool as the last picture left it: one kept bitmap full of old
// bytes, for tests of code that borrows the pool's memory. The pool is
// emptied and its memory probe restored when the holder goes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "imaging/bitmap_pool.h"
#include "imaging/imaging.h"

namespace imtest {

class DirtyPool {
 public:
  DirtyPool(int32_t width, int32_t height) {
    BitmapPool().Empty();
    BitmapPool().SetPressureProbe([](uint64_t) { return false; });
    CImage* dirty = new CImage();
    if (dirty->Create(width, height, 24, 0)) {
      std::memset(dirty->bits, kOld, dirty->GetImageSize());
      m_bits = dirty->bits;
    }
    dirty->Release();
  }
  ~DirtyPool() {
    BitmapPool().Empty();
    BitmapPool().SetPressureProbe(nullptr);
  }
  DirtyPool(const DirtyPool&) = delete;
  DirtyPool& operator=(const DirtyPool&) = delete;

  // The old bitmap was made and went to the pool.
  bool Ready() const { return m_bits && BitmapPool().KeptCount() == 1; }
  // The memory borrowed since was the old bitmap's, written over, and it is
  // back in the pool.
  void ExpectBorrowedAndWritten() const {
    HBITMAP bitmap = nullptr;
    uint8_t* bits = nullptr;
    ASSERT_TRUE(BitmapPool().TakeScratch(1, &bitmap, &bits));
    EXPECT_EQ(bits, m_bits);
    EXPECT_NE(bits[0], kOld);
    EXPECT_TRUE(BitmapPool().Keep(bitmap, nullptr));
  }

 private:
  static constexpr uint8_t kOld = 0x5A;
  uint8_t* m_bits = nullptr;
};

}  // namespace imtest
