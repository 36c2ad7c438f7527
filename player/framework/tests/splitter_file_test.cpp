#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <mutex>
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

// A source that may be read from two threads at once, recording each read
// and the thread it came on. Reads that reach failFrom scribble over half
// the buffer and fail; reads that reach shortFrom give the bytes before it
// and S_FALSE.
class SharedReader : public MemoryReader {
 public:
  using MemoryReader::MemoryReader;
  struct Read {
    LONGLONG position;
    LONG length;
    DWORD thread;
  };
  STDMETHODIMP SyncRead(LONGLONG position, LONG length, BYTE* buffer) override {
    {
      std::lock_guard<std::mutex> lock(m_lock);
      log.push_back({position, length, GetCurrentThreadId()});
    }
    if (position < 0 || length < 0 || position + length > LONGLONG(data_.size())) return E_FAIL;
    if (position + length > failFrom) {
      memset(buffer, 0xEE, size_t(length / 2));
      return E_FAIL;
    }
    if (position + length > shortFrom) {
      const LONGLONG n = std::max<LONGLONG>(shortFrom - position, 0);
      memcpy(buffer, data_.data() + position, size_t(n));
      return S_FALSE;
    }
    memcpy(buffer, data_.data() + position, size_t(length));
    return S_OK;
  }
  std::vector<Read> Log() {
    std::lock_guard<std::mutex> lock(m_lock);
    return log;
  }
  LONGLONG failFrom = LLONG_MAX, shortFrom = LLONG_MAX;

 private:
  std::mutex m_lock;
  std::vector<Read> log;
};

std::vector<BYTE> Numbered(size_t n) {
  std::vector<BYTE> data(n);
  for (size_t i = 0; i < n; ++i) data[i] = BYTE(i * 31 + i / 251);
  return data;
}

// One read of a pattern: at `seek` (or on from where the last ended when
// negative), `length` bytes.
struct PatternRead {
  int64_t seek;
  int64_t length;
};

struct ReadOutcome {
  HRESULT hr;
  std::vector<BYTE> bytes;
  int64_t position;
  bool operator==(const ReadOutcome& o) const { return hr == o.hr && bytes == o.bytes && position == o.position; }
};

std::vector<ReadOutcome> RunPattern(CBaseSplitterFile& f, const std::vector<PatternRead>& pattern) {
  std::vector<ReadOutcome> out;
  for (const PatternRead& r : pattern) {
    if (r.seek >= 0) f.Seek(r.seek);
    std::vector<BYTE> got(size_t(r.length), 0);
    const HRESULT hr = f.ReadBytes(got.data(), r.length);
    if (hr != S_OK) got.clear();  // what a failed read leaves is no data
    out.push_back({hr, got, f.GetPosition()});
  }
  return out;
}

std::vector<PatternRead> StraightPass(int64_t from, int64_t step, int count) {
  std::vector<PatternRead> pattern{{from, step}};
  for (int i = 1; i < count; ++i) pattern.push_back({-1, step});
  return pattern;
}

