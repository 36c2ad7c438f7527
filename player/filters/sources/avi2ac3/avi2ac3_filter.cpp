// The AVI to AC-3/DTS filter (see avi2ac3_filter.h).
#include "avi2ac3_filter.h"

#include <mmreg.h>
#include <uuids.h>

#include <algorithm>
#include <cstring>

#include "atl/atl.h"
#include "dvd_audio.h"

namespace {

// Each codec has a DVD form, which may carry pack and PES headers, and a WAVE form without them;
// conversions cross between the forms but keep the codec.
enum class Kind { None, DvdAc3, DvdDts, WaveAc3, WaveDts };

bool IsDvdMajor(const GUID& major) {
  return major == MEDIATYPE_Audio || major == MEDIATYPE_MPEG2_PES || major == MEDIATYPE_DVD_ENCRYPTED_PACK;
}

// Null also stands for a block too short to hold the structure. The pointer looks into the type's
// own block, so it lasts only as long as that block.
const WAVEFORMATEX* WaveFormat(const CMediaType& mt) {
  return mt.formattype == FORMAT_WaveFormatEx && mt.cbFormat >= sizeof(WAVEFORMATEX)
             ? reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat)
             : nullptr;
}

// The kind of a type; the DVD kinds need a WAVEFORMATEX only on the input.
Kind KindOf(const CMediaType& mt, bool input) {
  // A DVD input must have the format because GetMediaType copies the rate and sample size from it;
  // the output types offered at positions 1 and 3 have none and must still be recognised.
  if (IsDvdMajor(mt.majortype) && (!input || WaveFormat(mt))) {
    if (mt.subtype == MEDIASUBTYPE_DOLBY_AC3) return Kind::DvdAc3;
    if (mt.subtype == MEDIASUBTYPE_DTS) return Kind::DvdDts;
  }
  const WAVEFORMATEX* wfe = WaveFormat(mt);
  if (mt.majortype == MEDIATYPE_Audio && wfe) {
    for (WORD tag : {dvdaudio::kTagAc3, dvdaudio::kTagDts})
      if (mt.subtype == dvdaudio::WaveFormatSubtype(tag) && wfe->wFormatTag == tag)
        return tag == dvdaudio::kTagAc3 ? Kind::WaveAc3 : Kind::WaveDts;
  }
  return Kind::None;
}

bool IsDvd(Kind k) { return k == Kind::DvdAc3 || k == Kind::DvdDts; }
bool IsWave(Kind k) { return k == Kind::WaveAc3 || k == Kind::WaveDts; }
bool IsDts(Kind k) { return k == Kind::DvdDts || k == Kind::WaveDts; }

// 1 + the offset of the first sync word in the piece, 1 when there is none.
uint16_t FirstAccessUnit(const BYTE* data, long size, bool dts) {
  static const BYTE kAc3Sync[] = {0x0B, 0x77}, kDtsSync[] = {0x7F, 0xFE, 0x80, 0x01};
  const BYTE* sync = dts ? kDtsSync : kAc3Sync;
  const long syncSize = dts ? 4 : 2;
  // The bound keeps the comparison inside the piece, so a sync word split across two pieces is
  // found in neither. One at offset 100 gives 101.
  for (long i = 0; i + syncSize <= size; ++i)
    if (memcmp(data + i, sync, size_t(syncSize)) == 0) return uint16_t(1 + i);
  return 1;
}

}  // namespace

CAVI2AC3Filter::CAVI2AC3Filter(LPUNKNOWN owner, HRESULT* phr)
    : CTransformFilter(L"AVI<->AC3/DTS", owner, CLSID_AVI2AC3Filter) {
  // The base's pins, made now: every method here may use them.
  if (phr) *phr = GetPin(0) ? S_OK : E_OUTOFMEMORY;
}

