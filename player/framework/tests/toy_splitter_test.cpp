#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <vector>

#include "com_env.h"
#include "graph_helpers.h"
#include "graph_util.h"
#include "recording_sink.h"
#include "support/qmtest.h"
#include "toy_splitter.h"

namespace {

using dshowtest::AggregatedGraph;

constexpr int64_t kFrame = 100000;  // 10 ms

class ToySplitterTest : public dshowtest::ComTest {
 protected:
  void SetUp() override {
    ComTest::SetUp();
    objectsBefore = CBaseObject::ObjectsActive();
  }
  void TearDown() override {
    EXPECT_EQ(CBaseObject::ObjectsActive(), objectsBefore) << "filters, pins or samples leaked";
    ComTest::TearDown();
  }
  std::wstring WriteToy(const std::vector<toy::ToyPacket>& packets, uint32_t streams) {
    std::wstring path = dir.File(L"numbers.toy");
    EXPECT_TRUE(qmtest::WriteFileBytes(path, toy::MakeToyFile(streams, packets)));
    return path;
  }
  template <class T>
  T* Make() {
    HRESULT hr = E_FAIL;
    T* f = new T(nullptr, &hr);
    f->AddRef();
    EXPECT_EQ(hr, S_OK);
    return f;
  }

  LONG objectsBefore = 0;
  qmtest::TempDir dir;
};

FILTER_STATE WaitState(AggregatedGraph& graph) {
  CComPtr<IMediaControl> control(graph.Get<IMediaControl>(IID_IMediaControl));
  control.p->Release();  // Get added one
  OAFilterState state = -1;
  control->GetState(5000, &state);
  return FILTER_STATE(state);
}

// The payload the toy file gives packet `number` of `size` bytes: the
// number's four bytes, then its low byte repeated.
std::vector<BYTE> NumberedPayload(size_t number, uint32_t size) {
  std::vector<BYTE> bytes(size, BYTE(number));
  const uint32_t value = uint32_t(number);
  memcpy(bytes.data(), &value, std::min<size_t>(4, size));
  return bytes;
}

// The toy source with a file loaded through its file source interface,
// connected straight to a recorder in a graph of its own; both filters leave
// the graph and are released when the holder goes.
struct ToyIntoRecorder {
  explicit ToyIntoRecorder(const std::wstring& path, const std::function<void(Recorder*)>& configure = {}) {
    HRESULT hr = E_FAIL;
    source = new toy::CToySourceFilter(nullptr, &hr);
    source->AddRef();
    CComQIPtr<IFileSourceFilter, &IID_IFileSourceFilter> file(static_cast<IBaseFilter*>(source));
    loaded = SUCCEEDED(hr) && file ? file->Load(path.c_str(), nullptr) : E_FAIL;
    recorder = new Recorder;
    recorder->AddRef();
    if (configure) configure(recorder);
    graph.builder()->AddFilter(source, L"Toy");
    graph.builder()->AddFilter(recorder, L"Recorder");
    connected = graph.builder()->ConnectDirect(source->GetPin(0), recorder->GetPin(0), nullptr);
  }
  ~ToyIntoRecorder() {
    graph.builder()->RemoveFilter(source);
    graph.builder()->RemoveFilter(recorder);
    recorder->Release();
    source->Release();
  }
  ToyIntoRecorder(const ToyIntoRecorder&) = delete;
  ToyIntoRecorder& operator=(const ToyIntoRecorder&) = delete;
  // Runs the graph once more from the file's start to its end (or a 5 s
  // limit) and gives what the recorder received in that pass alone.
  std::vector<Recorder::Sample> RunFromStart() {
    recorder->Clear();
    CComQIPtr<IMediaSeeking, &IID_IMediaSeeking> seeking(graph.builder());
    LONGLONG start = 0;
    EXPECT_TRUE(seeking && seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr, 0) == S_OK);
    HRESULT wait = E_FAIL;
    EXPECT_EQ(graph.RunToCompletion(5000, &wait), EC_COMPLETE);
    return recorder->Samples();
  }

  AggregatedGraph graph;
  toy::CToySourceFilter* source = nullptr;
  Recorder* recorder = nullptr;
  HRESULT loaded = E_FAIL, connected = E_FAIL;
};

TEST_F(ToySplitterTest, SourceVariantLoadsFileAndRunsIntoNullRenderer) {
  std::wstring path = WriteToy(toy::Frames(1, 8, kFrame), 1);
  {
    AggregatedGraph graph;
    ASSERT_TRUE(graph.ok());
    auto* source = Make<toy::CToySourceFilter>();
    CComQIPtr<IFileSourceFilter, &IID_IFileSourceFilter> file(static_cast<IBaseFilter*>(source));
    ASSERT_TRUE(file);
    EXPECT_EQ(file->Load(L"C:\\missing.toy", nullptr), E_FAIL);
    ASSERT_EQ(file->Load(path.c_str(), nullptr), S_OK);
    LPOLESTR name = nullptr;
    ASSERT_EQ(file->GetCurFile(&name, nullptr), S_OK);
    EXPECT_EQ(std::wstring(name), path);
    CoTaskMemFree(name);
    EXPECT_EQ(source->GetPinCount(), 1);

    IBaseFilter* null = dshowtest::CreateNullRenderer();
    ASSERT_NE(null, nullptr);
    graph.builder()->AddFilter(source, L"Toy");
    graph.builder()->AddFilter(null, L"Null");
    IPin* out = FindFirstPinByDirection(source, PINDIR_OUTPUT);
    IPin* in = FindFirstPinByDirection(null, PINDIR_INPUT);
    ASSERT_EQ(graph.builder()->ConnectDirect(out, in, nullptr), S_OK);

    CComQIPtr<IMediaSeeking, &IID_IMediaSeeking> seeking(static_cast<IBaseFilter*>(source));
    LONGLONG duration = 0;
    EXPECT_EQ(seeking->GetDuration(&duration), S_OK);
    EXPECT_EQ(duration, 8 * kFrame);
    DWORD caps = AM_SEEKING_CanSeekAbsolute;
    EXPECT_EQ(seeking->CheckCapabilities(&caps), S_FALSE);

    HRESULT wait = E_FAIL;
    EXPECT_EQ(graph.RunToCompletion(5000, &wait), EC_COMPLETE);
    EXPECT_EQ(wait, S_OK);

    graph.builder()->RemoveFilter(null);
    graph.builder()->RemoveFilter(source);
    null->Release();
    seeking.Release();
    file.Release();
    source->Release();
  }
}