// Reading ahead changes when the source is read, never what a read gives:
// every pattern gives the same bytes, results and positions as the same
// file read without it, over sources that fail or come up short part way.
TEST(SplitterFileTest, ReadAheadGivesWhatReadingWithoutItGives) {
  constexpr int kCache = 1024;
  constexpr size_t kSize = 10 * 1024 + 300;  // the last block is short
  // Streams interleaved: each read a little before or after the last,
  // across block ends (the second read of each pair lies behind the first).
  std::vector<PatternRead> interleaved;
  for (int64_t at = 900; at + 400 < int64_t(kSize); at += 700) {
    interleaved.push_back({at + 150, 250});
    interleaved.push_back({at, 150});
  }
  struct Case {
    const char* name;
    std::vector<PatternRead> pattern;
    LONGLONG failFrom, shortFrom;
  };
  const Case cases[] = {
      {"straight small reads to past the end", StraightPass(0, 100, 110), LLONG_MAX, LLONG_MAX},
      {"straight reads of odd sizes", StraightPass(5, 333, 33), LLONG_MAX, LLONG_MAX},
      {"interleaved streams", interleaved, LLONG_MAX, LLONG_MAX},
      {"forward skips shorter than a block", {{0, 10}, {1500, 10}, {3000, 10}, {3500, 2000}, {6000, 10}},
       LLONG_MAX, LLONG_MAX},
      {"far seeks back and forward", {{0, 1000}, {-1, 1000}, {9000, 10}, {100, 2000}, {-1, 3000}, {8000, 5000}},
       LLONG_MAX, LLONG_MAX},
      {"reads larger than the cache", {{10, 3000}, {-1, 50}, {-1, 2500}, {-1, 100}}, LLONG_MAX, LLONG_MAX},
      {"the source fails part way", StraightPass(0, 200, 60), 5000, LLONG_MAX},
      {"the source fails, then a seek back", {{0, 1500}, {-1, 1500}, {-1, 1500}, {-1, 1500}, {200, 300}},
       4500, LLONG_MAX},
      {"the source comes up short part way", StraightPass(0, 200, 60), LLONG_MAX, 7000},
      {"forward skips past the next block", {{0, 10}, {1030, 10}, {3100, 10}, {-1, 10}, {5200, 10}, {-1, 3000}},
       LLONG_MAX, LLONG_MAX},
      {"the source fails two blocks on", {{0, 1000}, {-1, 1000}, {-1, 100}, {-1, 2000}, {500, 100}}, 3500,
       LLONG_MAX},
      {"the source comes up short two blocks on", StraightPass(0, 700, 12), LLONG_MAX, 3500},
  };
  for (const Case& c : cases) {
    SharedReader plainSource(Numbered(kSize)), aheadSource(Numbered(kSize));
    plainSource.failFrom = aheadSource.failFrom = c.failFrom;
    plainSource.shortFrom = aheadSource.shortFrom = c.shortFrom;
    HRESULT hr = E_FAIL;
    CBaseSplitterFile plain(&plainSource, hr, kCache);
    ASSERT_EQ(hr, S_OK);
    CBaseSplitterFile ahead(&aheadSource, hr, kCache);
    ASSERT_EQ(hr, S_OK);
    ahead.SetReadAhead(true);
    const std::vector<ReadOutcome> expected = RunPattern(plain, c.pattern), got = RunPattern(ahead, c.pattern);
    ASSERT_EQ(got.size(), expected.size()) << c.name;
    for (size_t i = 0; i < got.size(); ++i) EXPECT_TRUE(got[i] == expected[i]) << c.name << ", read " << i;
  }
}

// A straight pass finds each block read before it is needed, on another
// thread, and every block is read once; going back into the block before
// costs no read, and a seek elsewhere reads in place.
TEST(SplitterFileTest, AStraightPassReadsEachBlockOnceAheadOnAnotherThread) {
  constexpr int kCache = 1024, kBlocks = 16;
  SharedReader source(Numbered(kBlocks * kCache));
  HRESULT hr = E_FAIL;
  CBaseSplitterFile f(&source, hr, kCache);
  ASSERT_EQ(hr, S_OK);
  f.SetReadAhead(true);
  std::vector<BYTE> got(100);
  for (int64_t at = 0; at + 100 <= kBlocks * kCache; at += 100) {
    ASSERT_EQ(f.ReadBytes(got.data(), 100), S_OK);
    // The stream behind, a little back each time.
    if (at >= 300) {
      f.Seek(at - 200);
      ASSERT_EQ(f.ReadBytes(got.data(), 50), S_OK);
      EXPECT_EQ(got[0], Numbered(kBlocks * kCache)[size_t(at - 200)]);
      f.Seek(at + 100);
    }
  }
  const std::vector<SharedReader::Read> reads = source.Log();
  const DWORD me = GetCurrentThreadId();
  std::vector<int> perBlock(kBlocks, 0);
  int elsewhere = 0;
  for (const auto& r : reads) {
    EXPECT_EQ(r.position % kCache, 0) << r.position;
    EXPECT_EQ(r.length, kCache);
    ++perBlock[size_t(r.position / kCache)];
    elsewhere += r.thread != me;
  }
  EXPECT_EQ(perBlock, std::vector<int>(kBlocks, 1));
  // The first two are read in place: nothing says yet that the pass is straight.
  EXPECT_EQ(elsewhere, kBlocks - 2);

  // A seek far back reads there in place, once.
  f.Seek(3 * kCache + 10);
  ASSERT_EQ(f.ReadBytes(got.data(), 10), S_OK);
  const std::vector<SharedReader::Read> after = source.Log();
  ASSERT_EQ(after.size(), reads.size() + 1);
  EXPECT_EQ(after.back().position, 3 * kCache + 10);
  EXPECT_EQ(after.back().thread, me);
}

