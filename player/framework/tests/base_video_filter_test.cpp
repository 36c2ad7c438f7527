// The base video decoder filter with a test decoder on it: a push source of
// "compressed" samples (frame number and picture size) into the decoder,
// which makes I420 pictures of a known pattern and hands them on through
// the base's output types, size changes and frame copies.
#include <gtest/gtest.h>

#include <windows.h>
#include <strmif.h>
#include <amvideo.h>
#include <dvdmedia.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include "atl/atl.h"
#include "base_video_filter.h"
#include "blitters.h"
#include "com_env.h"
#include "graph_helpers.h"
#include "graph_util.h"
#include "recording_sink.h"

namespace {

using dshowtest::AggregatedGraph;

const GUID kCompressed = {MAKEFOURCC('T', 'D', 'E', 'C'), 0, 0x10, {0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71}};
const GUID kI420 = {MAKEFOURCC('I', '4', '2', '0'), 0, 0x10, {0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71}};
constexpr REFERENCE_TIME kPeriod = 400000;

struct FrameSpec {
  int width, height;
  DWORD streamId = AM_STREAM_MEDIA;  // other ids pass the decoder untouched
  // Before this frame the source asks the decoder's connected input to take
  // a type of this subtype at this frame's size (null: no change).
  const GUID* newType = nullptr;
};

// The decoded picture of frame n: I420, pitch = width.
std::vector<BYTE> Pattern(int n, int w, int h) {
  std::vector<BYTE> p(size_t(w) * h * 3 / 2);
  BYTE* u = p.data() + w * h;
  BYTE* v = u + (w / 2) * (h / 2);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) p[y * w + x] = BYTE(16 + (x * 7 + y * 13 + n * 3) % 220);
  for (int y = 0; y < h / 2; ++y)
    for (int x = 0; x < w / 2; ++x) {
      u[y * (w / 2) + x] = BYTE(16 + (x * 11 + y * 5 + n) % 224);
      v[y * (w / 2) + x] = BYTE(16 + (x * 3 + y * 17 + n * 5) % 224);
    }
  return p;
}

class CompressedStream : public CSourceStream {
 public:
  CompressedStream(CSource* filter, HRESULT* phr, std::vector<FrameSpec> frames, const GUID& format)
      : CSourceStream(NAME("compressed"), phr, filter, L"Out"), frames_(std::move(frames)), format_(format) {}
  HRESULT GetMediaType(CMediaType* pmt) override { return TypeOf(frames_[0], kCompressed, pmt); }
  HRESULT TypeOf(const FrameSpec& frame, const GUID& subtype, CMediaType* pmt) {
    BITMAPINFOHEADER bih = {};
    bih.biSize = sizeof(bih);
    bih.biWidth = frame.width;
    bih.biHeight = frame.height;
    bih.biCompression = subtype.Data1;
    pmt->InitMediaType();
    pmt->SetType(&MEDIATYPE_Video);
    pmt->SetSubtype(&subtype);
    pmt->SetFormatType(&format_);
    if (format_ == FORMAT_VideoInfo2) {
      VIDEOINFOHEADER2 vih = {};
      vih.AvgTimePerFrame = kPeriod;
      vih.dwPictAspectRatioX = 16;
      vih.dwPictAspectRatioY = 12;
      vih.bmiHeader = bih;
      pmt->SetFormat(reinterpret_cast<BYTE*>(&vih), sizeof(vih));
    } else {
      VIDEOINFOHEADER vih = {};
      vih.AvgTimePerFrame = kPeriod;
      vih.dwBitRate = 1234567;
      vih.bmiHeader = bih;
      pmt->SetFormat(reinterpret_cast<BYTE*>(&vih), sizeof(vih));
    }
    return S_OK;
  }
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override {
    request->cBuffers = 1;
    request->cbBuffer = 64;
    ALLOCATOR_PROPERTIES actual;
    return allocator->SetProperties(request, &actual);
  }
  HRESULT OnThreadCreate() override {
    next_ = 0;  // every run starts from the first frame
    return S_OK;
  }
  // A type change goes to the connected pin while no buffer is out, as a
  // splitter does before the first sample of the new type.
  HRESULT GetDeliveryBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop,
                            DWORD flags) override {
    if (next_ < int(frames_.size()) && frames_[size_t(next_)].newType) {
      CMediaType mt;
      TypeOf(frames_[size_t(next_)], *frames_[size_t(next_)].newType, &mt);
      typeChanges.push_back(GetConnected()->ReceiveConnection(this, &mt));
    }
    return CSourceStream::GetDeliveryBuffer(sample, start, stop, flags);
  }
  HRESULT FillBuffer(IMediaSample* sample) override {
    if (next_ >= int(frames_.size())) return S_FALSE;
    if (frames_[size_t(next_)].streamId != AM_STREAM_MEDIA) {
      IMediaSample2* sample2 = nullptr;
      AM_SAMPLE2_PROPERTIES props = {};
      if (FAILED(sample->QueryInterface(IID_IMediaSample2, reinterpret_cast<void**>(&sample2)))) return E_FAIL;
      sample2->GetProperties(sizeof(props), reinterpret_cast<BYTE*>(&props));
      props.dwStreamId = frames_[size_t(next_)].streamId;
      sample2->SetProperties(sizeof(props), reinterpret_cast<BYTE*>(&props));
      sample2->Release();
    }
    int32_t words[3] = {next_, frames_[size_t(next_)].width, frames_[size_t(next_)].height};
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    memcpy(data, words, sizeof(words));
    sample->SetActualDataLength(sizeof(words));
    REFERENCE_TIME start = next_ * kPeriod, stop = start + kPeriod;
    sample->SetTime(&start, &stop);
    sample->SetSyncPoint(TRUE);
    ++next_;
    return S_OK;
  }

 private:
  std::vector<FrameSpec> frames_;
  GUID format_;
  int next_ = 0;

 public:
  std::vector<HRESULT> typeChanges;  // ReceiveConnection's answers, in order
};