// A file the demultiplexer finds nothing in (InitDemux fails) still ends its
// streams: the graph completes at once, and again after a seek while it
// runs, with no sample delivered.
TEST_F(ToySplitterTest, NothingToDemultiplexEndsTheStreamsInsteadOfHanging) {
  ToyIntoRecorder toy(WriteToy(toy::Frames(1, 5, kFrame), 1));
  ASSERT_EQ(toy.loaded, S_OK);
  ASSERT_EQ(toy.connected, S_OK);
  toy.source->failInit = true;
  EXPECT_TRUE(toy.RunFromStart().empty());

  CComQIPtr<IMediaControl, &IID_IMediaControl> control(toy.graph.builder());
  CComQIPtr<IMediaSeeking, &IID_IMediaSeeking> seeking(toy.graph.builder());
  ASSERT_TRUE(control && seeking);
  toy.graph.DrainEvents();
  ASSERT_TRUE(SUCCEEDED(control->Run()));
  EXPECT_EQ(toy.graph.WaitForCompletionEvent(5000), EC_COMPLETE);
  LONGLONG start = 2 * kFrame;
  EXPECT_EQ(seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr, 0), S_OK);
  EXPECT_EQ(toy.graph.WaitForCompletionEvent(5000), EC_COMPLETE) << "after the seek";
  control->Stop();
  EXPECT_TRUE(toy.recorder->Samples().empty());
}

TEST_F(ToySplitterTest, SplitterVariantDeliversEveryPacketWithItsTimesAndSeeks) {
  std::wstring path = WriteToy(toy::Frames(2, 10, kFrame), 2);
  {
    AggregatedGraph graph;
    ASSERT_TRUE(graph.ok());
    CComPtr<IBaseFilter> reader;
    ASSERT_EQ(CoCreateInstance(CLSID_AsyncReader, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               reinterpret_cast<void**>(&reader)),
              S_OK);
    CComQIPtr<IFileSourceFilter, &IID_IFileSourceFilter> file(reader);
    ASSERT_EQ(file->Load(path.c_str(), nullptr), S_OK);
    auto* splitter = Make<toy::CToySplitterFilter>();
    CComQIPtr<IFileSourceFilter, &IID_IFileSourceFilter> notASource(static_cast<IBaseFilter*>(splitter));
    EXPECT_FALSE(notASource);
    auto* recorder = new Recorder;
    recorder->AddRef();
    IBaseFilter* null = dshowtest::CreateNullRenderer();

    graph.builder()->AddFilter(reader, L"Reader");
    graph.builder()->AddFilter(splitter, L"Toy");
    graph.builder()->AddFilter(recorder, L"Recorder");
    graph.builder()->AddFilter(null, L"Null");
    ASSERT_EQ(graph.builder()->ConnectDirect(FindFirstPinByDirection(reader, PINDIR_OUTPUT),
                                             FindFirstPinByDirection(splitter, PINDIR_INPUT), nullptr),
              S_OK);
    ASSERT_EQ(splitter->GetPinCount(), 3);  // two streams and the input
    ASSERT_EQ(graph.builder()->ConnectDirect(splitter->GetPin(0), recorder->GetPin(0), nullptr), S_OK);
    ASSERT_EQ(graph.builder()->ConnectDirect(splitter->GetPin(1), FindFirstPinByDirection(null, PINDIR_INPUT),
                                             nullptr),
              S_OK);
    EXPECT_EQ(QueryPinName(splitter->GetPin(1)), CStringW(L"Stream 1"));

    // Every packet of stream 0, in order, with its times, the first marked.
    HRESULT wait = E_FAIL;
    EXPECT_EQ(graph.RunToCompletion(5000, &wait), EC_COMPLETE);
    std::vector<Recorder::Sample> got = recorder->Samples();
    ASSERT_EQ(got.size(), 10u);
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].number, 2 * i);
      EXPECT_TRUE(got[i].timed);
      EXPECT_EQ(got[i].start, int64_t(i) * kFrame);
      EXPECT_EQ(got[i].stop, int64_t(i + 1) * kFrame);
      EXPECT_EQ(got[i].discontinuity, i == 0);
      EXPECT_EQ(got[i].size, long(toy::kFrameBytes));
    }

    // A seek while stopped is recorded and used when the graph next runs;
    // times restart at the seek point.
    recorder->Clear();
    CComQIPtr<IMediaSeeking, &IID_IMediaSeeking> graphSeeking(graph.builder());
    LONGLONG start = 6 * kFrame;
    ASSERT_EQ(graphSeeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr, 0), S_OK);
    EXPECT_EQ(graph.RunToCompletion(5000, &wait), EC_COMPLETE);
    got = recorder->Samples();
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].number, 12u);
    EXPECT_EQ(got[0].start, 0);
    EXPECT_TRUE(got[0].discontinuity);
    EXPECT_EQ(got[3].number, 18u);

    // A seek while paused flushes, starts a new segment and delivers from
    // the new position.
    recorder->Clear();
    CComPtr<IMediaControl> control;
    graph.builder()->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
    start = 0;
    graphSeeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr, 0);
    graph.DrainEvents();
    control->Pause();
    EXPECT_EQ(WaitState(graph), State_Paused);
    // Let the paused pass finish first: the filter's current position is
    // the last packet it routed, and a seek to it would be no seek.
    for (int i = 0; i < 500 && recorder->Samples().size() < 10; ++i) Sleep(10);
    ASSERT_EQ(recorder->Samples().size(), 10u);
    int flushesBefore = recorder->flushes;
    start = 3 * kFrame;
    ASSERT_EQ(graphSeeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr, 0), S_OK);
    EXPECT_GT(recorder->flushes, flushesBefore);
    // The new segment starts on the demultiplexing thread, after the call.
    REFERENCE_TIME lastSegment = -1;
    for (int i = 0; i < 200 && lastSegment != 3 * kFrame; ++i) {
      Sleep(10);
      CAutoLock lock(&recorder->records);
      if (!recorder->segments.empty()) lastSegment = recorder->segments.back();
    }
    EXPECT_EQ(lastSegment, 3 * kFrame);
    control->Run();
    EXPECT_EQ(graph.WaitForCompletionEvent(5000), EC_COMPLETE);
    control->Stop();
    got = recorder->Samples();
    ASSERT_GE(got.size(), 7u);
    EXPECT_EQ(got[got.size() - 7].number, 6u);
    EXPECT_TRUE(got[got.size() - 7].discontinuity);
    EXPECT_EQ(got.back().number, 18u);
    EXPECT_GE(splitter->seekCalls, 3);

    control.Release();
    graphSeeking.Release();
    file.Release();
    for (IBaseFilter* f : {static_cast<IBaseFilter*>(reader.p), static_cast<IBaseFilter*>(splitter),
                           static_cast<IBaseFilter*>(recorder), null})
      graph.builder()->RemoveFilter(f);
    null->Release();
    recorder->Release();
    splitter->Release();
  }
}

