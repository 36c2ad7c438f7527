// The decoder filter in Wine's filter graph: a test source feeds ffmpeg's
// streams as elementary data or PES packets, a sink takes one output
// format; pictures against ffmpeg's decoding, times, lateness, bob; the
// settings interface with its registry values and tables, the input
// types, the rate-change property set and closed captions.
#include <gtest/gtest.h>

#include <windows.h>
#include <strmif.h>
#include <amvideo.h>
#include <dvdmedia.h>
#include <uuids.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>

#include "com_env.h"
#include "graph_util.h"
#include "media_helpers.h"
#include "mpeg2dec_filter.h"
#include "support/fixture_checks.h"
#include "support/qmtest.h"

using dshowtest::AggregatedGraph;

namespace {

const char kLibrary[] = "player/filters/mpeg2dec";
const GUID kI420 = {0x30323449, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
constexpr REFERENCE_TIME kFrame = 400000;

std::vector<BYTE> ReadFixture(const std::string& name) {
  const std::wstring path = qmtest::FixturePath(kLibrary, name);
  std::ifstream in(std::string(path.begin(), path.end()), std::ios::binary);
  return std::vector<BYTE>(std::istreambuf_iterator<char>(in), {});
}

// One input sample: bytes, optional start time, discontinuity.
struct Piece {
  std::vector<BYTE> data;
  REFERENCE_TIME start = -1;
  bool discontinuity = false;
};

// Cuts a stream into pieces of `size`; the first carries time 0.
std::vector<Piece> Cut(const std::vector<BYTE>& stream, size_t size) {
  std::vector<Piece> out;
  for (size_t at = 0; at < stream.size(); at += size)
    out.push_back({std::vector<BYTE>(stream.begin() + long(at), stream.begin() + long(std::min(stream.size(), at + size))),
                   at == 0 ? 0 : -1, false});
  return out;
}

// Wraps each piece in an MPEG-2 PES packet with a PTS when it has a time.
std::vector<Piece> AsPes(std::vector<Piece> pieces) {
  for (Piece& p : pieces) {
    std::vector<BYTE> h = {0, 0, 1, 0xE0, 0, 0, 0x80, 0x00, 0};
    if (p.start >= 0) {
      h[7] = 0x80, h[8] = 5;
      const uint64_t pts = uint64_t(p.start) * 9 / 1000;
      h.insert(h.end(), {BYTE(0x21 | ((pts >> 29) & 0x0E)), BYTE(pts >> 22), BYTE(((pts >> 14) & 0xFE) | 1),
                         BYTE(pts >> 7), BYTE(((pts << 1) & 0xFE) | 1)});
    }
    const size_t length = h.size() - 6 + p.data.size();
    h[4] = BYTE(length >> 8), h[5] = BYTE(length);
    p.data.insert(p.data.begin(), h.begin(), h.end());
  }
  return pieces;
}

// The media type of a stream: MPEG-1 or MPEG-2 format block with the
// sequence header, on the given major type.
CMediaType StreamType(const std::vector<BYTE>& stream, bool mpeg1, const GUID& major) {
  const int w = (stream[4] << 4) | (stream[5] >> 4), h = ((stream[5] & 15) << 8) | stream[6];
  size_t end = 4;
  while (end + 3 < stream.size() && !(stream[end] == 0 && stream[end + 1] == 0 && stream[end + 2] == 1)) ++end;
  CMediaType mt;
  mt.InitMediaType();
  mt.SetType(&major);
  if (mpeg1) {
    mt.SetSubtype(&MEDIASUBTYPE_MPEG1Payload);
    mt.SetFormatType(&FORMAT_MPEGVideo);
    std::vector<BYTE> block(sizeof(MPEG1VIDEOINFO) + end);
    auto* info = reinterpret_cast<MPEG1VIDEOINFO*>(block.data());
    info->hdr.AvgTimePerFrame = kFrame;
    info->hdr.bmiHeader = {sizeof(BITMAPINFOHEADER), w, h, 1, 0};
    info->cbSequenceHeader = DWORD(end);
    std::memcpy(info->bSequenceHeader, stream.data(), end);
    mt.SetFormat(block.data(), ULONG(block.size()));
  } else {
    mt.SetSubtype(&MEDIASUBTYPE_MPEG2_VIDEO);
    mt.SetFormatType(&FORMAT_MPEG2_VIDEO);
    std::vector<BYTE> block(sizeof(MPEG2VIDEOINFO) + end);
    auto* info = reinterpret_cast<MPEG2VIDEOINFO*>(block.data());
    info->hdr.AvgTimePerFrame = kFrame;
    info->hdr.dwPictAspectRatioX = 4, info->hdr.dwPictAspectRatioY = 3;
    info->hdr.bmiHeader = {sizeof(BITMAPINFOHEADER), w, h, 1, 0};
    info->cbSequenceHeader = DWORD(end);
    std::memcpy(info->dwSequenceHeader, stream.data(), end);
    mt.SetFormat(block.data(), ULONG(block.size()));
  }
  return mt;
}

class PieceStream : public CSourceStream {
 public:
  PieceStream(CSource* filter, HRESULT* phr, std::vector<Piece> pieces, CMediaType type)
      : CSourceStream(NAME("pieces"), phr, filter, L"Out"), pieces_(std::move(pieces)), type_(std::move(type)) {}
  HRESULT GetMediaType(CMediaType* pmt) override {
    *pmt = type_;
    return S_OK;
  }
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override {
    size_t largest = 16;
    for (const Piece& p : pieces_) largest = std::max(largest, p.data.size());
    request->cBuffers = 2;
    request->cbBuffer = long(largest);
    ALLOCATOR_PROPERTIES actual;
    return allocator->SetProperties(request, &actual);
  }
  HRESULT OnThreadCreate() override {
    next_ = 0;
    return S_OK;
  }
  HRESULT FillBuffer(IMediaSample* sample) override {
    if (next_ >= pieces_.size()) return S_FALSE;
    const Piece& p = pieces_[next_++];
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    std::memcpy(data, p.data.data(), p.data.size());
    sample->SetActualDataLength(long(p.data.size()));
    if (p.start >= 0) {
      REFERENCE_TIME start = p.start, stop = p.start + 1;
      sample->SetTime(&start, &stop);
    } else {
      sample->SetTime(nullptr, nullptr);
    }
    sample->SetDiscontinuity(p.discontinuity);
    return S_OK;
  }

 private:
  std::vector<Piece> pieces_;
  CMediaType type_;
  size_t next_ = 0;
};

class PieceSource : public CSource {
 public:
  PieceSource(std::vector<Piece> pieces, CMediaType type) : CSource(NAME("piece source"), nullptr, GUID_NULL) {
    HRESULT hr = S_OK;
    new PieceStream(this, &hr, std::move(pieces), std::move(type));  // the filter owns its pins
  }
};

// A renderer-like sink taking one major type and subtype (and, when asked,
// only interlaced VideoInfo2); records every sample.
class Sink : public CBaseFilter, public CCritSec, public IAMFilterMiscFlags {
 public:
  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IAMFilterMiscFlags) return GetInterface(static_cast<IAMFilterMiscFlags*>(this), ppv);
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
  }
  STDMETHODIMP_(ULONG) GetMiscFlags() override { return AM_FILTER_MISC_FLAGS_IS_RENDERER; }
  struct Sample {
    std::vector<BYTE> data;
    REFERENCE_TIME start = 0, stop = 0;
    DWORD typeFlags = 0;
  };
  class Pin : public CBaseInputPin {
   public:
    Pin(Sink* f, HRESULT* phr) : CBaseInputPin(NAME("sink pin"), f, f, phr, L"In"), sink(f) {}
    HRESULT CheckMediaType(const CMediaType* mt) override {
      if (mt->majortype != sink->major || mt->subtype != sink->subtype) return E_FAIL;
      if (sink->interlacedOnly) {
        if (mt->formattype != FORMAT_VideoInfo2) return E_FAIL;
        const auto* vih = reinterpret_cast<const VIDEOINFOHEADER2*>(mt->pbFormat);
        if (!(vih->dwInterlaceFlags & AMINTERLACE_IsInterlaced)) return E_FAIL;
      }
      return S_OK;
    }
    STDMETHODIMP Receive(IMediaSample* sample) override {
      HRESULT hr = CBaseInputPin::Receive(sample);
      if (hr != S_OK) return hr;
      Sample s;
      BYTE* data = nullptr;
      sample->GetPointer(&data);
      s.data.assign(data, data + sample->GetActualDataLength());
      sample->GetTime(&s.start, &s.stop);
      s.typeFlags = SampleProps()->dwTypeSpecificFlags;
      CAutoLock lock(sink);
      sink->samples.push_back(std::move(s));
      return S_OK;
    }
    STDMETHODIMP EndOfStream() override {
      sink->NotifyEvent(EC_COMPLETE, S_OK, 0);
      return S_OK;
    }
    Sink* sink;
  };
  Sink(const GUID& majorType, const GUID& subtypeWanted, bool interlaced = false)
      : CBaseFilter(NAME("sink"), nullptr, this, GUID_NULL), major(majorType), subtype(subtypeWanted),
        interlacedOnly(interlaced) {
    HRESULT hr = S_OK;
    pin = std::make_unique<Pin>(this, &hr);
  }
  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override { return n == 0 ? pin.get() : nullptr; }
  GUID major, subtype;
  bool interlacedOnly;
  std::unique_ptr<Pin> pin;
  std::vector<Sample> samples;
};

