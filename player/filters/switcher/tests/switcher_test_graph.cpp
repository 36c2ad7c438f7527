/*
 * Builds the two ends of a test graph: sources that send just the samples a test hands them, and a
 * sink that records what arrives. Push fills a sample and delivers it on the calling thread, and
 * the downstream Receive result comes back as its return value. The sink's pin appends each
 * accepted sample to a list under the filter's lock, and the test reads copies of that list. Seeks
 * travel the other way, entering at the sink, passing up through its input pin and ending in a
 * push pin's SetPositions, which may answer with a flush and a new segment.
 */
#include "switcher_test_graph.h"

#include <gtest/gtest.h>

#include <cstring>

#include "support/qmtest.h"

namespace switchertest {

// A non-zero mask forces the extensible layout, since the plain header has no place for it. For 2
// channels, 48000 Hz and 16 bits the block is 4 bytes and the rate 192000 bytes a second.
CMediaType AudioType(WORD channels, DWORD rate, WORD bits, bool isFloat, DWORD mask, bool extensible) {
  CMediaType mt;
  mt.majortype = MEDIATYPE_Audio;
  mt.subtype = isFloat ? MEDIASUBTYPE_IEEE_FLOAT : MEDIASUBTYPE_PCM;
  mt.formattype = FORMAT_WaveFormatEx;
  extensible |= mask != 0;
  WAVEFORMATEXTENSIBLE wfe = {};
  WAVEFORMATEX& wfx = wfe.Format;
  wfx.wFormatTag = extensible ? WAVE_FORMAT_EXTENSIBLE : isFloat ? WAVE_FORMAT_IEEE_FLOAT : WAVE_FORMAT_PCM;
  wfx.nChannels = channels;
  wfx.nSamplesPerSec = rate;
  wfx.wBitsPerSample = bits;
  wfx.nBlockAlign = WORD(channels * bits / 8);
  wfx.nAvgBytesPerSec = wfx.nBlockAlign * rate;
  if (extensible) {
    wfx.cbSize = sizeof(wfe) - sizeof(wfx);
    wfe.Samples.wValidBitsPerSample = bits;
    wfe.dwChannelMask = mask;
    wfe.SubFormat = isFloat ? MEDIASUBTYPE_IEEE_FLOAT : MEDIASUBTYPE_PCM;
    mt.SetFormat(reinterpret_cast<const BYTE*>(&wfe), sizeof(wfe));
  } else {
    mt.SetFormat(reinterpret_cast<const BYTE*>(&wfx), sizeof(wfx));
  }
  mt.SetSampleSize(wfx.nBlockAlign);
  return mt;
}

// Gives null when the format block is too short for the header, so callers use it as a validity
// test too. The pointer aims into mt's own block and lasts no longer than that block.
const WAVEFORMATEX* Wave(const CMediaType& mt) {
  return mt.cbFormat >= sizeof(WAVEFORMATEX) ? reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat) : nullptr;
}

