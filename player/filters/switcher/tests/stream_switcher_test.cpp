// The stream switcher in Wine's filter graph: inputs that grow and take
// their sources' names, stream selection, blocking and refusing inactive
// inputs, dynamic output types, dropped samples, seeking through every
// input, the output's renderers, and a stress of switches, seeks and stops
// while every input delivers.
#include "stream_switcher.h"

#include <gtest/gtest.h>

#include <future>
#include <random>
#include <thread>

#include "switcher_test_graph.h"

namespace {

using namespace switchertest;

const CLSID kTestSwitcher = {0x5E1C7A10, 0x3B2D, 0x4F6E, {0x9A, 0x41, 0x2C, 0x7D, 0x18, 0xE3, 0x60, 0x5B}};

// The smallest subclass: audio in, audio out; an empty sample is dropped;
// the output rate can be changed under the running graph.
class TestSwitcher : public CStreamSwitcherFilter {
 public:
  TestSwitcher(LPUNKNOWN owner, HRESULT* phr) : CStreamSwitcherFilter(owner, phr, kTestSwitcher) {}
  HRESULT AcceptsInputType(const CMediaType* mt) override {
    return mt->majortype == MEDIATYPE_Audio && Wave(*mt) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }
  HRESULT TransformSample(IMediaSample* in, IMediaSample* out) override {
    ++transforms;
    if (in->GetActualDataLength() == 0) return S_FALSE;
    return CStreamSwitcherFilter::TransformSample(in, out);
  }
  CMediaType MakeOutputType(CMediaType in, long* size) override {
    if (DWORD rate = outputRate; rate && in.cbFormat >= sizeof(WAVEFORMATEX))
      reinterpret_cast<WAVEFORMATEX*>(in.pbFormat)->nSamplesPerSec = rate;
    return CStreamSwitcherFilter::MakeOutputType(in, size);
  }
  std::atomic<int> transforms{0};
  std::atomic<DWORD> outputRate{0};
};

const CMediaType kStereo = AudioType(2, 48000, 16);

std::vector<BYTE> Bytes(size_t n, BYTE first) {
  std::vector<BYTE> data(n);
  for (size_t i = 0; i < n; ++i) data[i] = BYTE(first + i);
  return data;
}

std::wstring PinName(IPin* pin) {
  PIN_INFO info = {};
  pin->QueryPinInfo(&info);
  if (info.pFilter) info.pFilter->Release();
  return info.achName;
}

class StreamSwitcherTest : public SwitcherGraphTest<TestSwitcher> {
 protected:
  CStreamSwitcherInputPin* Input(int n) { return static_cast<CStreamSwitcherInputPin*>(switcher->GetPin(n + 1)); }
};

TEST_F(StreamSwitcherTest, InputsGrowAsTheyConnectAndTakeTheirSourcesNames) {
  ASSERT_EQ(switcher->GetPinCount(), 2);
  EXPECT_EQ(PinName(switcher->GetPin(0)), L"Out");
  EXPECT_EQ(PinName(switcher->GetPin(1)), L"Channel 1");

  // A file source alone: the bare file name; backslashes separate folders.
  PushSource* single = AddSource({{L"Out", kStereo}}, L"C:\\media\\first take.wav");
  ASSERT_EQ(ConnectInput(single->Out(0)), S_OK);
  ASSERT_EQ(switcher->GetPinCount(), 3);
  EXPECT_EQ(PinName(switcher->GetPin(1)), L"first take.wav");
  EXPECT_EQ(PinName(switcher->GetPin(2)), L"Channel 2");

  // A file source, then a splitter of two streams: the file and the stream.
  CMediaType stream;
  stream.majortype = MEDIATYPE_Stream;
  PushSource* file = AddSource({{L"Output", stream}}, L"D:\\clips/two streams.mkv");
  PushSource* splitter = AddSource({{L"Audio A", kStereo}, {L"Audio B", kStereo}}, nullptr, true);
  ASSERT_EQ(graph->builder()->ConnectDirect(file->Out(0), splitter->GetPin(0), nullptr), S_OK);
  ASSERT_EQ(ConnectInput(splitter->Out(1)), S_OK);
  ASSERT_EQ(switcher->GetPinCount(), 4);
  EXPECT_EQ(PinName(switcher->GetPin(2)), L"two streams.mkv / Audio B");
  EXPECT_EQ(PinName(switcher->GetPin(3)), L"Channel 3");
  EXPECT_TRUE(Input(0)->CanBlock());
  EXPECT_FALSE(Input(1)->CanBlock());
  EXPECT_FALSE(Input(2)->IsConnected());

  // The output cannot connect to one of the switcher's own inputs.
  EXPECT_TRUE(FAILED(graph->builder()->ConnectDirect(switcher->OutputPin(), Input(2), nullptr)));
}

TEST_F(StreamSwitcherTest, StreamSelectionCountsDescribesAndEnablesConnectedInputs) {
  PushSource* a = AddSource({{L"Out", kStereo}}, L"a.wav");
  PushSource* b = AddSource({{L"Out", AudioType(2, 44100, 16)}}, L"b.wav");
  ASSERT_EQ(ConnectInput(a->Out(0)), S_OK);
  ASSERT_EQ(ConnectInput(b->Out(0)), S_OK);
  ASSERT_EQ(ConnectOutput(), S_OK);
  CComQIPtr<IAMStreamSelect, &IID_IAMStreamSelect> select(switcherRef);
  ASSERT_TRUE(select);

  DWORD count = 0;
  EXPECT_EQ(select->Count(nullptr), E_POINTER);
  ASSERT_EQ(select->Count(&count), S_OK);
  EXPECT_EQ(count, 2u);  // not the free third input

  struct Entry {
    DWORD flags = 9, group = 9;
    LCID lcid = 9;
    std::wstring name;
    CMediaType type;
  };
  auto info = [&](LONG i, Entry& e) {
    AM_MEDIA_TYPE* mt = nullptr;
    WCHAR* name = nullptr;
    IUnknown *object = reinterpret_cast<IUnknown*>(1), *unk = reinterpret_cast<IUnknown*>(1);
    HRESULT hr = select->Info(i, &mt, &e.flags, &e.lcid, &e.group, &name, &object, &unk);
    if (mt) e.type = *mt, DeleteMediaType(mt);
    if (name) e.name = name, CoTaskMemFree(name);
    if (hr == S_OK) {
      EXPECT_FALSE(object);
      EXPECT_FALSE(unk);
    }
    return hr;
  };
  Entry first, second, none;
  ASSERT_EQ(info(0, first), S_OK);
  ASSERT_EQ(info(1, second), S_OK);
  EXPECT_EQ(info(2, none), E_INVALIDARG);
  EXPECT_EQ(first.flags, DWORD(AMSTREAMSELECTINFO_EXCLUSIVE));
  EXPECT_EQ(second.flags, 0u);
  EXPECT_EQ(first.name, L"a.wav");
  EXPECT_EQ(second.name, L"b.wav");
  // Every entry reports group 0, locale 0 and the output's type.
  EXPECT_EQ(first.group + second.group + first.lcid + second.lcid, 0u);
  EXPECT_TRUE(first.type == kStereo);
  EXPECT_TRUE(second.type == kStereo);

  EXPECT_EQ(select->Enable(1, 0), E_NOTIMPL);
  EXPECT_EQ(select->Enable(2, AMSTREAMSELECTENABLE_ENABLE), E_INVALIDARG);
  EXPECT_EQ(select->Enable(-1, AMSTREAMSELECTENABLE_ENABLE), E_INVALIDARG);
  ASSERT_EQ(select->Enable(1, AMSTREAMSELECTENABLE_ENABLE), S_OK);
  ASSERT_EQ(info(0, first), S_OK);
  ASSERT_EQ(info(1, second), S_OK);
  EXPECT_EQ(first.flags, 0u);
  EXPECT_EQ(second.flags, DWORD(AMSTREAMSELECTINFO_EXCLUSIVE));
  CComQIPtr<IStreamSwitcherInputPin> pin0(static_cast<IPin*>(Input(0)));
  CComQIPtr<IStreamSwitcherInputPin> pin1(static_cast<IPin*>(Input(1)));
  ASSERT_TRUE(pin0 && pin1);
  EXPECT_FALSE(pin0->IsCurrentInput());
  EXPECT_TRUE(pin1->IsCurrentInput());
}

TEST_F(StreamSwitcherTest, InactiveInputsBlockUntilSelectedStoppedOrFlushedOrRefuseAtOnce) {
  PushSource* own = AddSource({{L"Out", kStereo}}, L"own.wav");
  PushSource* shared = AddSource({{L"Audio 1", kStereo}, {L"Audio 2", kStereo}});
  // A switch seeks the graph back to where it was; a source that flushed on
  // that seek would have the held sample dropped on its way (as a flush
  // must) whenever the flush overtook it. Here only the blocking counts.
  own->Out(0)->flushOnSeek = false;
  ASSERT_EQ(ConnectInput(own->Out(0)), S_OK);
  ASSERT_EQ(ConnectInput(shared->Out(0)), S_OK);
  ASSERT_EQ(ConnectOutput(), S_OK);
  CComQIPtr<IAMStreamSelect, &IID_IAMStreamSelect> select(switcherRef);
  ASSERT_EQ(Run(), S_OK);

  // Behind a filter of several streams: refused at once.
  EXPECT_EQ(shared->Out(0)->Push(Bytes(64, 1)), E_FAIL);

  const auto blocked = [&](std::future<HRESULT>& f) {
    return f.wait_for(std::chrono::milliseconds(200)) == std::future_status::timeout;
  };
  ASSERT_EQ(select->Enable(1, AMSTREAMSELECTENABLE_ENABLE), S_OK);
  auto push = std::async(std::launch::async, [&] { return own->Out(0)->Push(Bytes(64, 7)); });
  ASSERT_TRUE(blocked(push));
  const size_t before = sink->Samples().size();
  ASSERT_EQ(select->Enable(0, AMSTREAMSELECTENABLE_ENABLE), S_OK);
  EXPECT_EQ(push.get(), S_OK);  // selected: processed
  std::vector<AudioSink::Sample> samples = sink->Samples();
  ASSERT_EQ(samples.size(), before + 1);
  EXPECT_EQ(samples.back().data, Bytes(64, 7));

  ASSERT_EQ(select->Enable(1, AMSTREAMSELECTENABLE_ENABLE), S_OK);
  push = std::async(std::launch::async, [&] { return own->Out(0)->Push(Bytes(64, 8)); });
  ASSERT_TRUE(blocked(push));
  own->Out(0)->DeliverBeginFlush();  // flushed: dropped
  EXPECT_EQ(push.get(), S_FALSE);
  own->Out(0)->DeliverEndFlush();

  push = std::async(std::launch::async, [&] { return own->Out(0)->Push(Bytes(64, 9)); });
  ASSERT_TRUE(blocked(push));
  EXPECT_EQ(Stop(), S_OK);  // stopped: dropped
  EXPECT_EQ(push.get(), S_FALSE);
  for (const AudioSink::Sample& s : sink->Samples()) {
    EXPECT_NE(s.data, Bytes(64, 8));
    EXPECT_NE(s.data, Bytes(64, 9));
  }
}

TEST_F(StreamSwitcherTest, NewOutputTypesTravelWithSamplesAndDropsAreReportedOncePerInput) {
  PushSource* a = AddSource({{L"Out", kStereo}}, L"a.wav");
  PushSource* b = AddSource({{L"Out", kStereo}}, L"b.wav");
  ASSERT_EQ(ConnectInput(a->Out(0)), S_OK);
  ASSERT_EQ(ConnectInput(b->Out(0)), S_OK);
  ASSERT_EQ(ConnectOutput(), S_OK);
  CComQIPtr<IAMStreamSelect, &IID_IAMStreamSelect> select(switcherRef);
  CComPtr<IMediaEvent> events = Graph<IMediaEvent>(IID_IMediaEvent);
  ASSERT_EQ(Run(), S_OK);
  CountEvents(events, EC_QUALITY_CHANGE);

  ASSERT_EQ(a->Out(0)->Push(Bytes(400, 1), 0, 100), S_OK);
  switcher->outputRate = 44100;
  ASSERT_EQ(a->Out(0)->Push(Bytes(400, 2), 100, 200), S_OK);
  ASSERT_EQ(a->Out(0)->Push(Bytes(400, 3), 200, 300), S_OK);
  std::vector<AudioSink::Sample> got = sink->Samples();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_FALSE(got[0].typed);
  EXPECT_TRUE(got[1].typed);
  EXPECT_FALSE(got[2].typed);
  EXPECT_EQ(Wave(got[0].type)->nSamplesPerSec, 48000u);
  EXPECT_EQ(Wave(got[1].type)->nSamplesPerSec, 44100u);
  EXPECT_EQ(got[1].data, Bytes(400, 2));
  EXPECT_EQ(got[1].start, 100);
  EXPECT_EQ(got[1].stop, 200);
  AM_MEDIA_TYPE now = {};
  ASSERT_EQ(switcher->OutputPin()->ConnectionMediaType(&now), S_OK);
  EXPECT_EQ(reinterpret_cast<WAVEFORMATEX*>(now.pbFormat)->nSamplesPerSec, 44100u);
  FreeMediaType(now);
  EXPECT_EQ(sink->Receptions(), 1);  // no reconnection

  // A dropped sample that would have carried a new type leaves it to the next.
  switcher->outputRate = 32000;
  ASSERT_EQ(a->Out(0)->Push({}), S_OK);
  ASSERT_EQ(a->Out(0)->Push({}), S_OK);
  ASSERT_EQ(a->Out(0)->Push(Bytes(40, 4)), S_OK);
  got = sink->Samples();
  ASSERT_EQ(got.size(), 4u);
  EXPECT_TRUE(got[3].typed);
  EXPECT_EQ(Wave(got[3].type)->nSamplesPerSec, 32000u);
  EXPECT_EQ(CountEvents(events, EC_QUALITY_CHANGE), 1);

  ASSERT_EQ(select->Enable(1, AMSTREAMSELECTENABLE_ENABLE), S_OK);
  ASSERT_EQ(b->Out(0)->Push({}), S_OK);
  ASSERT_EQ(b->Out(0)->Push({}), S_OK);
  EXPECT_EQ(CountEvents(events, EC_QUALITY_CHANGE), 1);

  // A sample of another stream than the media passes untouched.
  const int transforms = switcher->transforms;
  ASSERT_EQ(b->Out(0)->Push(Bytes(16, 5), -1, -1, false, AM_STREAM_CONTROL), S_OK);
  EXPECT_EQ(switcher->transforms, transforms);
  EXPECT_EQ(sink->Samples().back().data, Bytes(16, 5));
}

TEST_F(StreamSwitcherTest, SeeksReachEveryInputAndAnswersComeFromTheActiveOne) {
  PushSource* a = AddSource({{L"Out", kStereo}});
  PushSource* b = AddSource({{L"Out", kStereo}});
  PushSource* c = AddSource({{L"Out", kStereo}});
  for (PushSource* s : {a, b, c}) ASSERT_EQ(ConnectInput(s->Out(0)), S_OK);
  ASSERT_EQ(ConnectOutput(), S_OK);
  a->Out(0)->seekResult = S_OK;
  b->Out(0)->seekResult = S_FALSE;
  c->Out(0)->seekResult = E_FAIL;
  CComQIPtr<IMediaSeeking> seeking(static_cast<IPin*>(switcher->OutputPin()));
  CComQIPtr<IMediaPosition, &IID_IMediaPosition> position(static_cast<IPin*>(switcher->OutputPin()));
  ASSERT_TRUE(seeking && position);

  LONGLONG at = 5000000;
  EXPECT_EQ(seeking->SetPositions(&at, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), S_OK);
  EXPECT_EQ(a->Out(0)->seeks + b->Out(0)->seeks + c->Out(0)->seeks, 3);
  CComQIPtr<IAMStreamSelect, &IID_IAMStreamSelect> select(switcherRef);
  ASSERT_EQ(select->Enable(2, AMSTREAMSELECTENABLE_ENABLE), S_OK);
  EXPECT_EQ(seeking->SetPositions(&at, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), E_FAIL);
  EXPECT_EQ(seeking->SetRate(0.0), E_INVALIDARG);
  EXPECT_EQ(position->put_Rate(0.0), E_INVALIDARG);
  EXPECT_EQ(seeking->SetRate(2.0), S_OK);
  double rate = 0;
  EXPECT_EQ(seeking->GetRate(&rate), S_OK);
  EXPECT_EQ(rate, 2.0);
  // The pins have no IMediaPosition upstream.
  EXPECT_EQ(position->get_Rate(&rate), E_NOTIMPL);
}

TEST_F(StreamSwitcherTest, OutputRendersOnlyToAudioRenderersAndPlaysThroughDirectSound) {
  PushSource* a = AddSource({{L"Out", kStereo}});
  ASSERT_EQ(ConnectInput(a->Out(0)), S_OK);
  graph->builder()->RemoveFilter(sink);
  CComPtr<IBaseFilter> renderer;
  ASSERT_EQ(AddDirectSoundRenderer(&renderer), S_OK);
  CComPtr<IBaseFilter> nullRenderer;
  nullRenderer.p = dshowtest::CreateNullRenderer();
  ASSERT_TRUE(nullRenderer);
  ASSERT_EQ(graph->builder()->AddFilter(nullRenderer, L"null"), S_OK);
  CComPtr<IPin> nullInput, rendererInput;
  nullInput.p = dshowtest::FindPin(nullRenderer, PINDIR_INPUT);
  rendererInput.p = dshowtest::FindPin(renderer, PINDIR_INPUT);
  EXPECT_TRUE(FAILED(graph->builder()->ConnectDirect(switcher->OutputPin(), nullInput, nullptr)));

  // Rendering the output passes over the null renderer (the graph tries the
  // filter added last first) and takes Wine's DirectSound renderer, which
  // plays.
  ASSERT_EQ(graph->builder()->Render(switcher->OutputPin()), S_OK);
  EXPECT_EQ(switcher->OutputPin()->GetConnected(), rendererInput.p);

  graph->DrainEvents();
  ASSERT_TRUE(SUCCEEDED(Run()));
  const REFERENCE_TIME step = 100000;  // 10 ms of 48 kHz stereo
  ASSERT_TRUE(FeedRenderer([&] {
    for (int i = 0; i < 20; ++i) ASSERT_EQ(a->Out(0)->Push(std::vector<BYTE>(1920), i * step, (i + 1) * step), S_OK);
    a->Out(0)->DeliverEndOfStream();
  }));
}

TEST_F(StreamSwitcherTest, TheSameUpstreamPinReconnectsWithANewTypeAnotherIsRefused) {
  PushSource* a = AddSource({{L"Out", kStereo}});
  PushSource* b = AddSource({{L"Out", kStereo}});
  ASSERT_EQ(ConnectInput(a->Out(0)), S_OK);
  const CMediaType mono = AudioType(1, 22050, 16);
  EXPECT_EQ(Input(0)->ReceiveConnection(a->Out(0), &mono), S_OK);
  EXPECT_TRUE(Input(0)->CurrentType() == mono);
  EXPECT_EQ(Input(0)->ReceiveConnection(b->Out(0), &kStereo), VFW_E_ALREADY_CONNECTED);
  CMediaType video(&MEDIATYPE_Video);
  EXPECT_EQ(Input(0)->QueryAccept(&video), S_FALSE);
  EXPECT_EQ(switcher->GetPinCount(), 3);
}

// A renderer that keeps a sample until a flush frees it and then lingers in
// Receive a while, as one finishing its write does. A renderer's EndFlush
// waits for the lock its Receive holds, so an EndFlush that arrives while a
// Receive is still inside (counted here) hangs a real one for ever.
class HoldingSink : public CBaseFilter, public CCritSec {
 public:
  HoldingSink() : CBaseFilter(NAME("holding sink"), nullptr, this, kHoldingSinkClsid) {
    HRESULT hr = S_OK;
    m_pin = std::make_unique<Pin>(this, &hr);
  }
  DECLARE_IUNKNOWN
  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override { return n == 0 ? m_pin.get() : nullptr; }
  IPin* InputPin() { return m_pin.get(); }

