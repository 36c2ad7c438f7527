// The filter's construction, settings, media types and receive path.
// Delivery: mpadec_output.cpp; decoding: mpadec_mpeg.cpp, mpadec_ac3dts.cpp
// and mpadec_pcm.cpp.
#include "mpadec_filter.h"

#include <mmreg.h>
#include <uuids.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "mpadec_paths.h"

namespace {

const wchar_t kSettingsKey[] = L"Software\\Tolvane\\Filters\\MPEG Audio Decoder";

// REFERENCE_TIME counts 100 ns units. Receive tolerates a timestamp this far from m_nextTime in
// either direction before it drops the buffered bytes and takes the sample's own time.
constexpr REFERENCE_TIME kResyncDistance = 1000000;  // 0.1 s

// The registry holds the boost as a REG_DWORD, so the float's bit pattern is stored, not its
// rounded value: 1.0f becomes 0x3F800000. Copying the bytes avoids reading a float through a DWORD
// pointer.
DWORD FloatBits(float f) {
  DWORD d;
  std::memcpy(&d, &f, 4);
  return d;
}

// Any stored DWORD is accepted here, including patterns that are infinite or not a number;
// SetBoost filters those out.
float BitsFloat(DWORD d) {
  float f;
  std::memcpy(&f, &d, 4);
  return f;
}

bool IsOneOf(const GUID& g, std::initializer_list<GUID> list) {
  return std::find(list.begin(), list.end(), g) != list.end();
}

}  // namespace

// Subtypes not listed fall through to MPEG audio, so the answer means something only for a type
// that IsAcceptedInput has passed. GetMediaType, Receive and EndOfStream all choose by this
// function, which keeps the offered format and the decoder in step.
MpaPath PathOf(const GUID& subtype) {
  if (subtype == MEDIASUBTYPE_DVD_LPCM_AUDIO) return MpaPath::kLpcm;
  if (subtype == MEDIASUBTYPE_DOLBY_AC3 || subtype == WaveSubtype(0x2000)) return MpaPath::kAc3;
  if (subtype == MEDIASUBTYPE_DTS || subtype == WaveSubtype(0x2001)) return MpaPath::kDts;
  if (IsOneOf(subtype, {WaveSubtype(0x00FF), WaveSubtype(kFourccMP4A), WaveSubtype(kFourccMp4a)}))
    return MpaPath::kAac;
  if (subtype == MEDIASUBTYPE_PS2_PCM) return MpaPath::kPs2Pcm;
  if (subtype == MEDIASUBTYPE_PS2_ADPCM) return MpaPath::kPs2Adpcm;
  if (subtype == MEDIASUBTYPE_VorbisHeaders) return MpaPath::kVorbis;
  return MpaPath::kMpeg;
}

// The first list is taken only under the audio major type, the second also under the pack and PES
// major types. AC-3 under its wave tag 0x2000 is therefore refused with MEDIATYPE_MPEG2_PES, while
// MEDIASUBTYPE_DOLBY_AC3 is accepted with it.
bool IsAcceptedInput(const GUID& major, const GUID& subtype) {
  const bool audio = major == MEDIATYPE_Audio;
  const bool any = audio || IsOneOf(major, {MEDIATYPE_DVD_ENCRYPTED_PACK, MEDIATYPE_MPEG2_PACK, MEDIATYPE_MPEG2_PES});
  if (IsOneOf(subtype, {WaveSubtype(0x0055), MEDIASUBTYPE_MPEG1AudioPayload, MEDIASUBTYPE_MPEG1Payload,
                        MEDIASUBTYPE_MPEG1Packet, WaveSubtype(0x2000), WaveSubtype(0x2001),
                        MEDIASUBTYPE_VorbisHeaders}))
    return audio;
  if (IsOneOf(subtype, {MEDIASUBTYPE_MPEG2_AUDIO, MEDIASUBTYPE_DOLBY_AC3, MEDIASUBTYPE_DTS,
                        MEDIASUBTYPE_DVD_LPCM_AUDIO, WaveSubtype(0x00FF), WaveSubtype(kFourccMP4A),
                        WaveSubtype(kFourccMp4a), MEDIASUBTYPE_PS2_PCM, MEDIASUBTYPE_PS2_ADPCM}))
    return any;
  return false;
}

