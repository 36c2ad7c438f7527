/*
 * Plays test input through the MPEG audio decoder in a DirectShow graph and hands back what came
 * out. PlayPieces wraps byte pieces in a source filter, PlayFile opens a fixture with one of the
 * file sources, and both go through Play, which connects source, decoder and sink pin to pin, runs
 * the graph and copies what the sink recorded. The source pin delivers on its own thread while
 * Play waits, so the recorded samples are read only after RunToCompletion returns. Floats and
 * Compare then turn a result into a lag and a signal-to-noise ratio.
 */
#include "mpadec_test_graph.h"

#include <gtest/gtest.h>

#include <uuids.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>

#include "graph_util.h"
#include "matroska_splitter.h"
#include "mpa_splitter.h"
#include "mpeg_splitter.h"
#include "support/qmtest.h"

namespace mpadectest {
namespace {

class PieceStream : public CSourceStream {
 public:
  PieceStream(CSource* filter, HRESULT* phr, std::vector<Piece> pieces, CMediaType type)
      : CSourceStream(NAME("pieces"), phr, filter, L"Out"), pieces_(std::move(pieces)), type_(std::move(type)) {}
  HRESULT GetMediaType(CMediaType* pmt) override {
    *pmt = type_;
    return S_OK;
  }
  // Buffers must hold the largest piece, since FillBuffer copies a piece whole: pieces of 417 and
  // 100 bytes give 417. The floor of 16 keeps the size above zero when the pieces are empty or
  // there are none.
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override {
    size_t largest = 16;
    for (const Piece& p : pieces_) largest = std::max(largest, p.data.size());
    request->cBuffers = 2;
    request->cbBuffer = long(largest);
    ALLOCATOR_PROPERTIES actual;
    return allocator->SetProperties(request, &actual);
  }
  // The worker thread is created anew for a new run, so rewinding here replays the pieces from the
  // first.
  HRESULT OnThreadCreate() override {
    next_ = 0;
    return S_OK;
  }
  // A refused sample ends the run at once, as an abort the test can see.
  HRESULT Deliver(IMediaSample* sample) override {
    const HRESULT hr = CSourceStream::Deliver(sample);
    if (hr != S_OK) {
      m_pFilter->NotifyEvent(EC_ERRORABORT, hr, 0);
      // The base class loop just stops when Deliver does not return S_OK, without ending the
      // stream, so the end is sent from here.
      DeliverEndOfStream();
    }
    return hr;
  }
  // The piece's action runs first, then its segment or flush goes downstream, and only then is the
  // sample filled, so the decoder meets them ahead of the piece's bytes. S_FALSE after the last
  // piece makes the base class send the end of the stream.
  HRESULT FillBuffer(IMediaSample* sample) override {
    if (next_ >= pieces_.size()) return S_FALSE;
    const Piece& p = pieces_[next_++];
    if (p.action) p.action();
    if (p.before == Piece::kNewSegment) DeliverNewSegment(0, MAXLONGLONG, 1.0);
    if (p.before == Piece::kFlush) DeliverBeginFlush(), DeliverEndFlush();
    if (p.before == Piece::kControlStream) {
      IMediaSample2* sample2 = nullptr;
      AM_SAMPLE2_PROPERTIES props = {};
      if (SUCCEEDED(sample->QueryInterface(IID_IMediaSample2, reinterpret_cast<void**>(&sample2)))) {
        // The properties are read in full and written back with just the stream id changed, so
        // that the sample's other fields keep their values.
        sample2->GetProperties(sizeof props, reinterpret_cast<BYTE*>(&props));
        props.dwStreamId = AM_STREAM_CONTROL;
        sample2->SetProperties(sizeof props, reinterpret_cast<BYTE*>(&props));
        sample2->Release();
      }
    }
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    if (!p.data.empty()) std::memcpy(data, p.data.data(), p.data.size());
    sample->SetActualDataLength(long(p.data.size()));
    // A start of -1 stands for a piece without a time. Otherwise the stop is one unit of 100 ns
    // after the start, which keeps the interval from being empty.
    if (p.start != -1) {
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

// A renderer-like sink of audio of one subtype, recording every sample.
class Sink : public CBaseFilter, public CCritSec, public IAMFilterMiscFlags {
 public:
  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IAMFilterMiscFlags) return GetInterface(static_cast<IAMFilterMiscFlags*>(this), ppv);
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
  }
  // Being flagged as a renderer makes the graph wait for this filter's EC_COMPLETE before it
  // reports completion.
  STDMETHODIMP_(ULONG) GetMiscFlags() override { return AM_FILTER_MISC_FLAGS_IS_RENDERER; }
  class Pin : public CBaseInputPin {
   public:
    Pin(Sink* f, HRESULT* phr) : CBaseInputPin(NAME("sink pin"), f, f, phr, L"In"), sink(f) {}
    // Accepts the one wanted subtype whatever the format block says; tests read rate and channels
    // from the connected type afterwards.
    HRESULT CheckMediaType(const CMediaType* mt) override {
      return mt->majortype == MEDIATYPE_Audio && mt->subtype == sink->subtype ? S_OK : E_FAIL;
    }
    STDMETHODIMP Receive(IMediaSample* sample) override {
      HRESULT hr = CBaseInputPin::Receive(sample);
      // The base class refuses samples while stopped or flushing, and those are not recorded.
      if (hr != S_OK) return hr;
      Sample s;
      BYTE* data = nullptr;
      sample->GetPointer(&data);
      s.data.assign(data, data + sample->GetActualDataLength());
      sample->GetTime(&s.start, &s.stop);
      s.discontinuity = sample->IsDiscontinuity() == S_OK;
      AM_MEDIA_TYPE* type = nullptr;
      // S_OK means a type is attached and the caller owns the returned copy. Without one,
      // Sample::type stays empty, which Play relies on when it looks for the last type.
      if (sample->GetMediaType(&type) == S_OK && type) {
        s.type = *type;
        DeleteMediaType(type);
      }
      CAutoLock lock(sink);
      sink->samples.push_back(std::move(s));
      return S_OK;
    }
    STDMETHODIMP EndOfStream() override {
      CAutoLock lock(sink);
      sink->ended = true;
      // Completion is sent from here only while running; if the end comes earlier, `ended` stays
      // set and Run sends it.
      if (sink->m_State == State_Running) sink->NotifyEvent(EC_COMPLETE, S_OK, 0);
      return S_OK;
    }
    Sink* sink;
  };
  // The graph counts completions from the start of the run: a short stream
  // that ends while the graph is still pausing completes when it runs.
  STDMETHODIMP Run(REFERENCE_TIME start) override {
    CAutoLock lock(this);
    const HRESULT hr = CBaseFilter::Run(start);
    if (SUCCEEDED(hr) && ended) NotifyEvent(EC_COMPLETE, S_OK, 0);
    return hr;
  }
  STDMETHODIMP Stop() override {
    CAutoLock lock(this);
    // Clearing the flag keeps a later Run from completing at once on the end of an earlier run.
    // The recorded samples stay.
    ended = false;
    return CBaseFilter::Stop();
  }
  bool ended = false;
  explicit Sink(const GUID& wanted) : CBaseFilter(NAME("sink"), nullptr, this, GUID_NULL), subtype(wanted) {
    HRESULT hr = S_OK;
    pin = std::make_unique<Pin>(this, &hr);
  }
  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override { return n == 0 ? pin.get() : nullptr; }
  GUID subtype;
  std::unique_ptr<Pin> pin;
  std::vector<Sample> samples;
};

const wchar_t kSettingsKey[] = L"Software\\Tolvane\\Filters\\MPEG Audio Decoder";

// The first output pin of `filter` offering an audio type.
IPin* AudioOutput(IBaseFilter* filter) {
  IEnumPins* pins = nullptr;
  filter->EnumPins(&pins);
  IPin* pin = nullptr;
  IPin* found = nullptr;
  // Each pin is released after its types are looked at, except the match, whose reference passes
  // to the caller, who must release it.
  while (!found && pins->Next(1, &pin, nullptr) == S_OK) {
    PIN_DIRECTION dir;
    pin->QueryDirection(&dir);
    IEnumMediaTypes* types = nullptr;
    if (dir == PINDIR_OUTPUT && SUCCEEDED(pin->EnumMediaTypes(&types))) {
      AM_MEDIA_TYPE* mt = nullptr;
      while (!found && types->Next(1, &mt, nullptr) == S_OK) {
        if (mt->majortype == MEDIATYPE_Audio) found = pin;
        DeleteMediaType(mt);
      }
      types->Release();
    }
    if (found != pin) pin->Release();
  }
  pins->Release();
  return found;
}

// The settings key is deleted before the decoder is created and again after it is released, so
// settings stored there do not carry over from one test to the next.
Result Play(IBaseFilter* source, IPin* sourcePin, const Configure& configure, const GUID& output) {
  Result r;
  RegDeleteKeyW(HKEY_CURRENT_USER, kSettingsKey);
  dshowtest::AggregatedGraph graph;
  graph.builder()->AddFilter(source, L"Source");
  HRESULT hr = S_OK;
  auto* decoder = new CMpaDecFilter(nullptr, &hr);
  decoder->AddRef();
  EXPECT_EQ(hr, S_OK);
  graph.builder()->AddFilter(decoder, L"Decoder");
  auto* sink = new Sink(output);
  sink->AddRef();
  graph.builder()->AddFilter(sink, L"Sink");
  // Runs before any pin is connected, so a setting can still influence which types are agreed on.
  if (configure) configure(decoder);
  // A refused input type is a result, not a test failure: `connect` keeps the code and the rest of
  // the result stays empty.
  r.connect = graph.builder()->ConnectDirect(sourcePin, decoder->GetPin(0), nullptr);
  if (r.connect == S_OK) {
    EXPECT_EQ(graph.builder()->ConnectDirect(decoder->GetPin(1), sink->GetPin(0), nullptr), S_OK);
    r.connected = decoder->GetPin(1)->CurrentMediaType();
    HRESULT wait = S_OK;
    r.event = graph.RunToCompletion(60000, &wait);
    r.samples = sink->samples;
    // Starts from the connected type and lets each attached type replace it: with types on samples
    // 1 and 5 of 9, the one from sample 5 stands.
    r.last = r.connected;
    for (const Sample& s : r.samples)
      if (s.type.majortype != GUID_NULL) r.last = s.type;
  }
  // The filters leave the graph before the references held here are dropped. The source's
  // reference belongs to the caller.
  for (IBaseFilter* f : std::initializer_list<IBaseFilter*>{source, decoder, sink}) graph.builder()->RemoveFilter(f);
  decoder->Release();
  sink->Release();
  RegDeleteKeyW(HKEY_CURRENT_USER, kSettingsKey);
  return r;
}

}  // namespace

// The path is narrowed one character at a time, which suits ASCII paths only. A file that cannot
// be opened gives an empty vector.
std::vector<BYTE> ReadFixture(const std::string& name) {
  const std::wstring path = qmtest::FixturePath(kLibrary, name);
  std::ifstream in(std::string(path.begin(), path.end()), std::ios::binary);
  return std::vector<BYTE>(std::istreambuf_iterator<char>(in), {});
}

// Reads the bytes as floats in the machine's own byte order and drops an incomplete tail: 10 bytes
// give 2 floats.
std::vector<float> ReadFloats(const std::string& name) {
  const std::vector<BYTE> bytes = ReadFixture(name);
  std::vector<float> out(bytes.size() / 4);
  if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * 4);
  return out;
}

// 1000 bytes cut by 400 give pieces of 400, 400 and 200. `size` must be above zero, or `at` would
// never advance.
std::vector<Piece> Cut(const std::vector<BYTE>& stream, size_t size) {
  std::vector<Piece> out;
  for (size_t at = 0; at < stream.size(); at += size)
    out.push_back({std::vector<BYTE>(stream.begin() + long(at), stream.begin() + long(std::min(stream.size(), at + size))),
                   at == 0 ? 0 : -1, false});
  return out;
}

CMediaType AudioType(const GUID& major, const GUID& subtype, WORD channels, DWORD rate, WORD bits,
                     const std::vector<BYTE>& extra) {
  CMediaType mt;
  mt.InitMediaType();
  mt.SetType(&major);
  mt.SetSubtype(&subtype);
  mt.SetFormatType(&FORMAT_WaveFormatEx);
  std::vector<BYTE> block(sizeof(WAVEFORMATEX) + extra.size());
  auto* wf = reinterpret_cast<WAVEFORMATEX*>(block.data());
  // Audio subtypes built from a format tag carry that tag in the low 16 bits of Data1.
  wf->wFormatTag = WORD(subtype.Data1);
  wf->nChannels = channels;
  wf->nSamplesPerSec = rate;
  wf->wBitsPerSample = bits;
  // Compressed types may pass 0 bits; counting at least 8 keeps the block size above zero. Two
  // channels at 0 bits give 2, at 16 bits 4.
  wf->nBlockAlign = WORD(channels * std::max<WORD>(bits, 8) / 8);
  wf->nAvgBytesPerSec = rate * wf->nBlockAlign;
  wf->cbSize = WORD(extra.size());
  if (!extra.empty()) std::memcpy(block.data() + sizeof(WAVEFORMATEX), extra.data(), extra.size());
  mt.SetFormat(block.data(), ULONG(block.size()));
  return mt;
}

Result PlayPieces(std::vector<Piece> pieces, const CMediaType& type, const Configure& configure, const GUID& output) {
  auto* source = new PieceSource(std::move(pieces), type);
  // A new filter starts with no references, so this one keeps it alive until Play is done with it.
  source->AddRef();
  Result r = Play(source, source->GetPin(0), configure, output);
  source->Release();
  return r;
}

Result PlayFile(const std::string& fixture, const Configure& configure, const GUID& output) {
  HRESULT hr = S_OK;
  CBaseFilter* source = nullptr;
  // The extension picks the source, so the fixture name must contain a dot; an extension not
  // listed below falls to the MPEG audio source.
  const std::string ext = fixture.substr(fixture.rfind('.'));
  if (ext == ".vob") source = new CMpegSourceFilter(nullptr, &hr);
  else if (ext == ".mkv") source = new CMatroskaSourceFilter(nullptr, &hr);
  else source = new CMpaSourceFilter(nullptr, &hr);
  source->AddRef();
  EXPECT_EQ(hr, S_OK);
  IFileSourceFilter* file = nullptr;
  source->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(&file));
  EXPECT_EQ(file->Load(qmtest::FixturePath(kLibrary, fixture).c_str(), nullptr), S_OK);
  file->Release();
  Result r;
  if (IPin* pin = AudioOutput(source)) {
    r = Play(source, pin, configure, output);
    pin->Release();
  } else {
    ADD_FAILURE() << "no audio pin in " << fixture;
  }
  source->Release();
  return r;
}