// Behind the system's file source the splitter reads the same file over a
// handle of its own (each of the source's reads costs server round trips):
// the reader it parses with is not the source's pin, and gives the file's
// bytes and length.
TEST_F(ToySplitterTest, SystemFileSourceIsReadOverTheSplittersOwnHandle) {
  const std::vector<toy::ToyPacket> packets = toy::Frames(1, 4, kFrame);
  std::wstring path = WriteToy(packets, 1);
  const std::vector<unsigned char> bytes = toy::MakeToyFile(1, packets);
  AggregatedGraph graph;
  ASSERT_TRUE(graph.ok());
  CComPtr<IBaseFilter> source;
  ASSERT_EQ(CoCreateInstance(CLSID_AsyncReader, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                             reinterpret_cast<void**>(&source)),
            S_OK);
  {
    CComQIPtr<IFileSourceFilter, &IID_IFileSourceFilter> file(source);
    ASSERT_EQ(file->Load(path.c_str(), nullptr), S_OK);
  }
  auto* splitter = Make<toy::CToySplitterFilter>();
  graph.builder()->AddFilter(source, L"Reader");
  graph.builder()->AddFilter(splitter, L"Toy");
  IPin* input = FindFirstPinByDirection(splitter, PINDIR_INPUT);
  ASSERT_EQ(graph.builder()->ConnectDirect(FindFirstPinByDirection(source, PINDIR_OUTPUT), input, nullptr), S_OK);
  {
    CComPtr<IAsyncReader> used;
    ASSERT_EQ(static_cast<CBaseSplitterInputPin*>(input)->GetAsyncReader(&used), S_OK);
    CComPtr<IPin> upstream;
    ASSERT_EQ(input->ConnectedTo(&upstream), S_OK);
    CComQIPtr<IAsyncReader, &IID_IAsyncReader> sourceReader(upstream);
    ASSERT_TRUE(sourceReader);
    EXPECT_NE(used.p, sourceReader.p);
    CComQIPtr<IFileHandle, &IID_IFileHandle> own(used);
    EXPECT_TRUE(own);
    LONGLONG total = 0, available = 0;
    ASSERT_EQ(used->Length(&total, &available), S_OK);
    EXPECT_EQ(total, LONGLONG(bytes.size()));
    EXPECT_EQ(available, total);
    std::vector<unsigned char> got(bytes.size());
    ASSERT_EQ(used->SyncRead(0, LONG(got.size()), got.data()), S_OK);
    EXPECT_EQ(got, bytes);
  }
  graph.builder()->RemoveFilter(splitter);
  graph.builder()->RemoveFilter(source);
  splitter->Release();
}

TEST_F(ToySplitterTest, PacketLargerThanTheBufferGrowsItFirst) {
  std::vector<toy::ToyPacket> packets = toy::Frames(1, 3, kFrame);
  packets[1].size = 3 * toy::kFrameBytes + 5;
  ToyIntoRecorder toy(WriteToy(packets, 1));
  ASSERT_EQ(toy.loaded, S_OK);
  ASSERT_EQ(toy.connected, S_OK);
  HRESULT wait = E_FAIL;
  EXPECT_EQ(toy.graph.RunToCompletion(5000, &wait), EC_COMPLETE);
  std::vector<Recorder::Sample> got = toy.recorder->Samples();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[1].size, long(3 * toy::kFrameBytes + 5));
  EXPECT_EQ(got[2].number, 2u);
}

// Times from damaged files lie anywhere in the range (splitters clamp what
// they cannot represent to its ends): the pin's bit-rate window must
// neither trap nor wrap there, a playback rate must not push a time out of
// the range, and every packet still arrives with its times.
TEST_F(ToySplitterTest, TimesAtTheEndsOfTheRangeArriveAndTheBitRateWindowHoldsThem) {
  constexpr int64_t kTop = INT64_MAX, kBottom = INT64_MIN + 1;
  // The toy splitter starts at the first packet not before the seek
  // position (0), so each case begins there.
  const struct {
    const char* what;
    std::vector<int64_t> starts;
    double rate;
    std::vector<int64_t> delivered;  // empty: the starts themselves
  } kCases[] = {
      {"clamped to the top, again and again", {0, kTop, kTop, kTop}, 1.0, {}},
      {"up to the top in steps under a window", {0, kTop - 15000000, kTop - 6000000, kTop - 1, kTop}, 1.0, {}},
      {"a window closing just below the top", {0, kTop - 20000000, kTop - 9999999, kTop}, 1.0, {}},
      {"from the bottom to the top", {0, kBottom, kBottom, kTop, kTop}, 1.0, {}},
      {"from the top down to the bottom", {0, kTop, kBottom, 0, kTop}, 1.0, {}},
      {"the ends at half speed", {0, kBottom, int64_t(1) << 60, kTop / 2 + 1, kTop}, 0.5,
       {0, kBottom, int64_t(1) << 61, kTop, kTop}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    std::vector<toy::ToyPacket> packets;
    for (int64_t start : c.starts) {
      const int64_t stop = start > kTop - kFrame ? kTop : start + kFrame;
      packets.push_back({0, start, stop, toy::kFrameBytes});
    }
    ToyIntoRecorder toy(WriteToy(packets, 1));
    ASSERT_EQ(toy.loaded, S_OK);
    ASSERT_EQ(toy.connected, S_OK);
    CComQIPtr<IMediaSeeking, &IID_IMediaSeeking> seeking(static_cast<IBaseFilter*>(toy.source));
    ASSERT_EQ(seeking->SetRate(c.rate), S_OK);
    HRESULT wait = E_FAIL;
    EXPECT_EQ(toy.graph.RunToCompletion(5000, &wait), EC_COMPLETE);
    std::vector<Recorder::Sample> got = toy.recorder->Samples();
    const std::vector<int64_t>& expected = c.delivered.empty() ? c.starts : c.delivered;
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_TRUE(got[i].timed) << i;
      EXPECT_EQ(got[i].start, expected[i]) << i;
      EXPECT_GE(got[i].stop, got[i].start) << i;
    }
  }
}