// 16 bytes reach through wBitsPerSample but not cbSize, so callers must not read cbSize from the
// result. The pointer leads into the media type's own format block and lasts no longer than that
// block.
const WAVEFORMATEX* WaveFormat(const CMediaType& mt) {
  if (!mt.pbFormat || mt.cbFormat < 16) return nullptr;
  return reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat);
}

// ---------------------------------------------------------------- pins

CMpaDecInputPin::CMpaDecInputPin(CTransformFilter* filter, HRESULT* phr)
    : CDecoderInputPin(NAME("CMpaDecInputPin"), filter, phr, L"In") {}

// ---------------------------------------------------------------- construction

CMpaDecFilter::CMpaDecFilter(LPUNKNOWN outer, HRESULT* phr)
    : CTransformFilter(NAME("CMpaDecFilter"), outer, CLSID_MpaDecFilter) {
  HRESULT hr = S_OK;
  m_pInput = new (std::nothrow) CMpaDecInputPin(this, &hr);
  if (m_pInput && SUCCEEDED(hr))
    m_pOutput = new (std::nothrow) CTransformOutputPin(NAME("CTransformOutputPin"), this, &hr, L"Out");
  // Returning here skips LoadSettings, which sets the m_loaded flag that the destructor tests
  // before it writes settings back.
  if (!m_pInput || !m_pOutput || FAILED(hr)) {
    if (phr) *phr = E_OUTOFMEMORY;
    return;
  }
  LoadSettings();
  OpenAac();
}

CMpaDecFilter::~CMpaDecFilter() {
  if (m_loaded) SaveSettings();
  StopMad();
  // StopStreaming nulls both pointers after freeing them, so these lines release only decoders
  // that are still alive when the filter goes away.
  if (m_a52) FreeA52(m_a52);
  if (m_dca) FreeDca(m_dca);
  CloseAac();
  FreeVorbis();
}

STDMETHODIMP CMpaDecFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IMpaDecFilter) return GetInterface(static_cast<IMpaDecFilter*>(this), ppv);
  return CTransformFilter::NonDelegatingQueryInterface(riid, ppv);
}

// The base class would create its own pins on the first call; this override hands out the ones
// made in the constructor. As usual for GetPin, no reference is added.
CBasePin* CMpaDecFilter::GetPin(int n) {
  if (n == 0) return m_pInput;
  if (n == 1) return m_pOutput;
  return nullptr;
}

// ---------------------------------------------------------------- media types

