// The D2V source filter in Wine's filter graph: loading, its one media
// type, every frame delivered in order as the decoder makes it, seeking by
// frame, quality messages, wider or taller connected types, and types
// changed through a sample.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "atl/atl.h"
#include "com_env.h"
#include "d2v_fixtures.h"
#include "d2v_source.h"
#include "graph_util.h"
#include "recording_sink.h"
#include "support/fixture_checks.h"

namespace {

using namespace d2vtest;
using dshowtest::AggregatedGraph;

class D2VSourceTest : public dshowtest::ComTest {
 protected:
  void SetUp() override {
    ComTest::SetUp();
    ASSERT_FIXTURE(kLibrary, "prog.d2v");
    project = ProjectCopy(dir, "prog");
  }
  // A filter with the project loaded (or the load's result in `hr`).
  CComPtr<IBaseFilter> Loaded(const std::string& path, HRESULT* hr = nullptr) {
    HRESULT made = S_OK;
    CComPtr<IBaseFilter> filter(new CD2VSource(nullptr, &made));
    CComQIPtr<IFileSourceFilter> file(filter);
    HRESULT loaded = file->Load(qmtest::Widen(path).c_str(), nullptr);
    if (hr) *hr = loaded;
    return filter;
  }
  // A recording sink added to the graph beside the filter; the graph
  // holds both.
  static Recorder* AddWithSink(AggregatedGraph& graph, IBaseFilter* filter) {
    auto* sink = new Recorder;
    CComPtr<IBaseFilter> sinkRef(sink);
    graph.builder()->AddFilter(filter, L"D2V");
    graph.builder()->AddFilter(sink, L"Sink");
    return sink;
  }
  static CD2VStream* StreamOf(IBaseFilter* filter) {
    return static_cast<CD2VStream*>(static_cast<CD2VSource*>(filter)->GetPin(0));
  }
  // Frame n as the decoder gives it, for comparison with samples.
  std::vector<uint8_t> Expected(uint32_t n) {
    if (!reference) {
      reference = std::make_unique<d2v::CD2VDecoder>();
      EXPECT_EQ(reference->Open(project.c_str(), d2v::kOutputYuy2), 1);
    }
    std::vector<uint8_t> frame(size_t(2) * reference->ClipWidth() * reference->ClipHeight());
    reference->Decode(frame.data(), n, 2 * reference->ClipWidth());
    return frame;
  }
  // The frame numbers of the samples, found by their data.
  std::vector<int> FrameNumbers(const std::vector<Recorder::Sample>& samples, uint32_t frames) {
    std::map<std::vector<uint8_t>, int> byData;
    for (uint32_t n = 0; n < frames; ++n) byData.emplace(Expected(n), int(n));
    std::vector<int> out;
    for (const auto& s : samples) {
      auto it = byData.find(s.data);
      out.push_back(it == byData.end() ? -1 : it->second);
    }
    return out;
  }

  qmtest::TempDir dir;
  std::string project;
  std::unique_ptr<d2v::CD2VDecoder> reference;
};

TEST_F(D2VSourceTest, LoadsOnceAndNamesItsFile) {
  HRESULT hr = E_FAIL;
  CComPtr<IBaseFilter> filter = Loaded(project, &hr);
  ASSERT_EQ(hr, S_OK);
  CComQIPtr<IFileSourceFilter> file(filter);
  EXPECT_EQ(file->Load(qmtest::Widen(project).c_str(), nullptr), VFW_E_ALREADY_CONNECTED);
  LPOLESTR name = nullptr;
  ASSERT_EQ(file->GetCurFile(&name, nullptr), S_OK);
  EXPECT_EQ(std::wstring(name), qmtest::Widen(project));
  CoTaskMemFree(name);
  EXPECT_EQ(file->GetCurFile(nullptr, nullptr), E_POINTER);
  CComQIPtr<IAMFilterMiscFlags> flags(filter);
  EXPECT_EQ(flags->GetMiscFlags(), ULONG(AM_FILTER_MISC_FLAGS_IS_SOURCE));
  CLSID clsid = GUID_NULL;
  CComQIPtr<IPersist>(filter)->GetClassID(&clsid);
  EXPECT_EQ(clsid, CLSID_D2VSource);
}

TEST_F(D2VSourceTest, RefusesBadProjectsAndStaysLoadedOnce) {
  const std::pair<const char*, std::string> cases[] = {
      {"missing file", qmtest::Narrow(dir.File(L"none.d2v"))},
      {"frame rate 0", ProjectCopy(dir, "prog", {{"Frame_Rate", "0"}})},
      {"negative frame rate", ProjectCopy(dir, "prog", {{"Frame_Rate", "-25000"}})},
  };
  for (const auto& [what, path] : cases) {
    HRESULT hr = S_OK;
    CComPtr<IBaseFilter> filter = Loaded(path, &hr);
    EXPECT_EQ(hr, E_FAIL) << what;
    EXPECT_EQ(CComQIPtr<IFileSourceFilter>(filter)->Load(qmtest::Widen(project).c_str(), nullptr),
              VFW_E_ALREADY_CONNECTED)
        << what;
  }
}

TEST_F(D2VSourceTest, OffersOneYuy2Type) {
  CComPtr<IBaseFilter> filter = Loaded(project);
  auto* stream = StreamOf(filter);
  CMediaType mt;
  EXPECT_EQ(stream->GetMediaType(-1, &mt), E_INVALIDARG);
  EXPECT_EQ(stream->GetMediaType(1, &mt), VFW_S_NO_MORE_ITEMS);
  ASSERT_EQ(stream->GetMediaType(0, &mt), S_OK);
  EXPECT_EQ(mt.subtype, MEDIASUBTYPE_YUY2);
  ASSERT_EQ(mt.formattype, FORMAT_VideoInfo);
  const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat);
  EXPECT_EQ(vih->AvgTimePerFrame, 400000);
  EXPECT_EQ(vih->bmiHeader.biWidth, 352);
  EXPECT_EQ(vih->bmiHeader.biHeight, 288);
  EXPECT_EQ(vih->bmiHeader.biBitCount, 16);
  EXPECT_EQ(vih->bmiHeader.biSizeImage, 352u * 288 * 2);
  EXPECT_EQ(stream->CheckMediaType(&mt), S_OK);
  CMediaType rgb(mt);
  rgb.SetSubtype(&MEDIASUBTYPE_RGB32);
  EXPECT_EQ(stream->CheckMediaType(&rgb), E_INVALIDARG);
  EXPECT_EQ(stream->SetMediaType(&rgb), E_FAIL);
}