std::vector<float> Floats(const Result& r) {
  std::vector<float> out;
  for (const Sample& s : r.samples) {
    const size_t at = out.size();
    out.resize(at + s.data.size() / 4);
    if (s.data.size() >= 4) std::memcpy(out.data() + at, s.data.data(), (out.size() - at) * 4);
  }
  return out;
}

WORD Channels(const CMediaType& mt) {
  return mt.pbFormat ? reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat)->nChannels : 0;
}

DWORD ChannelMask(const CMediaType& mt) {
  if (!mt.pbFormat || mt.cbFormat < sizeof(WAVEFORMATEXTENSIBLE)) return 0;
  return reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(mt.pbFormat)->dwChannelMask;
}

// `channels` must not be zero. Finds the lag on one window from the middle of `ours`, then
// measures the error over the whole overlap at that lag.
Comparison Compare(const std::vector<float>& ours, const std::vector<float>& ref, int channels) {
  Comparison c;
  const long n = long(ours.size() / channels), m = long(ref.size() / channels);
  const long window = 4096, range = 4096, mid = std::max(0L, n / 2 - window / 2);
  double best = -1;
  for (long lag = -range; lag <= range; ++lag) {
    // Skips lags whose window would leave either signal. If none fits, the lag stays 0.
    if (mid + lag < 0 || mid + lag + window > m || mid + window > n) continue;
    double e = 0;
    // Stops summing once the error reaches the best so far, since it can only grow; a tie keeps
    // the earlier lag.
    for (long i = mid; i < mid + window && (best < 0 || e < best); ++i)
      for (int ch = 0; ch < channels; ++ch) {
        const double d = ours[size_t(i) * channels + ch] - ref[size_t(i + lag) * channels + ch];
        e += d * d;
      }
    if (best < 0 || e < best) best = e, c.lag = lag;
  }
  // With 20000 frames on both sides and a lag of 100, `from` is 2048 and `to` is 19900 - 2048 =
  // 17852.
  const long from = std::max(0L, -c.lag) + 2048, to = std::min(n, m - c.lag) - 2048;
  double signal = 0, noise = 0;
  for (long i = from; i < to; ++i)
    for (int ch = 0; ch < channels; ++ch) {
      const double a = ours[size_t(i) * channels + ch], b = ref[size_t(i + c.lag) * channels + ch];
      signal += b * b, noise += (a - b) * (a - b);
    }
  // No overlap gives 0 and an exact match 999, which avoids dividing by zero. A signal 100000
  // times the noise gives 50 dB.
  c.snr = to <= from ? 0 : noise == 0 ? 999 : 10 * std::log10(signal / noise);
  return c;
}

}  // namespace mpadectest
