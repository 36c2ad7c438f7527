// Delivery of decoded blocks as PCM or float samples, and of AC-3 and DTS
// frames as IEC 61937 bursts; the output type and buffers follow the blocks.
#include "mpadec_filter.h"

#include <evcode.h>
#include <ks.h>
#include <ksmedia.h>
#include <mmreg.h>
#include <uuids.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#ifdef __SSE2__
#include <immintrin.h>
#endif


namespace {

// Turns blocks of float samples, or whole compressed frames, into media samples and hands them to
// the output pin. Both delivery methods take the same steps in the same order: build the type, let
// EnsureOutputBuffers make room, take a sample, let Stamp time it, fill it, deliver it and release
// it. The running clock m_nextTime and the pending m_discontinuity flag are shared by both and
// change only in Stamp. EnsureOutputBuffers' success code decides whether the sample carries a new
// type, so it must run before Stamp.
int BitsOf(int sampleFormat) {
  switch (sampleFormat) {
    case kSample24: return 24;
    case kSample32:
    case kSampleFloat: return 32;
    default: return 16;
  }
}

// Rounded half away from zero (without a branch: the sign goes to the half).
inline int64_t Round(double x) { return int64_t(x + std::copysign(0.5, x)); }

}  // namespace

// The result takes one of two layouts: a plain WAVEFORMATEX, or WAVEFORMATEXTENSIBLE as soon as
// there is a channel mask.
CMediaType MakePcmType(int sampleFormat, DWORD rate, WORD channels, DWORD channelMask) {
  CMediaType mt;
  mt.InitMediaType();
  mt.SetType(&MEDIATYPE_Audio);
  const GUID& subtype = sampleFormat == kSampleFloat ? MEDIASUBTYPE_IEEE_FLOAT : MEDIASUBTYPE_PCM;
  mt.SetSubtype(&subtype);
  mt.SetFormatType(&FORMAT_WaveFormatEx);
  const WORD bits = WORD(BitsOf(sampleFormat));
  WAVEFORMATEXTENSIBLE wfe = {};
  WAVEFORMATEX& wf = wfe.Format;
  wf.wFormatTag = sampleFormat == kSampleFloat ? WAVE_FORMAT_IEEE_FLOAT : WAVE_FORMAT_PCM;
  wf.nChannels = channels;
  wf.nSamplesPerSec = rate;
  wf.wBitsPerSample = bits;
  // Stereo at 24 bits gives 2 * 24 / 8 = 6 bytes a frame, and at 48000 Hz 288000 bytes a second.
  wf.nBlockAlign = WORD(channels * bits / 8);
  wf.nAvgBytesPerSec = rate * wf.nBlockAlign;
  // 24 and 32-bit integers use the extensible layout even when the caller has no mask, so one is
  // filled in here; 16-bit and float output without a mask stays plain.
  if (!channelMask && (sampleFormat == kSample24 || sampleFormat == kSample32))
    channelMask = channels == 2 ? SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT : SPEAKER_FRONT_CENTER;
  if (!channelMask) {
    mt.SetFormat(reinterpret_cast<BYTE*>(&wf), sizeof(WAVEFORMATEX));
  } else {
    // The tag now only announces the longer layout, so SubFormat has to say whether the samples
    // are integer or float.
    wf.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    wf.cbSize = sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX);
    wfe.Samples.wValidBitsPerSample = bits;
    wfe.dwChannelMask = channelMask;
    wfe.SubFormat = subtype;
    mt.SetFormat(reinterpret_cast<BYTE*>(&wfe), sizeof wfe);
  }
  mt.SetSampleSize(wf.nBlockAlign);
  return mt;
}

// Mask 0 at 16 bits gives the plain layout, so only the tag needs changing. The rate is fixed at
// 48000 Hz stereo, 192000 bytes a second, the figure SpdifBurstLength reckons with.
CMediaType MakeSpdifType() {
  CMediaType mt = MakePcmType(kSample16, 48000, 2, 0);
  reinterpret_cast<WAVEFORMATEX*>(mt.pbFormat)->wFormatTag = WAVE_FORMAT_DOLBY_AC3_SPDIF;
  return mt;
}