class CompressedSource : public CSource {
 public:
  CompressedSource(std::vector<FrameSpec> frames, const GUID& format = FORMAT_VideoInfo)
      : CSource(NAME("compressed source"), nullptr, GUID_NULL) {
    HRESULT hr = S_OK;
    stream = new CompressedStream(this, &hr, std::move(frames), format);  // the filter owns its pins
  }
  CompressedStream* stream;
};

class TestDecoder : public CBaseVideoFilter {
 public:
  explicit TestDecoder(HRESULT* phr) : CBaseVideoFilter(NAME("test decoder"), nullptr, phr, GUID_NULL) {}
  HRESULT CheckInputType(const CMediaType* mt) override {
    return mt->subtype == kCompressed ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }
  void AdjustOutputSize(int&, int&, int& arx, int& ary) override {
    if (aspect.first >= 0) arx = aspect.first, ary = aspect.second;
  }
  HRESULT TransformSample(IMediaSample* in) override {
    BYTE* data = nullptr;
    in->GetPointer(&data);
    int32_t words[3];
    memcpy(words, data, sizeof(words));
    std::vector<BYTE> picture = Pattern(words[0], words[1], words[2]);
    BITMAPINFOHEADER bih;
    ExtractBitmapInfoHeader(&m_pInput->CurrentMediaType(), &bih);
    inputWidths.push_back(bih.biWidth);
    IMediaSample* out = nullptr;
    HRESULT hr = AcquireOutputSample(words[1], words[2], &out);
    if (FAILED(hr)) {
      ++refused;
      return hr;
    }
    REFERENCE_TIME start, stop;
    if (SUCCEEDED(in->GetTime(&start, &stop))) out->SetTime(&start, &stop);
    BYTE* buffer = nullptr;
    out->GetPointer(&buffer);
    hr = CopyContiguousFrameToOutput(buffer, out->GetSize(), picture.data(), words[1], words[2], words[1], kI420,
                                     false);
    out->SetActualDataLength(out->GetSize());
    if (SUCCEEDED(hr)) hr = m_pOutput->Deliver(out);
    out->Release();
    if (hr == S_OK) ++delivered;
    return hr;
  }
  std::pair<int, int> aspect{-1, -1};  // set by AdjustOutputSize when not negative
  std::atomic<int> refused{0}, delivered{0};  // output samples refused and delivered
  std::vector<LONG> inputWidths;               // the input type's width at each decoded sample
};