const wchar_t kSettingsKey[] = L"Software\\Tolvane\\Filters\\MPEG Video Decoder";

// Every filter writes its settings back when destroyed: each test starts
// from the defaults.
class Mpeg2DecFilterTest : public dshowtest::ComTest {
 protected:
  void SetUp() override {
    ComTest::SetUp();
    RegDeleteKeyW(HKEY_CURRENT_USER, kSettingsKey);
  }

  template <class T>
  T* Add(AggregatedGraph& graph, T* filter, const wchar_t* name) {
    filter->AddRef();
    graph.builder()->AddFilter(filter, name);
    return filter;
  }

  struct Result {
    std::vector<Sink::Sample> samples;
    std::vector<Sink::Sample> captions;
    long event = 0;
  };

  // Source -> decoder -> sink of `subtype`; `configure` runs on the decoder
  // before the run.
  Result Play(std::vector<Piece> pieces, const CMediaType& type, const GUID& subtype,
              const std::function<void(CMpeg2DecFilter*)>& configure = {}, bool interlacedSink = false,
              bool captions = false) {
    Result r;
    RegDeleteKeyW(HKEY_CURRENT_USER, kSettingsKey);
    AggregatedGraph graph;
    auto* source = Add(graph, new PieceSource(std::move(pieces), type), L"Source");
    HRESULT hr = S_OK;
    auto* decoder = Add(graph, new CMpeg2DecFilter(nullptr, &hr), L"Decoder");
    EXPECT_EQ(hr, S_OK);
    auto* sink = Add(graph, new Sink(MEDIATYPE_Video, subtype, interlacedSink), L"Sink");
    Sink* ccSink = captions ? Add(graph, new Sink(MEDIATYPE_AUXLine21Data, MEDIASUBTYPE_Line21_GOPPacket), L"CC") : nullptr;
    if (configure) configure(decoder);
    EXPECT_EQ(graph.builder()->ConnectDirect(source->GetPin(0), decoder->GetPin(0), nullptr), S_OK);
    EXPECT_EQ(graph.builder()->ConnectDirect(decoder->GetPin(1), sink->GetPin(0), nullptr), S_OK);
    if (captions) EXPECT_EQ(graph.builder()->ConnectDirect(decoder->GetPin(3), ccSink->GetPin(0), nullptr), S_OK);
    HRESULT wait = S_OK;
    r.event = graph.RunToCompletion(30000, &wait);
    r.samples = sink->samples;
    if (ccSink) r.captions = ccSink->samples;
    for (IBaseFilter* f : std::initializer_list<IBaseFilter*>{source, decoder, sink, ccSink}) {
      if (!f) continue;
      graph.builder()->RemoveFilter(f);
      f->Release();
    }
    return r;
  }
};