namespace {

// One loop per format, so the per-value work has no branch on it. Values
// are limited to -1..1 after the gain; NaN from a damaged stream becomes
// silence rather than a huge integer.
inline float Limited(float x) { return std::min(1.0f, std::max(-1.0f, x == x ? x : 0.0f)); }

// Hands each value's index and its amplified, limited value to `write`, which therefore only has
// to scale and store something within -1..1.
template <typename Write>
void ConvertEach(const float* in, size_t count, float gain, Write write) {
  for (size_t i = 0; i < count; ++i) write(i, Limited(in[i] * gain));
}

#ifdef __SSE2__
// 16-bit output, the default, four values at a time with the same steps as
// the loop above (products and roundings in double, so the results are
// equal). Returns how many values it wrote.
size_t ConvertTo16Sse2(const float* in, size_t count, float gain, BYTE* out) {
  const __m128 g = _mm_set1_ps(gain), low = _mm_set1_ps(-1.0f), high = _mm_set1_ps(1.0f);
  // -0.0 has only its sign bit set: masking a value with it and joining the result to 0.5 gives a
  // half with the value's sign, as copysign does in Round. For -16383.5 the sum is -16384.0, which
  // truncates to -16384.
  const __m128d scale = _mm_set1_pd(32767.0), half = _mm_set1_pd(0.5), sign = _mm_set1_pd(-0.0);
  auto rounded = [&](__m128d v) {
    v = _mm_mul_pd(v, scale);
    return _mm_cvttpd_epi32(_mm_add_pd(v, _mm_or_pd(half, _mm_and_pd(v, sign))));
  };
  size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    __m128 x = _mm_mul_ps(_mm_loadu_ps(in + i), g);
    // This has to come before the limits: _mm_max_ps returns its second operand for NaN, which
    // would give full negative scale instead of silence.
    x = _mm_and_ps(x, _mm_cmpord_ps(x, x));  // NaN -> 0
    x = _mm_min_ps(_mm_max_ps(x, low), high);
    // The conversion to double reads only the two low floats, so movehl brings the upper two down
    // for the second half.
    const __m128i v = _mm_unpacklo_epi64(rounded(_mm_cvtps_pd(x)), rounded(_mm_cvtps_pd(_mm_movehl_ps(x, x))));
    // The values are already within -32767..32767, so the saturating pack changes none of them;
    // the low 8 bytes hold the four samples.
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 2 * i), _mm_packs_epi32(v, v));
  }
  return i;
}

// The same steps eight values at a time where the processor and the system
// support AVX (four doubles a register).
__attribute__((target("avx"))) size_t ConvertTo16Avx(const float* in, size_t count, float gain, BYTE* out) {
  const __m256 g = _mm256_set1_ps(gain), low = _mm256_set1_ps(-1.0f), high = _mm256_set1_ps(1.0f);
  const __m256d scale = _mm256_set1_pd(32767.0), half = _mm256_set1_pd(0.5), sign = _mm256_set1_pd(-0.0);
  size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    __m256 x = _mm256_mul_ps(_mm256_loadu_ps(in + i), g);
    x = _mm256_and_ps(x, _mm256_cmp_ps(x, x, _CMP_ORD_Q));  // NaN -> 0
    x = _mm256_min_ps(_mm256_max_ps(x, low), high);
    __m256d a = _mm256_mul_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(x)), scale);
    __m256d b = _mm256_mul_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(x, 1)), scale);
    a = _mm256_add_pd(a, _mm256_or_pd(half, _mm256_and_pd(a, sign)));
    b = _mm256_add_pd(b, _mm256_or_pd(half, _mm256_and_pd(b, sign)));
    const __m128i v = _mm_packs_epi32(_mm256_cvttpd_epi32(a), _mm256_cvttpd_epi32(b));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), v);
  }
  return i;
}

// The processor is asked once and the answer kept, as this is called for every 16-bit conversion.
bool HasAvx() {
  static const bool avx = __builtin_cpu_supports("avx");
  return avx;
}
#endif

}  // namespace

