// The D2V source filter and its stream (see d2v_source.h).
#include "d2v_source.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

constexpr REFERENCE_TIME kMaxLateness = 100000000;  // 10 s: more is no lateness to catch up

// Converts in two calls: the first returns the byte count including the terminating null, the
// second fills the string, and the resize drops that null. A failed conversion gives an empty
// string, which the constructor treats as a failed open.
std::string AnsiPath(LPCWSTR name) {
  const int bytes = WideCharToMultiByte(CP_ACP, 0, name, -1, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return {};
  std::string out(size_t(bytes), '\0');
  WideCharToMultiByte(CP_ACP, 0, name, -1, out.data(), bytes, nullptr, nullptr);
  out.resize(size_t(bytes) - 1);
  return out;
}

// Rows of YUY2 black.
void FillBlack(BYTE* row, int bytes) {
  // Steps by luma/chroma byte pairs, so an odd last byte stays unwritten.
  for (int i = 0; i + 1 < bytes; i += 2) {
    row[i] = 16;
    row[i + 1] = 128;
  }
}

}  // namespace

CD2VSource::CD2VSource(LPUNKNOWN owner, HRESULT* phr) : CBaseSource<CD2VStream>(owner, phr, CLSID_D2VSource) {}

CD2VStream::CD2VStream(LPCWSTR fileName, CSource* filter, HRESULT* phr)
    : CBaseStream(L"D2V stream", filter, phr) {
  CAutoLock lock(&m_cSharedState);
  if (FAILED(*phr)) return;
  m_decoder.reset(new (std::nothrow) d2v::CD2VDecoder);
  if (!m_decoder) {
    *phr = E_OUTOFMEMORY;
    return;
  }
  const std::string path = AnsiPath(fileName);
  if (path.empty() || !m_decoder->Open(path.c_str(), d2v::kOutputYuy2)) {
    // From here on a null decoder means that nothing is open; GetMediaType and FillBuffer test for
    // it.
    m_decoder.reset();
    *phr = E_FAIL;
    return;
  }
  // YUY2 takes two bytes a pixel; four leave room for a connected type of up to 32 bits, the bound
  // FillBuffer checks before decoding.
  const size_t bytes = size_t(4) * m_decoder->ClipWidth() * m_decoder->ClipHeight();
  m_frameBuffer.reset(new (std::nothrow) BYTE[bytes]);
  if (!m_frameBuffer) {
    *phr = E_OUTOFMEMORY;
    return;
  }
  // A frame rate of 0 (frames per 1000 s) would divide by zero.
  const int rate = m_decoder->FrameRate();
  // 1000 seconds are 10,000,000,000 units of 100 ns, so a rate of 25000 gives 400000 units, or 40
  // ms a frame.
  m_AvgTimePerFrame = rate > 0 ? 10000000000LL / rate : 0;
  // A zero frame time or an empty frame list both make the duration 0, which fails the
  // construction.
  m_rtDuration = m_rtStop = m_AvgTimePerFrame * REFERENCE_TIME(m_decoder->FrameCount());
  *phr = m_rtDuration > 0 ? S_OK : E_FAIL;
}

CD2VStream::~CD2VStream() {
  // Releasing the members here keeps it under the lock; their own destructors would run only after
  // the lock had gone.
  CAutoLock lock(&m_cSharedState);
  m_decoder.reset();
  m_frameBuffer.reset();
}

HRESULT CD2VStream::GetMediaType(int position, CMediaType* pmt) {
  CAutoLock lock(m_pFilter->pStateLock());
  // One type is offered, at position 0; higher positions end the enumeration, negative ones are
  // errors.
  if (position < 0) return E_INVALIDARG;
  if (position > 0) return VFW_S_NO_MORE_ITEMS;
  if (!m_decoder) return E_UNEXPECTED;
  VIDEOINFOHEADER vih = {};
  vih.AvgTimePerFrame = m_AvgTimePerFrame;
  BITMAPINFOHEADER& bih = vih.bmiHeader;
  bih.biSize = sizeof(BITMAPINFOHEADER);
  bih.biWidth = m_decoder->ClipWidth();
  bih.biHeight = m_decoder->ClipHeight();
  bih.biPlanes = 1;
  bih.biBitCount = 16;
  bih.biCompression = MAKEFOURCC('Y', 'U', 'Y', '2');
  bih.biSizeImage = DWORD(bih.biWidth) * DWORD(bih.biHeight) * 16 / 8;
  pmt->InitMediaType();
  pmt->SetType(&MEDIATYPE_Video);
  pmt->SetSubtype(&MEDIASUBTYPE_YUY2);
  pmt->SetFormatType(&FORMAT_VideoInfo);
  pmt->SetTemporalCompression(FALSE);
  pmt->SetFormat(reinterpret_cast<BYTE*>(&vih), sizeof(vih));
  pmt->SetSampleSize(bih.biSizeImage);
  return S_OK;
}

