/*
 * Converts the active input's audio for the output pin: channels routed by a speaker map, the rate
 * lowered to 44100 Hz, then normalizing and boost. MakeOutputType describes the result in the
 * output type and stores the routes, OnOutputTypeChanged builds resamplers to fit, and
 * TransformSample applies both to the samples. Two locks divide the state: m_csMap covers the map
 * as it was set, m_csStream the routes and resamplers in use. Samples in a coding that cannot be
 * mixed go to the base class.
 */
#include "audio_switcher.h"

#include <mmreg.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace {

constexpr int kMapChannels = 18;
constexpr DWORD kResampledRate = 44100;

// The result points into `mt`'s own format block, so callers keep the media type alive, as a local
// copy where it comes from a pin, for as long as they use it.
const WAVEFORMATEX* Wave(const CMediaType& mt) {
  if (mt.formattype != FORMAT_WaveFormatEx || mt.cbFormat < sizeof(WAVEFORMATEX) || !mt.pbFormat) return nullptr;
  return reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat);
}

const WAVEFORMATEXTENSIBLE* Extensible(const CMediaType& mt) {
  const WAVEFORMATEX* wfx = Wave(mt);
  if (!wfx || wfx->wFormatTag != WAVE_FORMAT_EXTENSIBLE || mt.cbFormat < sizeof(WAVEFORMATEXTENSIBLE)) return nullptr;
  return reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(mt.pbFormat);
}

// An extensible format's sub-format GUIDs for PCM and float are those of
// the DirectShow subtypes of the same wave tags.
enum class Coding { kInteger, kFloat, kOther };

Coding CodingOf(const CMediaType& mt) {
  const WAVEFORMATEX* wfx = Wave(mt);
  if (!wfx) return Coding::kOther;
  if (wfx->wFormatTag == WAVE_FORMAT_PCM) return Coding::kInteger;
  if (wfx->wFormatTag == WAVE_FORMAT_IEEE_FLOAT) return Coding::kFloat;
  if (const WAVEFORMATEXTENSIBLE* ext = Extensible(mt)) {
    if (ext->SubFormat == MEDIASUBTYPE_PCM) return Coding::kInteger;
    if (ext->SubFormat == MEDIASUBTYPE_IEEE_FLOAT) return Coding::kFloat;
  }
  return Coding::kOther;
}

// The routes of an input of `channels` channels: map row channels - 1, each
// speaker whose set names one of those channels, in speaker order.
std::vector<SpeakerRoute> RoutesOf(const SpeakerMap map, int channels) {
  std::vector<SpeakerRoute> routes;
  // Six channels give 0x3F; 32 or more are handled apart because shifting a 32-bit value by 32 is
  // undefined.
  const DWORD present = channels >= 32 ? ~0u : (1u << channels) - 1;
  for (int s = 0; s < kMapChannels; ++s) {
    const DWORD word = map[channels - 1][s];
    // The whole set is kept, even bits for channels the input lacks; RouteChannels looks only at
    // channels that exist.
    if (word & present) routes.push_back({1u << s, word});
  }
  return routes;
}

}  // namespace

CAudioSwitcherFilter::CAudioSwitcherFilter(LPUNKNOWN owner, HRESULT* phr)
    : CStreamSwitcherFilter(owner, phr, CLSID_AudioSwitcher) {
  if (phr && SUCCEEDED(*phr)) *phr = S_OK;
}

CAudioSwitcherFilter::~CAudioSwitcherFilter() = default;

