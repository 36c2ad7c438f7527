// ReadAheadFile: reads by position give the file's bytes whatever their
// order and size (inside a block, across blocks, larger than a block,
// backwards), short at the end, nothing outside the file.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "read_ahead_file.h"
#include "support/qmtest.h"

namespace {

TEST(ReadAheadFileTest, ReadsGiveTheFilesBytes) {
  qmtest::TempDir dir;
  const uint32_t block = ReadAheadFile::kBlockSize;
  std::vector<unsigned char> bytes(2 * block + 12345);
  std::mt19937 rng(7);
  for (auto& b : bytes) b = uint8_t(rng());
  const std::wstring path = dir.File(L"data.bin");
  ASSERT_TRUE(qmtest::WriteFileBytes(path, bytes));
  ReadAheadFile file;
  ASSERT_TRUE(file.Open(path.c_str()));
  EXPECT_EQ(file.Size(), int64_t(bytes.size()));

  const int64_t size = int64_t(bytes.size());
  const struct {
    int64_t at;
    uint32_t size, got;
  } reads[] = {
      {0, 16, 16},                                  // fills the first block
      {16, 1000, 1000},                             // from it
      {block - 10, 20, 20},                         // across the block's end
      {100, block + 5, block + 5},                  // larger than a block, from the middle of one
      {5, 3, 3},                                    // backwards
      {size - 7, 100, 7},                           // short at the end
      {size, 1, 0},                                 // at the end
      {size + 10, 1, 0},                            // past it
      {-1, 4, 0},                                   // before it
      {block * 2, 12345, 12345},                    // the last block whole
      {0, uint32_t(size) + 50, uint32_t(size)},     // everything
  };
  for (const auto& r : reads) {
    SCOPED_TRACE(testing::Message() << "at " << r.at << " size " << r.size);
    std::vector<unsigned char> out(r.size, 0xEE);
    ASSERT_EQ(file.ReadAt(r.at, out.data(), r.size), r.got);
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + r.got, bytes.begin() + (r.got ? r.at : 0)));
    EXPECT_TRUE(std::all_of(out.begin() + r.got, out.end(), [](unsigned char c) { return c == 0xEE; }));
  }
  // Many small reads in a random order.
  for (int i = 0; i < 2000; ++i) {
    const int64_t at = rng() % size;
    const uint32_t n = rng() % 3000;
    std::vector<unsigned char> out(n);
    const uint32_t got = file.ReadAt(at, out.data(), n);
    ASSERT_EQ(got, uint32_t(std::min<int64_t>(n, size - at)));
    ASSERT_TRUE(std::equal(out.begin(), out.begin() + got, bytes.begin() + at)) << at << " " << n;
  }
  EXPECT_FALSE(ReadAheadFile().Open(dir.File(L"missing.bin").c_str()));
}

}  // namespace