// The integer scales are the largest positive value of each width, so the output is symmetric: -1
// becomes -32767 at 16 bits, never -32768.
void ConvertSamples(const float* in, size_t count, int sampleFormat, float gain, BYTE* out) {
  switch (sampleFormat) {
    case kSample24:
      ConvertEach(in, count, gain, [out](size_t i, float x) {
        // 0.5 gives 4194303.5, rounded to 4194304 (0x400000) and stored low byte first as 00 00
        // 40.
        const int32_t v = int32_t(Round(double(x) * 8388607.0));
        out[3 * i] = BYTE(v), out[3 * i + 1] = BYTE(v >> 8), out[3 * i + 2] = BYTE(v >> 16);
      });
      break;
    case kSample32:
      ConvertEach(in, count, gain, [out](size_t i, float x) {
        // The product must be in double: a float cannot hold 2147483647 and would round it up to
        // 2^31, which overflows the integer at full scale.
        const int32_t v = int32_t(Round(double(x) * 2147483647.0));
        std::memcpy(out + 4 * i, &v, 4);
      });
      break;
    case kSampleFloat:
      ConvertEach(in, count, gain, [out](size_t i, float x) { std::memcpy(out + 4 * i, &x, 4); });
      break;
    default: {
      size_t done = 0;
#ifdef __SSE2__
      // Each stage takes up where the last one stopped. Of 15 values AVX converts 8, SSE2 the next
      // 4 and the plain loop the last 3.
      if (HasAvx()) done = ConvertTo16Avx(in, count, gain, out);
      done += ConvertTo16Sse2(in + done, count - done, gain, out + 2 * done);
#endif
      in += done, count -= done, out += 2 * done;
      ConvertEach(in, count, gain, [out](size_t i, float x) {
        const int16_t v = int16_t(Round(double(x) * 32767.0));
        std::memcpy(out + 2 * i, &v, 2);
      });
      break;
    }
  }
}

namespace {

// Places each frame's converted values of `Bytes` bytes in the output order.
template <size_t Bytes>
void PlaceFrames(const BYTE* converted, size_t frames, unsigned channels, const unsigned* order, BYTE* out) {
  // With order {2, 0, 1}, for a decoder that gives centre, left, right, value 0 goes to place 2
  // and values 1 and 2 to places 0 and 1.
  for (size_t i = 0; i < frames; ++i, converted += channels * Bytes, out += channels * Bytes)
    for (unsigned c = 0; c < channels; ++c) std::memcpy(out + order[c] * Bytes, converted + c * Bytes, Bytes);
}

}  // namespace

void ConvertFrames(const float* in, size_t frames, unsigned channels, const unsigned* order, int sampleFormat,
                   float gain, BYTE* out) {
  if (!channels) return;
  // Each value is converted on its own, so converting in the decoder's
  // order and then placing gives what placing first would; done a cached
  // run at a time, the decoded block is read once and the output written
  // once.
  constexpr size_t kRun = 768;  // values
  // Sized for the widest formats, 4 bytes a value.
  BYTE converted[kRun * 4];
  const size_t bytes = size_t(BitsOf(sampleFormat) / 8);
  // A run holds whole frames only, since a frame is placed as a unit: 128 frames of 6 channels, or
  // 153 of 5 (765 values).
  const size_t runFrames = std::max<size_t>(1, kRun / channels);
  for (size_t done = 0; done < frames;) {
    const size_t n = std::min(runFrames, frames - done);
    const size_t at = done * channels;
    ConvertSamples(in + at, n * channels, sampleFormat, gain, converted);
    switch (bytes) {
      case 2: PlaceFrames<2>(converted, n, channels, order, out + at * 2); break;
      case 3: PlaceFrames<3>(converted, n, channels, order, out + at * 3); break;
      default: PlaceFrames<4>(converted, n, channels, order, out + at * 4); break;
    }
    done += n;
  }
}

// The length is a multiple of 2048 that holds the 8 header bytes and the frame, and lasts at least
// as long as the frame plays. 1792 bytes at 448000 bit/s fit in 2048, but play for 6144 bytes'
// worth of the 192000 bytes a second, so the burst is 6144.
long SpdifBurstLength(long size, long bitRate) {
  long length = (((size + 7) >> 11) + 1) * 2048;
  const int64_t playing = bitRate > 0 ? int64_t(192000) * size * 8 / bitRate : 0;
  if (length < playing) length = long(((playing - 1) & ~int64_t(2047)) + 2048);
  return length;
}