// The bit rates are bytes over the distance between window starts, the
// closing packet counted in the window it closes.
TEST_F(ToySplitterTest, BitRatesCountTheBytesOfEachWindow) {
  const std::vector<toy::ToyPacket> packets = {{0, 0, kFrame, toy::kFrameBytes},
                                               {0, 5000000, 5000000 + kFrame, toy::kFrameBytes},
                                               {0, 15000000, 15000000 + kFrame, toy::kFrameBytes},
                                               {0, 20000000, 20000000 + kFrame, toy::kFrameBytes},
                                               {0, 35000000, 35000000 + kFrame, toy::kFrameBytes}};
  ToyIntoRecorder toy(WriteToy(packets, 1));
  ASSERT_EQ(toy.loaded, S_OK);
  ASSERT_EQ(toy.connected, S_OK);
  HRESULT wait = E_FAIL;
  EXPECT_EQ(toy.graph.RunToCompletion(5000, &wait), EC_COMPLETE);
  CComQIPtr<IBitRateInfo, &IID_IBitRateInfo> rates(toy.source->GetPin(0));
  ASSERT_TRUE(rates);
  // Windows: 0 to 1.5 s with three packets, 1.5 to 3.5 s with two.
  EXPECT_EQ(rates->GetCurrentBitrate(), DWORD(2 * toy::kFrameBytes * 8 / 2));
  EXPECT_EQ(rates->GetAverageBitrate(), DWORD(5 * toy::kFrameBytes * 8 * 10 / 35));
}

// Packets take their payload buffers from the filter's pool uncleared: a
// small packet in a buffer that held a large one must carry its own bytes
// and length only. Sizes alternate so that small packets reuse large
// buffers; every payload is its number then that number's low byte.
TEST_F(ToySplitterTest, ReusedPayloadBuffersCarryNoStaleBytes) {
  std::vector<toy::ToyPacket> packets = toy::Frames(1, 40, kFrame);
  for (size_t i = 0; i < packets.size(); ++i)
    packets[i].size = i % 2 ? 4 + uint32_t(i) : 3 * toy::kFrameBytes + uint32_t(i);
  ToyIntoRecorder toy(WriteToy(packets, 1));
  ASSERT_EQ(toy.loaded, S_OK);
  ASSERT_EQ(toy.connected, S_OK);
  for (int pass = 0; pass < 2; ++pass) {  // the second pass starts with a filled pool
    SCOPED_TRACE(pass);
    std::vector<Recorder::Sample> got = toy.RunFromStart();
    ASSERT_EQ(got.size(), packets.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].data, NumberedPayload(i, packets[i].size)) << "packet " << i;
    }
    EXPECT_GT(toy.source->PacketBuffers()->GetCount(), 0u);
  }
}

// Samples carry the packets themselves when downstream takes our allocator:
// a sink that keeps each sample until the next one arrives must find it
// unchanged (its payload buffer is not given to a later packet meanwhile).
// A sink with an allocator of its own kind, one that needs a prefix, or one
// that refuses any other allocator gets copies in its own buffers, the large
// packets growing them first.
TEST_F(ToySplitterTest, SamplesCarryThePacketsUnlessDownstreamKeepsItsOwnAllocator) {
  std::vector<toy::ToyPacket> packets = toy::Frames(1, 24, kFrame);
  for (size_t i = 0; i < packets.size(); ++i)
    packets[i].size = i % 3 == 1 ? 5 * toy::kFrameBytes + uint32_t(i) : 4 + uint32_t(i);
  std::wstring path = WriteToy(packets, 1);
  const struct {
    Recorder::Allocation allocation;
    bool carried;
  } cases[] = {
      {Recorder::Allocation::Plain, true},
      {Recorder::Allocation::OwnKind, false},
      {Recorder::Allocation::Prefix, false},
      {Recorder::Allocation::OnlyOwn, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.allocation));
    ToyIntoRecorder toy(path, [&](Recorder* recorder) {
      recorder->allocation = c.allocation;
      recorder->holdPrevious = true;
    });
    ASSERT_EQ(toy.loaded, S_OK);
    ASSERT_EQ(toy.connected, S_OK);
    auto* out = static_cast<CBaseSplitterOutputPin*>(toy.source->GetPin(0));
    EXPECT_EQ(out->DeliversPacketSamples(), c.carried);
    if (c.allocation == Recorder::Allocation::OwnKind) {
      EXPECT_EQ(toy.recorder->pin->Allocator(), static_cast<IMemAllocator*>(toy.recorder->pin->ownKind));
    }
    for (int pass = 0; pass < 2; ++pass) {  // the second pass reuses pooled buffers
      SCOPED_TRACE(pass);
      std::vector<Recorder::Sample> got = toy.RunFromStart();
      ASSERT_EQ(got.size(), packets.size());
      for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].data, NumberedPayload(i, packets[i].size)) << "packet " << i;
        EXPECT_TRUE(got[i].timed);
        EXPECT_EQ(got[i].start, packets[i].start);
        EXPECT_EQ(got[i].stop, packets[i].stop);
        if (c.carried) {
          EXPECT_EQ(got[i].capacity, got[i].size) << "packet " << i;
        } else {
          EXPECT_GE(got[i].capacity, got[i].size) << "packet " << i;
        }
      }
      EXPECT_EQ(toy.recorder->heldChanged, 0);
    }
  }
}

