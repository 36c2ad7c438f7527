// The decoder filter in Wine's filter graph, for its tests: a source of
// pieces (elementary data or PES packets, each optionally timed), a sink
// recording every sample of one output type, and a fixture playing a
// stream (with, when asked, a subpicture stream on the "SubPicture" pin)
// through source -> decoder -> sink.
#pragma once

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

namespace mpeg2dectest {

using dshowtest::AggregatedGraph;


inline constexpr char kLibrary[] = "player/filters/mpeg2dec";
inline constexpr GUID kI420 = {0x30323449, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
constexpr REFERENCE_TIME kFrame = 400000;

inline std::vector<BYTE> ReadFixture(const std::string& name) {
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
inline std::vector<Piece> Cut(const std::vector<BYTE>& stream, size_t size) {
  std::vector<Piece> out;
  for (size_t at = 0; at < stream.size(); at += size)
    out.push_back({std::vector<BYTE>(stream.begin() + long(at), stream.begin() + long(std::min(stream.size(), at + size))),
                   at == 0 ? 0 : -1, false});
  return out;
}

// Wraps each piece in an MPEG-2 PES packet with a PTS when it has a time;
// a sub-stream id (private stream 1) follows the header when given.
inline std::vector<Piece> AsPes(std::vector<Piece> pieces, BYTE streamId = 0xE0, int substream = -1) {
  for (Piece& p : pieces) {
    std::vector<BYTE> h = {0, 0, 1, streamId, 0, 0, 0x80, 0x00, 0};
    if (p.start >= 0) {
      h[7] = 0x80, h[8] = 5;
      const uint64_t pts = uint64_t(p.start) * 9 / 1000;
      h.insert(h.end(), {BYTE(0x21 | ((pts >> 29) & 0x0E)), BYTE(pts >> 22), BYTE(((pts >> 14) & 0xFE) | 1),
                         BYTE(pts >> 7), BYTE(((pts << 1) & 0xFE) | 1)});
    }
    if (substream >= 0) h.push_back(BYTE(substream));
    const size_t length = h.size() - 6 + p.data.size();
    h[4] = BYTE(length >> 8), h[5] = BYTE(length);
    p.data.insert(p.data.begin(), h.begin(), h.end());
  }
  return pieces;
}

// The media type of a stream: MPEG-1 or MPEG-2 format block with the
// sequence header, on the given major type.
inline CMediaType StreamType(const std::vector<BYTE>& stream, bool mpeg1, const GUID& major) {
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

// Before piece i, waits (bounded) for an event.
using Gates = std::vector<std::pair<size_t, HANDLE>>;

// Sends its pieces in order, waiting at its gates; sets `done` once every
// piece was taken (the receiving pin has handled them all: delivery is
// synchronous).
class PieceStream : public CSourceStream {
 public:
  PieceStream(CSource* filter, HRESULT* phr, std::vector<Piece> pieces, CMediaType type, Gates gates = {},
              HANDLE done = nullptr)
      : CSourceStream(NAME("pieces"), phr, filter, L"Out"), pieces_(std::move(pieces)), type_(std::move(type)),
        gates_(std::move(gates)), done_(done) {}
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
    for (const auto& [at, gate] : gates_)
      if (at == next_) WaitForSingleObject(gate, 120000);
    if (next_ >= pieces_.size()) {
      if (done_) SetEvent(done_);
      return S_FALSE;
    }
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
  Gates gates_;
  HANDLE done_;
  size_t next_ = 0;
};

class PieceSource : public CSource {
 public:
  PieceSource(std::vector<Piece> pieces, CMediaType type, Gates gates = {}, HANDLE done = nullptr)
      : CSource(NAME("piece source"), nullptr, GUID_NULL) {
    HRESULT hr = S_OK;
    new PieceStream(this, &hr, std::move(pieces), std::move(type), std::move(gates), done);  // the filter owns its pins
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
      size_t index;
      {
        CAutoLock lock(sink);
        sink->samples.push_back(std::move(s));
        index = sink->samples.size() - 1;
      }
      if (sink->onSample) sink->onSample(index);
      return S_OK;
    }
    // As a renderer does, the end is signalled only once running: a short
    // stream can end while the graph is still paused, and Wine's graph
    // drops a completion that comes before the run (the run then never
    // completed, now and then, with every picture received).
    STDMETHODIMP EndOfStream() override {
      bool now;
      {
        CAutoLock lock(sink);
        now = sink->m_State == State_Running;
        sink->endPending = !now;
      }
      if (now) sink->NotifyEvent(EC_COMPLETE, S_OK, 0);  // outside the lock the graph's Run takes
      return S_OK;
    }
    Sink* sink;
  };
  STDMETHODIMP Run(REFERENCE_TIME start) override {
    HRESULT hr;
    bool ended;
    {
      CAutoLock lock(this);
      hr = CBaseFilter::Run(start);
      ended = SUCCEEDED(hr) && endPending;
      endPending = false;
    }
    if (ended) NotifyEvent(EC_COMPLETE, S_OK, 0);
    return hr;
  }
  STDMETHODIMP Stop() override {
    CAutoLock lock(this);
    endPending = false;
    return CBaseFilter::Stop();
  }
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
  std::function<void(size_t)> onSample;  // on the streaming thread, after recording
  bool endPending = false;               // the end came before the run
};

inline constexpr wchar_t kSettingsKey[] = L"Software\\Tolvane\\Filters\\MPEG Video Decoder";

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

  // A subpicture stream for the "SubPicture" pin: all of it reaches the
  // decoder before the first video piece. `onSample` runs on the sink's
  // streaming thread after each picture; the video source waits before
  // piece `gateAt` for `gate` (when set); `afterRun` runs before the graph
  // is taken down.
  struct Subpictures {
    std::vector<Piece> pieces;
    CMediaType type;
    std::function<void(CMpeg2DecFilter*, size_t)> onSample;
    size_t gateAt = 0;
    HANDLE gate = nullptr;
    std::function<void()> afterRun;
  };

  // Source -> decoder -> sink of `subtype`; `configure` runs on the decoder
  // before the run.
  Result Play(std::vector<Piece> pieces, const CMediaType& type, const GUID& subtype,
              const std::function<void(CMpeg2DecFilter*)>& configure = {}, bool interlacedSink = false,
              bool captions = false, const Subpictures* subpictures = nullptr) {
    Result r;
    RegDeleteKeyW(HKEY_CURRENT_USER, kSettingsKey);
    AggregatedGraph graph;
    HANDLE fed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    Gates gates;
    if (subpictures) gates.push_back({0, fed});
    if (subpictures && subpictures->gate) gates.push_back({subpictures->gateAt, subpictures->gate});
    auto* source = Add(graph, new PieceSource(std::move(pieces), type, gates), L"Source");
    PieceSource* subSource =
        subpictures ? Add(graph, new PieceSource(subpictures->pieces, subpictures->type, {}, fed), L"Subpictures") : nullptr;
    HRESULT hr = S_OK;
    auto* decoder = Add(graph, new CMpeg2DecFilter(nullptr, &hr), L"Decoder");
    EXPECT_EQ(hr, S_OK);
    auto* sink = Add(graph, new Sink(MEDIATYPE_Video, subtype, interlacedSink), L"Sink");
    Sink* ccSink = captions ? Add(graph, new Sink(MEDIATYPE_AUXLine21Data, MEDIASUBTYPE_Line21_GOPPacket), L"CC") : nullptr;
    if (configure) configure(decoder);
    EXPECT_EQ(graph.builder()->ConnectDirect(source->GetPin(0), decoder->GetPin(0), nullptr), S_OK);
    EXPECT_EQ(graph.builder()->ConnectDirect(decoder->GetPin(1), sink->GetPin(0), nullptr), S_OK);
    if (captions) {
      EXPECT_EQ(graph.builder()->ConnectDirect(decoder->GetPin(3), ccSink->GetPin(0), nullptr), S_OK);
    }
    if (subpictures) {
      EXPECT_EQ(graph.builder()->ConnectDirect(subSource->GetPin(0), decoder->GetPin(2), nullptr), S_OK);
      if (subpictures->onSample) sink->onSample = [=](size_t i) { subpictures->onSample(decoder, i); };
    }
    HRESULT wait = S_OK;
    r.event = graph.RunToCompletion(60000, &wait);
    if (subpictures && subpictures->afterRun) subpictures->afterRun();
    r.samples = sink->samples;
    if (ccSink) r.captions = ccSink->samples;
    for (IBaseFilter* f : std::initializer_list<IBaseFilter*>{source, subSource, decoder, sink, ccSink}) {
      if (!f) continue;
      graph.builder()->RemoveFilter(f);
      f->Release();
    }
    CloseHandle(fed);
    return r;
  }
};

// Sets one property of the decoder's subpicture pin (DVD subpicture set).
inline void SetSubpicProperty(CMpeg2DecFilter* d, DWORD id, void* data, DWORD size) {
  IKsPropertySet* props = nullptr;
  ASSERT_EQ(d->GetPin(2)->QueryInterface(IID_IKsPropertySet, reinterpret_cast<void**>(&props)), S_OK);
  EXPECT_EQ(props->Set(AM_KSPROPSETID_DvdSubPic, id, nullptr, 0, data, size), S_OK);
  props->Release();
}

inline double Psnr(const BYTE* a, const BYTE* b, size_t n) {
  double se = 0;
  for (size_t i = 0; i < n; ++i) se += double(a[i] - b[i]) * (a[i] - b[i]);
  return se == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 * double(n) / se);
}

// The picture of an I420 or YV12 sample of pitch `pitch` and h rows, cut
// to w x h in I420 order.
inline std::vector<BYTE> Crop(const std::vector<BYTE>& s, int w, int h, int pitch, int rows, bool yv12) {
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

inline int Width(const std::vector<BYTE>& s) { return (s[4] << 4) | (s[5] >> 4); }
inline int Height(const std::vector<BYTE>& s) { return ((s[5] & 15) << 8) | s[6]; }


}  // namespace mpeg2dectest
