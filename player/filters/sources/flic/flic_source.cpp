// The FLIC source filter and its stream (see flic_source.h).
#include "flic_source.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "media_helpers.h"

CFLICStream::CFLICStream(LPCWSTR fileName, CSource* filter, HRESULT* phr)
    : CBaseStream(L"FLIC stream", filter, phr) {
  CAutoLock lock(&m_cSharedState);
  if (FAILED(*phr)) return;
  switch (m_flic.Open(fileName)) {
    case flic::FlicFile::OpenResult::Ok:
      break;
    case flic::FlicFile::OpenResult::OutOfMemory:
      *phr = E_OUTOFMEMORY;
      return;
    // Unreadable files and files that are not FLIC end alike; only lack of memory has its own
    // code.
    default:
      *phr = E_FAIL;
      return;
  }
  m_AvgTimePerFrame = m_flic.FrameDuration();
  // Every frame lasts equally long, so the length is a plain product: 20 frames of 500000 units
  // make 10000000, or one second.
  m_rtDuration = m_rtStop = m_AvgTimePerFrame * m_flic.FrameCount();
  *phr = m_rtDuration > 0 ? S_OK : E_FAIL;
}

HRESULT CFLICStream::GetMediaType(int position, CMediaType* pmt) {
  CAutoLock lock(m_pFilter->pStateLock());
  if (position < 0) return E_INVALIDARG;
  if (position > 0) return VFW_S_NO_MORE_ITEMS;
  // The picture pointer stays null until Open has succeeded, so no type with a zero size is
  // offered.
  if (!m_flic.Picture()) return E_UNEXPECTED;
  VIDEOINFOHEADER vih = {};
  vih.AvgTimePerFrame = m_AvgTimePerFrame;
  BITMAPINFOHEADER& bih = vih.bmiHeader;
  bih.biSize = sizeof(BITMAPINFOHEADER);
  bih.biWidth = m_flic.Width();
  bih.biHeight = -m_flic.Height();  // top-down
  bih.biPlanes = 1;
  bih.biBitCount = 32;
  bih.biCompression = BI_RGB;
  bih.biSizeImage = DWORD(m_flic.Width()) * DWORD(m_flic.Height()) * 4;
  pmt->InitMediaType();
  pmt->SetType(&MEDIATYPE_Video);
  pmt->SetSubtype(&MEDIASUBTYPE_RGB32);
  pmt->SetFormatType(&FORMAT_VideoInfo);
  pmt->SetTemporalCompression(TRUE);
  pmt->SetSampleSize(bih.biSizeImage);
  return pmt->SetFormat(reinterpret_cast<BYTE*>(&vih), sizeof(vih)) ? S_OK : E_OUTOFMEMORY;
}

HRESULT CFLICStream::CheckMediaType(const CMediaType* pmt) {
  // The dimensions are not compared, because FillBuffer crops or pads the picture to the connected
  // format.
  return pmt && pmt->majortype == MEDIATYPE_Video && pmt->subtype == MEDIASUBTYPE_RGB32 &&
                 pmt->formattype == FORMAT_VideoInfo
             ? S_OK
             : E_INVALIDARG;
}

HRESULT CFLICStream::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* properties) {
  properties->cBuffers = 1;
  // Open limits a picture to 2^25 pixels, so this is at most 134217728 and fits a LONG.
  properties->cbBuffer = LONG(m_flic.Width()) * m_flic.Height() * 4;
  ALLOCATOR_PROPERTIES actual = {};
  HRESULT hr = allocator->SetProperties(properties, &actual);
  if (FAILED(hr)) return hr;
  return actual.cbBuffer < properties->cbBuffer ? E_FAIL : S_OK;
}

HRESULT CFLICStream::FillBuffer(IMediaSample* sample, int frame, BYTE* buffer, long& length) {
  AM_MEDIA_TYPE* type = nullptr;
  // A type attached to the sample announces a format change from this sample on. It has to be
  // applied before m_mt is read below, or the rows would be laid out with the old pitch.
  // GetMediaType allocates the structure, so it is freed here once copied.
  if (sample->GetMediaType(&type) == S_OK && type) {
    CMediaType mt(*type);
    SetMediaType(&mt);
    DeleteMediaType(type);
  }
  BITMAPINFOHEADER bih = {};
  if ((m_mt.formattype != FORMAT_VideoInfo && m_mt.formattype != FORMAT_VideoInfo2) ||
      !ExtractBitmapInfoHeader(&m_mt, &bih))
    return S_FALSE;
  // The pixels are 32-bit whatever a downstream type says; a row narrower
  // than the picture takes its left part, and only rows that fit the
  // sample are written.
  const long pitch = bih.biBitCount == 32 && bih.biWidth > 0 ? bih.biWidth * 4 : 0;
  if (pitch <= 0) return S_FALSE;
  // With a pitch of 1280 and a 256000-byte sample, at most 200 rows are written even if the format
  // says 240.
  const long rows = std::min<long>(std::labs(bih.biHeight), length / pitch);

  // The flushing flag is polled between frames, so a long catch-up can stop early; the picture
  // then stays at the last frame decoded.
  m_flic.GoTo(frame, [this] { return m_bFlushing != FALSE; });
  const int width = m_flic.Width(), height = m_flic.Height();
  const int pixels = std::min<int>(width, pitch / 4);
  // Fetched after GoTo, because this call redraws the pixels when decoding has changed the
  // palette.
  const uint32_t* picture = m_flic.PictureRgb32();
  for (long y = 0; y < rows; ++y) {
    auto* out = reinterpret_cast<uint32_t*>(buffer + size_t(y) * pitch);
    int x = 0;
    if (y < height) {
      memcpy(out, picture + size_t(y) * width, size_t(pixels) * 4);
      x = pixels;
    }
    // Clears whatever the picture does not cover. A 320-pixel picture in a 352-pixel row leaves 32
    // pixels, or 128 bytes; below the picture x is still 0 and the whole row is cleared.
    memset(out + x, 0, size_t(pitch) - size_t(x) * 4);
  }
  length = pitch * rows;
  return S_OK;
}