double Psnr(const BYTE* a, const BYTE* b, size_t n) {
  double se = 0;
  for (size_t i = 0; i < n; ++i) se += double(a[i] - b[i]) * (a[i] - b[i]);
  return se == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 * double(n) / se);
}

// The picture of an I420 or YV12 sample of pitch `pitch` and h rows, cut
// to w x h in I420 order.
std::vector<BYTE> Crop(const std::vector<BYTE>& s, int w, int h, int pitch, int rows, bool yv12) {
  std::vector<BYTE> out;
  for (int y = 0; y < h; ++y) out.insert(out.end(), s.begin() + y * pitch, s.begin() + y * pitch + w);
  const size_t luma = size_t(pitch) * rows, chroma = luma / 4;
  for (int plane : {yv12 ? 1 : 0, yv12 ? 0 : 1}) {
    const size_t base = luma + plane * chroma;
    for (int y = 0; y < h / 2; ++y)
      out.insert(out.end(), s.begin() + long(base) + y * pitch / 2, s.begin() + long(base) + y * pitch / 2 + w / 2);
  }
  return out;
}

int Width(const std::vector<BYTE>& s) { return (s[4] << 4) | (s[5] >> 4); }
int Height(const std::vector<BYTE>& s) { return ((s[5] & 15) << 8) | s[6]; }

}  // namespace

