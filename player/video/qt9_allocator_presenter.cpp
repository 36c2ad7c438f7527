#include "qt9_allocator_presenter.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "blitters.h"

namespace DSObjects {

CQT9AllocatorPresenter::CQT9AllocatorPresenter(HWND window, HRESULT* hr) : CDX9AllocatorPresenter(window, hr) {}

CQT9AllocatorPresenter::~CQT9AllocatorPresenter() {
  m_pShrunkUpload.Release();
  m_pFrameUpload.Release();
  m_pVideoSurfaceOff.Release();
}

STDMETHODIMP CQT9AllocatorPresenter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IQTVideoSurface) return GetInterface(static_cast<IQTVideoSurface*>(this), ppv);
  return CDX9AllocatorPresenter::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CQT9AllocatorPresenter::CreateVideoSurfaces() {
  m_pShrunkUpload.Release();
  m_shrunkSize = {};
  m_frameOnlyShown = false;
  m_pVideoSurfaceOff.Release();
  m_pFrameUpload.Release();
  HRESULT hr = CDX9AllocatorPresenter::CreateVideoSurfaces();
  if (FAILED(hr)) return hr;
  const UINT width = UINT(m_nativeVideoSize.cx), height = UINT(m_nativeVideoSize.cy);
  hr = m_pD3DDev->CreateOffscreenPlainSurface(width, height, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &m_pVideoSurfaceOff,
                                              nullptr);
  if (FAILED(hr)) return hr;
  // Frames go up straight into the video surface, so the upload copy takes
  // its format. Without it frames are written into the frame surface itself,
  // slowly.
  D3DSURFACE_DESC desc;
  if (SUCCEEDED(m_pVideoSurface->GetDesc(&desc)))
    m_pD3DDev->CreateOffscreenPlainSurface(width, height, desc.Format, D3DPOOL_SYSTEMMEM, &m_pFrameUpload, nullptr);
  return S_OK;
}

void CQT9AllocatorPresenter::ReleaseVideoSurfaces() {
  m_pShrunkUpload.Release();
  m_shrunkSize = {};
  m_frameOnlyShown = false;
  m_pFrameUpload.Release();
  m_pVideoSurfaceOff.Release();
  CDX9AllocatorPresenter::ReleaseVideoSurfaces();
}

STDMETHODIMP CQT9AllocatorPresenter::PrepareSurfaces(const BITMAP* bitmap) {
  if (!bitmap) return E_POINTER;
  CAutoLock lock(this);
  ReleaseVideoSurfaces();
  m_shown = Shown::kNothing;
  m_frame.clear();
  m_frameKept = m_videoSurfaceBehind = m_frameOnlyShown = false;
  m_nativeVideoSize = m_aspectRatio = {bitmap->bmWidth, std::abs(bitmap->bmHeight)};
  m_blank = true;
  return FAILED(CreateVideoSurfaces()) ? E_FAIL : S_OK;
}

// Whether the bitmap's layout is the frame surface's. The row length must
// hold the announced width, so no row is read past its end.
bool CQT9AllocatorPresenter::FitsFrame(const BITMAP& bitmap, const D3DSURFACE_DESC& desc) const {
  const int bits = bitmap.bmBitsPixel;
  if (bits != 16 && bits != 24 && bits != 32) return false;
  if (!bitmap.bmBits || bitmap.bmWidth != LONG(desc.Width) || std::abs(bitmap.bmHeight) != LONG(desc.Height))
    return false;
  return int64_t(bitmap.bmWidthBytes) >= int64_t(bitmap.bmWidth) * bits / 8;
}

// Copies a fitting bitmap into the video surface at its own size.
bool CQT9AllocatorPresenter::CopyBitmap(const BITMAP& bitmap, const D3DSURFACE_DESC& desc) {
  IDirect3DSurface9* written = m_pFrameUpload ? m_pFrameUpload.p : m_pVideoSurfaceOff.p;
  D3DLOCKED_RECT locked;
  if (FAILED(written->LockRect(&locked, nullptr, 0))) return false;
  // The bitmap's first row goes to the surface's top row.
  BlitRGBToRGB(int(desc.Width), int(desc.Height), static_cast<uint8_t*>(locked.pBits), locked.Pitch, 32,
               static_cast<const uint8_t*>(bitmap.bmBits), bitmap.bmWidthBytes, bitmap.bmBitsPixel);
  written->UnlockRect();
  m_frameKept = m_videoSurfaceBehind = m_frameOnlyShown = false;
  m_shrunkSize = {};
  if (!m_pVideoSurface) return true;
  // The upload skips the frame surface: a stretch of a whole frame on the
  // device costs more than the upload itself under Wine.
  if (written == m_pFrameUpload.p) return SUCCEEDED(m_pD3DDev->UpdateSurface(written, nullptr, m_pVideoSurface, nullptr));
  return SUCCEEDED(m_pD3DDev->StretchRect(written, nullptr, m_pVideoSurface, nullptr, D3DTEXF_NONE));
}