  CAMEvent entered{TRUE};  // a Receive is inside
  std::atomic<int> endsDuringReceive{0};
  std::atomic<int> endFlushes{0};

 private:
  // The class id of a null audio renderer, which a switcher's output takes.
  static constexpr CLSID kHoldingSinkClsid = {
      0x0C38BDFD, 0x8C17, 0x4E00, {0xA3, 0x44, 0xF8, 0x93, 0x97, 0xD3, 0xE2, 0x2A}};

  class Pin : public CBaseInputPin {
   public:
    Pin(HoldingSink* sink, HRESULT* phr)
        : CBaseInputPin(NAME("holding sink pin"), sink, sink, phr, L"In"), m_sink(sink) {}
    HRESULT CheckMediaType(const CMediaType* mt) override {
      return mt->majortype == MEDIATYPE_Audio ? S_OK : S_FALSE;
    }
    STDMETHODIMP Receive(IMediaSample* sample) override {
      HRESULT hr = CBaseInputPin::Receive(sample);
      if (hr != S_OK) return hr;
      m_inReceive = true;
      m_sink->entered.Set();
      m_flushing.Wait(30000);
      m_ended.Wait(2000);  // the window in which an early EndFlush shows
      m_inReceive = false;
      return S_FALSE;
    }
    STDMETHODIMP BeginFlush() override {
      m_ended.Reset();
      m_flushing.Set();
      return CBaseInputPin::BeginFlush();
    }
    STDMETHODIMP EndFlush() override {
      if (m_inReceive) ++m_sink->endsDuringReceive;
      ++m_sink->endFlushes;
      m_flushing.Reset();
      m_ended.Set();
      return CBaseInputPin::EndFlush();
    }