Wav ReadWav(const std::string& fixture) {
  Wav wav;
  const std::vector<unsigned char> file = qmtest::ReadFileBytes(qmtest::FixturePath(kLibrary, fixture));
  EXPECT_GT(file.size(), 44u) << fixture;
  auto u32 = [&](size_t at) {
    uint32_t v = 0;
    std::memcpy(&v, &file[at], 4);
    return v;
  };
  // The size test comes first so that the comparisons stay inside the buffer; the expectation
  // above does not end the function.
  if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) || std::memcmp(&file[8], "WAVE", 4)) {
    ADD_FAILURE() << fixture << " is not a WAV file";
    return wav;
  }
  for (size_t at = 12; at + 8 <= file.size();) {
    // A chunk that claims more than the file holds is cut to the bytes left, which keeps body +
    // size within the buffer.
    const size_t size = std::min<size_t>(u32(at + 4), file.size() - at - 8);
    const BYTE* body = &file[at + 8];
    if (!std::memcmp(&file[at], "fmt ", 4)) {
      std::vector<BYTE> format(body, body + size);
      // A plain PCM header may be 16 bytes long, without cbSize; padding it to 18 makes cbSize
      // read as zero.
      if (format.size() < sizeof(WAVEFORMATEX)) format.resize(sizeof(WAVEFORMATEX));
      const auto* wfx = reinterpret_cast<const WAVEFORMATEX*>(format.data());
      const bool isFloat = wfx->wFormatTag == WAVE_FORMAT_IEEE_FLOAT ||
                           (wfx->wFormatTag == WAVE_FORMAT_EXTENSIBLE && format.size() >= sizeof(WAVEFORMATEXTENSIBLE) &&
                            reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(format.data())->SubFormat ==
                                MEDIASUBTYPE_IEEE_FLOAT);
      wav.type.majortype = MEDIATYPE_Audio;
      wav.type.subtype = isFloat ? MEDIASUBTYPE_IEEE_FLOAT : MEDIASUBTYPE_PCM;
      wav.type.formattype = FORMAT_WaveFormatEx;
      wav.type.SetFormat(format.data(), ULONG(format.size()));
      wav.type.SetSampleSize(wfx->nBlockAlign);
    } else if (!std::memcmp(&file[at], "data", 4)) {
      wav.data.assign(body, body + size);
    }
    // RIFF pads odd chunks to an even length: a 5-byte body moves on by 8 + 5 + 1 = 14.
    at += 8 + size + (size & 1);
  }
  EXPECT_TRUE(Wave(wav.type) && !wav.data.empty()) << fixture;
  return wav;
}

// Push pins.

PushPin::PushPin(PushSource* filter, HRESULT* phr, const wchar_t* name, const CMediaType& mt)
    : CBaseOutputPin(NAME("push pin"), filter, filter->Lock(), phr, name),
      CSourceSeeking(NAME("push seeking"), CBaseOutputPin::GetOwner(), phr, &m_seekLock),
      type(mt) {}

// Both bases answer interface queries, so seeking is routed to one and all else to the pin.
STDMETHODIMP PushPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IMediaSeeking) return CSourceSeeking::NonDelegatingQueryInterface(riid, ppv);
  return CBaseOutputPin::NonDelegatingQueryInterface(riid, ppv);
}

// Only an exact match with the pin's own type connects, so a test knows which type the switcher
// received.
HRESULT PushPin::CheckMediaType(const CMediaType* mt) { return *mt == type ? S_OK : S_FALSE; }

HRESULT PushPin::GetMediaType(int position, CMediaType* mt) {
  if (position != 0) return VFW_S_NO_MORE_ITEMS;
  *mt = type;
  return S_OK;
}

HRESULT PushPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  request->cBuffers = 4;
  request->cbBuffer = bufferSize;
  // An allocator needs an alignment of at least 1, and the request may arrive with zero.
  if (request->cbAlign <= 0) request->cbAlign = 1;
  ALLOCATOR_PROPERTIES actual;
  return allocator->SetProperties(request, &actual);
}

// The base stores the new position before anything is sent, so the new segment carries the new
// times. A seek the base refuses is neither counted nor flushed.
STDMETHODIMP PushPin::SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) {
  HRESULT hr = CSourceSeeking::SetPositions(current, currentFlags, stop, stopFlags);
  if (FAILED(hr)) return hr;
  ++seeks;
  // A seek that leaves the current position alone sends no flush.
  if (flushOnSeek && IsConnected() && (currentFlags & AM_SEEKING_PositioningBitsMask)) {
    DeliverBeginFlush();
    DeliverEndFlush();
    DeliverNewSegment(m_rtStart, m_rtStop, m_dRateSeeking);
  }
  // Returned even though the position has moved, so a test can make one input report failure after
  // a seek that was counted.
  return seekResult;
}