TEST_F(Mpeg2DecFilterTest, PicturesEqualFfmpegsDecodingInEveryWrapping) {
  struct Case {
    const char* name;
    bool mpeg1, pes;
    GUID major, output;
  } cases[] = {
      {"m1_ipb.m1v", true, false, MEDIATYPE_Video, kI420},
      {"m2_closed.m2v", false, true, MEDIATYPE_MPEG2_PES, MEDIASUBTYPE_YV12},
      {"m2_tff.m2v", false, false, MEDIATYPE_Video, MEDIASUBTYPE_IYUV},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FIXTURE(kLibrary, c.name);
    const std::string yuv = std::string(c.name).substr(0, std::string(c.name).size() - 3) + "yuv";
    ASSERT_FIXTURE(kLibrary, yuv);
    const std::vector<BYTE> stream = ReadFixture(c.name), ref = ReadFixture(yuv);
    std::vector<Piece> pieces = Cut(stream, 3000);
    if (c.pes) pieces = AsPes(pieces);
    // Weave: the interlaced stream is compared as coded.
    const Result r = Play(pieces, StreamType(stream, c.mpeg1, c.major), c.output,
                          [](CMpeg2DecFilter* d) { d->SetDeinterlaceMethod(1); });
    EXPECT_EQ(r.event, EC_COMPLETE);
    const int w = Width(stream), h = Height(stream);
    const size_t size = size_t(w) * h * 3 / 2;
    ASSERT_EQ(r.samples.size(), ref.size() / size) << "every picture, the last one at the end of the stream";
    for (size_t i = 0; i < r.samples.size(); ++i) {
      const Sink::Sample& s = r.samples[i];
      const int pitch = int(s.data.size() * 2 / 3 / size_t(h));
      const std::vector<BYTE> picture = Crop(s.data, w, h, pitch, h, c.output == MEDIASUBTYPE_YV12);
      EXPECT_GE(Psnr(picture.data(), ref.data() + i * size, size), 45.0) << "picture " << i;
      EXPECT_EQ(s.start, REFERENCE_TIME(i) * kFrame) << i;
      EXPECT_EQ(s.stop, REFERENCE_TIME(i + 1) * kFrame) << i;
    }
  }
}

TEST_F(Mpeg2DecFilterTest, OutputFormatsCarryTheSamePicture) {
  ASSERT_FIXTURE(kLibrary, "m2_closed.m2v");
  const std::vector<BYTE> stream = ReadFixture("m2_closed.m2v");
  const CMediaType type = StreamType(stream, false, MEDIATYPE_Video);
  const int w = Width(stream), h = Height(stream);
  const Result planar = Play(Cut(stream, 5000), type, kI420);
  ASSERT_FALSE(planar.samples.empty());
  struct Format {
    GUID subtype;
    size_t bytesPerPixelTimes2;
  } formats[] = {{MEDIASUBTYPE_YUY2, 4}, {MEDIASUBTYPE_RGB32, 8}, {MEDIASUBTYPE_RGB24, 6}};
  for (const Format& f : formats) {
    const Result r = Play(Cut(stream, 5000), type, f.subtype);
    ASSERT_EQ(r.samples.size(), planar.samples.size());
    EXPECT_GE(r.samples[0].data.size(), size_t(w) * h * f.bytesPerPixelTimes2 / 2);
    EXPECT_EQ(r.samples.back().start, planar.samples.back().start);
  }
  // With planar output switched off the sink of I420 cannot connect; YUY2 still does.
  AggregatedGraph graph;
  auto* source = Add(graph, new PieceSource(Cut(stream, 5000), type), L"Source");
  HRESULT hr = S_OK;
  auto* decoder = Add(graph, new CMpeg2DecFilter(nullptr, &hr), L"Decoder");
  auto* i420 = Add(graph, new Sink(MEDIATYPE_Video, kI420), L"I420");
  auto* yuy2 = Add(graph, new Sink(MEDIATYPE_Video, MEDIASUBTYPE_YUY2), L"YUY2");
  decoder->SetPlanarYUV(false);
  ASSERT_EQ(graph.builder()->ConnectDirect(source->GetPin(0), decoder->GetPin(0), nullptr), S_OK);
  EXPECT_NE(graph.builder()->ConnectDirect(decoder->GetPin(1), i420->GetPin(0), nullptr), S_OK);
  EXPECT_EQ(graph.builder()->ConnectDirect(decoder->GetPin(1), yuy2->GetPin(0), nullptr), S_OK);
  decoder->SetPlanarYUV(true);
  for (IBaseFilter* f : std::initializer_list<IBaseFilter*>{source, decoder, i420, yuy2}) {
    graph.builder()->RemoveFilter(f);
    f->Release();
  }
}