STDMETHODIMP CAudioSwitcherFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IAudioSwitcherFilter) return GetInterface(static_cast<IAudioSwitcherFilter*>(this), ppv);
  return CStreamSwitcherFilter::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CAudioSwitcherFilter::AcceptsInputType(const CMediaType* mt) {
  const WAVEFORMATEX* wfx = Wave(*mt);
  // This test precedes the others so that a plain format with more than two channels gets its own
  // error code; such channel counts need the extensible form, which can carry a speaker mask.
  if (wfx && wfx->nChannels > 2 && wfx->wFormatTag != WAVE_FORMAT_EXTENSIBLE) return VFW_E_INVALIDMEDIATYPE;
  if (mt->majortype != MEDIATYPE_Audio || !wfx) return VFW_E_TYPE_NOT_ACCEPTED;
  const WORD bits = wfx->wBitsPerSample;
  if (bits != 8 && bits != 16 && bits != 24 && bits != 32) return VFW_E_TYPE_NOT_ACCEPTED;
  switch (wfx->wFormatTag) {
    case WAVE_FORMAT_PCM:
    case WAVE_FORMAT_IEEE_FLOAT:
    case WAVE_FORMAT_DOLBY_AC3_SPDIF:
      break;
    case WAVE_FORMAT_EXTENSIBLE:
      if (!Extensible(*mt)) return VFW_E_TYPE_NOT_ACCEPTED;
      break;
    default:
      return VFW_E_TYPE_NOT_ACCEPTED;
  }
  // Every frame count and time is divided by these.
  if (wfx->nChannels == 0 || wfx->nSamplesPerSec == 0) return VFW_E_TYPE_NOT_ACCEPTED;
  return S_OK;
}

CMediaType CAudioSwitcherFilter::MakeOutputType(CMediaType in, long* bufferSize) {
  const WAVEFORMATEX* inWave = Wave(in);
  // AC-3 over S/PDIF carries a coded bitstream, not samples, so summing or scaling it would
  // destroy it.
  if (!ActiveInput() || !OutputPin() || !inWave || inWave->wFormatTag == WAVE_FORMAT_DOLBY_AC3_SPDIF)
    return CStreamSwitcherFilter::MakeOutputType(in, bufferSize);
  const WAVEFORMATEX source = *inWave;
  CMediaType out = in;
  const int n = source.nChannels;
  if (m_custom && n >= 1 && n <= kMapChannels) {
    std::vector<SpeakerRoute> routes;
    {
      CAutoLock lock(&m_csMap);
      routes = RoutesOf(m_map, n);
    }
    if (!routes.empty()) {
      WAVEFORMATEXTENSIBLE ext = {};
      ext.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
      ext.Format.cbSize = sizeof(ext) - sizeof(WAVEFORMATEX);
      ext.Format.nChannels = WORD(routes.size());
      ext.Format.nSamplesPerSec = source.nSamplesPerSec;
      ext.Format.wBitsPerSample = source.wBitsPerSample;
      // Six routes of 16 bits make a 12-byte frame, and at 48000 Hz 576000 bytes a second.
      ext.Format.nBlockAlign = WORD(source.wBitsPerSample * routes.size() / 8);
      ext.Format.nAvgBytesPerSec = ext.Format.nBlockAlign * source.nSamplesPerSec;
      ext.Samples.wValidBitsPerSample = source.wBitsPerSample;
      const WAVEFORMATEXTENSIBLE* inExt = Extensible(in);
      ext.SubFormat = CodingOf(in) == Coding::kFloat ? MEDIASUBTYPE_IEEE_FLOAT
                      : inExt                        ? inExt->SubFormat
                                                     : MEDIASUBTYPE_PCM;
      // The routes are in rising speaker order, which is the channel order that the mask
      // prescribes for interleaved data.
      for (const SpeakerRoute& r : routes) ext.dwChannelMask |= r.speaker;
      out.SetFormat(reinterpret_cast<const BYTE*>(&ext), sizeof(ext));
      out.SetSampleSize(ext.Format.nBlockAlign);
    }
    CAutoLock lock(&m_csStream);
    m_routes[size_t(n) - 1] = std::move(routes);
  }
  // Fetched only here because SetFormat may have replaced the format block.
  auto* wave = reinterpret_cast<WAVEFORMATEX*>(out.pbFormat);
  if (m_resample && wave->nSamplesPerSec > kResampledRate && wave->wBitsPerSample <= 16) {
    wave->nSamplesPerSec = kResampledRate;
    wave->nAvgBytesPerSec = wave->nBlockAlign * kResampledRate;
  }
  // Routing and resampling work in place in the output buffer, which must
  // hold every input frame in the output's layout before the rate falls.
  const int64_t inBytes = int64_t(source.nChannels) * std::max(1, source.wBitsPerSample / 8);
  // A 4800-byte buffer of 16-bit stereo holds 1200 frames; six output channels then need 14400
  // bytes.
  const int64_t frames = *bufferSize / inBytes;
  const int64_t size = frames * wave->nChannels * std::max(1, source.wBitsPerSample / 8);
  *bufferSize = long(std::min<int64_t>(size, LONG_MAX));
  return out;
}