TEST_F(ToySplitterTest, QueueOfOneStreamStopsGrowingWhileAnotherRunsDry) {
  // 30,000 tiny packets of stream 0 before the first one of stream 1: the
  // starving stream keeps asking for data, so only the per-pin bound holds
  // stream 0's queue back while its renderer does not take samples.
  std::vector<toy::ToyPacket> packets;
  for (int i = 0; i < 30000; ++i) packets.push_back({0, i * 10LL, i * 10LL + 10, 4});
  packets.push_back({1, 0, 10, 4});
  std::wstring path = WriteToy(packets, 2);
  {
    AggregatedGraph graph;
    auto* source = Make<toy::CToySourceFilter>();
    ASSERT_EQ(source->Load(path.c_str(), nullptr), S_OK);
    auto* blocked = new Recorder;
    blocked->AddRef();
    auto* starving = new Recorder;
    starving->AddRef();
    graph.builder()->AddFilter(source, L"Toy");
    graph.builder()->AddFilter(blocked, L"Blocked");
    graph.builder()->AddFilter(starving, L"Starving");
    ASSERT_EQ(graph.builder()->ConnectDirect(source->GetPin(0), blocked->GetPin(0), nullptr), S_OK);
    ASSERT_EQ(graph.builder()->ConnectDirect(source->GetPin(1), starving->GetPin(0), nullptr), S_OK);
    auto* pin = static_cast<CBaseSplitterOutputPin*>(source->GetPin(0));
    blocked->gate.Reset();
    CComPtr<IMediaControl> control;
    graph.builder()->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
    control->Pause();
    // Wait for a state, not for a time: the blocked renderer holds the one
    // sample its pin took, and the demultiplexer is parked on that pin's
    // full queue. Then nothing can change the queue any more. If the bound
    // did not hold, the demultiplexer would pass stream 0 and reach stream
    // 1. Only a demultiplexer that makes no progress at all for two minutes
    // ends the wait.
    const int bound = int(CBaseSplitterOutputPin::kMaxQueuedPackets);
    int packetsQueued = 0, bytes = 0, lastSeen = -1;
    ULONGLONG lastProgress = GetTickCount64();
    bool parked = false;
    for (;;) {
      static_cast<IBufferInfo*>(source)->GetBufferStatus(0, packetsQueued, bytes);
      if (blocked->atGate == 1 && pin->IsHoldingBackDemux() && packetsQueued == bound + 1) {
        parked = true;
        break;
      }
      if (!starving->Samples().empty()) break;
      if (packetsQueued != lastSeen) lastSeen = packetsQueued, lastProgress = GetTickCount64();
      if (GetTickCount64() - lastProgress > 120000) break;
      Sleep(10);
    }
    EXPECT_TRUE(parked) << packetsQueued << " packets queued";
    EXPECT_TRUE(starving->Samples().empty());
    static_cast<IBufferInfo*>(source)->GetBufferStatus(0, packetsQueued, bytes);
    EXPECT_EQ(packetsQueued, bound + 1);
    EXPECT_EQ(bytes, 4 * (bound + 1));
    control->Stop();
    control.Release();
    graph.builder()->RemoveFilter(source);
    graph.builder()->RemoveFilter(blocked);
    graph.builder()->RemoveFilter(starving);
    blocked->Release();
    starving->Release();
    source->Release();
  }
}

TEST_F(ToySplitterTest, RunsIntoTheSystemVideoRenderer) {
  std::wstring path = WriteToy(toy::Frames(1, 10, 200000), 1);  // 20 ms frames
  {
    AggregatedGraph graph;
    auto* source = Make<toy::CToySourceFilter>();
    CComQIPtr<IFileSourceFilter, &IID_IFileSourceFilter> file(static_cast<IBaseFilter*>(source));
    ASSERT_EQ(file->Load(path.c_str(), nullptr), S_OK);
    CComPtr<IBaseFilter> renderer;
    ASSERT_EQ(CoCreateInstance(CLSID_VideoRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               reinterpret_cast<void**>(&renderer)),
              S_OK);
    graph.builder()->AddFilter(source, L"Toy");
    graph.builder()->AddFilter(renderer, L"Video");
    ASSERT_EQ(graph.builder()->ConnectDirect(source->GetPin(0), FindFirstPinByDirection(renderer, PINDIR_INPUT),
                                             nullptr),
              S_OK);
    HRESULT wait = E_FAIL;
    EXPECT_EQ(graph.RunToCompletion(10000, &wait), EC_COMPLETE);
    EXPECT_EQ(wait, S_OK);
    graph.builder()->RemoveFilter(source);
    graph.builder()->RemoveFilter(renderer);
    file.Release();
    source->Release();
  }
}

TEST_F(ToySplitterTest, FilterAnswersSeekingMarkersAndMetadata) {
  std::wstring path = WriteToy(toy::Frames(1, 4, kFrame), 1);
  auto* source = Make<toy::CToySourceFilter>();
  source->Load(path.c_str(), nullptr);
  IAMExtendedSeeking* ext = source;
  long caps = 0, marker = 0, count = 0;
  EXPECT_EQ(ext->get_ExSeekCapabilities(&caps), S_OK);
  EXPECT_EQ(caps, AM_EXSEEK_CANSEEK | AM_EXSEEK_MARKERSEEK);
  EXPECT_EQ(ext->get_MarkerCount(&count), S_OK);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(ext->get_CurrentMarker(&marker), S_OK);
  EXPECT_EQ(marker, 1);
  double seconds = -1;
  EXPECT_EQ(ext->GetMarkerTime(2, &seconds), E_FAIL);
  BSTR title = nullptr;
  EXPECT_EQ(static_cast<IAMMediaContent*>(source)->get_Title(&title), S_OK);
  EXPECT_STREQ(title, L"Numbered packets");
  SysFreeString(title);
  EXPECT_EQ(static_cast<IAMMediaContent*>(source)->get_AuthorName(&title), E_FAIL);
  EXPECT_EQ(static_cast<IBufferInfo*>(source)->GetBufferCount(), 1);
  int packets = -1, bytes = -1;
  EXPECT_EQ(static_cast<IBufferInfo*>(source)->GetBufferStatus(0, packets, bytes), S_FALSE);
  EXPECT_EQ(static_cast<IBufferInfo*>(source)->GetBufferStatus(1, packets, bytes), E_INVALIDARG);
  LONGLONG total = 0, current = 0;
  EXPECT_EQ(source->QueryProgress(&total, &current), S_OK);
  EXPECT_EQ(total, 100);
  // A stopped seek only records the position; the same one again does nothing.
  LONGLONG at = 2 * kFrame;
  EXPECT_EQ(source->SetPositions(&at, AM_SEEKING_AbsolutePositioning, nullptr, 0), S_OK);
  LONGLONG cur = 0, stop = 0;
  source->GetPositions(&cur, &stop);
  EXPECT_EQ(cur, 2 * kFrame);
  EXPECT_EQ(stop, 4 * kFrame);
  EXPECT_EQ(source->seekCalls, 0);
  source->Release();
}