// Waits while all the allocator's buffers are in use, and fails without sending once the allocator
// is decommitted.
HRESULT PushPin::Push(const std::vector<BYTE>& data, REFERENCE_TIME start, REFERENCE_TIME stop, bool discontinuity,
                      DWORD streamId, const CMediaType* attach) {
  IMediaSample* sample = nullptr;
  HRESULT hr = GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
  if (FAILED(hr)) return hr;
  BYTE* buffer = nullptr;
  sample->GetPointer(&buffer);
  // Data longer than the buffer is cut; empty data still goes out, as a sample of length zero.
  const size_t length = std::min(data.size(), size_t(sample->GetSize()));
  if (length) std::memcpy(buffer, data.data(), length);
  sample->SetActualDataLength(long(length));
  // A negative start leaves the sample without times. A stop before the start becomes start + 1:
  // 100 and -1 give 100 to 101.
  if (start >= 0) {
    if (stop < start) stop = start + 1;
    sample->SetTime(&start, &stop);
  }
  sample->SetDiscontinuity(discontinuity);
  if (attach) sample->SetMediaType(const_cast<CMediaType*>(attach));
  if (streamId != AM_STREAM_MEDIA) {
    IMediaSample2* sample2 = nullptr;
    if (SUCCEEDED(sample->QueryInterface(IID_IMediaSample2, reinterpret_cast<void**>(&sample2)))) {
      AM_SAMPLE2_PROPERTIES props = {};
      // Reads the current properties first, so that writing them back changes the stream id and
      // keeps the length and times set above.
      sample2->GetProperties(sizeof props, reinterpret_cast<BYTE*>(&props));
      props.dwStreamId = streamId;
      sample2->SetProperties(sizeof props, reinterpret_cast<BYTE*>(&props));
      sample2->Release();
    }
  }
  hr = Deliver(sample);
  sample->Release();
  return hr;
}

// The source.

class PushSource::InputPin : public CBaseInputPin {
 public:
  InputPin(PushSource* filter, HRESULT* phr) : CBaseInputPin(NAME("push input"), filter, &filter->m_lock, phr, L"In") {}
  // Takes any type, so a test can put any source in front; nothing received here reaches the
  // outputs, which carry only what Push sends.
  HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }
};

// A non-null file, even an empty string, makes this a file source.
PushSource::PushSource(const std::vector<PinSpec>& pins, const wchar_t* file, bool withInput)
    : CBaseFilter(NAME("push source"), nullptr, &m_lock, GUID_NULL), m_file(file ? file : L""), m_isFile(file) {
  HRESULT hr = S_OK;
  for (const PinSpec& pin : pins) m_outputs.push_back(std::make_unique<PushPin>(this, &hr, pin.name, pin.type));
  if (withInput) m_input = std::make_unique<InputPin>(this, &hr);
}

// Defined here because destroying the input pin needs its complete class.
PushSource::~PushSource() = default;

// Without a file name the interface is withheld, so the filter does not pass for a file source.
STDMETHODIMP PushSource::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IFileSourceFilter && m_isFile) return GetInterface(static_cast<IFileSourceFilter*>(this), ppv);
  return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

int PushSource::GetPinCount() { return int(m_outputs.size()) + (m_input ? 1 : 0); }

// The input, if present, is pin 0 and shifts the outputs up by one: GetPin(2) is then the second
// output.
CBasePin* PushSource::GetPin(int n) {
  if (m_input && n == 0) return m_input.get();
  if (m_input) --n;
  return n >= 0 && size_t(n) < m_outputs.size() ? m_outputs[size_t(n)].get() : nullptr;
}

STDMETHODIMP PushSource::GetCurFile(LPOLESTR* file, AM_MEDIA_TYPE* mt) {
  if (!file) return E_POINTER;
  if (mt) ZeroMemory(mt, sizeof(*mt));
  // The string is allocated for the caller, who frees it with CoTaskMemFree.
  return AMGetWideString(m_file.c_str(), file);
}

// The sink.