void CAudioSwitcherFilter::OnOutputTypeChanged(const CMediaType& in, const CMediaType& out) {
  const WAVEFORMATEX* inWave = Wave(in);
  const WAVEFORMATEX* outWave = Wave(out);
  CAutoLock lock(&m_csStream);
  // Each output channel gets its own resampler, as the filter carries history from block to block
  // that must not mix between channels; a new type starts with fresh ones.
  m_resamplers.clear();
  if (inWave && outWave) {
    for (int c = 0; c < outWave->nChannels; ++c)
      m_resamplers.push_back(std::make_unique<ChannelResampler>(outWave->wBitsPerSample / 8, int(inWave->nSamplesPerSec),
                                                                int(outWave->nSamplesPerSec), true));
  }
  ResetPeak();
}

// Works on one channel at a time: its samples are gathered into m_scratch, resampled there and
// spread back over the first framesOut frames. This can be done in place because a channel touches
// only its own slots and framesOut does not exceed framesIn.
bool CAudioSwitcherFilter::Downsample(BYTE* data, int channels, int bytes, size_t framesIn, size_t framesOut) {
  if (m_resamplers.size() < size_t(channels)) return true;
  try {
    m_scratch.resize(framesIn * size_t(bytes));
  } catch (const std::bad_alloc&) {
    return false;
  }
  const size_t stride = size_t(channels) * size_t(bytes);
  for (int c = 0; c < channels; ++c) {
    BYTE* first = data + size_t(c) * size_t(bytes);
    for (size_t f = 0; f < framesIn; ++f) std::memcpy(&m_scratch[f * bytes], first + f * stride, size_t(bytes));
    const size_t made = size_t(std::max(0, m_resamplers[size_t(c)]->Downsample(m_scratch.data(), int(framesIn),
                                                                               m_scratch.data(), int(framesOut))));
    // The first block comes short by half a kernel: its tail is silence.
    std::memset(m_scratch.data() + made * bytes, bytes == 1 ? 0x80 : 0, (framesOut - made) * size_t(bytes));
    for (size_t f = 0; f < framesOut; ++f) std::memcpy(first + f * stride, &m_scratch[f * bytes], size_t(bytes));
  }
  return true;
}

