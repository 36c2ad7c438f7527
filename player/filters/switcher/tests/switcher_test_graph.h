// Filters around a switcher in Wine's filter graph for tests: a source
// whose output pins the test pushes samples through by hand (optionally a
// file source, optionally with an input so it stands for a splitter), and
// an audio sink that records what reaches it.
#pragma once

#include "dshow/baseclasses.h"
#include "atl/atl.h"
#include "com_env.h"
#include "graph_util.h"

#include <mmreg.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace switchertest {

// An audio type with a WAVEFORMATEX, or a WAVEFORMATEXTENSIBLE when `mask`
// is not 0 (or `extensible` is set).
CMediaType AudioType(WORD channels, DWORD rate, WORD bits, bool isFloat = false, DWORD mask = 0,
                     bool extensible = false);
const WAVEFORMATEX* Wave(const CMediaType& mt);

inline constexpr char kLibrary[] = "player/filters/switcher";

// A WAV fixture: its format chunk as a media type, and its samples. A
// missing or unreadable file fails the calling test.
struct Wav {
  CMediaType type;
  std::vector<BYTE> data;
};
Wav ReadWav(const std::string& fixture);

class PushSource;

// An output pin the test drives: each Push delivers one sample at once on
// the calling thread. Seeking asked of it is recorded; a seek flushes
// downstream and starts a new segment, as a source does.
class PushPin : public CBaseOutputPin, public CSourceSeeking {
 public:
  PushPin(PushSource* filter, HRESULT* phr, const wchar_t* name, const CMediaType& type);

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    return CBaseOutputPin::GetOwner()->QueryInterface(riid, ppv);
  }
  STDMETHODIMP_(ULONG) AddRef() override { return CBaseOutputPin::GetOwner()->AddRef(); }
  STDMETHODIMP_(ULONG) Release() override { return CBaseOutputPin::GetOwner()->Release(); }
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) NonDelegatingAddRef() override { return CBaseOutputPin::NonDelegatingAddRef(); }
  STDMETHODIMP_(ULONG) NonDelegatingRelease() override { return CBaseOutputPin::NonDelegatingRelease(); }

  HRESULT CheckMediaType(const CMediaType* mt) override;
  HRESULT GetMediaType(int position, CMediaType* mt) override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
  STDMETHODIMP SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) override;

  // One sample of `data`; `start` < 0 leaves it without times.
  HRESULT Push(const std::vector<BYTE>& data, REFERENCE_TIME start = -1, REFERENCE_TIME stop = -1,
               bool discontinuity = false, DWORD streamId = AM_STREAM_MEDIA, const CMediaType* attach = nullptr);

  CMediaType type;
  long bufferSize = 65536;
  HRESULT seekResult = S_OK;       // what SetPositions answers
  std::atomic<int> seeks{0};
  std::atomic<bool> flushOnSeek{true};

 protected:
  HRESULT ChangeStart() override { return S_OK; }
  HRESULT ChangeStop() override { return S_OK; }
  HRESULT ChangeRate() override { return S_OK; }

 private:
  CCritSec m_seekLock;
};

class PushSource : public CBaseFilter, public IFileSourceFilter {
 public:
  struct PinSpec {
    const wchar_t* name;
    CMediaType type;
  };
  // `file`: a file source naming it; `withInput`: a splitter-like filter
  // with an input pin "In" that takes anything.
  PushSource(const std::vector<PinSpec>& pins, const wchar_t* file = nullptr, bool withInput = false);
  ~PushSource() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  int GetPinCount() override;
  CBasePin* GetPin(int n) override;

  STDMETHODIMP Load(LPCOLESTR, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
  STDMETHODIMP GetCurFile(LPOLESTR* file, AM_MEDIA_TYPE* mt) override;

  PushPin* Out(size_t i) { return m_outputs[i].get(); }
  CCritSec* Lock() { return &m_lock; }

 private:
  class InputPin;
  CCritSec m_lock;
  std::wstring m_file;
  bool m_isFile;
  std::vector<std::unique_ptr<PushPin>> m_outputs;
  std::unique_ptr<InputPin> m_input;
};

// A sink that records every sample, flush, segment and end of stream; it
// passes for a null audio renderer, so a switcher's output takes it. A type
// attached to a sample becomes its connection type, as a renderer's does.
class AudioSink : public CBaseFilter, public CCritSec {
 public:
  struct Sample {
    std::vector<BYTE> data;
    REFERENCE_TIME start = 0, stop = 0;
    bool timed = false, discontinuity = false;
    bool typed = false;  // the sample carried a media type
    CMediaType type;     // the sink's connection type when it came
  };

  AudioSink();
  ~AudioSink() override;
  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override;

  std::vector<Sample> Samples();
  int EndsOfStream();
  int Flushes();
  int Receptions();  // ReceiveConnection calls, the first included
  IPin* InputPin();

