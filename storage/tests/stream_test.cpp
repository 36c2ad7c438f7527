// nDB::Stream: growth, reads, seeks and the integer helpers.
#include <gtest/gtest.h>

#include <cstring>

#include "storage/ndb_stream.h"

namespace {

using nDB::Stream;

// Follows a byte buffer's position, size and capacity through writes, reads and seeks. A buffer
// the stream owns can grow, while one handed in by the caller keeps its capacity and cuts writes
// short. Reads stop at the size, but seeks are bounded by the larger of size and capacity. The
// integer helpers go through the same position, and a byte-order flag decides for those without LE
// or BE in their name.
TEST(StreamTest, DefaultStreamGrowsOnFirstWrite) {
  Stream s;
  EXPECT_EQ(s.GetCapacity(), 0u);
  EXPECT_FALSE(s.OwnsBuffer());
  EXPECT_EQ(s.Write("0123456789", 10), 10u);
  EXPECT_EQ(s.GetCapacity(), 10u);
  EXPECT_EQ(s.GetSize(), 10u);
  EXPECT_EQ(s.GetPosition(), 10u);
  EXPECT_TRUE(s.OwnsBuffer());
}

TEST(StreamTest, GrowthDoublesUnlessTheWriteNeedsMore) {
  // The stream starts full at 8 bytes. Adding 3 needs 11, so doubling to 16 is enough; adding 20
  // needs 28, which is more than 16, so the capacity becomes exactly 28; adding nothing leaves 8.
  struct Case { uint32_t count; uint32_t capacityAfter; } cases[] = {{3, 16}, {20, 28}, {0, 8}};
  for (const auto& c : cases) {
    Stream s;
    ASSERT_TRUE(s.Allocate(8));
    // A null source still moves the position and size on, which fills the stream without any data.
    ASSERT_EQ(s.Write(nullptr, 8), 8u);
    EXPECT_EQ(s.Write(nullptr, c.count), c.count);
    EXPECT_EQ(s.GetCapacity(), c.capacityAfter) << c.count;
    EXPECT_EQ(s.GetSize(), s.GetPosition());
  }
}

TEST(StreamTest, ForeignBufferNeverGrows) {
  uint8_t buf[4] = {};
  Stream s(buf, 4, 0);
  // The last argument asks for growth, yet only 4 of the 6 bytes go in, and the return value says
  // so.
  EXPECT_EQ(s.Write("abcdef", 6, true), 4u);
  EXPECT_EQ(std::memcmp(buf, "abcd", 4), 0);
  EXPECT_EQ(s.Write("x", 1, true), 0u);
  EXPECT_FALSE(s.Reserve(64));
  EXPECT_EQ(s.GetData(), buf);
}

TEST(StreamTest, OwnedStreamWithoutGrowWritesWhatFits) {
  Stream s;
  ASSERT_TRUE(s.Allocate(4));
  EXPECT_EQ(s.Write("abcdef", 6, false), 4u);
  EXPECT_EQ(s.GetCapacity(), 4u);
}

TEST(StreamTest, ReadCopiesSkipsAndStopsAtSize) {
  uint8_t buf[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // The capacity is 8 but the size is 6, so the three reads of two bytes use everything up and the
  // values 7 and 8 are never handed out.
  Stream s(buf, 8, 6);
  uint8_t out[8] = {};
  EXPECT_EQ(s.Read(out, 2), 2u);
  EXPECT_EQ(out[1], 2);
  EXPECT_EQ(s.Read(nullptr, 2), 2u);  // skip
  EXPECT_EQ(s.Read(out, 8), 2u);      // only up to the size
  EXPECT_EQ(out[0], 5);
  EXPECT_EQ(s.Read(out, 8), 0u);
}

TEST(StreamTest, SeekRefusesTheEndAndBeyond) {
  uint8_t buf[8] = {};
  Stream s(buf, 8, 4);  // end = max(size, capacity) = 8
  EXPECT_TRUE(s.Seek(7, 0));
  EXPECT_EQ(s.GetPosition(), 7u);
  EXPECT_FALSE(s.Seek(8, 0));
  EXPECT_EQ(s.GetPosition(), 7u);
  EXPECT_TRUE(s.Seek(-3, 1));
  EXPECT_EQ(s.GetPosition(), 4u);
  // Origin 2 counts backwards from the end, so this lands on 8 - 2 = 6, and an offset of 0 would
  // be the end itself, which is refused.
  EXPECT_TRUE(s.Seek(2, 2));
  EXPECT_EQ(s.GetPosition(), 6u);
  EXPECT_FALSE(s.Seek(0, 2));
  // 6 - 10 lies before the start; a refused seek leaves the position where it was.
  EXPECT_FALSE(s.Seek(-10, 1));
  EXPECT_EQ(s.GetPosition(), 6u);
}

TEST(StreamTest, IntegerReadsByByteOrderWithMissingBytesAsZero) {
  uint8_t buf[6] = {0x01, 0x02, 0x03, 0x04, 0xAA, 0xBB};
  Stream s(buf, 6, 6);
  EXPECT_EQ(s.ReadInt32BE(), 0x01020304u);
  EXPECT_EQ(s.ReadInt32LE(), 0x0000BBAAu);  // two bytes left
  EXPECT_EQ(s.GetPosition(), 6u);
  s.Seek(0, 0);
  EXPECT_EQ(s.ReadInt32LE(), 0x04030201u);
  s.Seek(0, 0);
  EXPECT_EQ(s.ReadInt16(), 0x0201u);
  s.SetBigEndian(true);
  EXPECT_EQ(s.ReadInt16(), 0x0304u);
  // The position is 4 after two 16-bit reads. In big-endian order AA and BB are the high bytes, so
  // the two missing ones become zeros at the low end.
  EXPECT_EQ(s.ReadInt32(), 0xAABB0000u);
}

TEST(StreamTest, IntegerWritesInEachOrder) {
  Stream s;
  EXPECT_TRUE(s.WriteByte(0x11));
  EXPECT_TRUE(s.WriteInt32LE(0x01020304));
  EXPECT_TRUE(s.WriteInt32BE(0x01020304));
  EXPECT_TRUE(s.WriteInt16BE(0xA1B2));
  EXPECT_TRUE(s.WriteInt16LE(0xA1B2));
  s.SetBigEndian(true);
  EXPECT_TRUE(s.WriteInt32(0x05060708));
  const uint8_t want[] = {0x11, 4, 3, 2, 1, 1, 2, 3, 4, 0xA1, 0xB2, 0xB2, 0xA1, 5, 6, 7, 8};
  ASSERT_EQ(s.GetSize(), sizeof(want));
  EXPECT_EQ(std::memcmp(s.GetData(), want, sizeof(want)), 0);
  uint8_t small[1];
  Stream full(small, 1, 0);
  EXPECT_FALSE(full.WriteInt16BE(1));  // only one byte fits
}

TEST(StreamTest, AllocateReserveAttachAndFree) {
  Stream s;
  ASSERT_TRUE(s.Allocate(16));
  uint8_t* first = s.GetData();
  s.Write("abc", 3);
  // The buffer is kept, but the size goes back to zero.
  ASSERT_TRUE(s.Allocate(16));  // same capacity keeps the buffer
  EXPECT_EQ(s.GetData(), first);
  EXPECT_EQ(s.GetSize(), 0u);
  s.Write("abcdef", 6);
  EXPECT_FALSE(s.Reserve(4));   // below the size
  EXPECT_TRUE(s.Reserve(6));    // shrink to exactly the size
  EXPECT_EQ(s.GetCapacity(), 6u);
  s.SetBigEndian(true);
  s.Free();
  EXPECT_EQ(s.GetData(), nullptr);
  EXPECT_EQ(s.GetCapacity(), 0u);
  EXPECT_TRUE(s.IsBigEndian());  // Free keeps the byte order
  // The capacity is now only a marker meaning that the stream may grow; the first write replaces
  // it with a real one, here 2.
  s.ResetGrowable();
  EXPECT_EQ(s.GetCapacity(), nDB::kGrowable);
  EXPECT_TRUE(s.OwnsBuffer());
  EXPECT_EQ(s.Write("xy", 2), 2u);
  EXPECT_EQ(s.GetCapacity(), 2u);
  uint8_t buf[3] = {'q', 'r', 's'};
  EXPECT_TRUE(s.Attach(buf, 3, 3));
  EXPECT_FALSE(s.OwnsBuffer());
  EXPECT_EQ(s.Read(nullptr, 10), 3u);
}

}  // namespace