HRESULT CD2VStream::CheckMediaType(const CMediaType* pmt) {
  return pmt && pmt->majortype == MEDIATYPE_Video && pmt->subtype == MEDIASUBTYPE_YUY2 &&
                 pmt->formattype == FORMAT_VideoInfo
             ? S_OK
             : E_INVALIDARG;
}

HRESULT CD2VStream::SetMediaType(const CMediaType* pmt) {
  // Refusing before the base call leaves m_mt, which GetOutputDimensions reads, as it was.
  if (m_decoder && pmt->subtype != MEDIASUBTYPE_YUY2) return E_FAIL;
  return CSourceStream::SetMediaType(pmt);
}

bool CD2VStream::GetOutputDimensions(int& width, int& height, int& bitCount) const {
  const BITMAPINFOHEADER* bih = nullptr;
  if (m_mt.formattype == FORMAT_VideoInfo && m_mt.cbFormat >= sizeof(VIDEOINFOHEADER))
    bih = &reinterpret_cast<const VIDEOINFOHEADER*>(m_mt.pbFormat)->bmiHeader;
  else if (m_mt.formattype == FORMAT_VideoInfo2 && m_mt.cbFormat >= sizeof(VIDEOINFOHEADER2))
    bih = &reinterpret_cast<const VIDEOINFOHEADER2*>(m_mt.pbFormat)->bmiHeader;
  if (!bih) return false;
  width = bih->biWidth;
  // A negative height marks a top-down bitmap; only the row count matters here.
  height = std::abs(bih->biHeight);
  bitCount = bih->biBitCount;
  return true;
}

HRESULT CD2VStream::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* properties) {
  int w = 0, h = 0, b = 0;
  if (!GetOutputDimensions(w, h, b)) return E_FAIL;
  properties->cBuffers = 1;
  properties->cbBuffer = LONG(int64_t(w) * h * b / 8);
  ALLOCATOR_PROPERTIES actual = {};
  HRESULT hr = allocator->SetProperties(properties, &actual);
  if (FAILED(hr)) return hr;
  // An allocator may succeed yet grant less than was asked, so the granted size is checked too.
  return actual.cbBuffer < properties->cbBuffer ? E_FAIL : S_OK;
}

// On entry `length` is the room in `buffer`, on return the bytes filled. The clip's size sets the
// decoding pitch, the connected type's the output pitch.
HRESULT CD2VStream::FillBuffer(IMediaSample* sample, int frame, BYTE* buffer, long& length) {
  if (!m_decoder) return S_FALSE;
  AM_MEDIA_TYPE* type = nullptr;
  if (sample->GetMediaType(&type) == S_OK && type) {
    // A dynamic format change: taken before the frame is decoded; a type
    // that is refused leaves the previous dimensions.
    CMediaType mt(*type);
    SetMediaType(&mt);
    DeleteMediaType(type);
  }
  int w = 0, h = 0, b = 0;
  if (!GetOutputDimensions(w, h, b) || w <= 0 || b <= 0) return S_FALSE;
  const int clipWidth = m_decoder->ClipWidth(), clipHeight = m_decoder->ClipHeight();
  const int inPitch = clipWidth * b / 8, outPitch = w * b / 8;
  if (inPitch > 4 * clipWidth) return S_FALSE;  // more than the frame buffer's rows hold
  // Only rows that fit the sample are written.
  const int rows = int(std::min<int64_t>(h, outPitch > 0 ? length / outPitch : 0));
  // A failed decode blackens the whole clip area, so no stale or partial picture is delivered.
  if (!m_decoder->Decode(m_frameBuffer.get(), uint32_t(frame), inPitch))
    for (int y = 0; y < clipHeight; ++y) FillBlack(m_frameBuffer.get() + size_t(y) * inPitch, inPitch);
  // The smaller pitch bounds both sides: a 704-pixel clip in a 720-pixel YUY2 type copies 1408 of
  // 1440 bytes a row.
  const int copy = std::min(inPitch, outPitch);
  for (int y = 0; y < rows; ++y) {
    BYTE* out = buffer + size_t(y) * outPitch;
    // Rows below the clip are not in the frame buffer: black.
    if (y < clipHeight)
      memcpy(out, m_frameBuffer.get() + size_t(y) * inPitch, size_t(copy));
    else
      FillBlack(out, copy);
  }
  length = outPitch * rows;
  return S_OK;
}

STDMETHODIMP CD2VStream::Notify(IBaseFilter*, Quality q) {
  if (q.Late > 0 && q.Late < kMaxLateness) {
    CAutoLock lock(&m_cSharedState);
    if (m_AvgTimePerFrame > 0) {
      // Rounds down to whole frames: at 400000 units a frame, lateness of 1000000 skips 800000,
      // two frames, and lateness under one frame skips nothing.
      const REFERENCE_TIME skip = (q.Late / m_AvgTimePerFrame) * m_AvgTimePerFrame;
      // Both clocks move by the same amount, so sample times stay in step with the position in the
      // clip.
      m_rtSampleTime += skip;
      m_rtPosition += skip;
    }
  }
  return S_OK;
}