class BaseVideoFilterTest : public dshowtest::ComTest {
 protected:
  template <class T, class... A>
  T* Add(AggregatedGraph& graph, const wchar_t* name, A&&... args) {
    T* f = new T(std::forward<A>(args)...);
    f->AddRef();
    graph.builder()->AddFilter(f, name);
    return f;
  }
};

// The bytes the output type's layout must hold for frame n of w x h.
std::vector<BYTE> Expected(const CMediaType& type, int n, int w, int h) {
  std::vector<BYTE> p = Pattern(n, w, h);
  BYTE* y = p.data();
  BYTE* u = y + w * h;
  BYTE* v = u + (w / 2) * (h / 2);
  BITMAPINFOHEADER bih;
  ExtractBitmapInfoHeader(&type, &bih);
  const GUID& s = type.subtype;
  std::vector<BYTE> out;
  if (s == kI420 || s == MEDIASUBTYPE_IYUV) return p;
  if (s == MEDIASUBTYPE_YV12) {
    out.assign(y, y + w * h);
    out.insert(out.end(), v, v + w * h / 4);
    out.insert(out.end(), u, u + w * h / 4);
    return out;
  }
  if (s == MEDIASUBTYPE_YUY2) {
    out.resize(size_t(2 * w * h));
    BlitI420ToYUY2(w, h, out.data(), 2 * w, y, u, v, w, false);
    return out;
  }
  const int pitch = w * bih.biBitCount / 8;
  out.resize(size_t(pitch) * h);
  if (s == MEDIASUBTYPE_RGB555) return {};  // nothing is written for it
  // Bottom-up: the picture's first row is the buffer's last.
  BlitI420ToRGB(w, h, out.data() + (h - 1) * pitch, -pitch, bih.biBitCount, y, u, v, w);
  return out;
}