// Returns S_FALSE when the buffers are large enough and the pin already has this type, S_OK when
// the type must go out with the next sample, and a failure otherwise. Call it before taking a
// sample, since growing decommits the allocator.
HRESULT CMpaDecFilter::EnsureOutputBuffers(long frames, const CMediaType& type) {
  IPin* connected = m_pOutput->GetConnected();
  IMemInputPin* memInput = nullptr;
  if (!connected || FAILED(connected->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&memInput))))
    return E_NOINTERFACE;
  // The interface is only asked for to see that the peer has it; the reference is not kept.
  memInput->Release();
  IMemAllocator* allocator = m_pOutput->Allocator();
  if (!allocator) return E_NOINTERFACE;
  ALLOCATOR_PROPERTIES props;
  HRESULT hr = allocator->GetProperties(&props);
  if (FAILED(hr)) return hr;
  const auto* wf = reinterpret_cast<const WAVEFORMATEX*>(type.pbFormat);
  const int64_t needed = int64_t(frames) * wf->nBlockAlign;
  if (needed <= props.cbBuffer) return type == m_pOutput->CurrentMediaType() ? S_FALSE : S_OK;

  // Half as much again is requested, so slightly larger blocks do not force another change: 4608
  // bytes needed asks for 6912. The sum is 64-bit and checked before it is narrowed to long.
  if (needed * 3 / 2 > LONG_MAX) return E_FAIL;
  ALLOCATOR_PROPERTIES request = props, actual;
  request.cBuffers = 4;
  request.cbBuffer = long(needed * 3 / 2);
  // The flush makes downstream let go of queued samples, because the allocator's properties can
  // change only once it is decommitted and its buffers are back.
  m_pOutput->DeliverBeginFlush();
  m_pOutput->DeliverEndFlush();
  if (FAILED(hr = allocator->Decommit())) return hr;
  if (FAILED(hr = allocator->SetProperties(&request, &actual))) return hr;
  if (FAILED(hr = allocator->Commit())) return hr;
  // An allocator may grant less than was requested and still report success, so the granted
  // figures are compared.
  if (actual.cBuffers >= request.cBuffers && actual.cbBuffer >= request.cbBuffer) return S_OK;
  NotifyEvent(EC_ERRORABORT, hr, 0);
  return E_FAIL;
}

// On success the caller owns one reference to the sample and must release it on every path; on
// failure *sample is null.
HRESULT CMpaDecFilter::TakeOutputSample(IMediaSample** sample, BYTE** data) {
  *sample = nullptr;
  HRESULT hr = m_pOutput->GetDeliveryBuffer(sample, nullptr, nullptr, 0);
  if (FAILED(hr)) return hr;
  AM_MEDIA_TYPE* type = nullptr;
  // S_OK here means a type is attached to the sample, a format change asked for from downstream.
  // The pin takes a copy and the original is freed.
  if ((*sample)->GetMediaType(&type) == S_OK && type) {
    CMediaType mt(*type);
    DeleteMediaType(type);
    m_pOutput->SetMediaType(&mt);
  }
  hr = (*sample)->GetPointer(data);
  if (FAILED(hr)) {
    (*sample)->Release();
    *sample = nullptr;
  }
  return hr;
}

HRESULT CMpaDecFilter::Stamp(IMediaSample* sample, REFERENCE_TIME duration, bool attachType,
                             const CMediaType& type, bool* dropped) {
  REFERENCE_TIME start = m_nextTime, stop = start + duration;
  // The clock moves on even for a block that is then dropped, so later blocks keep their place in
  // time.
  m_nextTime = stop;
  *dropped = start < 0;
  // Leaving before the flag is used keeps a pending discontinuity for the first sample that is
  // really sent.
  if (*dropped) return S_OK;
  if (attachType) {
    m_pOutput->SetMediaType(&type);
    sample->SetMediaType(const_cast<CMediaType*>(&type));
  }
  sample->SetTime(&start, &stop);
  sample->SetMediaTime(nullptr, nullptr);
  sample->SetPreroll(FALSE);
  sample->SetDiscontinuity(m_discontinuity);
  m_discontinuity = false;
  sample->SetSyncPoint(TRUE);
  return S_OK;
}

