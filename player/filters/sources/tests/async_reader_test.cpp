// The asynchronous reader base: queued and synchronous IAsyncReader
// requests served from a CAsyncStream, flushing, and a reader over a file's
// bytes feeding our MPEG splitter exactly as the system's file source does.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <vector>

#include "async/async_reader.h"
#include "dump_tools.h"
#include "mpeg_splitter.h"
#include "com_env.h"
#include "support/fixture_checks.h"
#include "support/qmtest.h"

namespace {

struct AsyncReaderTest : dshowtest::ComTest {};

const CLSID kMemoryReaderClsid = {0x6B1F0A11, 0x2E61, 0x4C2B, {0x9D, 0x1A, 0x30, 0x55, 0x41, 0x22, 0x7E, 0x01}};

// A stream over bytes in memory, loaded from a file.
class MemoryStream : public CAsyncStream {
 public:
  // The position just past the last byte is accepted, and a Read there gives 0 bytes; anything
  // further is refused and leaves pos alone.
  HRESULT SetPointer(LONGLONG position) override {
    if (position < 0 || position > LONGLONG(bytes.size())) return S_FALSE;
    pos = position;
    return S_OK;
  }
  // Clips to what is left and still returns S_OK: at 9000 of 10000 bytes, a request for 4096 reads
  // 1000. Since pos is shared, a SetPointer and its Read belong under one Lock.
  HRESULT Read(BYTE* buffer, DWORD count, BOOL, DWORD* read) override {
    DWORD n = DWORD(std::min<LONGLONG>(count, LONGLONG(bytes.size()) - pos));
    memcpy(buffer, bytes.data() + pos, n);
    pos += n;
    *read = n;
    return S_OK;
  }
  LONGLONG Size(LONGLONG* available) override {
    // All bytes are in memory, so the available length equals the total.
    if (available) *available = LONGLONG(bytes.size());
    return LONGLONG(bytes.size());
  }
  // Lets requests start at odd places and have odd lengths, such as 100 bytes at 5000.
  DWORD Alignment() override { return 1; }
  void Lock() override { lock.Lock(); }
  void Unlock() override { lock.Unlock(); }

  std::vector<BYTE> bytes;
  LONGLONG pos = 0;
  CCritSec lock;
};

// A source filter whose stream is its own member. The base constructor gets the stream's address
// before the stream is constructed, and the stream is destroyed before the base destructor runs.
class MemoryReader : public CFileReaderFilter {
 public:
  MemoryReader(LPUNKNOWN owner, HRESULT* phr)
      : CFileReaderFilter(NAME("MemoryReader"), owner, &m_stream, phr, kMemoryReaderClsid) {}
  // Stops the I/O while m_stream still exists; members are gone by the time the base destructor
  // runs.
  ~MemoryReader() override { m_io.Stop(); }
  MemoryStream& Memory() { return m_stream; }
  // Cast down to the pin class first, then to its interface, so the compiler applies the right
  // pointer offset. No reference is added for the caller.
  IAsyncReader* Reader() { return static_cast<IAsyncReader*>(static_cast<CAsyncOutputPin*>(GetPin(0))); }

 protected:
  // An empty result counts as a failed open, so a file of zero bytes cannot be loaded either.
  bool OpenStream(LPCOLESTR name) override {
    m_stream.bytes = qmtest::ReadFileBytes(name);
    return !m_stream.bytes.empty();
  }
  // Fixed, whatever the bytes hold; the interface test relies on this when it loads 500 equal
  // bytes.
  GUID OpenedSubtype() override { return MEDIASUBTYPE_MPEG1System; }