TEST_F(Mpeg2DecFilterTest, LatenessSkipsBPicturesAndBobDoublesThePictures) {
  ASSERT_FIXTURE(kLibrary, "m2_open.m2v");
  const std::vector<BYTE> stream = ReadFixture("m2_open.m2v");
  const CMediaType type = StreamType(stream, false, MEDIATYPE_Video);
  const Result all = Play(Cut(stream, 4000), type, kI420);
  ASSERT_EQ(all.samples.size(), 25u);
  Quality late = {Famine, 1000, 1500000, 0};  // 150 ms late
  const Result skipped = Play(Cut(stream, 4000), type, kI420, [&](CMpeg2DecFilter* d) { d->AlterQuality(late); });
  EXPECT_LT(skipped.samples.size(), all.samples.size() / 2) << "two B pictures of three are not decoded";
  EXPECT_GT(skipped.samples.size(), 4u);
  Quality onTime = late;
  onTime.Late = 500000;  // 50 ms: still skipping; 0 ends it
  const Result still = Play(Cut(stream, 4000), type, kI420, [&](CMpeg2DecFilter* d) {
    d->AlterQuality(late);
    d->AlterQuality(onTime);
  });
  EXPECT_EQ(still.samples.size(), skipped.samples.size());
  onTime.Late = 0;
  const Result resumed = Play(Cut(stream, 4000), type, kI420, [&](CMpeg2DecFilter* d) {
    d->AlterQuality(late);
    d->AlterQuality(onTime);
  });
  EXPECT_EQ(resumed.samples.size(), all.samples.size());

  const Result bob = Play(Cut(stream, 4000), type, kI420, [](CMpeg2DecFilter* d) { d->SetDeinterlaceMethod(3); });
  ASSERT_EQ(bob.samples.size(), 2 * all.samples.size());
  for (size_t i = 0; i < bob.samples.size(); ++i) {
    EXPECT_EQ(bob.samples[i].start, REFERENCE_TIME(i) * kFrame / 2) << i;
    EXPECT_EQ(bob.samples[i].stop, REFERENCE_TIME(i + 1) * kFrame / 2) << i;
  }
}

TEST_F(Mpeg2DecFilterTest, ADiscontinuityDropsPicturesUntilTheNextIPicture) {
  ASSERT_FIXTURE(kLibrary, "m2_open.m2v");
  const std::vector<BYTE> stream = ReadFixture("m2_open.m2v");
  const CMediaType type = StreamType(stream, false, MEDIATYPE_Video);
  // Start in the middle of a GOP (after the second picture header): the
  // P and B pictures there have no I picture before them.
  size_t at = 0;
  for (int pictures = 0; at + 3 < stream.size(); ++at)
    if (stream[at] == 0 && stream[at + 1] == 0 && stream[at + 2] == 1 && stream[at + 3] == 0 && ++pictures == 2) break;
  std::vector<BYTE> tail(stream.begin() + long(at), stream.end());
  std::vector<Piece> pieces = Cut(tail, 4000);
  pieces[0].discontinuity = true;
  const Result r = Play(pieces, type, kI420);
  ASSERT_FALSE(r.samples.empty());
  EXPECT_LT(r.samples.size(), 25u - 4u) << "the pictures before the next I picture are dropped";
}