class AudioSink::Pin : public CBaseInputPin {
 public:
  // The filter is passed twice because it is also the critical section that guards the pin.
  Pin(AudioSink* filter, HRESULT* phr) : CBaseInputPin(NAME("audio sink pin"), filter, filter, phr, L"Audio Input pin (rendered)"), m_sink(filter) {}
  HRESULT CheckMediaType(const CMediaType* mt) override {
    return mt->majortype == MEDIATYPE_Audio && Wave(*mt) ? S_OK : S_FALSE;
  }
  STDMETHODIMP ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* pmt) override {
    {
      CAutoLock lock(m_sink);
      // Counts attempts, refused ones included, so a count still at 1 shows that a type change
      // came without a reconnection.
      ++m_sink->m_receptions;
    }
    return CBaseInputPin::ReceiveConnection(connector, pmt);
  }
  STDMETHODIMP Receive(IMediaSample* in) override {
    // The base turns samples away while flushing or stopped; those are returned unrecorded.
    HRESULT hr = CBaseInputPin::Receive(in);
    if (hr != S_OK) return hr;
    Sample s;
    AM_MEDIA_TYPE* attached = nullptr;
    if (in->GetMediaType(&attached) == S_OK && attached) {
      CMediaType mt(*attached);
      DeleteMediaType(attached);
      // An attached type becomes the pin's current type, so later samples without one are recorded
      // with it too. After 48000 Hz, a sample typed 44100 and an untyped one are both listed as
      // 44100, but only the first as typed.
      SetMediaType(&mt);
      s.typed = true;
    }
    BYTE* data = nullptr;
    in->GetPointer(&data);
    const long length = in->GetActualDataLength();
    // Copies the bytes, because the buffer goes back to the allocator for reuse.
    if (data && length > 0) s.data.assign(data, data + length);
    s.timed = SUCCEEDED(in->GetTime(&s.start, &s.stop));
    s.discontinuity = in->IsDiscontinuity() == S_OK;
    CAutoLock lock(m_sink);
    s.type = m_mt;
    m_sink->m_samples.push_back(std::move(s));
    return S_OK;
  }
  // Only counts: no EC_COMPLETE is sent, so tests look for the end here and not among the graph's
  // events.
  STDMETHODIMP EndOfStream() override {
    CAutoLock lock(m_sink);
    ++m_sink->m_ends;
    return S_OK;
  }
  // Samples already recorded stay in the list; a flush only stops new ones until EndFlush.
  STDMETHODIMP BeginFlush() override {
    {
      CAutoLock lock(m_sink);
      ++m_sink->m_flushes;
    }
    return CBaseInputPin::BeginFlush();
  }

 private:
  AudioSink* m_sink;
};

// The class id of a null audio renderer, which a switcher's output accepts.
const CLSID kNullAudioRenderer = {0x0C38BDFD, 0x8C17, 0x4E00, {0xA3, 0x44, 0xF8, 0x93, 0x97, 0xD3, 0xE2, 0x2A}};

AudioSink::AudioSink() : CBaseFilter(NAME("audio sink"), nullptr, this, kNullAudioRenderer) {
  HRESULT hr = S_OK;
  m_pin = std::make_unique<Pin>(this, &hr);
  // Needs the pin made just before, through which it forwards seeks upstream.
  m_seeking = std::make_unique<CPosPassThru>(NAME("audio sink seeking"), GetOwner(), &hr, m_pin.get());
}

AudioSink::~AudioSink() = default;

STDMETHODIMP AudioSink::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IMediaSeeking) return m_seeking->NonDelegatingQueryInterface(riid, ppv);
  return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

CBasePin* AudioSink::GetPin(int n) { return n == 0 ? m_pin.get() : nullptr; }

IPin* AudioSink::InputPin() { return m_pin.get(); }

std::vector<AudioSink::Sample> AudioSink::Samples() {
  CAutoLock lock(this);
  return m_samples;
}

int AudioSink::EndsOfStream() {
  CAutoLock lock(this);
  return m_ends;
}

int AudioSink::Flushes() {
  CAutoLock lock(this);
  return m_flushes;
}

int AudioSink::Receptions() {
  CAutoLock lock(this);
  return m_receptions;
}

// Empties the queue without waiting and discards other codes as well, so each call sees only
// events posted since the last. Calling it once up front clears old ones.
int CountEvents(IMediaEvent* events, long code) {
  int count = 0;
  long event = 0;
  LONG_PTR p1 = 0, p2 = 0;
  while (events->GetEvent(&event, &p1, &p2, 0) == S_OK) {
    if (event == code) ++count;
    events->FreeEventParams(event, p1, p2);
  }
  return count;
}

}  // namespace switchertest