TEST_F(BaseVideoFilterTest, OutputTypesFollowTheInputConnection) {
  struct Case {
    GUID format;
    size_t types;
  } cases[] = {{FORMAT_VideoInfo, 28}, {FORMAT_VideoInfo2, 14}};
  for (const Case& c : cases) {
    AggregatedGraph graph;
    auto* source = Add<CompressedSource>(graph, L"Source", std::vector<FrameSpec>{{720, 480}}, c.format);
    HRESULT hr = E_FAIL;
    auto* decoder = Add<TestDecoder>(graph, L"Decoder", &hr);
    ASSERT_EQ(hr, S_OK);
    CMediaType mt;
    EXPECT_EQ(decoder->GetMediaType(0, &mt), E_UNEXPECTED);  // input not connected
    if (c.format == FORMAT_VideoInfo) decoder->aspect = {4, 3};
    ASSERT_EQ(graph.builder()->ConnectDirect(source->GetPin(0), decoder->GetPin(0), nullptr), S_OK);
    EXPECT_EQ(QueryPinName(decoder->GetPin(0)), CStringW(L"Video"));
    EXPECT_EQ(QueryPinName(decoder->GetPin(1)), CStringW(L"Output"));
    EXPECT_EQ(decoder->GetPin(2), nullptr);

    std::vector<CMediaType> types;
    for (int i = 0; decoder->GetMediaType(i, &mt) == S_OK; ++i) types.push_back(mt);
    ASSERT_EQ(types.size(), c.types);
    EXPECT_EQ(decoder->GetMediaType(int(c.types), &mt), VFW_S_NO_MORE_ITEMS);
    EXPECT_EQ(decoder->GetMediaType(-1, &mt), E_INVALIDARG);
    const GUID order[] = {MEDIASUBTYPE_YV12,   kI420,           MEDIASUBTYPE_IYUV,   MEDIASUBTYPE_YUY2,
                          MEDIASUBTYPE_ARGB32, MEDIASUBTYPE_RGB32, MEDIASUBTYPE_RGB24, MEDIASUBTYPE_RGB565,
                          MEDIASUBTYPE_RGB555};
    for (size_t i = 0; i < types.size(); ++i) {
      const size_t entry = c.types == 28 ? i / 2 : i;
      const bool videoInfo = c.types == 28 && (i & 1);
      EXPECT_EQ(types[i].formattype, videoInfo ? FORMAT_VideoInfo : FORMAT_VideoInfo2) << i;
      EXPECT_EQ(types[i].subtype, order[entry < 9 ? entry : entry - 5]) << i;
      BITMAPINFOHEADER bih;
      ASSERT_TRUE(ExtractBitmapInfoHeader(&types[i], &bih));
      EXPECT_EQ(bih.biWidth, 720);
      EXPECT_EQ(bih.biHeight, 480);
      EXPECT_EQ(bih.biPlanes, entry < 3 ? 3 : 1);
      EXPECT_EQ(bih.biSizeImage, DWORD(720 * 480 * bih.biBitCount / 8));
      EXPECT_EQ(bih.biCompression == BI_BITFIELDS, entry >= 9);
      if (videoInfo) {
        auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(types[i].Format());
        EXPECT_EQ(vih->bmiHeader.biXPelsPerMeter, 2160);  // 720 x 3
        EXPECT_EQ(vih->bmiHeader.biYPelsPerMeter, 1920);  // 480 x 4
        EXPECT_EQ(vih->dwBitRate, 1234567u);
        EXPECT_EQ(vih->AvgTimePerFrame, kPeriod);
      } else {
        auto* vih = reinterpret_cast<const VIDEOINFOHEADER2*>(types[i].Format());
        EXPECT_EQ(vih->AvgTimePerFrame, kPeriod);
        if (c.format == FORMAT_VideoInfo2) {
          // 16:12 as the media-type helper reads it, in lowest terms.
          EXPECT_EQ(vih->dwPictAspectRatioX, 4u);
          EXPECT_EQ(vih->dwPictAspectRatioY, 3u);
        }
      }
    }
    int w, h;
    DWORD arx, ary;
    decoder->CurrentSize(w, h, arx, ary);
    EXPECT_EQ(arx * 3, ary * 4) << arx << ":" << ary;  // in lowest terms: 4:3
    if (c.format == FORMAT_VideoInfo2) {
      EXPECT_EQ(arx, 4u);
    }
    // Reduction edge cases through the size hook.
    for (auto [in, out] : {std::pair<std::pair<int, int>, std::pair<DWORD, DWORD>>{{0, 0}, {0, 0}},
                           {{0, 5}, {0, 1}}, {{16, 12}, {4, 3}}}) {
      decoder->aspect = in;
      decoder->SetMediaType(PINDIR_INPUT, &static_cast<CBasePin*>(decoder->GetPin(0))->CurrentMediaType());
      decoder->CurrentSize(w, h, arx, ary);
      EXPECT_EQ(arx, out.first);
      EXPECT_EQ(ary, out.second);
    }
    graph.builder()->RemoveFilter(source);
    graph.builder()->RemoveFilter(decoder);
    decoder->Release();
    source->Release();
  }
}