TEST_F(D2VSourceTest, DeliversEveryFrameAndSeeksByFrame) {
  AggregatedGraph graph;
  CComPtr<IBaseFilter> filter = Loaded(project);
  Recorder* sink = AddWithSink(graph, filter);
  ASSERT_EQ(graph.builder()->ConnectDirect(StreamOf(filter), sink->GetPin(0), nullptr), S_OK);
  CComQIPtr<IMediaControl> control(graph.builder());
  const uint32_t frames = 38;  // 40 pictures less the last two
  auto count = [&] { return sink->Samples().size(); };
  auto done = [&](size_t n) { return [&, n] { CAutoLock l(&sink->records); return sink->ended && count() == n; }; };

  control->Pause();
  ASSERT_TRUE(WaitUntil(done(frames), count));
  std::vector<int> order = FrameNumbers(sink->Samples(), frames);
  for (uint32_t n = 0; n < frames; ++n) {
    EXPECT_EQ(order[n], int(n));
    EXPECT_EQ(sink->Samples()[n].start, REFERENCE_TIME(n) * 400000);
  }

  // Frame 30 first after a seek to 1.2 s (into the frame starting there).
  sink->Clear();
  LONGLONG at = 30 * 400000LL + 1;
  CComQIPtr<IMediaSeeking> seeking(static_cast<IPin*>(StreamOf(filter)));
  ASSERT_EQ(seeking->SetPositions(&at, AM_SEEKING_AbsolutePositioning, nullptr, 0), S_OK);
  ASSERT_TRUE(WaitUntil(done(frames - 30), count));
  order = FrameNumbers(sink->Samples(), frames);
  for (uint32_t i = 0; i < order.size(); ++i) EXPECT_EQ(order[i], int(30 + i));

  control->Stop();
}

TEST_F(D2VSourceTest, LateSamplesSkipWholeFrames) {
  AggregatedGraph graph;
  CComPtr<IBaseFilter> filter = Loaded(project);
  auto* stream = StreamOf(filter);
  Recorder* sink = AddWithSink(graph, filter);
  ASSERT_EQ(graph.builder()->ConnectDirect(stream, sink->GetPin(0), nullptr), S_OK);
  CComQIPtr<IMediaControl> control(graph.builder());
  auto count = [&] { return sink->Samples().size(); };

  sink->gate.Reset();  // frame 0 waits in the sink; the pin's next is frame 1
  control->Pause();
  ASSERT_TRUE(WaitUntil([&] { return sink->atGate.load() == 1; }, count));
  Quality q = {Famine, 1000, 0, 0};
  for (REFERENCE_TIME late : {REFERENCE_TIME(0), REFERENCE_TIME(-400000), REFERENCE_TIME(100000000)}) {
    q.Late = late;
    EXPECT_EQ(stream->Notify(nullptr, q), S_OK);  // nothing skipped
  }
  q.Late = 1000000;  // 2.5 frames: two whole frames skipped
  EXPECT_EQ(stream->Notify(nullptr, q), S_OK);
  sink->gate.Set();
  ASSERT_TRUE(WaitUntil([&] { CAutoLock l(&sink->records); return sink->ended; }, count));
  std::vector<int> order = FrameNumbers(sink->Samples(), 38);
  ASSERT_GE(order.size(), 3u);
  EXPECT_EQ(order[0], 0);
  EXPECT_EQ(order[1], 3);
  EXPECT_EQ(order[2], 4);
  control->Stop();
}