TEST_F(ToySplitterTest, RemapOutputPinMovesThePinToAnotherStreamWithItsNewType) {
  // Stream ids 0 and 5 alternate; the file declares one stream, so only id 0
  // has a pin until it is remapped.
  std::vector<toy::ToyPacket> packets;
  for (int i = 0; i < 6; ++i) packets.push_back({i % 2 ? 5u : 0u, i * kFrame, (i + 1) * kFrame, toy::kFrameBytes});
  std::wstring path = WriteToy(packets, 1);
  {
    AggregatedGraph graph;
    auto* source = Make<toy::CToySourceFilter>();
    ASSERT_EQ(source->Load(path.c_str(), nullptr), S_OK);
    auto* recorder = new Recorder;
    recorder->AddRef();
    graph.builder()->AddFilter(source, L"Toy");
    graph.builder()->AddFilter(recorder, L"Recorder");
    ASSERT_EQ(graph.builder()->ConnectDirect(source->GetPin(0), recorder->GetPin(0), nullptr), S_OK);
    auto* pin = static_cast<CBaseSplitterOutputPin*>(source->GetPin(0));

    CMediaType audio(&MEDIATYPE_Audio);
    audio.SetSubtype(&MEDIASUBTYPE_PCM);
    CMediaType video;
    ASSERT_EQ(pin->GetMediaType(0, &video), S_OK);
    video.SetSubtype(&MEDIASUBTYPE_RGB24);
    struct Case {
      DWORD from, to;
      const AM_MEDIA_TYPE* type;
      HRESULT result;
    };
    const Case cases[] = {
        {7, 8, nullptr, E_FAIL},                    // no pin under the old id
        {0, 5, &audio, VFW_E_TYPE_NOT_ACCEPTED},    // the renderer refuses the type
        {0, 5, &video, S_OK},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.from);
      EXPECT_EQ(source->RemapOutputPin(c.from, c.to, c.type), c.result);
      bool moved = c.result == S_OK;
      EXPECT_EQ(source->FindOutputPin(0), moved ? nullptr : pin);
      EXPECT_EQ(source->FindOutputPin(5), moved ? pin : nullptr);
    }
    EXPECT_EQ(source->FindOutputPinId(pin), 5u);

    // Now the packets of id 5 reach the pin, the first with the new type.
    HRESULT wait = E_FAIL;
    EXPECT_EQ(graph.RunToCompletion(5000, &wait), EC_COMPLETE);
    std::vector<Recorder::Sample> got = recorder->Samples();
    ASSERT_EQ(got.size(), 3u);
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].number, 2 * i + 1);
      EXPECT_EQ(got[i].newSubtype, i == 0 ? MEDIASUBTYPE_RGB24 : GUID_NULL);
      EXPECT_EQ(got[i].discontinuity, i == 0);
    }
    CMediaType offered;
    ASSERT_EQ(pin->GetMediaType(0, &offered), S_OK);
    EXPECT_EQ(offered.subtype, MEDIASUBTYPE_RGB24);
    EXPECT_EQ(pin->GetMediaType(1, &offered), VFW_S_NO_MORE_ITEMS);

    graph.builder()->RemoveFilter(source);
    graph.builder()->RemoveFilter(recorder);
    recorder->Release();
    source->Release();
  }
}

TEST_F(ToySplitterTest, OneSeekAskedThroughSeveralPinsSeeksOnce) {
  std::wstring path = WriteToy(toy::Frames(2, 10, kFrame), 2);
  {
    AggregatedGraph graph;
    auto* source = Make<toy::CToySourceFilter>();
    ASSERT_EQ(source->Load(path.c_str(), nullptr), S_OK);
    Recorder* recorders[2] = {new Recorder, new Recorder};
    graph.builder()->AddFilter(source, L"Toy");
    for (int i = 0; i < 2; ++i) {
      recorders[i]->AddRef();
      graph.builder()->AddFilter(recorders[i], i ? L"Second" : L"First");
      ASSERT_EQ(graph.builder()->ConnectDirect(source->GetPin(i), recorders[i]->GetPin(0), nullptr), S_OK);
    }
    CComQIPtr<IMediaSeeking, &IID_IMediaSeeking> pinSeeking[2] = {CComQIPtr<IMediaSeeking, &IID_IMediaSeeking>(source->GetPin(0)),
                                                                  CComQIPtr<IMediaSeeking, &IID_IMediaSeeking>(source->GetPin(1))};
    ASSERT_TRUE(pinSeeking[0] && pinSeeking[1]);
    auto delivered = [&](size_t n) {
      return [&, n] { return recorders[0]->Samples().size() == n && recorders[1]->Samples().size() == n; };
    };
    auto progress = [&] { return recorders[0]->Samples().size() + recorders[1]->Samples().size(); };

    CComPtr<IMediaControl> control;
    graph.builder()->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
    control->Pause();
    ASSERT_TRUE(WaitUntil(delivered(10), progress));
    EXPECT_EQ(source->seekCalls, 1);  // the segment the thread starts with

    // Both pins pass on the same request (as the graph does, renderer by
    // renderer): one seek.
    for (Recorder* r : recorders) r->Clear();
    LONGLONG at = 3 * kFrame;
    EXPECT_EQ(pinSeeking[0]->SetPositions(&at, AM_SEEKING_AbsolutePositioning, nullptr, 0), S_OK);
    EXPECT_EQ(pinSeeking[1]->SetPositions(&at, AM_SEEKING_AbsolutePositioning, nullptr, 0), S_OK);
    EXPECT_EQ(source->seekCalls, 2);
    ASSERT_TRUE(WaitUntil(delivered(7), progress));
    for (Recorder* r : recorders) {
      std::vector<Recorder::Sample> got = r->Samples();
      EXPECT_EQ(got.front().start, 0);
      EXPECT_TRUE(got.front().discontinuity);
    }

    // The same pin asking again for the same place (the demultiplexer has
    // moved on since) seeks again; so does the other pin after it.
    for (Recorder* r : recorders) r->Clear();
    EXPECT_EQ(pinSeeking[0]->SetPositions(&at, AM_SEEKING_AbsolutePositioning, nullptr, 0), S_OK);
    EXPECT_EQ(source->seekCalls, 3);
    ASSERT_TRUE(WaitUntil(delivered(7), progress));
    EXPECT_EQ(pinSeeking[1]->SetPositions(&at, AM_SEEKING_AbsolutePositioning, nullptr, 0), S_OK);
    EXPECT_EQ(source->seekCalls, 3);

    control->Stop();
    control.Release();
    for (auto& p : pinSeeking) p.Release();
    graph.builder()->RemoveFilter(source);
    for (Recorder* r : recorders) {
      graph.builder()->RemoveFilter(r);
      r->Release();
    }
    source->Release();
  }
}