HRESULT CAudioSwitcherFilter::TransformSample(IMediaSample* in, IMediaSample* out) {
  CStreamSwitcherInputPin* active = ActiveInput();
  CStreamSwitcherOutputPin* output = OutputPin();
  if (!active || !output) return CStreamSwitcherFilter::TransformSample(in, out);
  const CMediaType inType = active->CurrentType(), outType = output->CurrentType();
  const WAVEFORMATEX* inWave = Wave(inType);
  const WAVEFORMATEX* outWave = Wave(outType);
  if (!inWave || !outWave || inWave->nChannels == 0 || inWave->nSamplesPerSec == 0 || outWave->nChannels == 0)
    return CStreamSwitcherFilter::TransformSample(in, out);
  const int b = inWave->wBitsPerSample / 8;
  const int inChannels = inWave->nChannels, outChannels = outWave->nChannels;
  // Below 8 bits `b` is 0 and would be a divisor in the frame counts.
  if (b < 1) return CStreamSwitcherFilter::TransformSample(in, out);
  const DWORD inRate = inWave->nSamplesPerSec, outRate = outWave->nSamplesPerSec;

  int64_t framesIn = std::max(0L, in->GetActualDataLength()) / (int64_t(inChannels) * b);
  // The output buffer holds the input frames in its own layout first.
  framesIn = std::min<int64_t>(framesIn, std::max(0L, out->GetSize()) / (int64_t(outChannels) * b));
  // 480 frames at 48000 Hz become 441 at 44100; the fraction is dropped, so 1000 become 918.
  const int64_t framesOut = int64_t(outRate) * framesIn / inRate;

  REFERENCE_TIME start = 0, stop = 0;
  // A sample without times gets those of the one before, moved on by that one's duration, and so
  // already includes the shift.
  if (SUCCEEDED(in->GetTime(&start, &stop))) {
    start += m_timeShift;
    stop += m_timeShift;
    out->SetTime(&start, &stop);
    m_nextStart = start;
    m_nextStop = stop;
  } else {
    out->SetTime(&m_nextStart, &m_nextStop);
  }
  // In 100-ns units: 480 frames at 48000 Hz last 100000, or 10 ms.
  const int64_t duration = framesIn * 10000000 / int64_t(inRate);
  m_nextStart += duration;
  m_nextStop += duration;

  if (in->IsDiscontinuity() == S_OK) ResetPeak();
  const Coding coding = CodingOf(inType);
  SampleFormat format;
  if (coding == Coding::kOther || !SampleFormatOf(inWave->wBitsPerSample, coding == Coding::kFloat, &format))
    return CStreamSwitcherFilter::TransformSample(in, out);

  BYTE* source = nullptr;
  BYTE* target = nullptr;
  HRESULT hr = in->GetPointer(&source);
  if (FAILED(hr)) return hr;
  hr = out->GetPointer(&target);
  if (FAILED(hr)) return hr;
  if (!source || !target || framesIn < 1 || framesOut < 1) return S_FALSE;
  // Silence is laid down first because a custom map whose routes are empty or do not match the
  // output's channel count writes nothing. For unsigned 8-bit samples silence is 0x80, not 0.
  std::memset(target, format == SampleFormat::kUnsigned8 ? 0x80 : 0, size_t(out->GetSize()));

  // From here the routes and resamplers must stay as they are; MakeOutputType and
  // OnOutputTypeChanged change them under the same lock.
  CAutoLock lock(&m_csStream);
  if (m_custom && inChannels <= kMapChannels) {
    const std::vector<SpeakerRoute>& routes = m_routes[size_t(inChannels) - 1];
    if (!routes.empty() && int(routes.size()) == outChannels)
      RouteChannels(source, inChannels, target, routes, size_t(framesIn), format);
  } else {
    hr = CStreamSwitcherFilter::TransformSample(in, out);
    if (FAILED(hr)) return hr;
  }
  // Routing has already produced the output's channels, so those are resampled. Float and wider
  // integer samples are left alone, in line with the 16-bit limit in MakeOutputType.
  if (m_resample && inRate > kResampledRate && outRate == kResampledRate && b <= 2 && coding == Coding::kInteger)
    Downsample(target, outChannels, b, size_t(framesIn), size_t(framesOut));

  const GainSettings gain{m_normalize, m_recover, m_boost};
  // Gain comes last, on the frames that remain after downsampling, so the peak is measured on what
  // is delivered.
  if (gain.normalize || gain.boost > 1.0f) {
    double peak = m_peak;
    ApplyGain(target, size_t(outChannels) * size_t(framesOut), format, gain, duration, &peak);
    m_peak = peak;
  }
  out->SetActualDataLength(long(int64_t(outChannels) * framesOut * b));
  return S_OK;
}

HRESULT CAudioSwitcherFilter::DeliverEndFlush() {
  // Reset before the flush end is passed on, so that the audio that follows is not scaled by the
  // old peak.
  ResetPeak();
  return CStreamSwitcherFilter::DeliverEndFlush();
}