HRESULT CMpaDecFilter::CheckInputType(const CMediaType* mt) {
  const WAVEFORMATEX* wf = WaveFormat(*mt);
  if (mt->subtype == MEDIASUBTYPE_DVD_LPCM_AUDIO && (!wf || wf->nChannels != 2 || wf->wBitsPerSample != 16))
    return VFW_E_TYPE_NOT_ACCEPTED;
  // The interleave is a DWORD at bytes 20 to 23 of the format block, hence the minimum of 24. It
  // must be a multiple of 16: 512 passes, 520 leaves 8 and is refused.
  if (mt->subtype == MEDIASUBTYPE_PS2_ADPCM) {
    if (!mt->pbFormat || mt->cbFormat < 24) return VFW_E_TYPE_NOT_ACCEPTED;
    DWORD interleave;
    std::memcpy(&interleave, mt->pbFormat + 20, 4);
    if (interleave & 15) return VFW_E_TYPE_NOT_ACCEPTED;
    // The prediction history is kept for two channels.
    if (!wf || wf->nChannels > 2) return VFW_E_TYPE_NOT_ACCEPTED;
  }
  // SetMediaType returns S_OK whatever InitVorbis does, so headers that do not decode have to be
  // turned away here.
  if (mt->subtype == MEDIASUBTYPE_VorbisHeaders && !VorbisHeadersDecode(*mt)) return VFW_E_TYPE_NOT_ACCEPTED;
  return IsAcceptedInput(mt->majortype, mt->subtype) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

// Only the output's major type and subtype are examined. Rate and channel count are not compared
// with the input, because a decoder may deliver another layout than the header names, as AC-3 does
// with its channel map.
HRESULT CMpaDecFilter::CheckTransform(const CMediaType* in, const CMediaType* out) {
  if (out->majortype != MEDIATYPE_Audio) return VFW_E_TYPE_NOT_ACCEPTED;
  if (out->subtype == MEDIASUBTYPE_PCM) return CheckInputType(in);
  return out->subtype == MEDIASUBTYPE_IEEE_FLOAT ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CMpaDecFilter::GetMediaType(int position, CMediaType* mt) {
  if (!m_pInput->IsConnected()) return E_UNEXPECTED;
  if (position < 0) return E_INVALIDARG;
  if (position > 0) return VFW_S_NO_MORE_ITEMS;
  const CMediaType& in = InputType();
  const MpaPath path = PathOf(in.subtype);
  // A negative speaker configuration means passthrough, the same test DecodeAc3 and DecodeDts make
  // for each frame, so the type offered here matches what they deliver.
  if ((path == MpaPath::kAc3 && GetSpeakerConfig(kCodecAc3) < 0) ||
      (path == MpaPath::kDts && GetSpeakerConfig(kCodecDts) < 0)) {
    *mt = MakeSpdifType();
    return S_OK;
  }
  DWORD rate = 48000;
  WORD channels = 2;
  if (path == MpaPath::kVorbis) {
    // InitVorbis rebuilds the decoder state under this same lock, so the state cannot change while
    // its format is read.
    CAutoLock lock(&m_csReceive);
    VorbisFormat(m_vorbis, &rate, &channels);
  } else if (const WAVEFORMATEX* wf = WaveFormat(in)) {
    rate = wf->nSamplesPerSec;
    channels = wf->nChannels;
    // What the decoder gives, where it differs from the header: a renderer
    // connected for mono AAC refused the two channels that came (Wine's
    // sound renderer takes no change of format), so nothing played.
    if (path == MpaPath::kAac) AacFormat(in, &rate, &channels);
    // At most stereo is proposed: a header with 6 channels gives 2, mono stays 1. A header with 0
    // channels gets 2 from the check below.
    channels = std::min<WORD>(channels, 2);
  }
  if (!channels) channels = 2;
  *mt = MakePcmType(GetSampleFormat(), rate, channels, 0);
  return S_OK;
}

HRESULT CMpaDecFilter::SetMediaType(PIN_DIRECTION direction, const CMediaType* mt) {
  if (direction == PINDIR_INPUT && mt->subtype == MEDIASUBTYPE_VorbisHeaders) {
    // The lock is a critical section, which its owning thread may enter again, so a call made from
    // within Receive does not block itself.
    CAutoLock lock(&m_csReceive);
    InitVorbis(*mt);
  }
  return S_OK;
}

HRESULT CMpaDecFilter::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  if (!m_pInput->IsConnected()) return E_UNEXPECTED;
  request->cBuffers = 4;
  request->cbBuffer = 115200;
  request->cbAlign = 1;
  request->cbPrefix = 0;
  ALLOCATOR_PROPERTIES actual;
  // An allocator may succeed and still grant less than was asked, so the granted count and size
  // are compared with the request afterwards.
  HRESULT hr = allocator->SetProperties(request, &actual);
  if (FAILED(hr)) return hr;
  return actual.cBuffers < request->cBuffers || actual.cbBuffer < request->cbBuffer ? E_FAIL : S_OK;
}

// ---------------------------------------------------------------- streaming

HRESULT CMpaDecFilter::StartStreaming() {
  HRESULT hr = CTransformFilter::StartStreaming();
  if (FAILED(hr)) return hr;
  // Creation may fail without stopping the stream: with no state DecodeAc3 still passes S/PDIF
  // bursts through but decodes nothing, and DecodeDts just empties the buffer.
  if (!m_a52) m_a52 = MakeA52();
  if (!m_dca) m_dca = MakeDca();
  InitAac(InputType());
  StartMad();
  m_ps2Synchronized = false;
  std::memset(m_adpcmHistory, 0, sizeof m_adpcmHistory);
  m_discontinuity = false;
  // The same starting value is put back on a format change, discontinuity, flush or new segment,
  // so that a peak reached in earlier audio does not carry over.
  m_peak = 0.1f;
  return S_OK;
}

HRESULT CMpaDecFilter::StopStreaming() {
  if (m_a52) FreeA52(m_a52);
  if (m_dca) FreeDca(m_dca);
  // StartStreaming creates a decoder only where the pointer is null, and the destructor frees any
  // that is not, so both depend on this reset.
  m_a52 = m_dca = nullptr;
  StopMad();
  return CTransformFilter::StopStreaming();
}

HRESULT CMpaDecFilter::Receive(IMediaSample* sample) {
  // The transform input pin holds the receive lock.
  const AM_SAMPLE2_PROPERTIES* props = m_pInput->SampleProps();
  if (props->dwStreamId != AM_STREAM_MEDIA) return m_pOutput->Deliver(sample);

  AM_MEDIA_TYPE* type = nullptr;
  if (sample->GetMediaType(&type) == S_OK && type) {
    // CMediaType takes its own copy, so the sample's type can be freed at once. The pin gets the
    // new type before the switch below chooses a decoder by it.
    CMediaType mt(*type);
    DeleteMediaType(type);
    m_pInput->SetMediaType(&mt);
    m_peak = 0.1f;
    InitAac(mt);
    InitVorbis(mt);
  }

  BYTE* data = nullptr;
  HRESULT hr = sample->GetPointer(&data);
  if (FAILED(hr)) return hr;
  if (!data) return E_POINTER;
  long length = sample->GetActualDataLength();
  // The cast holds because the constructor makes m_pInput a CMpaDecInputPin. Stripping comes
  // before the append, since the decoders search m_buffer for codec data.
  static_cast<CMpaDecInputPin*>(m_pInput)->StripPacketHeaders(data, length);

  REFERENCE_TIME start = 0, stop = 0;
  // GetTime also succeeds when a sample has a start but no stop time; only the start is used
  // below.
  const bool timed = SUCCEEDED(sample->GetTime(&start, &stop));

  if (sample->IsDiscontinuity() == S_OK) {
    m_discontinuity = true;
    EmptyBuffer();
    m_peak = 0.1f;
    // Without a start time there is nothing to set m_nextTime from, so the sample is dropped
    // whole.
    if (!timed) return S_OK;
    m_nextTime = start;
  }
  // With m_nextTime at 5000000, a start of 5900000 is 0.09 s off and decoding runs on; 6100000 is
  // 0.11 s off, so the partial frame is dropped and the clock moves.
  if (timed && (start - m_nextTime > kResyncDistance || m_nextTime - start > kResyncDistance)) {
    EmptyBuffer();
    m_nextTime = start;
  }

  // Frames may straddle samples: each decoder consumes what it has finished and leaves the tail
  // for the next call.
  m_buffer.insert(m_buffer.end(), data, data + length);

  switch (PathOf(InputType().subtype)) {
    case MpaPath::kLpcm: hr = DecodeLpcm(); break;
    case MpaPath::kAc3: hr = DecodeAc3(); break;
    case MpaPath::kDts: hr = DecodeDts(); break;
    case MpaPath::kAac: hr = DecodeAac(); break;
    case MpaPath::kPs2Pcm: hr = DecodePs2Pcm(); break;
    case MpaPath::kPs2Adpcm: hr = DecodePs2Adpcm(); break;
    case MpaPath::kVorbis: hr = DecodeVorbis(); break;
    default: hr = DecodeMpegAudio(false); break;
  }
  CapBuffer();
  return hr;
}

HRESULT CMpaDecFilter::EndOfStream() {
  // The input pin holds the receive lock. libmad decodes a frame only once
  // it sees bytes after it, so the stream's last MPEG frame is still in the
  // buffer: decode it against zero padding. Other codecs' leftovers are
  // incomplete frames and are dropped.
  if (PathOf(InputType().subtype) == MpaPath::kMpeg && !m_buffer.empty()) {
    // The result is ignored so that the end of stream still goes downstream, after this last
    // frame.
    DecodeMpegAudio(true);
    EmptyBuffer();
  }
  return CTransformFilter::EndOfStream();
}

// The receive lock must not be taken here: Receive may be holding it while blocked downstream, and
// forwarding the flush is what releases it. The buffer is cleared in EndFlush instead.
HRESULT CMpaDecFilter::BeginFlush() { return CTransformFilter::BeginFlush(); }

HRESULT CMpaDecFilter::EndFlush() {
  CAutoLock lock(&m_csReceive);
  EmptyBuffer();
  m_peak = 0.1f;
  return CTransformFilter::EndFlush();
}

HRESULT CMpaDecFilter::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  CAutoLock lock(&m_csReceive);
  EmptyBuffer();
  m_peak = 0.1f;
  m_ps2Synchronized = false;
  return CTransformFilter::NewSegment(start, stop, rate);
}

