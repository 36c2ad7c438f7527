// The RoQ audio decoder: each byte is a signed squared difference added to
// its channel's predictor, whose low 16 bits are the sample.

#include <algorithm>

#include "roq_decoders.h"
#include "roq_format.h"
#include "roq_splitter.h"

#include <mmreg.h>

namespace roq {

// channels has to be 1 or 2: it is a divisor below and picks the predictor. Transform checks it
// before the call.
size_t DecodeSound(const uint8_t* data, size_t size, uint16_t argument, int channels, int16_t* out, size_t room) {
  int32_t predictor[2];
  if (channels == 1) {
    // Mono takes the whole argument as a signed 16-bit start value.
    predictor[0] = int16_t(argument);
  } else {
    // Stereo has one signed byte for each channel, used as the high byte of its start value:
    // 0x80FF starts the first channel at -32768 and the second at -256.
    predictor[0] = int8_t(argument >> 8) * 256;
    predictor[1] = int8_t(argument & 0xFF) * 256;
  }
  // Stereo stops at the last whole pair; nothing goes past `room`.
  const size_t count = std::min(size - size % size_t(channels), room - room % size_t(channels));
  for (size_t i = 0; i < count; ++i) {
    const uint8_t b = data[i];
    // The low seven bits are squared and the top bit is the sign: 0x83 subtracts 9. One byte can
    // move the predictor by at most 127 * 127 = 16129.
    const int32_t d = int32_t(b & 0x7F) * (b & 0x7F);
    int32_t& p = predictor[channels == 1 ? 0 : i & 1];
    p += (b & 0x80) ? -d : d;
    // Only the sample is cut to 16 bits; the predictor keeps its full value for the next byte. A
    // predictor of 32768 is written as -32768: it wraps and is not clamped.
    out[i] = int16_t(uint16_t(uint32_t(p) & 0xFFFF));
  }
  return count;
}

}  // namespace roq

using namespace roq;

CRoQAudioDecoder::CRoQAudioDecoder(LPUNKNOWN outer, HRESULT* phr)
    : CTransformFilter(NAME("CRoQAudioDecoder"), outer, CLSID_RoQAudioDecoder) {
  if (phr) *phr = S_OK;
}

HRESULT CRoQAudioDecoder::CheckInputType(const CMediaType* in) {
  return in && in->majortype == MEDIATYPE_Audio && in->subtype == MEDIASUBTYPE_RoQA ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CRoQAudioDecoder::CheckTransform(const CMediaType* in, const CMediaType* out) {
  if (CheckInputType(in) != S_OK || !out) return VFW_E_TYPE_NOT_ACCEPTED;
  return out->majortype == MEDIATYPE_Audio && out->subtype == MEDIASUBTYPE_PCM ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CRoQAudioDecoder::GetMediaType(int position, CMediaType* pmt) {
  if (!m_pInput || !m_pInput->IsConnected()) return E_UNEXPECTED;
  if (position < 0) return E_INVALIDARG;
  if (position > 0) return VFW_S_NO_MORE_ITEMS;
  const CMediaType& in = m_pInput->CurrentMediaType();
  // 16 bytes reach through wBitsPerSample, the last field needed here; a format without cbSize is
  // therefore accepted.
  if (in.formattype != FORMAT_WaveFormatEx || in.FormatLength() < sizeof(WAVEFORMAT) + 2) return E_UNEXPECTED;
  WAVEFORMATEX wfe = {};
  // Copies no more than the structure holds, and a shorter format leaves the zeros set above.
  memcpy(&wfe, in.Format(), std::min<size_t>(in.FormatLength(), sizeof wfe));
  wfe.wFormatTag = WAVE_FORMAT_PCM;
  // The input's block size and byte rate describe coded data, so both are worked out anew: 2
  // channels of 16 bits give 4 bytes a block, and at 22050 Hz 88200 bytes a second.
  wfe.nBlockAlign = WORD(wfe.nChannels * wfe.wBitsPerSample / 8);
  wfe.nAvgBytesPerSec = wfe.nBlockAlign * wfe.nSamplesPerSec;
  wfe.cbSize = 0;
  *pmt = in;
  pmt->subtype = MEDIASUBTYPE_PCM;
  pmt->SetFormat(reinterpret_cast<BYTE*>(&wfe), sizeof wfe);
  return S_OK;
}

HRESULT CRoQAudioDecoder::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  if (!m_pInput || !m_pInput->IsConnected()) return E_UNEXPECTED;
  const CMediaType& mt = m_pOutput->CurrentMediaType();
  if (mt.FormatLength() < sizeof(WAVEFORMATEX)) return E_UNEXPECTED;
  const auto* wfe = reinterpret_cast<const WAVEFORMATEX*>(mt.Format());
  request->cBuffers = 8;
  request->cbBuffer = LONG(wfe->nChannels * wfe->nSamplesPerSec * wfe->wBitsPerSample / 8);  // one second
  request->cbAlign = 1;
  request->cbPrefix = 0;
  ALLOCATOR_PROPERTIES actual{};
  HRESULT hr = allocator->SetProperties(request, &actual);
  if (FAILED(hr)) return hr;
  // An allocator may succeed and still grant less than was asked, so the actual values are
  // compared too.
  return actual.cBuffers < request->cBuffers || actual.cbBuffer < request->cbBuffer ? E_FAIL : S_OK;
}

HRESULT CRoQAudioDecoder::Transform(IMediaSample* in, IMediaSample* out) {
  AM_MEDIA_TYPE* changed = nullptr;
  // A type attached to the output sample means the format changed downstream. It goes to the pin
  // before the channel count is read from there, and the copy handed out here has to be freed.
  if (out->GetMediaType(&changed) == S_OK && changed) {
    m_pOutput->SetMediaType(static_cast<CMediaType*>(changed));
    DeleteMediaType(changed);
  }
  const CMediaType& mt = m_pOutput->CurrentMediaType();
  const int channels =
      mt.FormatLength() >= sizeof(WAVEFORMATEX) ? reinterpret_cast<const WAVEFORMATEX*>(mt.Format())->nChannels : 0;
  BYTE* data = nullptr;
  HRESULT hr = in->GetPointer(&data);
  if (FAILED(hr)) return hr;
  const long length = in->GetActualDataLength();
  if (length <= 0) return S_OK;
  REFERENCE_TIME start = 0, stop = 0;
  in->GetTime(&start, &stop);
  if (in->IsPreroll() == S_OK || start < 0) return S_OK;
  BYTE* output = nullptr;
  if (FAILED(hr = out->GetPointer(&output))) return hr;
  if (out->GetSize() < 1) return E_FAIL;
  if (channels != 1 && channels != 2) return E_UNEXPECTED;
  // Without a whole header there is no argument to start from, and the payload size below would
  // turn negative.
  if (length < kHeaderSize) return S_OK;
  const ChunkHeader h = ParseHeader(data);
  // The room is passed in 16-bit samples, half the buffer's bytes. Each payload byte makes one
  // sample, so 1000 bytes fill 2000; a smaller buffer cuts the chunk short.
  const size_t samples = DecodeSound(data + kHeaderSize, size_t(length - kHeaderSize), h.argument, channels,
                                     reinterpret_cast<int16_t*>(output), size_t(out->GetSize()) / 2);
  out->SetTime(&start, &stop);
  out->SetActualDataLength(long(samples * 2));
  return S_OK;
}