HRESULT CAudioSwitcherFilter::DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  ResetPeak();
  return CStreamSwitcherFilter::DeliverNewSegment(start, stop, rate);
}

STDMETHODIMP CAudioSwitcherFilter::Enable(LONG index, DWORD flags) {
  HRESULT hr = CStreamSwitcherFilter::Enable(index, flags);
  if (hr == S_OK) ResetPeak();
  return hr;
}

HRESULT STDMETHODCALLTYPE CAudioSwitcherFilter::GetInputSpeakerConfig(DWORD* mask) {
  if (!mask) return E_POINTER;
  *mask = 0;
  CStreamSwitcherInputPin* active = ActiveInput();
  if (!active || !active->IsConnected()) return E_UNEXPECTED;
  const CMediaType type = active->CurrentType();
  // A plain wave format names no speakers; the mask then stays 0 and the call still succeeds.
  if (const WAVEFORMATEXTENSIBLE* ext = Extensible(type)) *mask = ext->dwChannelMask;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CAudioSwitcherFilter::GetSpeakerConfig(bool* custom, SpeakerMap map) {
  if (custom) *custom = m_custom;
  if (map) {
    CAutoLock lock(&m_csMap);
    std::memcpy(map, m_map, sizeof(SpeakerMap));
  }
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CAudioSwitcherFilter::SetSpeakerConfig(bool custom, SpeakerMap map) {
  SpeakerMap wanted = {};
  if (map) std::memcpy(wanted, map, sizeof(SpeakerMap));
  {
    CAutoLock lock(&m_csMap);
    // An unchanged setting is skipped only while the filter is not stopped; when it is stopped,
    // the switch below is made regardless.
    if (!IsStopped() && custom == m_custom && std::memcmp(wanted, m_map, sizeof(SpeakerMap)) == 0) return S_OK;
  }
  GraphHold hold(GetFilterGraph());
  CStreamSwitcherInputPin* active = ActiveInput();
  // The active input is released and selected again around the change, so that the new selection
  // meets the new map.
  SwitchToInput(nullptr);
  {
    CAutoLock lock(&m_csMap);
    m_custom = custom;
    std::memcpy(m_map, wanted, sizeof(SpeakerMap));
  }
  SwitchToInput(active);
  hold.SeekBack();
  hold.RunAgain(true);
  return S_OK;
}

int STDMETHODCALLTYPE CAudioSwitcherFilter::GetNumberOfInputChannels() {
  CStreamSwitcherInputPin* active = ActiveInput();
  if (!active) return 0;
  const CMediaType type = active->CurrentType();
  const WAVEFORMATEX* wfx = Wave(type);
  return wfx ? wfx->nChannels : 0;
}

HRESULT STDMETHODCALLTYPE CAudioSwitcherFilter::SetResampleTo44100(bool resample) {
  if (resample == m_resample) return S_OK;
  GraphHold hold(GetFilterGraph());
  m_resample = resample;
  hold.SeekBack();
  hold.RunAgain(true);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CAudioSwitcherFilter::SetAudioTimeShift(REFERENCE_TIME shift) {
  // Takes effect with the next sample that carries times; a shift of 10000000 makes it one second
  // later.
  m_timeShift = shift;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CAudioSwitcherFilter::GetNormalizeBoost(bool* normalize, bool* recover, float* boost) {
  if (normalize) *normalize = m_normalize;
  if (recover) *recover = m_recover;
  if (boost) *boost = m_boost;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CAudioSwitcherFilter::SetNormalizeBoost(bool normalize, bool recover, float boost) {
  // Only switching the normalizer on or off starts the peak afresh here; a new boost or recover
  // setting keeps it.
  if (normalize != m_normalize) ResetPeak();
  m_normalize = normalize;
  m_recover = recover;
  m_boost = boost;
  return S_OK;
}
