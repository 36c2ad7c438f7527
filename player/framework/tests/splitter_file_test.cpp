#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

#include "memory_reader.h"
#include "splitter_file.h"

namespace {

class CompletionCounter : public CBaseSplitterFile {
 public:
  using CBaseSplitterFile::CBaseSplitterFile;
  void OnSourceComplete() override { ++completions; }
  int completions = 0;
};

// One operation on the reader and what it must give.
struct BitCase {
  std::vector<BYTE> bytes;
  const char* ops;  // b<n> ReadBits, p<n> peek, u ue, s se, a align, B byte read
  std::vector<int64_t> expected;
};

std::vector<int64_t> RunOps(CBaseSplitterFile& f, const char* ops) {
  std::vector<int64_t> out;
  for (const char* p = ops; *p;) {
    char op = *p++;
    int n = 0;
    while (*p >= '0' && *p <= '9') n = n * 10 + (*p++ - '0');
    switch (op) {
      case 'b': out.push_back(int64_t(f.ReadBits(n))); break;
      case 'p': out.push_back(int64_t(f.ReadBits(n, true))); break;
      case 'u': out.push_back(int64_t(f.ReadExpGolomb())); break;
      case 's': out.push_back(f.ReadSignedExpGolomb()); break;
      case 'a': f.AlignToByte(); break;
      case 'B': {
        BYTE b = 0;
        f.ReadBytes(&b, 1);
        out.push_back(b);
        break;
      }
      case 'P': out.push_back(f.GetPosition()); break;
    }
  }
  return out;
}

TEST(SplitterFileTest, BitAndByteReadsMatchHandComputedCases) {
  const BitCase cases[] = {
      // 4 bits then 8 bits: bits 4..11 of the stream.
      {{0xAB, 0xCD}, "b4b8", {0xA, 0xBC}},
      // Align after 4 bits drops the rest of that byte.
      {{0xAB, 0xCD}, "b4ab8", {0xA, 0xCD}},
      // Exp-Golomb: 1 -> 0, 010 -> 1, 011 -> 2, 00100 -> 3 (bits 1 010 011 00100 ...).
      {{0xA6, 0x40}, "uuuu", {0, 1, 2, 3}},
      {{0xA6, 0x40}, "ssss", {0, 1, -1, 2}},
      // A byte read after bits restarts at the first untouched byte.
      {{0x12, 0x34, 0x56}, "b4BP", {0x1, 0x34, 2}},
      {{0x12, 0x34, 0x56}, "b16P", {0x1234, 2}},
      // Peeking leaves the bits in place.
      {{0xF0, 0x0F}, "p4b8b8", {0xF, 0xF0, 0x0F}},
      // Wide reads after a partial byte keep every bit.
      {{0x5A, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0xFF}, "b4b64",
       {0x5, int64_t(0xA0123456789ABCDEull)}},
      {{0x5A, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}, "b3b60", {0x2, int64_t(0xD0091A2B3C4D5E6ull)}},
      {{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0x11}, "b4p60b60",
       {0x0, int64_t(0x123456789ABCDEFull), int64_t(0x123456789ABCDEFull)}},
      // Past the end every field is 0.
      {{0xFF}, "b8b8", {0xFF, 0}},
  };
  for (const BitCase& c : cases) {
    MemoryReader reader(c.bytes);
    HRESULT hr = E_FAIL;
    CBaseSplitterFile f(&reader, hr);
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(RunOps(f, c.ops), c.expected) << c.ops;
  }
}

TEST(SplitterFileTest, SeekClampsAndReadsGoThroughTheCache) {
  std::vector<BYTE> data(10000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = BYTE(i * 13);
  MemoryReader reader(data);
  HRESULT hr = E_FAIL;
  CBaseSplitterFile f(&reader, hr);
  ASSERT_EQ(hr, S_OK);
  EXPECT_TRUE(f.IsRandomAccess());
  f.Seek(-5);
  EXPECT_EQ(f.GetPosition(), 0);
  f.Seek(20000);
  EXPECT_EQ(f.GetPosition(), 10000);
  EXPECT_EQ(f.GetRemaining(), 0);
  EXPECT_EQ(f.WaitForData(), E_FAIL);

  f.Seek(100);
  BYTE small[10];
  reader.reads = 0;
  ASSERT_EQ(f.ReadBytes(small, 10), S_OK);
  ASSERT_EQ(f.ReadBytes(small, 10), S_OK);  // from the cache
  EXPECT_EQ(reader.reads, 1);
  EXPECT_EQ(small[0], BYTE(110 * 13));

  std::vector<BYTE> big(5000);
  ASSERT_EQ(f.ReadBytes(big.data(), 5000), S_OK);
  EXPECT_EQ(big[4999], BYTE(5119 * 13));
  f.Seek(9990);
  EXPECT_EQ(f.ReadBytes(big.data(), 20), S_FALSE);  // the data ends first
  EXPECT_EQ(big[9], BYTE(9999 * 13));
}

// A source that writes part of the buffer before failing (a read cut off
// by an error halfway through): what it wrote is no data.
class PartlyFailingReader : public MemoryReader {
 public:
  using MemoryReader::MemoryReader;
  STDMETHODIMP SyncRead(LONGLONG position, LONG length, BYTE* buffer) override {
    if (position < failFrom) return MemoryReader::SyncRead(position, length, buffer);
    ++reads;
    memset(buffer, 0xEE, size_t(length / 2));
    return E_FAIL;
  }
  LONGLONG failFrom = LLONG_MAX;
};

TEST(SplitterFileTest, AFailedRefillLeavesNoStaleBytesInTheCache) {
  std::vector<BYTE> data(4096);
  for (size_t i = 0; i < data.size(); ++i) data[i] = BYTE(i * 7 + 1);
  PartlyFailingReader reader(data);
  reader.failFrom = 2000;
  HRESULT hr = E_FAIL;
  CBaseSplitterFile f(&reader, hr, 1024);
  ASSERT_EQ(hr, S_OK);
  BYTE b = 0;
  ASSERT_EQ(f.ReadBytes(&b, 1), S_OK);  // the cache now holds 0..1023
  f.Seek(2000);
  EXPECT_EQ(f.ReadBytes(&b, 1), E_FAIL);
  // The cache's buffer was half overwritten by the failed read: bytes of
  // the old range come from the source again, not from it.
  f.Seek(10);
  BYTE got[10] = {};
  ASSERT_EQ(f.ReadBytes(got, 10), S_OK);
  EXPECT_EQ(std::vector<BYTE>(got, got + 10), std::vector<BYTE>(data.begin() + 10, data.begin() + 20));
  // And a refill that works serves later reads from the cache again.
  reader.reads = 0;
  ASSERT_EQ(f.ReadBytes(got, 10), S_OK);
  EXPECT_EQ(reader.reads, 0);
  EXPECT_EQ(got[0], data[20]);
}

TEST(SplitterFileTest, ConstructionChecksAndStreamingSources) {
  HRESULT hr = S_OK;
  CBaseSplitterFile none(nullptr, hr);
  EXPECT_EQ(hr, E_UNEXPECTED);

  MemoryReader growing(std::vector<BYTE>(100, 7));
  growing.streaming = true;
  growing.available_ = 40;
  CBaseSplitterFile refused(&growing, hr);
  EXPECT_EQ(hr, E_FAIL);  // random access required by default
  CompletionCounter f(&growing, hr, 2048, false, true);
  ASSERT_EQ(hr, S_OK);
  EXPECT_TRUE(f.IsStreaming());
  EXPECT_FALSE(f.IsRandomAccess());
  f.Seek(40);
  EXPECT_EQ(f.WaitForData(1, 0), S_FALSE);
  growing.available_ = 100;
  EXPECT_EQ(f.WaitForData(1, 0), S_OK);
  growing.streaming = false;  // the source now reports its whole length
  BYTE b;
  ASSERT_EQ(f.ReadBytes(&b, 1), S_OK);
  EXPECT_EQ(f.completions, 1);
  EXPECT_TRUE(f.IsRandomAccess());

  MemoryReader whole(std::vector<BYTE>(10, 1));
  CompletionCounter g(&whole, hr);
  ASSERT_EQ(g.ReadBytes(&b, 1), S_OK);
  EXPECT_EQ(g.completions, 0);
}

}  // namespace