// A downstream type wider and taller than the clip: each row gets the
// clip's bytes at its start, and the rows below the clip are black.
TEST_F(D2VSourceTest, WiderAndTallerTypesGetClipRowsAndBlack) {
  AggregatedGraph graph;
  CComPtr<IBaseFilter> filter = Loaded(project);
  auto* stream = StreamOf(filter);
  Recorder* sink = AddWithSink(graph, filter);
  CMediaType mt;
  stream->GetMediaType(0, &mt);
  auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(mt.pbFormat);
  const int width = 384, height = 300;
  vih->bmiHeader.biWidth = width;
  vih->bmiHeader.biHeight = height;
  vih->bmiHeader.biSizeImage = width * height * 2;
  mt.SetSampleSize(vih->bmiHeader.biSizeImage);
  ASSERT_EQ(graph.builder()->ConnectDirect(stream, sink->GetPin(0), &mt), S_OK);
  CComQIPtr<IMediaControl> control(graph.builder());
  auto count = [&] { return sink->Samples().size(); };
  control->Pause();
  ASSERT_TRUE(WaitUntil([&] { CAutoLock l(&sink->records); return sink->ended; }, count));
  const auto samples = sink->Samples();
  ASSERT_FALSE(samples.empty());
  const std::vector<uint8_t> first = Expected(0);
  const auto& data = samples[0].data;
  ASSERT_EQ(data.size(), size_t(width) * height * 2);
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = data.data() + size_t(y) * width * 2;
    if (y < 288) {
      ASSERT_EQ(0, memcmp(row, first.data() + size_t(y) * 352 * 2, 352 * 2)) << "row " << y;
    } else {
      for (int x = 0; x < 352 * 2; x += 2) ASSERT_TRUE(row[x] == 16 && row[x + 1] == 128) << "row " << y;
    }
  }
  control->Stop();
}

// An allocator that attaches a media type to the sample it hands out at
// given calls, as a renderer asking for a new format does.
class TypeChangingAllocator : public CMemAllocator {
 public:
  explicit TypeChangingAllocator(HRESULT* hr) : CMemAllocator(NAME("type-changing allocator"), nullptr, hr) {}
  STDMETHODIMP GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop, DWORD flags) override {
    HRESULT hr = CMemAllocator::GetBuffer(sample, start, stop, flags);
    if (SUCCEEDED(hr)) {
      auto it = changes.find(calls++);
      if (it != changes.end()) (*sample)->SetMediaType(&it->second);
    }
    return hr;
  }
  std::map<int, CMediaType> changes;  // call number -> type
  int calls = 0;
};

// A sample carrying a half-height YUY2 type changes every later sample to
// that type (rows of the clip's top half); a type that is not YUY2 is
// refused and changes nothing.
TEST_F(D2VSourceTest, TypesChangedThroughASampleApplyFromThatSample) {
  AggregatedGraph graph;
  CComPtr<IBaseFilter> filter = Loaded(project);
  auto* stream = StreamOf(filter);
  Recorder* sink = AddWithSink(graph, filter);
  HRESULT hr = S_OK;
  CComPtr<TypeChangingAllocator> allocator(new TypeChangingAllocator(&hr));
  CMediaType half;
  stream->GetMediaType(0, &half);
  auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(half.pbFormat);
  vih->bmiHeader.biHeight = 144;
  vih->bmiHeader.biSizeImage = 352 * 144 * 2;
  half.SetSampleSize(vih->bmiHeader.biSizeImage);
  CMediaType rgb(half);
  rgb.SetSubtype(&MEDIASUBTYPE_RGB32);
  allocator->changes = {{2, half}, {5, rgb}};
  CComQIPtr<IMemInputPin> input(static_cast<IPin*>(sink->GetPin(0)));
  // The sink's pin offers this allocator when the source connects.
  ASSERT_EQ(input->NotifyAllocator(allocator, FALSE), S_OK);
  ASSERT_EQ(graph.builder()->ConnectDirect(stream, sink->GetPin(0), nullptr), S_OK);
  CComQIPtr<IMediaControl> control(graph.builder());
  auto count = [&] { return sink->Samples().size(); };
  control->Pause();
  ASSERT_TRUE(WaitUntil([&] { CAutoLock l(&sink->records); return sink->ended; }, count));
  const auto samples = sink->Samples();
  ASSERT_EQ(samples.size(), 38u);
  for (uint32_t n = 0; n < samples.size(); ++n) {
    const std::vector<uint8_t> frame = Expected(n);
    const size_t rows = n < 2 ? 288 : 144;
    ASSERT_EQ(samples[n].data.size(), rows * 352 * 2) << "sample " << n;
    EXPECT_EQ(0, memcmp(samples[n].data.data(), frame.data(), samples[n].data.size())) << "sample " << n;
    EXPECT_EQ(samples[n].newSubtype, n == 2 ? MEDIASUBTYPE_YUY2 : n == 5 ? MEDIASUBTYPE_RGB32 : GUID_NULL)
        << "sample " << n;
  }
  control->Stop();
}

}  // namespace