TEST_F(BaseVideoFilterTest, DecodesIntoEveryTypeOfItsList) {
  const int w = 16, h = 8;
  AggregatedGraph graph;
  auto* source = Add<CompressedSource>(graph, L"Source", std::vector<FrameSpec>{{w, h}, {w, h}});
  HRESULT hr = E_FAIL;
  auto* decoder = Add<TestDecoder>(graph, L"Decoder", &hr);
  auto* sink = Add<Recorder>(graph, L"Sink");
  ASSERT_EQ(graph.builder()->ConnectDirect(source->GetPin(0), decoder->GetPin(0), nullptr), S_OK);
  CMediaType type;
  for (int i = 0; decoder->GetMediaType(i, &type) == S_OK; ++i) {
    SCOPED_TRACE(i);
    sink->Clear();
    ASSERT_EQ(graph.builder()->ConnectDirect(decoder->GetPin(1), sink->GetPin(0), &type), S_OK);
    HRESULT wait = E_FAIL;
    EXPECT_EQ(graph.RunToCompletion(10000, &wait), EC_COMPLETE);
    std::vector<Recorder::Sample> got = sink->Samples();
    ASSERT_EQ(got.size(), 2u);
    for (int n = 0; n < 2; ++n) {
      std::vector<BYTE> expected = Expected(type, n, w, h);
      if (expected.empty()) continue;
      ASSERT_EQ(got[n].data.size(), expected.size());
      EXPECT_EQ(got[n].data, expected) << "frame " << n;
      EXPECT_EQ(got[n].start, n * kPeriod);
    }
    // While connected the output pin refuses ARGB32 and another height, and
    // takes the same height at a larger width.
    CMediaType other = type;
    auto* bih = &reinterpret_cast<VIDEOINFOHEADER*>(other.pbFormat)->bmiHeader;
    if (other.formattype == FORMAT_VideoInfo2) bih = &reinterpret_cast<VIDEOINFOHEADER2*>(other.pbFormat)->bmiHeader;
    bih->biWidth = 2 * w;
    EXPECT_EQ(decoder->GetPin(1)->QueryAccept(&other), type.subtype == MEDIASUBTYPE_ARGB32 ? S_FALSE : S_OK);
    bih->biHeight = 2 * h;
    EXPECT_EQ(decoder->GetPin(1)->QueryAccept(&other), S_FALSE);
    graph.builder()->Disconnect(decoder->GetPin(1));
    graph.builder()->Disconnect(sink->GetPin(0));
  }

  // And into the system's Null Renderer (the recording sink leaves the
  // graph, which would wait for its completion too).
  graph.builder()->RemoveFilter(sink);
  IBaseFilter* null = dshowtest::CreateNullRenderer();
  graph.builder()->AddFilter(null, L"Null");
  ASSERT_EQ(graph.builder()->ConnectDirect(decoder->GetPin(1), FindFirstPinByDirection(null, PINDIR_INPUT), nullptr),
            S_OK);
  HRESULT wait = E_FAIL;
  EXPECT_EQ(graph.RunToCompletion(10000, &wait), EC_COMPLETE);
  for (IBaseFilter* f : {static_cast<IBaseFilter*>(source), static_cast<IBaseFilter*>(decoder), null})
    graph.builder()->RemoveFilter(f);
  null->Release();
  sink->Release();
  decoder->Release();
  source->Release();
}

TEST_F(BaseVideoFilterTest, PictureSizeChangeReconnectsTheOutput) {
  AggregatedGraph graph;
  auto* source = Add<CompressedSource>(graph, L"Source",
                                       std::vector<FrameSpec>{{16, 8}, {16, 8}, {32, 16}, {32, 16}});
  HRESULT hr = E_FAIL;
  auto* decoder = Add<TestDecoder>(graph, L"Decoder", &hr);
  auto* sink = Add<Recorder>(graph, L"Sink");
  sink->acceptReconnection = true;
  ASSERT_EQ(graph.builder()->ConnectDirect(source->GetPin(0), decoder->GetPin(0), nullptr), S_OK);
  CMediaType rgb32;
  ASSERT_EQ(decoder->GetMediaType(11, &rgb32), S_OK);  // RGB32, VideoInfo
  ASSERT_EQ(rgb32.subtype, MEDIASUBTYPE_RGB32);
  ASSERT_EQ(graph.builder()->ConnectDirect(decoder->GetPin(1), sink->GetPin(0), &rgb32), S_OK);

  HRESULT wait = E_FAIL;
  EXPECT_EQ(graph.RunToCompletion(10000, &wait), EC_COMPLETE);
  std::vector<Recorder::Sample> got = sink->Samples();
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(sink->reconnectionsAsked, 1);
  const CMediaType& now = static_cast<CBasePin*>(sink->GetPin(0))->CurrentMediaType();
  for (int n = 0; n < 4; ++n) {
    const int w = n < 2 ? 16 : 32, h = n < 2 ? 8 : 16;
    EXPECT_EQ(got[n].data, Expected(now, n, w, h)) << n;
  }
  int w, h;
  DWORD arx, ary;
  decoder->OutputSize(w, h, arx, ary);
  EXPECT_EQ(w, 32);
  EXPECT_EQ(h, 16);

  for (IBaseFilter* f :
       {static_cast<IBaseFilter*>(source), static_cast<IBaseFilter*>(decoder), static_cast<IBaseFilter*>(sink)})
    graph.builder()->RemoveFilter(f);
  sink->Release();
  decoder->Release();
  source->Release();
}

