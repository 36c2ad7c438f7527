// The raw DTS/AC-3 source and its stream (see dtsac3_source.h).
#include "dtsac3_source.h"

#include <mmreg.h>
#include <uuids.h>

#include "dvd_audio.h"

namespace {

bool IsDvdSubtype(const GUID& subtype) { return subtype == MEDIASUBTYPE_DTS || subtype == MEDIASUBTYPE_DOLBY_AC3; }

bool IsWaveType(const CMediaType& mt, WORD tag) {
  // The && chain checks the format type and block size first, because wFormatTag may be read only
  // once a whole WAVEFORMATEX is known to be there.
  return mt.majortype == MEDIATYPE_Audio && mt.subtype == dvdaudio::WaveFormatSubtype(tag) &&
         mt.formattype == FORMAT_WaveFormatEx && mt.cbFormat >= sizeof(WAVEFORMATEX) &&
         reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat)->wFormatTag == tag;
}

}  // namespace

CDTSAC3Stream::CDTSAC3Stream(LPCWSTR fileName, CSource* filter, HRESULT* phr)
    : CBaseStream(L"DTS/AC-3 stream", filter, phr) {
  CAutoLock lock(&m_cSharedState);
  if (FAILED(*phr)) return;
  uint8_t header[dtsac3::kHeaderBytes] = {};
  // A file that fails to open counts as zero bytes read, so one test below covers both. A short
  // file passes its real count on, and ParseHeader decides whether that is enough.
  const uint32_t read = m_file.Open(fileName) ? m_file.ReadAt(0, header, sizeof(header)) : 0;
  const int64_t size = m_file.Size();
  if (read == 0 || size <= 0 || !dtsac3::ParseHeader(header, read, m_format)) {
    *phr = E_FAIL;
    return;
  }
  m_AvgTimePerFrame = m_format.frameDuration;
  // The file's length in frames times the frame duration. Multiplying first keeps the fraction of
  // a partial last frame, and 128 bits keep the product from overflowing. With 1792-byte frames of
  // 320000 units, 17920 bytes give 3200000 units, or 0.32 s. The division is defined because an
  // accepted header has a frame size of at least 1.
  m_rtDuration = m_rtStop =
      REFERENCE_TIME((unsigned __int128)(uint64_t(size)) * uint64_t(m_format.frameDuration) / m_format.frameSize);
  *phr = S_OK;
}

HRESULT CDTSAC3Stream::GetMediaType(int position, CMediaType* pmt) {
  CAutoLock lock(m_pFilter->pStateLock());
  if (position < 0) return E_INVALIDARG;
  if (position > 5) return VFW_S_NO_MORE_ITEMS;
  WAVEFORMATEX wfe = {};
  wfe.nSamplesPerSec = m_format.samplesPerSec;
  wfe.nAvgBytesPerSec = m_format.avgBytesPerSec;
  pmt->InitMediaType();
  pmt->SetTemporalCompression(FALSE);
  if (position == 5) {
    wfe.wFormatTag = m_format.tag;
    wfe.nChannels = 2;
    wfe.nBlockAlign = 1;
    const GUID subtype = dvdaudio::WaveFormatSubtype(m_format.tag);
    pmt->SetType(&MEDIATYPE_Audio);
    pmt->SetSubtype(&subtype);
  } else {
    wfe.wFormatTag = WAVE_FORMAT_PCM;
    wfe.nChannels = 6;
    // Indexed by position: 0 is plain audio, 1 and 2 are PES, 3 and 4 are packs. The major type
    // agreed on here later tells FillBuffer which headers to write.
    static const GUID* const kMajor[5] = {&MEDIATYPE_Audio, &MEDIATYPE_MPEG2_PES, &MEDIATYPE_MPEG2_PES,
                                          &MEDIATYPE_DVD_ENCRYPTED_PACK, &MEDIATYPE_DVD_ENCRYPTED_PACK};
    pmt->SetType(kMajor[position]);
    pmt->SetSubtype(m_format.kind == dtsac3::Kind::Dts ? &MEDIASUBTYPE_DTS : &MEDIASUBTYPE_DOLBY_AC3);
    // Positions 1 and 3: the same streams without a format block.
    if (position == 1 || position == 3) {
      pmt->SetFormatType(&FORMAT_None);
      return S_OK;
    }
  }
  pmt->SetFormatType(&FORMAT_WaveFormatEx);
  return pmt->SetFormat(reinterpret_cast<BYTE*>(&wfe), sizeof(wfe)) ? S_OK : E_OUTOFMEMORY;
}

HRESULT CDTSAC3Stream::CheckMediaType(const CMediaType* pmt) {
  if (!pmt) return E_INVALIDARG;
  const GUID& major = pmt->majortype;
  if ((major == MEDIATYPE_Audio || major == MEDIATYPE_MPEG2_PES || major == MEDIATYPE_DVD_ENCRYPTED_PACK) &&
      IsDvdSubtype(pmt->subtype))
    return S_OK;
  return IsWaveType(*pmt, dvdaudio::kTagDts) || IsWaveType(*pmt, dvdaudio::kTagAc3) ? S_OK : E_INVALIDARG;
}

HRESULT CDTSAC3Stream::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* properties) {
  properties->cBuffers = 1;
  // Room for both headers is reserved whichever type is connected, so the size holds for all three
  // layouts: a 1792-byte frame asks for 1792 + 14 + 21 = 1827 bytes.
  properties->cbBuffer = LONG(m_format.frameSize + dvdaudio::kPackHeaderSize + dvdaudio::kPesHeaderSize);
  ALLOCATOR_PROPERTIES actual = {};
  HRESULT hr = allocator->SetProperties(properties, &actual);
  if (FAILED(hr)) return hr;
  // An allocator may succeed and still grant less than asked; that is refused here, since
  // FillBuffer cannot split a frame.
  return actual.cbBuffer < properties->cbBuffer ? E_FAIL : S_OK;
}

HRESULT CDTSAC3Stream::FillBuffer(IMediaSample*, int frame, BYTE* buffer, long& length) {
  const bool pack = m_mt.majortype == MEDIATYPE_DVD_ENCRYPTED_PACK;
  const bool pes = pack || m_mt.majortype == MEDIATYPE_MPEG2_PES;
  // A pack also carries the PES header, so the sum is 0 for plain audio, 21 for PES and 35 for a
  // pack.
  const size_t headers = (pack ? dvdaudio::kPackHeaderSize : 0) + (pes ? dvdaudio::kPesHeaderSize : 0);
  // On entry length is the room in the buffer, on success the bytes written. The check must
  // precede the header writers, which test no bounds themselves.
  if (length < 0 || size_t(length) < headers + m_format.frameSize) return E_FAIL;
  BYTE* out = buffer;
  if (pack) out += dvdaudio::WritePackHeader(out);
  if (pes) out += dvdaudio::WritePesHeader(out, m_format.frameSize, m_format.substream, 1);
  // A short frame ends the stream.
  if (m_file.ReadAt(int64_t(frame) * m_format.frameSize, out, m_format.frameSize) != m_format.frameSize)
    return S_FALSE;
  length = long(headers + m_format.frameSize);
  return S_OK;
}