TEST_F(Mpeg2DecFilterTest, InterlacedOutputWeavesAndFlagsTheFields) {
  ASSERT_FIXTURE(kLibrary, "m2_tff.m2v");
  const std::vector<BYTE> stream = ReadFixture("m2_tff.m2v");
  const Result r = Play(Cut(stream, 20000), StreamType(stream, false, MEDIATYPE_Video), kI420,
                        [](CMpeg2DecFilter* d) {
                          d->SetInterlaced(true);
                          d->SetDeinterlaceMethod(2);  // ignored: the renderer deinterlaces
                        },
                        true);
  ASSERT_EQ(r.samples.size(), 10u);
  int b = 0, p = 0;
  for (const Sink::Sample& s : r.samples) {
    EXPECT_TRUE(s.typeFlags & AM_VIDEO_FLAG_FIELD1FIRST);
    EXPECT_FALSE(s.typeFlags & AM_VIDEO_FLAG_WEAVE);
    b += (s.typeFlags & AM_VIDEO_FLAG_B_SAMPLE) != 0;
    p += (s.typeFlags & AM_VIDEO_FLAG_P_SAMPLE) != 0;
  }
  EXPECT_GT(b, 2);
  EXPECT_GT(p, 0);
}

TEST_F(Mpeg2DecFilterTest, ClosedCaptionUserDataLeavesOnTheCaptionPin) {
  ASSERT_FIXTURE(kLibrary, "m2_closed.m2v");
  std::vector<BYTE> stream = ReadFixture("m2_closed.m2v");
  // Caption user data after the first GOP header; user data of 3,000 bytes
  // (more than the pin's buffer holds) after the second.
  std::vector<size_t> gops;
  for (size_t i = 0; i + 3 < stream.size(); ++i)
    if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1 && stream[i + 3] == 0xB8) gops.push_back(i);
  ASSERT_GE(gops.size(), 2u);
  std::vector<BYTE> big = {0, 0, 1, 0xB2, 'C', 'C', 1, 0xF8};
  big.resize(3000, 0x55);
  stream.insert(stream.begin() + long(gops[1]) + 8, big.begin(), big.end());
  const std::vector<BYTE> cc = {0, 0, 1, 0xB2, 'C', 'C', 1, 0xF8, 0x8E, 0x12, 0x34};
  stream.insert(stream.begin() + long(gops[0]) + 8, cc.begin(), cc.end());
  const Result r = Play(Cut(stream, 6000), StreamType(stream, false, MEDIATYPE_Video), kI420, {}, false, true);
  ASSERT_EQ(r.captions.size(), 1u);
  EXPECT_EQ(r.captions[0].data, cc);
  EXPECT_EQ(r.samples.size(), 25u);
}

TEST_F(Mpeg2DecFilterTest, SettingsBuildTheirTablesAndPersistInTheRegistry) {
  const wchar_t* key = kSettingsKey;
  HRESULT hr = S_OK;
  {
    auto* d = new CMpeg2DecFilter(nullptr, &hr);
    d->AddRef();
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(d->GetDeinterlaceMethod(), 0);
    EXPECT_EQ(d->GetContrast(), 1.0f);
    EXPECT_TRUE(d->IsForcedSubtitles());
    EXPECT_TRUE(d->IsPlanarYUV());
    EXPECT_FALSE(d->IsInterlaced());
    IMpeg2DecFilter* settings = nullptr;
    ASSERT_EQ(d->QueryInterface(IID_IMpeg2DecFilter, reinterpret_cast<void**>(&settings)), S_OK);
    settings->SetBrightness(10.0f);
    settings->SetSaturation(0.0f);
    BYTE luma[256];
    const BYTE *u, *v;
    d->ColourTables(luma, &u, &v);
    EXPECT_EQ(luma[16], 26);
    EXPECT_EQ(luma[250], 255);
    for (int k : {0, 0x1234, 0x8080, 0xFFFF}) {
      EXPECT_EQ(u[k], 128);
      EXPECT_EQ(v[k], 128);
    }
    settings->SetSaturation(1.0f);
    settings->SetHue(180.0f);
    d->ColourTables(luma, &u, &v);
    EXPECT_NEAR(u[128 * 256 + 160], 96, 1);
    EXPECT_NEAR(v[128 * 256 + 160], 128, 1);
    settings->SetDeinterlaceMethod(3);
    settings->SetInterlaced(true);
    settings->SetForcedSubtitles(false);
    settings->Release();
    d->Release();
  }
  HKEY k;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, key, 0, KEY_READ | KEY_SET_VALUE, &k), ERROR_SUCCESS);
  auto read = [&](const wchar_t* name) {
    DWORD value = 0xDEAD, size = sizeof value, type = 0;
    RegQueryValueExW(k, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    EXPECT_EQ(type, DWORD(REG_DWORD)) << name;
    return value;
  };
  EXPECT_EQ(read(L"DeinterlaceMethod"), 3u);
  EXPECT_EQ(read(L"Brightness"), 0x41200000u);
  EXPECT_EQ(read(L"Hue"), 0x43340000u);
  EXPECT_EQ(read(L"Saturation"), 0x3F800000u);
  EXPECT_EQ(read(L"Interlaced"), 1u);
  EXPECT_EQ(read(L"ForcedSubtitles"), 0u);
  EXPECT_EQ(read(L"PlanarYUV"), 1u);
  const DWORD contrast = 0x40000000;  // 2.0
  RegSetValueExW(k, L"Contrast", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&contrast), sizeof contrast);
  RegCloseKey(k);
  auto* d = new CMpeg2DecFilter(nullptr, &hr);
  d->AddRef();
  EXPECT_EQ(d->GetBrightness(), 10.0f);
  EXPECT_EQ(d->GetContrast(), 2.0f);
  EXPECT_EQ(d->GetDeinterlaceMethod(), 3);
  EXPECT_TRUE(d->IsInterlaced());
  d->Release();
  RegDeleteKeyW(HKEY_CURRENT_USER, key);
}

