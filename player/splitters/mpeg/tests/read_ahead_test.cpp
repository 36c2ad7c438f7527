// The read-ahead in front of the MPEG parser's cache: the same reads through
// a cached file over the reader behind and over the read-ahead give the same
// result, bytes and position, at block and cache edges, across seeks, at
// the end, over a source that ends before its length and over one still
// arriving; and a walk through a file reads the source in few, growing
// blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "read_ahead_reader.h"
#include "splitter_file.h"

namespace {

using mpeg::ReadAheadReader;

// Bytes in memory read as a file: a read past `available` fails, and one
// past the bytes that exist (a file cut after its length was taken) copies
// what there is and returns S_FALSE.
class CutReader : public IAsyncReader {
 public:
  CutReader(std::vector<BYTE> bytes, LONGLONG length, LONGLONG available, bool streaming = false)
      : bytes_(std::move(bytes)), length_(length), available_(available), streaming_(streaming) {}
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown || riid == IID_IAsyncReader) {
      *ppv = this;
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++ref_; }
  STDMETHODIMP_(ULONG) Release() override { return --ref_; }
  STDMETHODIMP RequestAllocator(IMemAllocator*, ALLOCATOR_PROPERTIES*, IMemAllocator**) override { return E_NOTIMPL; }
  STDMETHODIMP Request(IMediaSample*, DWORD_PTR) override { return E_NOTIMPL; }
  STDMETHODIMP WaitForNext(DWORD, IMediaSample**, DWORD_PTR*) override { return E_NOTIMPL; }
  STDMETHODIMP SyncReadAligned(IMediaSample*) override { return E_NOTIMPL; }
  STDMETHODIMP SyncRead(LONGLONG position, LONG length, BYTE* buffer) override {
    ++reads;
    if (position < 0 || length < 0 || position + length > available_) return E_FAIL;
    const LONGLONG there = std::min<LONGLONG>(length, std::max<LONGLONG>(LONGLONG(bytes_.size()) - position, 0));
    if (there > 0) memcpy(buffer, bytes_.data() + position, size_t(there));
    return there == length ? S_OK : S_FALSE;
  }
  STDMETHODIMP Length(LONGLONG* total, LONGLONG* available) override {
    if (total) *total = streaming_ ? 0 : length_;
    if (available) *available = available_;
    return S_OK;
  }
  STDMETHODIMP BeginFlush() override { return E_NOTIMPL; }
  STDMETHODIMP EndFlush() override { return E_NOTIMPL; }

  void Arrive(LONGLONG available) { available_ = available; }
  int reads = 0;
  ULONG ref_ = 1;

 private:
  std::vector<BYTE> bytes_;
  LONGLONG length_, available_;
  bool streaming_;
};

std::vector<BYTE> Pattern(size_t size) {
  std::vector<BYTE> bytes(size);
  uint32_t x = 12345;
  for (BYTE& b : bytes) b = BYTE((x = x * 1103515245 + 12345) >> 16);
  return bytes;
}

// One step: a seek (when `at` >= 0) and a read of `length` bytes (a walk of
// `length` bytes one ReadBits(8) at a time when `bits`); `arrive` > 0 first
// makes that many bytes available.
struct Step {
  int64_t at;
  int64_t length;
  bool bits = false;
  int64_t arrive = 0;
};

constexpr int64_t kBlock = ReadAheadReader::kBlock;
constexpr int64_t kSize = 5 * kBlock + 777;

constexpr int64_t kCut = kSize - kBlock - 300;

struct Case {
  const char* name;
  int64_t bytes;      // the bytes that exist
  int64_t length;     // the length the reader gives
  int64_t available;  // at first
  bool streaming;
  std::vector<Step> steps;
};