// Only with the upload copy: a frame kept in process memory needs it to
// reach the video surface again.
bool CQT9AllocatorPresenter::ShrinksTo(SIZE shown) const {
  const SIZE frame = m_nativeVideoSize;
  return m_pFrameUpload && shown.cx > 0 && shown.cy > 0 && shown.cx <= frame.cx && shown.cy <= frame.cy &&
         (shown.cx < frame.cx || shown.cy < frame.cy);
}

// An odd frame edge is rounded off and the rest stretched over the video
// rectangle, so only a frame of even width and height is its own picture.
bool CQT9AllocatorPresenter::ShownAtOwnSize(SIZE shown) const {
  const SIZE frame = m_nativeVideoSize;
  return m_pFrameUpload && shown.cx == frame.cx && shown.cy == frame.cy && frame.cx % 2 == 0 && frame.cy % 2 == 0;
}

// Whether the frame on show reaches the back buffer from m_pShrunkUpload.
bool CQT9AllocatorPresenter::MadeForBackBuffer(SIZE shown) const { return ShrinksTo(shown) || ShownAtOwnSize(shown); }

// The shrunken frame stays in system memory in the back buffer's format:
// Paint sends it up straight into the back buffer.
bool CQT9AllocatorPresenter::MakeShrunkSurfaces(SIZE shown) {
  D3DSURFACE_DESC desc;
  if (m_pShrunkUpload && SUCCEEDED(m_pShrunkUpload->GetDesc(&desc)) && desc.Width == UINT(shown.cx) &&
      desc.Height == UINT(shown.cy))
    return true;
  m_pShrunkUpload.Release();
  m_shrunkSize = {};
  CComPtr<IDirect3DSurface9> backBuffer;
  if (!m_pD3DDev || FAILED(m_pD3DDev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer)) ||
      FAILED(backBuffer->GetDesc(&desc)))
    return false;
  // Frames are written into it 32 bits a pixel.
  if (desc.Format != D3DFMT_X8R8G8B8 && desc.Format != D3DFMT_A8R8G8B8) return false;
  return SUCCEEDED(m_pD3DDev->CreateOffscreenPlainSurface(UINT(shown.cx), UINT(shown.cy), desc.Format,
                                                          D3DPOOL_SYSTEMMEM, &m_pShrunkUpload, nullptr));
}

// The bitmap goes into m_frame a band of rows at a time. A 32-bit bitmap is
// shrunk straight from its rows, each band before it is copied, so the copy
// reads the band from the cache; its streaming stores would have taken
// m_frame's rows out of the cache before a shrink from there. Other depths
// are shrunk from m_frame, converted.
bool CQT9AllocatorPresenter::CopyAndShrinkBitmap(const BITMAP& bitmap, SIZE shown) {
  const int width = m_nativeVideoSize.cx, height = m_nativeVideoSize.cy;
  if (!MakeShrunkSurfaces(shown) || !m_shrink.Plan(width, height, shown.cx, shown.cy)) return false;
  const size_t rowBytes = size_t(width) * 4, shrunkRowBytes = size_t(shown.cx) * 4;
  try {
    m_frame.resize(rowBytes * size_t(height));
    m_shrunk.resize(shrunkRowBytes * size_t(shown.cy));
  } catch (const std::bad_alloc&) {
    m_frame.clear();
    m_shrunk.clear();
    m_frameKept = false;
    return false;
  }
  const auto* bits = static_cast<const uint8_t*>(bitmap.bmBits);
  auto copy = [&](int first, int rows) {
    BlitRGBToRGB(width, rows, &m_frame[size_t(first) * rowBytes], int(rowBytes), 32,
                 bits + ptrdiff_t(first) * bitmap.bmWidthBytes, bitmap.bmWidthBytes, bitmap.bmBitsPixel);
  };
  const bool fromBitmap = bitmap.bmBitsPixel == 32;
  const uint8_t* source = fromBitmap ? bits : m_frame.data();
  const ptrdiff_t sourcePitch = fromBitmap ? ptrdiff_t(bitmap.bmWidthBytes) : ptrdiff_t(rowBytes);
  auto shrinkReady = [&](int arrived, int& made) {
    int ready = made;
    while (ready < shown.cy && m_shrink.SourceRowsFor(ready + 1) <= arrived) ++ready;
    m_shrink.Rows(source, sourcePitch, m_shrunk.data(), ptrdiff_t(shrunkRowBytes), made, ready);
    made = ready;
  };
  constexpr int kBandRows = 16;
  int made = 0;
  for (int first = 0; first < height; first += kBandRows) {
    const int rows = std::min(kBandRows, height - first);
    if (fromBitmap) shrinkReady(first + rows, made);
    copy(first, rows);
    if (!fromBitmap) shrinkReady(first + rows, made);
  }
  m_frameKept = m_videoSurfaceBehind = true;
  m_frameOnlyShown = false;
  // Locked only now: the lock waits for the device's thread to finish the
  // last frame's upload from this surface, which ran beside the work above.
  D3DLOCKED_RECT locked;
  if (FAILED(m_pShrunkUpload->LockRect(&locked, nullptr, 0))) {
    m_shrunkSize = {};
    return true;
  }
  BlitRGBToRGB(shown.cx, shown.cy, static_cast<uint8_t*>(locked.pBits), locked.Pitch, 32, m_shrunk.data(),
               int(shrunkRowBytes), 32);
  m_pShrunkUpload->UnlockRect();
  m_shrunkSize = shown;
  return true;
}