// Upstream changes the input type while connected (a new picture size, and a
// type of another subtype that is refused), and samples of another stream
// id than media pass through to the output as they are, not decoded.
TEST_F(BaseVideoFilterTest, LiveInputTypeChangeAndOtherStreamIds) {
  const GUID other = MEDIASUBTYPE_YUY2;
  FrameSpec control{16, 8, AM_STREAM_CONTROL};
  FrameSpec bigger{32, 16};
  bigger.newType = &kCompressed;
  FrameSpec refused{32, 16};
  refused.newType = &other;
  AggregatedGraph graph;
  auto* source = Add<CompressedSource>(graph, L"Source", std::vector<FrameSpec>{{16, 8}, control, bigger, refused});
  HRESULT hr = E_FAIL;
  auto* decoder = Add<TestDecoder>(graph, L"Decoder", &hr);
  auto* sink = Add<Recorder>(graph, L"Sink");
  sink->acceptReconnection = true;
  ASSERT_EQ(graph.builder()->ConnectDirect(source->GetPin(0), decoder->GetPin(0), nullptr), S_OK);
  CMediaType rgb32;
  ASSERT_EQ(decoder->GetMediaType(11, &rgb32), S_OK);  // RGB32, VideoInfo
  ASSERT_EQ(graph.builder()->ConnectDirect(decoder->GetPin(1), sink->GetPin(0), &rgb32), S_OK);

  HRESULT wait = E_FAIL;
  EXPECT_EQ(graph.RunToCompletion(10000, &wait), EC_COMPLETE);
  EXPECT_EQ(source->stream->typeChanges, (std::vector<HRESULT>{S_OK, VFW_E_TYPE_NOT_ACCEPTED}));
  // Decoded with the type current at each sample: the new width from the
  // change on, unchanged by the refused one.
  EXPECT_EQ(decoder->inputWidths, (std::vector<LONG>{16, 32, 32}));
  EXPECT_EQ(decoder->delivered, 3);
  std::vector<Recorder::Sample> got = sink->Samples();
  ASSERT_EQ(got.size(), 4u);
  // The control sample reaches the sink as the source made it: its stream
  // id and its 12 bytes (frame 1, 16 x 8).
  EXPECT_EQ(got[1].streamId, DWORD(AM_STREAM_CONTROL));
  EXPECT_EQ(got[1].data, (std::vector<BYTE>{1, 0, 0, 0, 16, 0, 0, 0, 8, 0, 0, 0}));
  const CMediaType& now = static_cast<CBasePin*>(sink->GetPin(0))->CurrentMediaType();
  EXPECT_EQ(got[0].streamId, DWORD(AM_STREAM_MEDIA));
  EXPECT_EQ(got[3].data, Expected(now, 3, 32, 16));
  BITMAPINFOHEADER bih;
  ASSERT_TRUE(ExtractBitmapInfoHeader(&static_cast<CBasePin*>(decoder->GetPin(0))->CurrentMediaType(), &bih));
  EXPECT_EQ(bih.biWidth, 32);
  EXPECT_EQ(static_cast<CBasePin*>(decoder->GetPin(0))->CurrentMediaType().subtype, kCompressed);

  for (IBaseFilter* f :
       {static_cast<IBaseFilter*>(source), static_cast<IBaseFilter*>(decoder), static_cast<IBaseFilter*>(sink)})
    graph.builder()->RemoveFilter(f);
  sink->Release();
  decoder->Release();
  source->Release();
}

}  // namespace