 private:
  MemoryStream m_stream;
};

// A new filter has a reference count of zero; the AddRef gives the caller the one reference it
// must release.
IBaseFilter* MakeMemoryReader() {
  HRESULT hr = S_OK;
  auto* f = new MemoryReader(nullptr, &hr);
  f->AddRef();
  return f;
}

IBaseFilter* MakeMpegSplitter() {
  HRESULT hr = S_OK;
  auto* f = new CMpegSplitterFilter(nullptr, &hr);
  f->AddRef();
  return f;
}

// Fills the stream's bytes directly instead of loading a file, so the requests can be tested
// without a graph or a connected pin.
struct ReaderFixture : ::testing::Test {
  void SetUp() override {
    HRESULT hr = S_OK;
    reader = new MemoryReader(nullptr, &hr);
    reader->AddRef();
    reader->Memory().bytes.resize(10000);
    // i * 13 alone would repeat every 256 bytes; the i / 256 term shifts each run by one. Byte 0
    // is 0 and byte 256 is 1, so a read from the wrong 256-byte block shows up.
    for (size_t i = 0; i < 10000; ++i) reader->Memory().bytes[i] = BYTE(i * 13 + i / 256);
    // Four buffers of 4096 bytes: the flush test holds three queued samples and a refused one at
    // the same time, and GetBuffer would block if there were fewer.
    ALLOCATOR_PROPERTIES props = {4, 4096, 1, 0};
    ASSERT_EQ(reader->Reader()->RequestAllocator(nullptr, &props, &allocator), S_OK);
    ASSERT_EQ(allocator->Commit(), S_OK);
  }
  void TearDown() override {
    if (allocator) allocator->Decommit(), allocator->Release();
    reader->Release();
  }
  // IAsyncReader takes the byte range of a request from the sample's times, scaled by
  // kByteTimeUnits. The caller owns the reference returned and releases it once the sample has
  // come back.
  IMediaSample* Sample(LONGLONG position, LONGLONG length) {
    IMediaSample* s = nullptr;
    EXPECT_EQ(allocator->GetBuffer(&s, nullptr, nullptr, 0), S_OK);
    REFERENCE_TIME start = position * kByteTimeUnits, stop = (position + length) * kByteTimeUnits;
    s->SetTime(&start, &stop);
    return s;
  }
  const BYTE* Expected(LONGLONG position) { return reader->Memory().bytes.data() + position; }