TEST_F(Mpeg2DecFilterTest, InputTypesPinsAndTheRateChangeProperties) {
  HRESULT hr = S_OK;
  auto* d = new CMpeg2DecFilter(nullptr, &hr);
  d->AddRef();
  struct TypeCase {
    GUID major, subtype;
    bool accepted;
  } types[] = {
      {MEDIATYPE_DVD_ENCRYPTED_PACK, MEDIASUBTYPE_MPEG2_VIDEO, true}, {MEDIATYPE_MPEG2_PACK, MEDIASUBTYPE_MPEG2_VIDEO, true},
      {MEDIATYPE_MPEG2_PES, MEDIASUBTYPE_MPEG2_VIDEO, true},          {MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO, true},
      {MEDIATYPE_Video, MEDIASUBTYPE_MPEG1Packet, true},              {MEDIATYPE_Video, MEDIASUBTYPE_MPEG1Payload, true},
      {MEDIATYPE_MPEG2_PES, MEDIASUBTYPE_MPEG1Payload, false},        {MEDIATYPE_Video, MEDIASUBTYPE_YV12, false},
  };
  for (const TypeCase& t : types) {
    CMediaType mt;
    mt.SetType(&t.major);
    mt.SetSubtype(&t.subtype);
    EXPECT_EQ(d->CheckInputType(&mt), t.accepted ? S_OK : VFW_E_TYPE_NOT_ACCEPTED);
  }
  // A stored sequence header that does not start with a start code.
  std::vector<BYTE> block(sizeof(MPEG2VIDEOINFO) + 8, 0);
  auto* info = reinterpret_cast<MPEG2VIDEOINFO*>(block.data());
  info->cbSequenceHeader = 4;
  std::memcpy(info->dwSequenceHeader, "\x00\x00\x02\xB3", 4);
  CMediaType bad;
  bad.SetType(&MEDIATYPE_Video);
  bad.SetSubtype(&MEDIASUBTYPE_MPEG2_VIDEO);
  bad.SetFormatType(&FORMAT_MPEG2_VIDEO);
  bad.SetFormat(block.data(), ULONG(block.size()));
  EXPECT_EQ(d->CheckInputType(&bad), VFW_E_TYPE_NOT_ACCEPTED);

  EXPECT_EQ(d->GetPinCount(), 4);
  const wchar_t* names[] = {L"Video", L"Output", L"SubPicture", L"~CC"};
  for (int i = 0; i < 4; ++i) {
    PIN_INFO pi;
    ASSERT_EQ(d->GetPin(i)->QueryPinInfo(&pi), S_OK);
    const std::wstring name = pi.achName;
    EXPECT_EQ(name, names[i]);
    pi.pFilter->Release();
  }
  EXPECT_EQ(d->GetPin(4), nullptr);

  IKsPropertySet* props = nullptr;
  ASSERT_EQ(d->GetPin(0)->QueryInterface(IID_IKsPropertySet, reinterpret_cast<void**>(&props)), S_OK);
  RateChange change = {0, 20000};
  EXPECT_EQ(props->Set(AM_KSPROPSETID_TSRateChange, kRateSimpleRateChange, nullptr, 0, &change, sizeof change),
            E_PROP_ID_UNSUPPORTED);
  LONG one = 1;
  EXPECT_EQ(props->Set(AM_KSPROPSETID_TSRateChange, kRateCorrectTS, nullptr, 0, &one, sizeof one), S_OK);
  EXPECT_EQ(props->Set(AM_KSPROPSETID_TSRateChange, kRateSimpleRateChange, nullptr, 0, &change, sizeof change), S_OK);
  LONG rates[2] = {};
  DWORD returned = 0;
  EXPECT_EQ(props->Get(AM_KSPROPSETID_TSRateChange, kRateMaxFullDataRate, nullptr, 0, rates, sizeof rates, &returned), S_OK);
  EXPECT_EQ(rates[0], 80000);
  EXPECT_EQ(returned, 4u);
  EXPECT_EQ(props->Get(AM_KSPROPSETID_TSRateChange, kRateQueryFullFrameRate, nullptr, 0, rates, sizeof rates, &returned), S_OK);
  EXPECT_EQ(returned, 8u);
  WORD version = 0x0101;
  EXPECT_EQ(props->Set(AM_KSPROPSETID_TSRateChange, kRateUseRateVersion, nullptr, 0, &version, sizeof version), S_OK);
  version = 0x0102;
  EXPECT_EQ(props->Set(AM_KSPROPSETID_TSRateChange, kRateUseRateVersion, nullptr, 0, &version, sizeof version),
            E_PROP_ID_UNSUPPORTED);
  EXPECT_EQ(props->Get(AM_KSPROPSETID_TSRateChange, kRateQueryLastRateSegPTS, nullptr, 0, rates, sizeof rates, &returned),
            E_PROP_ID_UNSUPPORTED);
  struct Support {
    DWORD id, support;
  } supported[] = {{kRateSimpleRateChange, KSPROPERTY_SUPPORT_GET | KSPROPERTY_SUPPORT_SET},
                   {kRateMaxFullDataRate, KSPROPERTY_SUPPORT_GET},
                   {kRateUseRateVersion, KSPROPERTY_SUPPORT_SET},
                   {kRateQueryFullFrameRate, KSPROPERTY_SUPPORT_GET},
                   {kRateQueryLastRateSegPTS, KSPROPERTY_SUPPORT_GET},
                   {kRateCorrectTS, KSPROPERTY_SUPPORT_SET}};
  for (const Support& s : supported) {
    DWORD got = 0;
    EXPECT_EQ(props->QuerySupported(AM_KSPROPSETID_TSRateChange, s.id, &got), S_OK);
    EXPECT_EQ(got, s.support) << s.id;
  }
  DWORD got = 0;
  EXPECT_EQ(props->QuerySupported(AM_KSPROPSETID_TSRateChange, 2, &got), E_PROP_ID_UNSUPPORTED);
  EXPECT_EQ(props->Set(AM_KSPROPSETID_DvdSubPic, 0, nullptr, 0, &one, sizeof one), E_NOTIMPL);
  props->Release();
  d->Release();
}