namespace {

// What Wine's renderers do when the picture size changes mid-stream
// (measured): the Null Renderer, VMR-7 and VMR-9 refuse a new type while
// connected, so the decoder keeps its old size and the new picture is not
// delivered (a sink that takes the reconnection is tested above); the old
// Video Renderer is never asked: the graph gets EC_ERRORABORT and the new
// size stays current.
TEST_F(BaseVideoFilterTest, SizeChangeIntoTheSystemRenderers) {
  struct Case {
    const char* name;
    CLSID clsid;
    bool aborts;
  } cases[] = {{"null", CLSID_NullRenderer, false},
               {"video renderer", CLSID_VideoRenderer, true},
               {"vmr7", CLSID_VideoMixingRenderer, false},
               {"vmr9", CLSID_VideoMixingRenderer9, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AggregatedGraph graph;
    auto* source = Add<CompressedSource>(graph, L"Source", std::vector<FrameSpec>{{16, 8}, {16, 8}, {32, 16}, {32, 16}});
    HRESULT hr = E_FAIL;
    auto* decoder = Add<TestDecoder>(graph, L"Decoder", &hr);
    CComPtr<IBaseFilter> renderer;
    ASSERT_EQ(CoCreateInstance(c.clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               reinterpret_cast<void**>(&renderer)),
              S_OK);
    graph.builder()->AddFilter(renderer, L"Renderer");
    ASSERT_EQ(graph.builder()->ConnectDirect(source->GetPin(0), decoder->GetPin(0), nullptr), S_OK);
    CMediaType rgb32;
    ASSERT_EQ(decoder->GetMediaType(11, &rgb32), S_OK);
    ASSERT_EQ(graph.builder()->ConnectDirect(decoder->GetPin(1), FindFirstPinByDirection(renderer, PINDIR_INPUT),
                                             &rgb32),
              S_OK);
    int w, h;
    DWORD arx, ary;
    if (c.aborts) {
      HRESULT wait = E_FAIL;
      EXPECT_EQ(graph.RunToCompletion(10000, &wait), EC_ERRORABORT);
      decoder->CurrentSize(w, h, arx, ary);
      EXPECT_EQ(w, 32);
    } else {
      CComPtr<IMediaControl> control;
      graph.builder()->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
      control->Run();
      EXPECT_TRUE(WaitUntil([&] { return decoder->refused > 0; }, [&] { return decoder->delivered.load(); }));
      control->Stop();
      EXPECT_EQ(decoder->delivered, 2);
      decoder->CurrentSize(w, h, arx, ary);
      EXPECT_EQ(w, 16);  // the old size is current again
    }
    decoder->OutputSize(w, h, arx, ary);
    EXPECT_EQ(w, 16);
    EXPECT_EQ(h, 8);
    graph.builder()->RemoveFilter(renderer);
    graph.builder()->RemoveFilter(source);
    graph.builder()->RemoveFilter(decoder);
    decoder->Release();
    source->Release();
  }
}

}  // namespace

namespace {

// VMR-9 shows the decoder's picture: its current image holds the pattern's
// RGB32 conversion in every pixel. Measured on Wine: the image's rows come
// in the opposite order of what its positive height says (its fourth byte
// per pixel is 255), so the rows are compared reversed.
TEST_F(BaseVideoFilterTest, Vmr9CurrentImageIsTheDecodedPicture) {
  AggregatedGraph graph;
  auto* source = Add<CompressedSource>(graph, L"Source", std::vector<FrameSpec>{{16, 8}, {16, 8}});
  HRESULT hr = E_FAIL;
  auto* decoder = Add<TestDecoder>(graph, L"Decoder", &hr);
  CComPtr<IBaseFilter> vmr;
  ASSERT_EQ(CoCreateInstance(CLSID_VideoMixingRenderer9, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                             reinterpret_cast<void**>(&vmr)),
            S_OK);
  graph.builder()->AddFilter(vmr, L"VMR9");
  ASSERT_EQ(graph.builder()->ConnectDirect(source->GetPin(0), decoder->GetPin(0), nullptr), S_OK);
  CMediaType rgb32;
  ASSERT_EQ(decoder->GetMediaType(11, &rgb32), S_OK);
  ASSERT_EQ(graph.builder()->ConnectDirect(decoder->GetPin(1), FindFirstPinByDirection(vmr, PINDIR_INPUT), &rgb32),
            S_OK);
  CComPtr<IMediaControl> control;
  graph.builder()->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
  control->Pause();
  OAFilterState state = 0;
  EXPECT_EQ(control->GetState(10000, &state), S_OK);  // paused with the first picture shown
  CComQIPtr<IBasicVideo, &IID_IBasicVideo> video(graph.builder());
  ASSERT_TRUE(video);
  long size = 4096;
  std::vector<BYTE> image(size_t(size), 0);
  ASSERT_EQ(video->GetCurrentImage(&size, reinterpret_cast<long*>(image.data())), S_OK);
  auto* bih = reinterpret_cast<BITMAPINFOHEADER*>(image.data());
  ASSERT_EQ(bih->biWidth, 16);
  ASSERT_EQ(bih->biHeight, 8);
  ASSERT_EQ(bih->biBitCount, 32);
  const BYTE* pixels = image.data() + bih->biSize;
  std::vector<BYTE> expected = Expected(rgb32, 0, 16, 8);
  for (int r = 0; r < 8; ++r)
    for (int x = 0; x < 16; ++x)
      for (int k = 0; k < 3; ++k)
        ASSERT_EQ(pixels[(r * 16 + x) * 4 + k], expected[((7 - r) * 16 + x) * 4 + k]) << r << "," << x << "," << k;
  control->Stop();
  control.Release();
  video.Release();
  graph.builder()->RemoveFilter(vmr);
  graph.builder()->RemoveFilter(source);
  graph.builder()->RemoveFilter(decoder);
  decoder->Release();
  source->Release();
}

// Frame copies into a connected RGB32 output of 16 x 8: what is refused,
// what is cleared, and that nothing lands outside the buffer given.
TEST_F(BaseVideoFilterTest, FrameCopyRefusalsAndClearing) {
  AggregatedGraph graph;
  auto* source = Add<CompressedSource>(graph, L"Source", std::vector<FrameSpec>{{16, 8}});
  HRESULT hr = E_FAIL;
  auto* decoder = Add<TestDecoder>(graph, L"Decoder", &hr);
  auto* sink = Add<Recorder>(graph, L"Sink");
  ASSERT_EQ(graph.builder()->ConnectDirect(source->GetPin(0), decoder->GetPin(0), nullptr), S_OK);
  CMediaType rgb32;
  ASSERT_EQ(decoder->GetMediaType(11, &rgb32), S_OK);
  ASSERT_EQ(graph.builder()->ConnectDirect(decoder->GetPin(1), sink->GetPin(0), &rgb32), S_OK);

  std::vector<BYTE> picture = Pattern(0, 16, 8), out(16 * 8 * 4 + 64, 0xCD);
  const long size = 16 * 8 * 4;
  auto untouched = [&](size_t from) {
    return std::all_of(out.begin() + long(from), out.end(), [](BYTE b) { return b == 0xCD; });
  };
  struct Case {
    const char* what;
    int width, height;
    long outSize;
    GUID subtype;
    HRESULT result;
    bool cleared;  // the picture's rows are zero afterwards
  } cases[] = {
      {"odd width: the blitter refuses, the rows are cleared", 15, 8, size, kI420, S_OK, true},
      {"RGB555 source", 16, 8, size, MEDIASUBTYPE_RGB555, VFW_E_TYPE_NOT_ACCEPTED, false},
      {"buffer smaller than the layout", 16, 8, size - 1, kI420, VFW_E_BUFFER_OVERFLOW, false},
      {"picture taller than the output", 16, 10, size, kI420, VFW_E_BUFFER_OVERFLOW, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::fill(out.begin(), out.end(), 0xCD);
    BYTE* planes[3] = {picture.data(), picture.data() + 128, picture.data() + 160};
    EXPECT_EQ(decoder->CopyFrameToOutput(out.data(), c.outSize, planes, c.width, c.height, 16, c.subtype, false),
              c.result);
    if (c.cleared) {
      EXPECT_TRUE(std::all_of(out.begin(), out.begin() + size, [](BYTE b) { return b == 0; }));
      EXPECT_TRUE(untouched(size));
    } else {
      EXPECT_TRUE(untouched(0));
    }
  }
  for (IBaseFilter* f :
       {static_cast<IBaseFilter*>(source), static_cast<IBaseFilter*>(decoder), static_cast<IBaseFilter*>(sink)})
    graph.builder()->RemoveFilter(f);
  sink->Release();
  decoder->Release();
  source->Release();
}

}  // namespace