// Erasing shifts the remaining bytes to the front and invalidates offsets and pointers into the
// buffer. DecodeAc3 and DecodeDts therefore advance an offset and call this once, just before
// returning.
void CMpaDecFilter::ConsumeBuffer(size_t bytes) {
  m_buffer.erase(m_buffer.begin(), m_buffer.begin() + long(std::min(bytes, m_buffer.size())));
}

// kKeptAfterCap must not exceed kMaxBuffer: the unsigned subtraction could wrap, and
// ConsumeBuffer, which clamps its argument, would then discard everything.
void CMpaDecFilter::CapBuffer() {
  // Damaged input in which no frame is found, or a block size no input can
  // fill, would otherwise grow the buffer without end; the newest bytes
  // are kept, they may begin a frame.
  if (m_buffer.size() > kMaxBuffer) ConsumeBuffer(m_buffer.size() - kKeptAfterCap);
}

// ---------------------------------------------------------------- settings

HRESULT CMpaDecFilter::SetSampleFormat(int format) {
  // Decoding reads settings while it holds the receive lock, so the order is receive lock first,
  // then this one. A setter that took the receive lock inside could deadlock.
  CAutoLock lock(&m_settingsLock);
  m_sampleFormat = format;
  return S_OK;
}

int CMpaDecFilter::GetSampleFormat() {
  CAutoLock lock(&m_settingsLock);
  return m_sampleFormat;
}