HRESULT CAVI2AC3Filter::CheckInputType(const CMediaType* in) {
  return in && KindOf(*in, true) != Kind::None ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CAVI2AC3Filter::CheckTransform(const CMediaType* in, const CMediaType* out) {
  if (!in || !out) return VFW_E_TYPE_NOT_ACCEPTED;
  const Kind i = KindOf(*in, true), o = KindOf(*out, false);
  const bool pair = (i == Kind::DvdAc3 && o == Kind::WaveAc3) || (i == Kind::WaveAc3 && o == Kind::DvdAc3) ||
                    (i == Kind::DvdDts && o == Kind::WaveDts) || (i == Kind::WaveDts && o == Kind::DvdDts);
  return pair ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

// The offer follows from the connected input: a DVD type yields one WAVE type, a WAVE type yields
// five DVD types at positions 0 to 4.
HRESULT CAVI2AC3Filter::GetMediaType(int position, CMediaType* pmt) {
  if (!m_pInput->IsConnected()) return E_UNEXPECTED;
  if (position < 0) return E_INVALIDARG;
  const CMediaType& in = m_pInput->CurrentMediaType();
  const Kind kind = KindOf(in, true);
  pmt->InitMediaType();
  if (IsDvd(kind)) {
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    const WAVEFORMATEX* source = WaveFormat(in);
    WAVEFORMATEX wfe = {};
    wfe.wFormatTag = IsDts(kind) ? dvdaudio::kTagDts : dvdaudio::kTagAc3;
    wfe.nChannels = 2;
    wfe.nSamplesPerSec = source->nSamplesPerSec;
    wfe.nAvgBytesPerSec = source->nAvgBytesPerSec;
    wfe.wBitsPerSample = source->wBitsPerSample;
    wfe.nBlockAlign = 1;
    const GUID subtype = dvdaudio::WaveFormatSubtype(wfe.wFormatTag);
    pmt->SetType(&MEDIATYPE_Audio);
    pmt->SetSubtype(&subtype);
    pmt->SetFormatType(&FORMAT_WaveFormatEx);
    return pmt->SetFormat(reinterpret_cast<BYTE*>(&wfe), sizeof(wfe)) ? S_OK : E_OUTOFMEMORY;
  }
  if (!IsWave(kind) || position > 4) return VFW_S_NO_MORE_ITEMS;
  static const GUID* const kMajor[5] = {&MEDIATYPE_Audio, &MEDIATYPE_MPEG2_PES, &MEDIATYPE_MPEG2_PES,
                                        &MEDIATYPE_DVD_ENCRYPTED_PACK, &MEDIATYPE_DVD_ENCRYPTED_PACK};
  pmt->SetType(kMajor[position]);
  pmt->SetSubtype(IsDts(kind) ? &MEDIASUBTYPE_DTS : &MEDIASUBTYPE_DOLBY_AC3);
  // Positions 1 and 3: the same streams without a format block.
  if (position == 1 || position == 3) {
    pmt->SetFormatType(&FORMAT_None);
    return S_OK;
  }
  // AC-3: a WAVEFORMATEX and 5 bytes, of which the first is the big-endian
  // flag; DTS: a bare WAVEFORMATEX.
  BYTE format[sizeof(WAVEFORMATEX) + 5] = {};
  auto* wfe = reinterpret_cast<WAVEFORMATEX*>(format);
  wfe->wFormatTag = IsDts(kind) ? WORD(WAVE_FORMAT_PCM) : dvdaudio::kTagAc3;
  wfe->nChannels = 6;
  wfe->nSamplesPerSec = 48000;
  if (!IsDts(kind)) {
    wfe->cbSize = 5;
    format[sizeof(WAVEFORMATEX)] = 1;
  }
  pmt->SetFormatType(&FORMAT_WaveFormatEx);
  // For DTS cbSize is still 0 and the block is 18 bytes; for AC-3 it is 18 + 5 = 23.
  return pmt->SetFormat(format, ULONG(sizeof(WAVEFORMATEX) + wfe->cbSize)) ? S_OK : E_OUTOFMEMORY;
}

HRESULT CAVI2AC3Filter::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* properties) {
  if (!m_pInput->IsConnected()) return E_UNEXPECTED;
  CComPtr<IMemAllocator> inputAllocator;
  if (SUCCEEDED(m_pInput->GetAllocator(&inputAllocator)) && inputAllocator)
    inputAllocator->GetProperties(properties);
  // Two are needed because the base holds one output sample while Transform runs and DeliverPieces
  // asks the same allocator for another; with a single buffer that request would wait for ever.
  properties->cBuffers = 2;
  properties->cbBuffer = std::max<long>(properties->cbBuffer, 1048576);
  properties->cbAlign = 1;
  properties->cbPrefix = 0;
  ALLOCATOR_PROPERTIES actual = {};
  HRESULT hr = allocator->SetProperties(properties, &actual);
  if (FAILED(hr)) return hr;
  return actual.cBuffers < properties->cBuffers || actual.cbBuffer < properties->cbBuffer ? E_FAIL : S_OK;
}

HRESULT CAVI2AC3Filter::Transform(IMediaSample* in, IMediaSample* out) {
  // S_FALSE tells the base class to deliver nothing for this input and carry on.
  if (in->GetActualDataLength() < 1) return S_FALSE;
  const Kind from = KindOf(m_pInput->CurrentMediaType(), true);
  const Kind to = KindOf(m_pOutput->CurrentMediaType(), false);
  if (IsDvd(from) && IsWave(to) && IsDts(from) == IsDts(to)) return StripDvdHeaders(in, out);
  if (IsWave(from) && IsDvd(to) && IsDts(from) == IsDts(to)) return AddDvdHeaders(in, out, IsDts(from));
  return E_FAIL;
}

HRESULT CAVI2AC3Filter::StripDvdHeaders(IMediaSample* in, IMediaSample* out) {
  BYTE* src = nullptr;
  BYTE* dst = nullptr;
  if (FAILED(in->GetPointer(&src)) || FAILED(out->GetPointer(&dst))) return E_FAIL;
  const long length = in->GetActualDataLength();
  static const BYTE kPack[] = {0x00, 0x00, 0x01, 0xBA}, kPes[] = {0x00, 0x00, 0x01, 0xBD};
  // Grows by each header found at the front; a sample with neither is copied whole. A PES header
  // whose length byte is 5 adds 9 + 5 + 4 = 18: the fixed part, the optional fields and the four
  // bytes ahead of the audio data.
  long skip = 0;
  if (length >= 4 && memcmp(src, kPack, 4) == 0) skip = long(dvdaudio::kPackHeaderSize);
  // The PES header's own length byte says where the payload starts; a
  // sample shorter than its headers has none.
  if (length - skip >= 9 && memcmp(src + skip, kPes, 4) == 0) skip += 9 + src[skip + 8] + 4;
  // A length byte that points past the end drops the sample; a skip equal to the length passes and
  // delivers an empty one.
  if (skip > length) return S_FALSE;
  const long payload = length - skip;
  if (out->GetSize() < payload) return E_FAIL;
  memcpy(dst, src + skip, size_t(payload));
  out->SetActualDataLength(payload);
  return S_OK;
}

HRESULT CAVI2AC3Filter::AddDvdHeaders(IMediaSample* in, IMediaSample* out, bool dts) {
  BYTE* src = nullptr;
  if (FAILED(in->GetPointer(&src))) return E_FAIL;
  const long n = in->GetActualDataLength();
  const GUID& major = m_pOutput->CurrentMediaType().majortype;
  // The PES length is a 16-bit field, so a sample goes out whole only while it fits: 65,520 bytes
  // make 65,535 and pass, 65,521 are sent in pieces. Plain audio gets no header and has no such
  // limit.
  if (major != MEDIATYPE_Audio && size_t(n) + 15 >= 65536) return DeliverPieces(in, src, n, dts);

  BYTE* dst = nullptr;
  if (FAILED(out->GetPointer(&dst))) return E_FAIL;
  const long size = out->GetSize();
  BYTE* p = dst;
  if (major == MEDIATYPE_DVD_ENCRYPTED_PACK) {
    // Room is tested before each header is written, since the writers are not told the buffer's
    // size.
    if (size < n + 35) return E_FAIL;
    p += dvdaudio::WritePackHeader(p);
  }
  if (major == MEDIATYPE_DVD_ENCRYPTED_PACK || major == MEDIATYPE_MPEG2_PES) {
    if (size < n + 23) return E_FAIL;
    // The final 1 is what FirstAccessUnit gives for a sync word at offset 0: a whole sample is
    // taken to start with a frame.
    p += dvdaudio::WritePesHeader(p, size_t(n), dts ? dvdaudio::kSubstreamDts : dvdaudio::kSubstreamAc3, 1);
  }
  if (size < long(p - dst) + n) return E_FAIL;
  memcpy(p, src, size_t(n));
  out->SetActualDataLength(long(p - dst) + n);
  return S_OK;
}

// Cuts one input into separately delivered samples, each with its own headers, and leaves the
// output sample Transform was given unused. A failure midway ends the loop with the earlier pieces
// already sent downstream.
HRESULT CAVI2AC3Filter::DeliverPieces(IMediaSample* in, const BYTE* data, long n, bool dts) {
  const bool pack = m_pOutput->CurrentMediaType().majortype == MEDIATYPE_DVD_ENCRYPTED_PACK;
  REFERENCE_TIME start = 0, stop = 0;
  // A sample with a start but no stop time returns another success code and counts as untimed,
  // because the duration share below needs both.
  const bool timed = in->GetTime(&start, &stop) == S_OK;
  for (long offset = 0; offset < n; offset += kPieceSize) {
    const long k = std::min(kPieceSize, n - offset);
    IMediaSample* piece = nullptr;
    HRESULT hr = InitializeOutputSample(in, &piece);
    if (FAILED(hr)) return hr;
    // The first piece of a discontinuity carries the input's start and the
    // share of its duration; the rest have no time.
    if (offset == 0 && piece->IsDiscontinuity() == S_OK && timed) {
      // Multiplying before dividing keeps the precision: 2,000 of 100,000 bytes in a sample
      // lasting 320,000 units get 320,000 * 2,000 / 100,000 = 6,400 units.
      REFERENCE_TIME pieceStop = start + (stop - start) * k / n;
      piece->SetTime(&start, &pieceStop);
    } else {
      // The base copies the input's times and flags to each new sample, so they are cleared here;
      // otherwise later pieces would repeat the same start.
      piece->SetTime(nullptr, nullptr);
      piece->SetDiscontinuity(FALSE);
    }
    BYTE* dst = nullptr;
    hr = piece->GetPointer(&dst);
    const long size = piece->GetSize();
    // From here errors are kept in hr rather than returned at once, so that the Release below is
    // reached on each path.
    if (SUCCEEDED(hr) && size < k + (pack ? 35 : 23)) hr = E_FAIL;
    if (SUCCEEDED(hr)) {
      BYTE* p = dst;
      if (pack) p += dvdaudio::WritePackHeader(p);
      p += dvdaudio::WritePesHeader(p, size_t(k), dts ? dvdaudio::kSubstreamDts : dvdaudio::kSubstreamAc3,
                                    FirstAccessUnit(data + offset, k, dts));
      memcpy(p, data + offset, size_t(k));
      piece->SetActualDataLength(long(p - dst) + k);
      hr = m_pOutput->Deliver(piece);
    }
    piece->Release();
    if (FAILED(hr)) return hr;
  }
  return S_FALSE;  // the pieces went on their own; the base delivers nothing
}