   private:
    HoldingSink* m_sink;
    std::atomic<bool> m_inReceive{false};
    CAMEvent m_flushing{TRUE}, m_ended{TRUE};
  };
  std::unique_ptr<Pin> m_pin;
};

// A flush that frees a sender held downstream ends only once the sender has
// left Receive: whether it comes from upstream or from a switch of input.
TEST_F(StreamSwitcherTest, AFlushEndsDownstreamOnlyAfterTheHeldSenderLeft) {
  CComPtr<IBaseFilter> held(new HoldingSink);
  auto* holding = static_cast<HoldingSink*>(held.p);
  ASSERT_EQ(graph->builder()->RemoveFilter(sink), S_OK);
  ASSERT_EQ(graph->builder()->AddFilter(held, L"holding"), S_OK);
  PushSource* a = AddSource({{L"Out", kStereo}}, L"a.wav");
  PushSource* b = AddSource({{L"Out", kStereo}}, L"b.wav");
  ASSERT_EQ(ConnectInput(a->Out(0)), S_OK);
  ASSERT_EQ(ConnectInput(b->Out(0)), S_OK);
  ASSERT_EQ(graph->builder()->ConnectDirect(switcher->OutputPin(), holding->InputPin(), nullptr), S_OK);
  ASSERT_EQ(Run(), S_OK);

  enum class Flush { kFromUpstream, kBySwitch };
  int ends = 0;
  for (Flush flush : {Flush::kFromUpstream, Flush::kBySwitch}) {
    SCOPED_TRACE(flush == Flush::kFromUpstream ? "from upstream" : "by a switch");
    holding->entered.Reset();
    auto push = std::async(std::launch::async, [&] { return a->Out(0)->Push(Bytes(64, 3)); });
    ASSERT_TRUE(holding->entered.Wait(30000));
    if (flush == Flush::kFromUpstream) {
      EXPECT_EQ(a->Out(0)->DeliverBeginFlush(), S_OK);
      EXPECT_EQ(a->Out(0)->DeliverEndFlush(), S_OK);
    } else {
      switcher->SwitchToInput(Input(1));
    }
    push.get();
    EXPECT_EQ(holding->endFlushes.load(), ++ends);
    EXPECT_EQ(holding->endsDuringReceive.load(), 0);
  }

  // A seek's new segment passes a sender held downstream.
  holding->entered.Reset();
  auto pushed = std::async(std::launch::async, [&] { return b->Out(0)->Push(Bytes(64, 4)); });
  ASSERT_TRUE(holding->entered.Wait(30000));
  auto segment = std::async(std::launch::async, [&] { return b->Out(0)->DeliverNewSegment(0, 10000000, 1.0); });
  EXPECT_EQ(segment.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(b->Out(0)->DeliverBeginFlush(), S_OK);
  EXPECT_EQ(b->Out(0)->DeliverEndFlush(), S_OK);
  pushed.get();
  EXPECT_EQ(segment.get(), S_OK);
  EXPECT_EQ(Stop(), S_OK);
}

// Every input delivers on its own thread while the test switches inputs,
// seeks and stops the graph; nothing deadlocks, and the end of stream of
// the input chosen last reaches the sink.
TEST_F(StreamSwitcherTest, SwitchesSeeksAndStopsUnderLoadNeitherDeadlockNorLoseTheEnd) {
  constexpr int kInputs = 4;
  std::vector<PushSource*> in;
  for (int i = 0; i < kInputs; ++i) {
    in.push_back(AddSource({{L"Out", kStereo}}));
    ASSERT_EQ(ConnectInput(in.back()->Out(0)), S_OK);
  }
  ASSERT_EQ(ConnectOutput(), S_OK);
  CComQIPtr<IAMStreamSelect, &IID_IAMStreamSelect> select(switcherRef);
  CComPtr<IMediaSeeking> seeking = Graph<IMediaSeeking>(IID_IMediaSeeking);
  ASSERT_EQ(Run(), S_OK);

  std::atomic<bool> done{false};
  std::atomic<long> pushes{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kInputs; ++i)
    threads.emplace_back([&, i] {
      REFERENCE_TIME t = 0;
      while (!done) {
        HRESULT hr = in[i]->Out(0)->Push(Bytes(256, BYTE(i)), t, t + 10000);
        t += 10000;
        ++pushes;
        if (hr != S_OK) Sleep(0);
      }
    });

  std::mt19937 random(45);
  std::atomic<int> step{0};
  auto drive = std::async(std::launch::async, [&] {
    for (; step < 300; ++step) {
      switch (random() % 3) {
        case 0:
          select->Enable(LONG(random() % kInputs), AMSTREAMSELECTENABLE_ENABLE);
          break;
        case 1: {
          LONGLONG at = LONGLONG(random() % 1000) * 10000;
          seeking->SetPositions(&at, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
          break;
        }
        default:
          Stop();
          Run();
      }
    }
  });
  ASSERT_TRUE(dshowtest::WaitUntil([&] { return drive.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                        [&] { return step.load() * 1000000L + pushes.load(); }));
  done = true;
  Stop();  // releases senders waiting on inactive inputs
  for (std::thread& t : threads) t.join();

  ASSERT_EQ(Run(), S_OK);
  const int chosen = int(random() % kInputs);
  ASSERT_EQ(select->Enable(chosen, AMSTREAMSELECTENABLE_ENABLE), S_OK);
  const int ends = sink->EndsOfStream();
  for (int i = 0; i < kInputs; ++i) EXPECT_EQ(in[i]->Out(0)->DeliverEndOfStream(), S_OK);
  EXPECT_EQ(sink->EndsOfStream(), ends + 1);
  EXPECT_GT(sink->Samples().size(), 0u);
}

}  // namespace