  MemoryReader* reader = nullptr;
  IMemAllocator* allocator = nullptr;
};

TEST_F(ReaderFixture, QueuedRequestsComeBackInOrderWithTheirBytes) {
  // The third request runs past the 10000 bytes: 9000 + 4096 leaves 1000 to deliver, reported as
  // S_FALSE and not as an error.
  struct Case {
    LONGLONG position, length;
    HRESULT hr;
    LONG actual;
  } cases[] = {{0, 4096, S_OK, 4096}, {5000, 100, S_OK, 100}, {9000, 4096, S_FALSE, 1000}};
  // All are queued before the first wait, with the index as user value, so the loop below can
  // check their order.
  for (size_t i = 0; i < std::size(cases); ++i)
    ASSERT_EQ(reader->Reader()->Request(Sample(cases[i].position, cases[i].length), DWORD_PTR(i)), S_OK);
  for (size_t i = 0; i < std::size(cases); ++i) {
    IMediaSample* s = nullptr;
    // 99 is no index in use, so a value left unwritten would fail the comparison.
    DWORD_PTR user = 99;
    EXPECT_EQ(reader->Reader()->WaitForNext(5000, &s, &user), cases[i].hr);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(user, DWORD_PTR(i));
    ASSERT_EQ(s->GetActualDataLength(), cases[i].actual);
    BYTE* data = nullptr;
    s->GetPointer(&data);
    EXPECT_EQ(memcmp(data, Expected(cases[i].position), size_t(cases[i].actual)), 0) << i;
    s->Release();
  }
  // Nothing queued: the wait times out.
  IMediaSample* none = nullptr;
  DWORD_PTR user = 0;
  EXPECT_EQ(reader->Reader()->WaitForNext(10, &none, &user), VFW_E_TIMEOUT);
  EXPECT_EQ(none, nullptr);
}

TEST_F(ReaderFixture, SynchronousReadsAndLength) {
  BYTE buffer[300];
  EXPECT_EQ(reader->Reader()->SyncRead(9900, 100, buffer), S_OK);
  EXPECT_EQ(memcmp(buffer, Expected(9900), 100), 0);
  EXPECT_EQ(reader->Reader()->SyncRead(9900, 300, buffer), S_FALSE);  // 100 bytes left
  // Starting past the end is an error, unlike the read above that starts inside and comes back
  // short.
  EXPECT_TRUE(FAILED(reader->Reader()->SyncRead(10001, 1, buffer)));
  EXPECT_EQ(reader->Reader()->SyncRead(-1, 1, buffer), E_INVALIDARG);

  // The aligned read has no position argument; it uses the range in the sample's times.
  IMediaSample* s = Sample(1234, 2000);
  EXPECT_EQ(reader->Reader()->SyncReadAligned(s), S_OK);
  BYTE* data = nullptr;
  s->GetPointer(&data);
  EXPECT_EQ(s->GetActualDataLength(), 2000);
  EXPECT_EQ(memcmp(data, Expected(1234), 2000), 0);
  s->Release();

  LONGLONG total = 0, available = 0;
  EXPECT_EQ(reader->Reader()->Length(&total, &available), S_OK);
  EXPECT_EQ(total, 10000);
  EXPECT_EQ(available, 10000);
}

TEST_F(ReaderFixture, FlushFailsWhatIsQueuedAndRefusesNewRequests) {
  reader->Memory().lock.Lock();  // holds the reader thread at its first request
  IMediaSample* samples[3] = {Sample(0, 100), Sample(100, 100), Sample(200, 100)};
  for (IMediaSample* s : samples) ASSERT_EQ(reader->Reader()->Request(s, 0), S_OK);
  // Gives the reader thread time to reach the held lock with the first request.
  Sleep(50);
  EXPECT_EQ(reader->Reader()->BeginFlush(), S_OK);
  // Released only after the flush has begun, so the requests still queued cannot be served first.
  reader->Memory().lock.Unlock();
  IMediaSample* refused = Sample(0, 10);
  EXPECT_EQ(reader->Reader()->Request(refused, 0), VFW_E_WRONG_STATE);
  // A refused sample is not queued and never comes back from WaitForNext, so it is released here.
  refused->Release();
  // Every request comes back (served or failed), then the wait ends at once.
  int failed = 0;
  for (int i = 0; i < 3; ++i) {
    IMediaSample* s = nullptr;
    DWORD_PTR user = 0;
    HRESULT hr = reader->Reader()->WaitForNext(5000, &s, &user);
    ASSERT_NE(s, nullptr);
    failed += hr == VFW_E_WRONG_STATE;
    s->Release();
  }
  // The first request may already have been in the reader thread's hands when the flush began and
  // may still succeed; the other two must fail.
  EXPECT_GE(failed, 2);
  IMediaSample* s = nullptr;
  DWORD_PTR user = 0;
  // With nothing left to return, the flush itself must end the wait; an INFINITE timeout would
  // otherwise hang the test.
  EXPECT_EQ(reader->Reader()->WaitForNext(INFINITE, &s, &user), VFW_E_WRONG_STATE);
  EXPECT_EQ(reader->Reader()->EndFlush(), S_OK);
  // After EndFlush the same reader must serve requests again, with the user value passed through.
  s = Sample(10, 10);
  EXPECT_EQ(reader->Reader()->Request(s, 7), S_OK);
  IMediaSample* back = nullptr;
  EXPECT_EQ(reader->Reader()->WaitForNext(5000, &back, &user), S_OK);
  EXPECT_EQ(back, s);
  EXPECT_EQ(user, 7u);
  // back is the same sample, so this one release covers both pointers.
  s->Release();
}

TEST_F(AsyncReaderTest, FileSourceInterfaceAndPin) {
  IBaseFilter* filter = MakeMemoryReader();
  CComQIPtr<IFileSourceFilter, &IID_IFileSourceFilter> source(filter);
  ASSERT_TRUE(source);
  CComQIPtr<IAMFilterMiscFlags, &IID_IAMFilterMiscFlags> flags(filter);
  ASSERT_TRUE(flags);
  EXPECT_EQ(flags->GetMiscFlags(), ULONG(AM_FILTER_MISC_FLAGS_IS_SOURCE));
  // Before a load the pin offers nothing.
  CComPtr<IEnumPins> pins;
  filter->EnumPins(&pins);
  CComPtr<IPin> pin;
  ASSERT_EQ(pins->Next(1, &pin, nullptr), S_OK);
  CComPtr<IEnumMediaTypes> types;
  pin->EnumMediaTypes(&types);
  AM_MEDIA_TYPE* mt = nullptr;
  EXPECT_EQ(types->Next(1, &mt, nullptr), S_FALSE);
  // A failed load must be reported here, before the good one below.
  EXPECT_EQ(source->Load(L"C:\\no\\such.ts", nullptr), E_FAIL);
  EXPECT_EQ(source->GetCurFile(nullptr, nullptr), E_POINTER);

  qmtest::TempDir dir;
  std::wstring path = dir.File(L"some.ts");
  ASSERT_TRUE(qmtest::WriteFileBytes(path, std::vector<unsigned char>(500, 0x47)));
  EXPECT_EQ(source->Load(path.c_str(), nullptr), S_OK);
  LPOLESTR name = nullptr;
  ASSERT_EQ(source->GetCurFile(&name, nullptr), S_OK);
  EXPECT_EQ(std::wstring(name), path);
  CoTaskMemFree(name);
  // The first enumerator was made before the load and has run to its end, so a new one is asked
  // for.
  types.Release();
  pin->EnumMediaTypes(&types);
  ASSERT_EQ(types->Next(1, &mt, nullptr), S_OK);
  EXPECT_EQ(mt->majortype, MEDIATYPE_Stream);
  EXPECT_EQ(mt->subtype, MEDIASUBTYPE_MPEG1System);
  // A media type from an enumerator belongs to the caller: the format block is freed first, then
  // the structure that points to it.
  CoTaskMemFree(mt->pbFormat);
  CoTaskMemFree(mt);
  // Every interface must be let go before the last check, where a count of 0 shows that neither
  // the load nor the enumerations kept a reference.
  source.Release();
  flags.Release();
  types.Release();
  pin.Release();
  pins.Release();
  EXPECT_EQ(filter->Release(), 0u);
}

// Our MPEG splitter reads the transport stream through this reader (queued
// and synchronous requests) and delivers what it delivers behind the
// system's file source: every pin's bytes, and the same timed samples (how
// the first access unit is cut into samples varies from run to run).
TEST_F(AsyncReaderTest, OurSplitterPlaysThroughTheReaderAsThroughTheFileSource) {
  ASSERT_FIXTURE("player/filters/sources", "udp.ts");
  std::wstring file = qmtest::FixturePath("player/filters/sources", "udp.ts");
  std::vector<std::string> system, ours;
  std::map<std::string, std::vector<BYTE>> systemBytes, ourBytes;
  playertest::DumpOptions options;
  options.bytes = &systemBytes;
  ASSERT_EQ(playertest::PacketDump(file, MakeMpegSplitter, options, system), S_OK);
  // The first dump left the source unset; the second changes just the source and the map that
  // takes the bytes, so any difference comes from the reader.
  options.source = MakeMemoryReader;
  options.bytes = &ourBytes;
  ASSERT_EQ(playertest::PacketDump(file, MakeMpegSplitter, options, ours), S_OK);
  ASSERT_EQ(systemBytes.size(), 2u);
  EXPECT_TRUE(ourBytes == systemBytes);
  // Keeps the pin and start time of each line and drops lines whose start is "-", the samples
  // without a time.
  auto timedStarts = [](const std::vector<std::string>& lines) {
    std::vector<std::string> starts;
    for (const std::string& line : lines) {
      std::istringstream in(line);
      std::string pin, start;
      in >> pin >> start;
      if (start != "-") starts.push_back(pin + " " + start);
    }
    return starts;
  };
  // Guards the comparison below, which two empty lists would also pass.
  ASSERT_GT(timedStarts(system).size(), 100u);
  EXPECT_EQ(timedStarts(ours), timedStarts(system));
}

}  // namespace