HRESULT CMpaDecFilter::SetNormalize(bool normalize) {
  CAutoLock lock(&m_settingsLock);
  // Setting the value already in force leaves the peak alone.
  if (m_normalize != normalize) m_peak = 0.1f;
  m_normalize = normalize;
  return S_OK;
}

bool CMpaDecFilter::GetNormalize() {
  CAutoLock lock(&m_settingsLock);
  return m_normalize;
}

HRESULT CMpaDecFilter::SetSpeakerConfig(unsigned codec, int config) {
  CAutoLock lock(&m_settingsLock);
  // An index past kCodecAac is ignored yet still reported as S_OK, unlike in
  // SetDynamicRangeControl.
  if (codec <= kCodecAac) m_speakerConfig[codec] = config;
  return S_OK;
}

int CMpaDecFilter::GetSpeakerConfig(unsigned codec) {
  CAutoLock lock(&m_settingsLock);
  return codec <= kCodecAac ? m_speakerConfig[codec] : -1;
}

HRESULT CMpaDecFilter::SetDynamicRangeControl(unsigned codec, bool on) {
  CAutoLock lock(&m_settingsLock);
  if (codec > kCodecAac) return E_INVALIDARG;
  m_dynamicRange[codec] = on;
  return S_OK;
}

bool CMpaDecFilter::GetDynamicRangeControl(unsigned codec) {
  CAutoLock lock(&m_settingsLock);
  return codec <= kCodecAac && m_dynamicRange[codec];
}