TEST_F(ToySplitterTest, RemovingOutputPinsWhileRunningIsRefusedAfterTheFirstSteps) {
  std::wstring path = WriteToy(toy::Frames(2, 4, kFrame), 2);
  {
    AggregatedGraph graph;
    auto* source = Make<toy::CToySourceFilter>();
    ASSERT_EQ(source->Load(path.c_str(), nullptr), S_OK);
    LONG loadedOnce = CBaseObject::ObjectsActive();
    // Loading again retires the first two pins; they stay allocated.
    ASSERT_EQ(source->Load(path.c_str(), nullptr), S_OK);
    EXPECT_EQ(CBaseObject::ObjectsActive() - loadedOnce, 2);
    graph.builder()->AddFilter(source, L"Toy");
    CComPtr<IMediaControl> control;
    graph.builder()->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
    ASSERT_EQ(control->Run(), S_OK);

    LONG running = CBaseObject::ObjectsActive();
    EXPECT_EQ(source->RemoveOutputPins(), VFW_E_NOT_STOPPED);
    LONGLONG duration = -1;
    EXPECT_EQ(source->GetDuration(&duration), S_OK);
    EXPECT_EQ(duration, 0);
    EXPECT_EQ(CBaseObject::ObjectsActive(), running - 2);  // the retired pins are gone
    EXPECT_EQ(source->GetPinCount(), 2);                          // the live ones are not
    EXPECT_EQ(source->FindOutputPinId(static_cast<CBaseSplitterOutputPin*>(source->GetPin(1))), 1u);

    control->Stop();
    control.Release();
    EXPECT_EQ(source->RemoveOutputPins(), S_OK);
    EXPECT_EQ(source->GetPinCount(), 0);
    graph.builder()->RemoveFilter(source);
    source->Release();
  }
}

// Stop ends the demultiplexing thread and every delivery thread whatever
// they are doing and leaves the filter ready to run again: after a Stop at
// each of these moments, twice over, no packet is left queued and a pass
// from the start delivers every packet of both streams once, in order.
TEST_F(ToySplitterTest, AfterAStopAtAnyMomentTheNextPassDeliversEveryPacket) {
  constexpr int kPerStream = 30;
  std::wstring path = WriteToy(toy::Frames(2, kPerStream, kFrame), 2);
  {
    AggregatedGraph graph;
    ASSERT_TRUE(graph.ok());
    auto* source = Make<toy::CToySourceFilter>();
    ASSERT_EQ(source->Load(path.c_str(), nullptr), S_OK);
    graph.builder()->AddFilter(source, L"Toy");
    Recorder* sinks[2] = {new Recorder, new Recorder};
    for (int s = 0; s < 2; ++s) {
      sinks[s]->AddRef();
      graph.builder()->AddFilter(sinks[s], s ? L"Sink 1" : L"Sink 0");
      ASSERT_EQ(graph.builder()->ConnectDirect(source->GetPin(s), sinks[s]->GetPin(0), nullptr), S_OK);
    }
    CComPtr<IMediaControl> control;
    graph.builder()->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
    CComQIPtr<IMediaSeeking, &IID_IMediaSeeking> seeking(graph.builder());
    auto seekTo = [&](LONGLONG at) {
      return seeking->SetPositions(&at, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
    };
    // The splitter alone is stopped while both delivery threads are held
    // inside the sinks; the sinks let go once the stop's flush reaches them.
    auto stopWhileDelivering = [&] {
      for (Recorder* sink : sinks) sink->gate.Reset();
      control->Pause();
      ASSERT_TRUE(dshowtest::WaitUntil([&] { return sinks[0]->atGate == 1 && sinks[1]->atGate == 1; },
                                       [] { return 0; }));
      auto stopped = std::async(std::launch::async, [&] { return source->Stop(); });
      ASSERT_TRUE(dshowtest::WaitUntil(
          [&] {
            CAutoLock a(&sinks[0]->records), b(&sinks[1]->records);
            return sinks[0]->flushes > 0 && sinks[1]->flushes > 0;
          },
          [] { return 0; }));
      for (Recorder* sink : sinks) sink->gate.Set();
      EXPECT_EQ(stopped.get(), S_OK);
      control->Stop();
    };
    struct Moment {
      const char* name;
      std::function<void()> act;
    };
    const Moment moments[] = {
        {"at once after Run", [&] { control->Run(), control->Stop(); }},
        {"after the end", [&] {
           HRESULT wait = E_FAIL;
           EXPECT_EQ(graph.RunToCompletion(5000, &wait), EC_COMPLETE);
           control->Stop();
         }},
        {"after a seek while paused", [&] {
           control->Pause();
           EXPECT_EQ(WaitState(graph), State_Paused);
           EXPECT_EQ(seekTo(10 * kFrame), S_OK);
           control->Stop();
         }},
        {"while both streams deliver", stopWhileDelivering},
    };
    for (int round = 0; round < 2; ++round) {
      for (const Moment& moment : moments) {
        SCOPED_TRACE(moment.name);
        for (Recorder* sink : sinks) sink->Clear();
        graph.DrainEvents();
        moment.act();
        for (int s = 0; s < 2; ++s) {
          int queued = -1, bytes = -1;
          static_cast<IBufferInfo*>(source)->GetBufferStatus(s, queued, bytes);
          EXPECT_EQ(queued, 0) << "stream " << s;
        }
        for (Recorder* sink : sinks) sink->Clear();
        EXPECT_EQ(seekTo(0), S_OK);
        HRESULT wait = E_FAIL;
        EXPECT_EQ(graph.RunToCompletion(5000, &wait), EC_COMPLETE);
        control->Stop();
        for (int s = 0; s < 2; ++s) {
          const std::vector<Recorder::Sample> got = sinks[s]->Samples();
          ASSERT_EQ(got.size(), size_t(kPerStream)) << "stream " << s;
          for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].number, 2 * i + s) << "stream " << s;
          EXPECT_TRUE(got[0].discontinuity);
        }
      }
    }
    control.Release();
    seeking.Release();
    for (Recorder* sink : sinks) graph.builder()->RemoveFilter(sink), sink->Release();
    graph.builder()->RemoveFilter(source);
    source->Release();
  }
}