 private:
  class Pin;
  friend class Pin;
  std::unique_ptr<Pin> m_pin;
  std::unique_ptr<CPosPassThru> m_seeking;
  std::vector<Sample> m_samples;
  int m_ends = 0, m_flushes = 0, m_receptions = 0;
};

// Drains the events queued in a graph, counting those with `code`.
int CountEvents(IMediaEvent* events, long code);

// Wine's filter graph holding a switcher of class S (constructed from an
// owner and a result) and an audio sink, and the sources a test adds.
template <class S>
class SwitcherGraphTest : public dshowtest::ComTest {
 protected:
  void SetUp() override {
    ComTest::SetUp();
    graph = std::make_unique<dshowtest::AggregatedGraph>();
    ASSERT_TRUE(graph->ok());
    HRESULT hr = S_OK;
    switcher = new S(nullptr, &hr);
    switcherRef = switcher;
    ASSERT_EQ(hr, S_OK);
    sink = new AudioSink;
    sinkRef = sink;
    ASSERT_EQ(graph->builder()->AddFilter(switcher, L"switcher"), S_OK);
    ASSERT_EQ(graph->builder()->AddFilter(sink, L"sink"), S_OK);
  }
  void TearDown() override {
    graph.reset();
    sources.clear();
    sinkRef.Release();
    switcherRef.Release();
    ComTest::TearDown();
  }

  PushSource* AddSource(const std::vector<PushSource::PinSpec>& pins, const wchar_t* file = nullptr,
                        bool withInput = false) {
    auto* source = new PushSource(pins, file, withInput);
    sources.emplace_back(source);
    graph->builder()->AddFilter(source, nullptr);
    return source;
  }
  // Connects `out` to the switcher's free input.
  HRESULT ConnectInput(IPin* out) {
    IPin* in = switcher->GetPin(switcher->GetPinCount() - 1);
    return graph->builder()->ConnectDirect(out, in, nullptr);
  }
  HRESULT ConnectOutput() {
    return graph->builder()->ConnectDirect(switcher->OutputPin(), sink->InputPin(), nullptr);
  }
  template <class I>
  CComPtr<I> Graph(REFIID iid) {
    CComPtr<I> p;
    p.p = graph->Get<I>(iid);
    return p;
  }
  HRESULT Run() { return Graph<IMediaControl>(IID_IMediaControl)->Run(); }
  HRESULT Stop() { return Graph<IMediaControl>(IID_IMediaControl)->Stop(); }

  // Wine's DirectSound renderer, created by class and added to the graph,
  // so that rendering the output takes it from the graph. Found through the
  // filter mapper it can be missing: Wine's device enumerator deletes and
  // writes again the registry's list of audio renderers on every
  // enumeration, and the test programs share one registry, so another
  // program's enumeration can leave the list half written while this one
  // reads it (Render failed with VFW_E_CANNOT_RENDER 17 and 23 times in two
  // runs of 64, eight programs rendering at once).
  HRESULT AddDirectSoundRenderer(IBaseFilter** added = nullptr) {
    CComPtr<IBaseFilter> renderer;
    HRESULT hr = CoCreateInstance(CLSID_DSoundRender, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                  reinterpret_cast<void**>(&renderer));
    if (SUCCEEDED(hr)) hr = graph->builder()->AddFilter(renderer, L"DirectSound");
    if (SUCCEEDED(hr) && added) *added = renderer.Detach();
    return hr;
  }

  // Runs `feed` (samples and the end of stream into Wine's DirectSound
  // renderer) on a thread of its own, waits for the graph's EC_COMPLETE and
  // stops the graph. The renderer reports the end of stream as it takes it,
  // then holds the delivering thread until it sees its play position pass
  // the last byte written, or leaves the running state. That wait compares
  // the play position, which wraps at the end of its one-second ring buffer,
  // with the write position unwrapped: when the last byte written lands in
  // the last few milliseconds of the buffer, the position runs round for
  // ever and is never seen to pass it (a trace of a stalled run: the play
  // position lapping the buffer for the whole minute in whole mixer steps,
  // the last byte at 191,808 of 192,000; about once in 64 runs under load).
  // Stopping ends that wait, and a Receive that waits for room as well.
  ::testing::AssertionResult FeedRenderer(const std::function<void()>& feed, DWORD ms = 60000) {
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!done) return ::testing::AssertionFailure() << "CreateEvent failed";
    std::thread feeder([&] {
      feed();
      SetEvent(done);
    });
    const long event = graph->WaitForCompletionEvent(ms);
    Stop();
    // Both of the renderer's waits look at its state every 10 ms.
    if (WaitForSingleObject(done, 30000) != WAIT_OBJECT_0) {
      std::fprintf(stderr, "the feed is still inside the audio renderer 30 s after Stop\n");
      std::fflush(stderr);
    }
    feeder.join();
    CloseHandle(done);
    if (event == EC_COMPLETE) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the audio renderer did not report the end of stream within " << ms
                                         << " ms (event " << event << ")";
  }

  std::unique_ptr<dshowtest::AggregatedGraph> graph;
  S* switcher = nullptr;
  AudioSink* sink = nullptr;
  CComPtr<IBaseFilter> switcherRef, sinkRef;
  std::vector<CComPtr<IBaseFilter>> sources;
};

}  // namespace switchertest