// Values below 1 also become 1, so the boost never attenuates: 0.5 is stored as 1, 2.5 as it is.
HRESULT CMpaDecFilter::SetBoost(float boost) {
  CAutoLock lock(&m_settingsLock);
  // Not a number or infinite would spread into every sample: the default.
  m_boost = std::isfinite(boost) && boost >= 1.0f ? boost : 1.0f;
  return S_OK;
}

float CMpaDecFilter::GetBoost() {
  CAutoLock lock(&m_settingsLock);
  return m_boost;
}

void CMpaDecFilter::LoadSettings() {
  // Set before the key is opened, so a first run without stored settings still writes its values
  // on destruction.
  m_loaded = true;
  HKEY key;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kSettingsKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return;
  // A value that is missing, of another type or of another size is skipped, which leaves that
  // setting as it was.
  auto read = [&](const wchar_t* name, DWORD& value) {
    DWORD type = 0, size = sizeof value;
    return RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) == ERROR_SUCCESS &&
           type == REG_DWORD && size == sizeof value;
  };
  DWORD v;
  if (read(L"SampleFormat", v)) SetSampleFormat(int(v));
  if (read(L"Normalize", v)) SetNormalize(v != 0);
  if (read(L"Boost", v)) SetBoost(BitsFloat(v));
  // The cast restores negative configurations: -1 is saved as 0xFFFFFFFF and comes back as -1.
  if (read(L"Ac3SpeakerConfig", v)) SetSpeakerConfig(kCodecAc3, int(v));
  if (read(L"DtsSpeakerConfig", v)) SetSpeakerConfig(kCodecDts, int(v));
  if (read(L"AacSpeakerConfig", v)) SetSpeakerConfig(kCodecAac, int(v));
  if (read(L"Ac3DynamicRangeControl", v)) SetDynamicRangeControl(kCodecAc3, v != 0);
  if (read(L"DtsDynamicRangeControl", v)) SetDynamicRangeControl(kCodecDts, v != 0);
  if (read(L"AacDynamicRangeControl", v)) SetDynamicRangeControl(kCodecAac, v != 0);
  RegCloseKey(key);
  m_peak = 0.1f;
}

void CMpaDecFilter::SaveSettings() {
  HKEY key;
  // Creating the key also opens an existing one. On failure the settings are silently not saved,
  // as the destructor has no one to tell.
  if (RegCreateKeyExW(HKEY_CURRENT_USER, kSettingsKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_READ | KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return;
  auto write = [&](const wchar_t* name, DWORD value) {
    RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
  };
  write(L"SampleFormat", DWORD(GetSampleFormat()));
  write(L"Normalize", GetNormalize());
  write(L"Boost", FloatBits(GetBoost()));
  write(L"Ac3SpeakerConfig", DWORD(GetSpeakerConfig(kCodecAc3)));
  write(L"DtsSpeakerConfig", DWORD(GetSpeakerConfig(kCodecDts)));
  write(L"AacSpeakerConfig", DWORD(GetSpeakerConfig(kCodecAac)));
  write(L"Ac3DynamicRangeControl", GetDynamicRangeControl(kCodecAc3));
  write(L"DtsDynamicRangeControl", GetDynamicRangeControl(kCodecDts));
  write(L"AacDynamicRangeControl", GetDynamicRangeControl(kCodecAac));
  RegCloseKey(key);
}