// One stream of packets of 600,000 bytes into a sink that holds the first
// sample: at the tenth queued packet the queues pass the 5 MB the
// demultiplexer may keep ahead, so it waits with ten queued.
class HeldBackTest : public ToySplitterTest {
 protected:
  static constexpr int kPackets = 40;
  static constexpr uint32_t kBig = 600000;

  void SetUp() override {
    ToySplitterTest::SetUp();
    std::vector<toy::ToyPacket> packets;
    for (int i = 0; i < kPackets; ++i) packets.push_back({0, i * kFrame, (i + 1) * kFrame, kBig});
    std::wstring path = WriteToy(packets, 1);
    graph = std::make_unique<AggregatedGraph>();
    source = Make<toy::CToySourceFilter>();
    ASSERT_EQ(source->Load(path.c_str(), nullptr), S_OK);
    sink = new Recorder;
    sink->AddRef();
    graph->builder()->AddFilter(source, L"Toy");
    graph->builder()->AddFilter(sink, L"Sink");
    ASSERT_EQ(graph->builder()->ConnectDirect(source->GetPin(0), sink->GetPin(0), nullptr), S_OK);
    graph->builder()->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
  }
  void TearDown() override {
    if (control) control->Stop();
    control.Release();
    if (sink) graph->builder()->RemoveFilter(sink), sink->Release();
    if (source) graph->builder()->RemoveFilter(source), source->Release();
    graph.reset();
    ToySplitterTest::TearDown();
  }
  // Pauses with the sink's gate closed and waits until the demultiplexer
  // waits for room.
  bool Park() {
    sink->gate.Reset();
    control->Pause();
    int queued = 0, bytes = 0;
    auto parked = [&] {
      static_cast<IBufferInfo*>(source)->GetBufferStatus(0, queued, bytes);
      return sink->atGate == 1 && queued == 10 && source->QueueRoomChecks() > 0;
    };
    return dshowtest::WaitUntil(parked, [&] { return queued; });
  }
  // Runs call() on a thread of its own; opens the gate once the flush it
  // starts has reached the sink (the sample held there must come back for
  // the pin to stop), and waits for call() to return.
  bool EndsOnceTheFlushArrives(std::function<HRESULT()> call, HRESULT* result) {
    auto done = std::async(std::launch::async, call);
    bool flushed = dshowtest::WaitUntil([&] { CAutoLock lock(&sink->records); return sink->flushes > 0; },
                                        [] { return 0; });
    sink->gate.Set();
    bool ended = dshowtest::WaitUntil(
        [&] { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, [] { return 0; });
    if (!ended) {
      // A deadlocked thread cannot be taken back: say so and end here rather
      // than hang in the future's destructor.
      std::fprintf(stderr, "%s: the call never returned (deadlock)\n",
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
      std::fflush(stderr);
      TerminateProcess(GetCurrentProcess(), 3);
    }
    *result = done.get();
    return flushed;
  }

  std::unique_ptr<AggregatedGraph> graph;  // made once COM is up
  toy::CToySourceFilter* source = nullptr;
  Recorder* sink = nullptr;
  CComPtr<IMediaControl> control;
};

TEST_F(HeldBackTest, DemultiplexerSleepsUntilAPacketIsTakenThenDeliversEveryOne) {
  ASSERT_TRUE(Park());
  // Nothing changes the queues now: a demultiplexer asleep on them looks
  // again at most after a spurious wake-up, one that polls every
  // millisecond looks hundreds of times.
  const uint64_t parkedChecks = source->QueueRoomChecks();
  Sleep(300);
  EXPECT_LE(source->QueueRoomChecks() - parkedChecks, 2u);

  // Each sample the sink takes makes room for the next packet.
  sink->gate.Set();
  HRESULT wait = E_FAIL;
  EXPECT_EQ(graph->RunToCompletion(60000, &wait), EC_COMPLETE);
  std::vector<Recorder::Sample> got = sink->Samples();
  ASSERT_EQ(got.size(), size_t(kPackets));
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].number, i);
    EXPECT_EQ(got[i].size, long(kBig));
  }
}

TEST_F(HeldBackTest, SeekWhileHeldBackEndsTheWaitAndDeliversFromTheNewPlace) {
  ASSERT_TRUE(Park());
  CComQIPtr<IMediaSeeking, &IID_IMediaSeeking> seeking(static_cast<IBaseFilter*>(source));
  HRESULT hr = E_FAIL;
  LONGLONG at = 30 * kFrame;
  ASSERT_TRUE(EndsOnceTheFlushArrives(
      [&] { return seeking->SetPositions(&at, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning); },
      &hr));
  EXPECT_EQ(hr, S_OK);
  // The packets from the new place all arrive after the flush.
  auto afterSeek = [&] {
    std::vector<uint32_t> numbers;
    for (const Recorder::Sample& s : sink->Samples())
      if (s.number >= 30) numbers.push_back(s.number);
    return numbers;
  };
  ASSERT_TRUE(dshowtest::WaitUntil([&] { return afterSeek().size() == size_t(kPackets - 30); },
                                   [&] { return afterSeek().size(); }));
  for (size_t i = 0; i < afterSeek().size(); ++i) EXPECT_EQ(afterSeek()[i], 30 + i);
}

TEST_F(HeldBackTest, StopWhileHeldBackEndsTheWait) {
  ASSERT_TRUE(Park());
  HRESULT hr = E_FAIL;
  // The splitter alone: the graph stops the sink first, which would let the
  // held sample go and the queue drain.
  ASSERT_TRUE(EndsOnceTheFlushArrives([&] { return source->Stop(); }, &hr));
  EXPECT_EQ(hr, S_OK);
  int queued = -1, bytes = -1;
  static_cast<IBufferInfo*>(source)->GetBufferStatus(0, queued, bytes);
  EXPECT_EQ(queued, 0);
  // Stopped and started again, it delivers from the start.
  control->Stop();
  sink->Clear();
  HRESULT wait = E_FAIL;
  EXPECT_EQ(graph->RunToCompletion(60000, &wait), EC_COMPLETE);
  EXPECT_EQ(sink->Samples().size(), size_t(kPackets));
}

}  // namespace