// A source whose reads on threads other than its creator's wait at a gate
// until the test opens it.
class GatedReader : public SharedReader {
 public:
  using SharedReader::SharedReader;
  STDMETHODIMP SyncRead(LONGLONG position, LONG length, BYTE* buffer) override {
    if (GetCurrentThreadId() != creator) {
      std::unique_lock<std::mutex> lock(m_gate);
      ++waiting;
      m_changed.notify_all();
      m_changed.wait(lock, [this] { return open; });
      --waiting;
    }
    return SharedReader::SyncRead(position, length, buffer);
  }
  // Whether `count` reads come to wait at the gate together within a time
  // that only a missing read runs out.
  bool WaitForWaiting(int count) {
    std::unique_lock<std::mutex> lock(m_gate);
    return m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return waiting == count; });
  }
  void Open() {
    std::lock_guard<std::mutex> lock(m_gate);
    open = true;
    m_changed.notify_all();
  }

 private:
  const DWORD creator = GetCurrentThreadId();
  std::mutex m_gate;
  std::condition_variable m_changed;
  int waiting = 0;
  bool open = false;
};

// The two blocks after a straight pass's fill are read at once, on two
// threads; a seek elsewhere meanwhile reads in place without waiting for
// them, and the blocks are still taken once their reads are in.
TEST(SplitterFileTest, TwoBlocksAreReadAheadAtOnce) {
  constexpr int kCache = 1024;
  const std::vector<BYTE> data = Numbered(8 * kCache);
  GatedReader source(data);
  HRESULT hr = E_FAIL;
  CBaseSplitterFile f(&source, hr, kCache);
  ASSERT_EQ(hr, S_OK);
  f.SetReadAhead(true);
  // Whatever fails, the gate opens before the file waits for its reads.
  struct Opener {
    GatedReader& source;
    ~Opener() { source.Open(); }
  } opener{source};
  std::vector<BYTE> got(1000);
  ASSERT_EQ(f.ReadBytes(got.data(), 1000), S_OK);  // block 0 in place,
  ASSERT_EQ(f.ReadBytes(got.data(), 500), S_OK);   // then block 1
  ASSERT_TRUE(source.WaitForWaiting(2));

  f.Seek(6 * kCache + 5);
  ASSERT_EQ(f.ReadBytes(got.data(), 100), S_OK);
  EXPECT_EQ(got[0], data[6 * kCache + 5]);
  ASSERT_EQ(source.Log().size(), 3u);  // blocks 0 and 1, then the read in place
  source.Open();
  f.Seek(1500);
  got.resize(4 * kCache - 1500);
  ASSERT_EQ(f.ReadBytes(got.data(), int64_t(got.size())), S_OK);
  EXPECT_EQ(got, std::vector<BYTE>(data.begin() + 1500, data.begin() + 4 * kCache));
  std::vector<DWORD> threads;
  for (const auto& r : source.Log())
    if (r.position == 2 * kCache || r.position == 3 * kCache) threads.push_back(r.thread);
  ASSERT_EQ(threads.size(), 2u);  // each read once, ahead
  EXPECT_NE(threads[0], threads[1]);
  EXPECT_NE(threads[0], GetCurrentThreadId());
  EXPECT_NE(threads[1], GetCurrentThreadId());
}