TEST(ReadAhead, EveryReadAsFromTheSourceItself) {
  const Case cases[] = {
      {"across the block's edge", kSize, kSize, kSize, false,
       {{kBlock - 6, 12}, {kBlock - 1, 2}, {2 * kBlock - 2048 + 3, 4096}, {kBlock - 2, 1, true}}},
      {"across the cache's edge inside a block", kSize, kSize, kSize, false, {{2040, 16}, {-1, 2048}, {4095, 2}}},
      {"larger than the cache and than the block", kSize, kSize, kSize, false,
       {{100, 5000}, {-1, kBlock + 3000}, {7, 3 * kBlock}}},
      {"seeks back and forth across blocks", kSize, kSize, kSize, false,
       {{3 * kBlock + 10, 4},
        {1000, 4},
        {3 * kBlock + 5, 20},
        {kBlock + 1, 3},
        {4 * kBlock + 100, 8},
        {0, 300, true},
        {2 * kBlock - 10, 30}}},
      {"the file's end", kSize, kSize, kSize, false,
       {{kSize - 5, 5}, {kSize - 3, 10}, {kSize - kBlock / 2, 1}, {-1, kBlock}, {kSize, 1}, {kSize - 2, 4, true}}},
      // Reads that end before the cut, in blocks that reach past it.
      {"a source cut short of its length", kCut, kSize, kSize, false,
       {{kCut - 5000, 50},
        {kCut - 10, 4},
        {kCut - 2100, 3000},
        {kCut - 400, 200, true},
        {kCut - 40000, 8},
        {kCut - 40000 + 2048, 2048},
        {kCut + 10, 4}}},
      {"a source still arriving", kSize, 0, 70000, true,
       {{0, 10},
        {69990, 10},
        {69995, 10},
        {-1, 1, false, 140000},
        {69000, 2000, true},
        {kBlock * 2, 8}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<BYTE> all = Pattern(size_t(kSize));
    const std::vector<BYTE> bytes(all.begin(), all.begin() + c.bytes);
    CutReader source(bytes, c.length, c.available, c.streaming), behind(bytes, c.length, c.available, c.streaming);
    HRESULT hrPlain = S_OK, hrAhead = S_OK;
    CBaseSplitterFile plain(&source, hrPlain, 2048, false, true);
    CBaseSplitterFile ahead(ReadAheadReader::Wrap(&behind), hrAhead, 2048, false, true);
    ASSERT_EQ(hrPlain, S_OK);
    ASSERT_EQ(hrAhead, S_OK);
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const Step& s = c.steps[i];
      SCOPED_TRACE("step " + std::to_string(i));
      if (s.arrive) source.Arrive(s.arrive), behind.Arrive(s.arrive);
      if (s.at >= 0) plain.Seek(s.at), ahead.Seek(s.at);
      std::vector<BYTE> a(size_t(s.length), 0xCC), b(size_t(s.length), 0xCC);
      if (s.bits) {
        for (size_t k = 0; k < a.size(); ++k) a[k] = BYTE(plain.ReadBits(8)), b[k] = BYTE(ahead.ReadBits(8));
      } else {
        EXPECT_EQ(plain.ReadBytes(a.data(), s.length), ahead.ReadBytes(b.data(), s.length));
      }
      EXPECT_TRUE(a == b);
      EXPECT_EQ(plain.GetPosition(), ahead.GetPosition());
      EXPECT_EQ(plain.GetRemaining(), ahead.GetRemaining());
    }
  }
}

// Reading on, blocks double (one, two, then four blocks' worth cover the
// walk); a jump back starts with one block again, so a seek's probes do not
// each read the largest block.
TEST(ReadAhead, AWalkReadsTheSourceInGrowingBlocks) {
  const std::vector<BYTE> bytes = Pattern(size_t(kSize));
  CutReader behind(bytes, kSize, kSize);
  HRESULT hr = S_OK;
  {
    CBaseSplitterFile file(ReadAheadReader::Wrap(&behind), hr, 2048, false, true);
    ASSERT_EQ(hr, S_OK);
    bool same = true;
    for (int64_t i = 0; i < kSize; ++i) same = same && BYTE(file.ReadBits(8)) == bytes[size_t(i)];
    EXPECT_TRUE(same);
    EXPECT_EQ(file.GetRemaining(), 0);
    EXPECT_EQ(behind.reads, 3);

    file.Seek(10);
    std::vector<BYTE> back(size_t(kBlock) + 100);
    ASSERT_EQ(file.ReadBytes(back.data(), 1000), S_OK);
    EXPECT_EQ(behind.reads, 4);
    ASSERT_EQ(file.ReadBytes(back.data() + 1000, int64_t(back.size()) - 1000), S_OK);
    EXPECT_EQ(behind.reads, 5);  // on from the small block: a larger one
    EXPECT_TRUE(std::equal(back.begin(), back.end(), bytes.begin() + 10));
  }
  EXPECT_EQ(behind.ref_, 1u);  // the read-ahead let go of the reader behind it
}

}  // namespace

namespace {

// Bytes looked at in place: the source's own bytes wherever the block holds
// or can read them, between the parser's reads (which still read as from the
// source); null where a read would go to the source itself.
TEST(ReadAhead, PeekGivesTheSourcesBytesInPlace) {
  struct Look {
    int64_t at;
    LONG length;
    bool there;
  };
  const Look looks[] = {{100, 188, true},          {kBlock - 50, 188, true},  // across the first block's edge
                        {10, 188, true},           {kSize - 188, 188, true},  {kSize - 100, 188, false},
                        {0, ReadAheadReader::kMaxBlock + 1, false},           {-5, 10, false},
                        {3 * kBlock, 2 * kBlock, true}};
  const std::vector<BYTE> bytes = Pattern(size_t(kSize));
  CutReader behind(bytes, kSize, kSize);
  HRESULT hr = S_OK;
  auto* ahead = static_cast<ReadAheadReader*>(ReadAheadReader::Wrap(&behind));
  CBaseSplitterFile file(ahead, hr, 2048, false, true);
  ASSERT_EQ(hr, S_OK);
  for (const Look& l : looks) {
    SCOPED_TRACE(std::to_string(l.at) + "+" + std::to_string(l.length));
    // A read through the parser before and after each look.
    BYTE before[16], after[16];
    file.Seek(kBlock + 7);
    ASSERT_EQ(file.ReadBytes(before, 16), S_OK);
    const BYTE* seen = ahead->Peek(l.at, l.length);
    ASSERT_EQ(seen != nullptr, l.there);
    if (seen) EXPECT_TRUE(std::equal(seen, seen + l.length, bytes.begin() + l.at));
    ASSERT_EQ(file.ReadBytes(after, 16), S_OK);
    EXPECT_TRUE(std::equal(before, before + 16, bytes.begin() + kBlock + 7));
    EXPECT_TRUE(std::equal(after, after + 16, bytes.begin() + kBlock + 23));
  }
}

}  // namespace