HRESULT CMpaDecFilter::DeliverPcm(const float* values, size_t count, DWORD rate, WORD channels, DWORD mask,
                                  const unsigned* order) {
  // A damaged header may claim no rate or no channels: nothing to time.
  if (!rate || !channels) return S_OK;
  const int format = GetSampleFormat();
  // The type is made again only when the block's format differs from the
  // last one's: most streams keep one format throughout.
  const PcmKey key{format, rate, channels, mask};
  if (!(key == m_pcmKey) || m_pcmType.majortype == GUID_NULL) {
    m_pcmType = MakePcmType(format, rate, channels, mask);
    m_pcmKey = key;
  }
  const CMediaType& type = m_pcmType;
  const long frames = long(count / channels);
  // Both S_OK and S_FALSE are successes; the difference is used below, where S_OK makes Stamp
  // attach the type.
  const HRESULT fit = EnsureOutputBuffers(frames, type);
  if (FAILED(fit)) return fit;
  IMediaSample* sample = nullptr;
  BYTE* data = nullptr;
  if (FAILED(TakeOutputSample(&sample, &data))) return E_FAIL;
  const long bits = reinterpret_cast<const WAVEFORMATEX*>(type.pbFormat)->wBitsPerSample;
  const long length = long(bits * int64_t(count) / 8);
  if (length > sample->GetSize()) {
    sample->Release();
    return E_FAIL;
  }
  bool dropped = false;
  // The duration is in 100 ns units: 1152 frames at 48000 Hz last 240000, or 24 ms.
  Stamp(sample, int64_t(frames) * 10000000 / rate, fit == S_OK, type, &dropped);
  if (dropped) {
    sample->Release();
    return S_OK;
  }
  sample->SetActualDataLength(length);

  float gain = 1.0f;
  // The peak is raised over the whole block before the gain is taken from it, so normalizing alone
  // does not push this block past full scale. It is not lowered here, so a loud passage holds the
  // gain down afterwards: a peak of 0.5 gives 2. NaN fails the comparison and leaves it alone.
  if (m_normalize) {
    for (size_t i = 0; i < count; ++i)
      if (std::fabs(values[i]) > m_peak) m_peak = std::fabs(values[i]);
    gain = 1.0f / m_peak;
  }
  // Read once, so the test and the logarithm see the same value even if the setting changes
  // meanwhile. A boost of 10 doubles the gain; 1 or less leaves it as it is.
  const float boost = m_boost;
  if (boost > 1.0f) gain *= 1.0f + std::log10(boost);
  if (order)
    ConvertFrames(values, size_t(frames), channels, order, format, gain, data);
  else
    ConvertSamples(values, count, format, gain, data);

  const HRESULT hr = m_pOutput->Deliver(sample);
  sample->Release();
  return hr;
}

HRESULT CMpaDecFilter::DeliverSpdifBurst(const BYTE* frame, long size, long bitRate, WORD type) {
  // No bit rate, no playing time: the frame cannot be timed.
  if (bitRate <= 0 || size <= 0) return S_OK;
  const CMediaType mt = MakeSpdifType();
  const long length = SpdifBurstLength(size, bitRate);
  // An S/PDIF frame is 4 bytes (two 16-bit channels), so the burst is passed on as length / 4
  // frames.
  const HRESULT fit = EnsureOutputBuffers(length / 4, mt);
  if (FAILED(fit)) return fit;
  IMediaSample* sample = nullptr;
  BYTE* data = nullptr;
  if (FAILED(TakeOutputSample(&sample, &data))) return E_FAIL;
  if (length > sample->GetSize()) {
    sample->Release();
    return E_FAIL;
  }
  bool dropped = false;
  // The time comes from the frame's own bit rate, not the burst length: 1792 bytes at 448000 bit/s
  // last 320000 units, or 32 ms.
  Stamp(sample, int64_t(size) * 80000000 / bitRate, fit == S_OK, mt, &dropped);
  if (dropped) {
    sample->Release();
    return S_OK;
  }
  sample->SetActualDataLength(length);
  // The burst preamble: two sync words, the data type, and the payload length in bits, 14336 for
  // 1792 bytes. Each word is written low byte first.
  const WORD header[4] = {0xF872, 0x4E1F, type, WORD(size * 8)};
  for (int i = 0; i < 4; ++i) data[2 * i] = BYTE(header[i]), data[2 * i + 1] = BYTE(header[i] >> 8);
  BYTE* out = data + 8;
  // The frame is a big-endian byte stream sent as little-endian 16-bit samples, so each pair is
  // swapped: 0B 77 goes out as 77 0B.
  for (long i = 0; i + 1 < size; i += 2) out[i] = frame[i + 1], out[i + 1] = frame[i];
  // Output buffers are reused, so the rest of the burst must be cleared or old data would follow
  // the frame. For 1792 bytes in a 6144-byte burst that is 4344 zeros.
  std::memset(out + (size & ~1L), 0, size_t(length - 8 - (size & ~1L)));
  const HRESULT hr = m_pOutput->Deliver(sample);
  sample->Release();
  return hr;
}