// The bitmap is written once, straight into the system-memory surface that
// Paint sends up into the back buffer; the video surface and m_frame get the
// frame only when a paint at another size or a grab needs it.
bool CQT9AllocatorPresenter::CopyBitmapForBackBuffer(const BITMAP& bitmap, SIZE shown) {
  if (!MakeShrunkSurfaces(shown)) return false;
  D3DLOCKED_RECT locked;
  if (FAILED(m_pShrunkUpload->LockRect(&locked, nullptr, 0))) return false;
  BlitRGBToRGB(shown.cx, shown.cy, static_cast<uint8_t*>(locked.pBits), locked.Pitch, 32,
               static_cast<const uint8_t*>(bitmap.bmBits), bitmap.bmWidthBytes, bitmap.bmBitsPixel);
  m_pShrunkUpload->UnlockRect();
  m_frameKept = false;
  m_videoSurfaceBehind = m_frameOnlyShown = true;
  m_shrunkSize = shown;
  return true;
}

// From the upload copy the frame last went through: the video surface's,
// or the back buffer's when the frame went nowhere else.
bool CQT9AllocatorPresenter::KeepFrameFromUpload() {
  IDirect3DSurface9* upload = m_frameOnlyShown ? m_pShrunkUpload.p : m_pFrameUpload.p;
  D3DLOCKED_RECT locked;
  const size_t rowBytes = size_t(m_nativeVideoSize.cx) * 4, height = size_t(m_nativeVideoSize.cy);
  if (!upload || FAILED(upload->LockRect(&locked, nullptr, D3DLOCK_READONLY))) return false;
  try {
    m_frame.resize(rowBytes * height);
  } catch (const std::bad_alloc&) {
    upload->UnlockRect();
    m_frame.clear();
    return false;
  }
  for (size_t y = 0; y < height; ++y)
    memcpy(&m_frame[y * rowBytes], static_cast<const uint8_t*>(locked.pBits) + ptrdiff_t(y) * locked.Pitch, rowBytes);
  upload->UnlockRect();
  m_frameKept = true;
  m_videoSurfaceBehind = m_frameOnlyShown;
  m_frameOnlyShown = false;
  return true;
}

// At the frame's own size the plan copies each pixel unchanged.
bool CQT9AllocatorPresenter::ShrinkKeptFrame(SIZE shown) {
  if (!m_frameKept && !KeepFrameFromUpload()) return false;
  if (!MakeShrunkSurfaces(shown) || !m_shrink.Plan(m_nativeVideoSize.cx, m_nativeVideoSize.cy, shown.cx, shown.cy))
    return false;
  D3DLOCKED_RECT locked;
  if (FAILED(m_pShrunkUpload->LockRect(&locked, nullptr, 0))) return false;
  m_shrink.Rows(m_frame.data(), ptrdiff_t(m_nativeVideoSize.cx) * 4, static_cast<uint8_t*>(locked.pBits), locked.Pitch,
                0, shown.cy);
  m_pShrunkUpload->UnlockRect();
  m_shrunkSize = shown;
  return true;
}

void CQT9AllocatorPresenter::SendUpKeptFrame() {
  if (m_shown == Shown::kFrame && m_frameOnlyShown) KeepFrameFromUpload();
  if (m_shown != Shown::kFrame || !m_frameKept || !m_videoSurfaceBehind || !m_pFrameUpload || !m_pVideoSurface) return;
  D3DLOCKED_RECT locked;
  if (FAILED(m_pFrameUpload->LockRect(&locked, nullptr, 0))) return;
  const size_t rowBytes = size_t(m_nativeVideoSize.cx) * 4;
  for (LONG y = 0; y < m_nativeVideoSize.cy; ++y)
    memcpy(static_cast<uint8_t*>(locked.pBits) + ptrdiff_t(y) * locked.Pitch, &m_frame[size_t(y) * rowBytes], rowBytes);
  m_pFrameUpload->UnlockRect();
  if (SUCCEEDED(m_pD3DDev->UpdateSurface(m_pFrameUpload, nullptr, m_pVideoSurface, nullptr)))
    m_videoSurfaceBehind = false;
}

