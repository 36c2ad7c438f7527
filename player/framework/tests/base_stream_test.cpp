// The source stream base in Wine's filter graph: a test frame source on it
// gives numbered frames with the sample times of its position, rate and
// seeks, into a recording sink.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "atl/atl.h"
#include "base_stream.h"
#include "com_env.h"
#include "graph_util.h"
#include "recording_sink.h"

namespace {

using dshowtest::AggregatedGraph;

// In units of 100 ns, so 40 ms a frame.
constexpr REFERENCE_TIME kFramePeriod = 400000;  // 25 frames per second
constexpr int kFrames = 260;                     // 10.4 seconds

// Serves frames by number and leaves the sample times to the base, which works them out from the
// fields set in the constructor.
class FrameStream : public CBaseStream {
 public:
  // Only the frame duration follows the argument; the stream's length stays 260 x 400000 even for
  // a period of 0, which the last test relies on.
  FrameStream(CSource* filter, HRESULT* phr, REFERENCE_TIME period) : CBaseStream(NAME("test frames"), filter, phr) {
    CAutoLock lock(&m_cSharedState);
    m_AvgTimePerFrame = period;
    m_rtDuration = m_rtStop = kFrames * kFramePeriod;
  }
  HRESULT GetMediaType(CMediaType* pmt) override {
    VIDEOINFOHEADER vih = {};
    vih.AvgTimePerFrame = kFramePeriod;
    vih.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    vih.bmiHeader.biWidth = 16;
    vih.bmiHeader.biHeight = 8;
    vih.bmiHeader.biPlanes = 1;
    vih.bmiHeader.biBitCount = 32;
    vih.bmiHeader.biSizeImage = 16 * 8 * 4;
    pmt->InitMediaType();
    pmt->SetType(&MEDIATYPE_Video);
    pmt->SetSubtype(&MEDIASUBTYPE_RGB32);
    pmt->SetFormatType(&FORMAT_VideoInfo);
    pmt->SetFormat(reinterpret_cast<BYTE*>(&vih), sizeof(vih));
    pmt->SetSampleSize(vih.bmiHeader.biSizeImage);
    return S_OK;
  }
  // The allocator may settle on other values than those requested, so the size it really gives is
  // checked against the 512 bytes of a picture.
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override {
    request->cBuffers = 2;
    request->cbBuffer = 16 * 8 * 4;
    ALLOCATOR_PROPERTIES actual;
    HRESULT hr = allocator->SetProperties(request, &actual);
    return FAILED(hr) ? hr : actual.cbBuffer < request->cbBuffer ? E_FAIL : S_OK;
  }
  // S_FALSE ends the stream after frame 259. The number goes into the first four bytes, where the
  // test can recognise the frame in the sink, and only 64 of the 512 bytes are declared as used.
  HRESULT FillBuffer(IMediaSample*, int frame, BYTE* buffer, long& length) override {
    if (frame >= kFrames) return S_FALSE;
    memcpy(buffer, &frame, 4);
    length = 64;
    return S_OK;
  }
};

class FrameSource : public CSource {
 public:
  explicit FrameSource(REFERENCE_TIME period) : CSource(NAME("test frame source"), nullptr, GUID_NULL) {
    HRESULT hr = S_OK;
    stream = new FrameStream(this, &hr, period);  // the filter owns its pins
  }
  FrameStream* stream;
};

class BaseStreamTest : public dshowtest::ComTest {};

// The frame numbers and times of what the sink got.
struct Got {
  // The vectors run in parallel: index i is the same sample in all of them.
  std::vector<uint32_t> frames;
  std::vector<REFERENCE_TIME> starts, stops;
  std::vector<bool> discontinuities;
};

Got Collect(Recorder* r) {
  Got g;
  for (const Recorder::Sample& s : r->Samples()) {
    g.frames.push_back(s.number);
    g.starts.push_back(s.start);
    g.stops.push_back(s.stop);
    g.discontinuities.push_back(s.discontinuity);
  }
  return g;
}

// Both ends are included: Range(250, 252) gives three numbers.
std::vector<uint32_t> Range(uint32_t first, uint32_t last) {
  std::vector<uint32_t> v;
  for (uint32_t i = first; i <= last; ++i) v.push_back(i);
  return v;
}

TEST_F(BaseStreamTest, SampleTimesFollowPositionRateAndSeeks) {
  // Taken before any object exists and compared after the inner block, when the graph and its
  // smart pointers are gone too, so a leaked reference shows as a higher count.
  LONG before = CBaseObject::ObjectsActive();
  {
    AggregatedGraph graph;
    auto* source = new FrameSource(kFramePeriod);
    source->AddRef();
    auto* sink = new Recorder;
    sink->AddRef();
    graph.builder()->AddFilter(source, L"Frames");
    graph.builder()->AddFilter(sink, L"Sink");
    ASSERT_EQ(graph.builder()->ConnectDirect(source->GetPin(0), sink->GetPin(0), nullptr), S_OK);
    // Asked of the pin itself, so the seeks and rate changes below go straight to the stream, not
    // through the graph.
    CComQIPtr<IMediaSeeking, &IID_IMediaSeeking> seeking(static_cast<IPin*>(source->stream));
    ASSERT_TRUE(seeking);
    auto count = [&] { return sink->Samples().size(); };
    auto ended = [&] {
      CAutoLock lock(&sink->records);
      return sink->ended;
    };
    // The returned predicate outlives this call's parameter, hence n is captured by value. The
    // count must match exactly, so surplus frames fail the wait as well as missing ones.
    auto received = [&](size_t n) { return [&, n] { return count() == n && ended(); }; };

    CComPtr<IMediaControl> control;
    graph.builder()->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
    // Pausing is enough to get the whole stream, as the source already delivers in that state and
    // the sink does not hold samples back.
    control->Pause();
    ASSERT_TRUE(WaitUntil(received(kFrames), count));
    Got g = Collect(sink);
    EXPECT_EQ(g.frames, Range(0, kFrames - 1));
    for (int i = 0; i < kFrames; ++i) {
      EXPECT_EQ(g.starts[i], i * kFramePeriod);
      EXPECT_EQ(g.stops[i], (i + 1) * kFramePeriod);
      EXPECT_EQ(g.discontinuities[i], i == 0);
    }

    // Steps build on each other: the position of the first and the rate of the second still hold
    // in the third. The sample time per frame is the period divided by the rate, 200000 at rate 2.
    struct Step {
      const char* what;
      std::function<HRESULT()> call;
      uint32_t first, last;     // frames delivered after it
      REFERENCE_TIME step;      // sample time per frame
    };
    // 100000000 / 400000 = 250, the first frame expected after the seek, which leaves ten frames
    // to the end.
    LONGLONG tenSeconds = 100000000, stopAt = 101000000;
    const Step steps[] = {
        // Frame 250 first, at stream time 0, after a new segment at 10 s.
        {"seek to 10 s", [&] { return seeking->SetPositions(&tenSeconds, AM_SEEKING_AbsolutePositioning, nullptr, 0); },
         250, kFrames - 1, kFramePeriod},
        {"rate 2", [&] { return seeking->SetRate(2.0); }, 250, kFrames - 1, kFramePeriod / 2},
        // The stop before the position: flushed, restarted from the start,
        // ended at the new stop (10.00, 10.04 and 10.08 s are before 10.1 s).
        {"stop at 10.1 s",
         [&] { return seeking->SetPositions(nullptr, 0, &stopAt, AM_SEEKING_AbsolutePositioning); }, 250, 252,
         kFramePeriod / 2},
    };
    for (const Step& s : steps) {
      SCOPED_TRACE(s.what);
      // Records and end flag are reset before the call, since the call itself restarts delivery; a
      // flag left over from the previous run could end the wait too early.
      sink->Clear();
      {
        CAutoLock lock(&sink->records);
        sink->ended = false;
      }
      ASSERT_EQ(s.call(), S_OK);
      ASSERT_TRUE(WaitUntil(received(s.last - s.first + 1), count));
      g = Collect(sink);
      EXPECT_EQ(g.frames, Range(s.first, s.last));
      for (size_t i = 0; i < g.frames.size(); ++i) {
        // Times count from 0 again after every step, whatever the position: at rate 2 frame 252 is
        // the third sample and runs from 400000 to 600000.
        EXPECT_EQ(g.starts[i], REFERENCE_TIME(i) * s.step);
        EXPECT_EQ(g.stops[i], REFERENCE_TIME(i + 1) * s.step);
        EXPECT_EQ(g.discontinuities[i], i == 0);
      }
      CAutoLock lock(&sink->records);
      ASSERT_FALSE(sink->segments.empty());
      // The rate and stop steps also restart at 10 s, so the last segment begins there each time.
      EXPECT_EQ(sink->segments.back(), tenSeconds);
      EXPECT_GE(sink->flushes, 1);
    }

    // A rate of 0 or below is refused and the old one kept.
    EXPECT_EQ(seeking->SetRate(0), E_INVALIDARG);
    EXPECT_EQ(seeking->SetRate(-1), E_INVALIDARG);
    double rate = 0;
    EXPECT_EQ(seeking->GetRate(&rate), S_OK);
    EXPECT_EQ(rate, 2.0);

    // Streaming stops first; then the interface pointers go, the filters leave the graph, and the
    // references taken with AddRef above are given back last.
    control->Stop();
    control.Release();
    seeking.Release();
    graph.builder()->RemoveFilter(source);
    graph.builder()->RemoveFilter(sink);
    sink->Release();
    source->Release();
  }
  EXPECT_EQ(CBaseObject::ObjectsActive(), before);
}

// With a period of 0 no sample times can be derived from the frame number, and the sink is
// expected to get the end of stream without a single sample.
TEST_F(BaseStreamTest, AStreamWithoutAFrameDurationEndsAtOnce) {
  AggregatedGraph graph;
  auto* source = new FrameSource(0);
  source->AddRef();
  auto* sink = new Recorder;
  sink->AddRef();
  graph.builder()->AddFilter(source, L"Frames");
  graph.builder()->AddFilter(sink, L"Sink");
  ASSERT_EQ(graph.builder()->ConnectDirect(source->GetPin(0), sink->GetPin(0), nullptr), S_OK);
  CComPtr<IMediaControl> control;
  graph.builder()->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
  control->Pause();
  auto ended = [&] {
    CAutoLock lock(&sink->records);
    return sink->ended;
  };
  // No sample is expected, so the progress value is a constant and only the end flag decides.
  ASSERT_TRUE(WaitUntil(ended, [] { return 0; }));
  EXPECT_TRUE(sink->Samples().empty());
  control->Stop();
  control.Release();
  graph.builder()->RemoveFilter(source);
  graph.builder()->RemoveFilter(sink);
  sink->Release();
  source->Release();
}

}  // namespace