TEST_F(Mpeg2DecFilterTest, ARateChangeScalesTheOutputTimes) {
  ASSERT_FIXTURE(kLibrary, "m2_closed.m2v");
  const std::vector<BYTE> stream = ReadFixture("m2_closed.m2v");
  const Result r = Play(Cut(stream, 4000), StreamType(stream, false, MEDIATYPE_Video), kI420, [](CMpeg2DecFilter* d) {
    IKsPropertySet* props = nullptr;
    d->GetPin(0)->QueryInterface(IID_IKsPropertySet, reinterpret_cast<void**>(&props));
    LONG one = 1;
    RateChange change = {0, 20000};
    props->Set(AM_KSPROPSETID_TSRateChange, kRateCorrectTS, nullptr, 0, &one, sizeof one);
    props->Set(AM_KSPROPSETID_TSRateChange, kRateSimpleRateChange, nullptr, 0, &change, sizeof change);
    props->Release();
  });
  ASSERT_EQ(r.samples.size(), 25u);
  for (size_t i = 0; i < r.samples.size(); ++i) {
    EXPECT_EQ(r.samples[i].start, REFERENCE_TIME(i) * kFrame * 2) << i;
    EXPECT_EQ(r.samples[i].stop, REFERENCE_TIME(i + 1) * kFrame * 2) << i;
  }
}