IDirect3DSurface9* CQT9AllocatorPresenter::FrameSurfaceFor(SIZE shown) {
  if (m_shown == Shown::kFrame && MadeForBackBuffer(shown)) {
    if (m_pShrunkUpload && m_shrunkSize.cx == shown.cx && m_shrunkSize.cy == shown.cy) return m_pShrunkUpload;
    if (ShrinkKeptFrame(shown)) return m_pShrunkUpload;
  }
  SendUpKeptFrame();
  return m_pVideoSurface;
}

bool CQT9AllocatorPresenter::ReadKeptFrame(uint8_t* bottomUp, UINT width, UINT height) {
  if (m_shown == Shown::kFrame && m_frameOnlyShown) KeepFrameFromUpload();
  if (m_shown != Shown::kFrame || !m_frameKept || LONG(width) != m_nativeVideoSize.cx ||
      LONG(height) != m_nativeVideoSize.cy || m_frame.size() != size_t(width) * height * 4)
    return false;
  const size_t rowBytes = size_t(width) * 4;
  for (UINT y = 0; y < height; ++y) memcpy(bottomUp + (height - 1 - y) * rowBytes, &m_frame[y * rowBytes], rowBytes);
  return true;
}

void CQT9AllocatorPresenter::DrawUnsupportedFormatMessage() {
  m_pD3DDev->ColorFill(m_pVideoSurfaceOff, nullptr, 0);
  HDC dc = nullptr;
  if (FAILED(m_pVideoSurfaceOff->GetDC(&dc))) return;
  static const wchar_t kMessage[] = L"Sorry, this color format is not supported";
  SetBkColor(dc, 0);
  SetTextColor(dc, 0x404040);
  TextOutW(dc, 10, 10, kMessage, int(wcslen(kMessage)));
  m_pVideoSurfaceOff->ReleaseDC(dc);
}

STDMETHODIMP CQT9AllocatorPresenter::PresentBitmap(const BITMAP* bitmap) {
  // Held across the frame: Paint on the player view's thread may reset the
  // device and release these surfaces.
  CAutoLock lock(this);
  m_blank = false;
  D3DSURFACE_DESC desc;
  if (!m_pVideoSurfaceOff || FAILED(m_pVideoSurfaceOff->GetDesc(&desc))) return E_FAIL;
  const SIZE shown{m_videoRect.right - m_videoRect.left, m_videoRect.bottom - m_videoRect.top};
  if (bitmap && FitsFrame(*bitmap, desc) &&
      ((ShrinksTo(shown) && CopyAndShrinkBitmap(*bitmap, shown)) ||
       (ShownAtOwnSize(shown) && CopyBitmapForBackBuffer(*bitmap, shown)) || CopyBitmap(*bitmap, desc))) {
    // A frame written into the frame surface alone has no copy to restore.
    m_shown = m_pFrameUpload ? Shown::kFrame : Shown::kNothing;
  } else {
    DrawUnsupportedFormatMessage();
    if (m_pVideoSurface) m_pD3DDev->StretchRect(m_pVideoSurfaceOff, nullptr, m_pVideoSurface, nullptr, D3DTEXF_NONE);
    m_shown = Shown::kMessage;
    m_frameKept = m_videoSurfaceBehind = m_frameOnlyShown = false;
    m_shrunkSize = {};
  }
  Paint(true);
  return S_OK;
}

// The frame on show is kept in process memory across the reset (the upload
// copy goes with the old device) and sent up again by the next paint.
bool CQT9AllocatorPresenter::ResetDevice() {
  CAutoLock lock(this);
  m_blank = false;
  const Shown shown = m_shown;
  if (shown == Shown::kFrame && !m_frameKept) KeepFrameFromUpload();
  m_shown = Shown::kNothing;
  if (!CDX9AllocatorPresenter::ResetDevice()) return false;
  if (shown == Shown::kMessage) {
    DrawUnsupportedFormatMessage();
    if (m_pVideoSurface) m_pD3DDev->StretchRect(m_pVideoSurfaceOff, nullptr, m_pVideoSurface, nullptr, D3DTEXF_NONE);
    m_shown = Shown::kMessage;
  } else if (shown == Shown::kFrame && m_frameKept) {
    m_shown = Shown::kFrame;
    m_videoSurfaceBehind = true;
  }
  return true;
}

}  // namespace DSObjects