// A file opened after another one was closed reads ahead on the threads
// the first one read ahead on, not on new ones: each thread that reads is
// marked in a thread-local slot, which a new thread finds empty.
TEST(SplitterFileTest, AFileOpenedAfterAnotherReadsAheadOnItsThreads) {
  const DWORD slot = TlsAlloc();
  ASSERT_NE(slot, TLS_OUT_OF_INDEXES);
  struct Pass {
    int onMarked = 0, onNew = 0;
  };
  class MarkingReader : public SharedReader {
   public:
    MarkingReader(std::vector<BYTE> data, DWORD slot, Pass& pass)
        : SharedReader(std::move(data)), slot_(slot), pass_(pass) {}
    STDMETHODIMP SyncRead(LONGLONG position, LONG length, BYTE* buffer) override {
      if (GetCurrentThreadId() != creator_) {
        std::lock_guard<std::mutex> lock(counts_);
        ++(TlsGetValue(slot_) ? pass_.onMarked : pass_.onNew);
        TlsSetValue(slot_, this);
      }
      return SharedReader::SyncRead(position, length, buffer);
    }

   private:
    const DWORD creator_ = GetCurrentThreadId();
    const DWORD slot_;
    Pass& pass_;
    std::mutex counts_;
  };
  constexpr int kCache = 1024, kBlocks = 8;
  Pass passes[2];
  for (Pass& pass : passes) {
    MarkingReader source(Numbered(kBlocks * kCache), slot, pass);
    HRESULT hr = E_FAIL;
    CBaseSplitterFile f(&source, hr, kCache);
    ASSERT_EQ(hr, S_OK);
    f.SetReadAhead(true);
    std::vector<BYTE> got(kCache);
    for (int i = 0; i < kBlocks; ++i) ASSERT_EQ(f.ReadBytes(got.data(), kCache), S_OK);
  }
  TlsFree(slot);
  EXPECT_EQ(passes[0].onMarked + passes[0].onNew, kBlocks - 2);  // the first two are read in place
  EXPECT_EQ(passes[1].onMarked, kBlocks - 2);
  EXPECT_EQ(passes[1].onNew, 0);
}

// Turning reading ahead off, or changing the cache size, with a block being
// read ahead waits for it; later reads still give the right bytes.
TEST(SplitterFileTest, ReadAheadStopsCleanlyWhenTurnedOffOrResized) {
  const std::vector<BYTE> data = Numbered(8192);
  SharedReader source(data);
  HRESULT hr = E_FAIL;
  CBaseSplitterFile f(&source, hr, 1024);
  ASSERT_EQ(hr, S_OK);
  f.SetReadAhead(true);
  std::vector<BYTE> got(1500);
  ASSERT_EQ(f.ReadBytes(got.data(), 1500), S_OK);  // a block is now read ahead
  ASSERT_TRUE(f.SetCacheSize(512));
  ASSERT_EQ(f.ReadBytes(got.data(), 1500), S_OK);
  EXPECT_EQ(got, std::vector<BYTE>(data.begin() + 1500, data.begin() + 3000));
  f.SetReadAhead(false);
  const size_t before = source.Log().size();
  ASSERT_EQ(f.ReadBytes(got.data(), 1500), S_OK);
  EXPECT_EQ(got, std::vector<BYTE>(data.begin() + 3000, data.begin() + 4500));
  for (size_t i = before; i < source.Log().size(); ++i) EXPECT_EQ(source.Log()[i].thread, GetCurrentThreadId());
}

}  // namespace
