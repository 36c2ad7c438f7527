#include "qt9_allocator_presenter.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "blitters.h"

namespace DSObjects {

CQT9AllocatorPresenter::CQT9AllocatorPresenter(HWND window, HRESULT* hr) : CDX9AllocatorPresenter(window, hr) {}

CQT9AllocatorPresenter::~CQT9AllocatorPresenter() {
  m_pFrameUpload.Release();
  m_pVideoSurfaceOff.Release();
}

STDMETHODIMP CQT9AllocatorPresenter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IQTVideoSurface) return GetInterface(static_cast<IQTVideoSurface*>(this), ppv);
  return CDX9AllocatorPresenter::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CQT9AllocatorPresenter::CreateVideoSurfaces() {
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
  m_pFrameUpload.Release();
  m_pVideoSurfaceOff.Release();
  CDX9AllocatorPresenter::ReleaseVideoSurfaces();
}

STDMETHODIMP CQT9AllocatorPresenter::PrepareSurfaces(const BITMAP* bitmap) {
  if (!bitmap) return E_POINTER;
  CAutoLock lock(this);
  ReleaseVideoSurfaces();
  m_shown = Shown::kNothing;
  m_nativeVideoSize = m_aspectRatio = {bitmap->bmWidth, std::abs(bitmap->bmHeight)};
  return FAILED(CreateVideoSurfaces()) ? E_FAIL : S_OK;
}

// Copies the bitmap into the video surface when its layout is the frame
// surface's; false otherwise. The row length must hold the announced width,
// so no row is read past its end.
bool CQT9AllocatorPresenter::CopyBitmap(const BITMAP& bitmap, const D3DSURFACE_DESC& desc) {
  const int bits = bitmap.bmBitsPixel;
  if (bits != 16 && bits != 24 && bits != 32) return false;
  if (!bitmap.bmBits || bitmap.bmWidth != LONG(desc.Width) || std::abs(bitmap.bmHeight) != LONG(desc.Height))
    return false;
  if (int64_t(bitmap.bmWidthBytes) < int64_t(bitmap.bmWidth) * bits / 8) return false;
  IDirect3DSurface9* written = m_pFrameUpload ? m_pFrameUpload.p : m_pVideoSurfaceOff.p;
  D3DLOCKED_RECT locked;
  if (FAILED(written->LockRect(&locked, nullptr, 0))) return false;
  // The bitmap's first row goes to the surface's top row.
  BlitRGBToRGB(int(desc.Width), int(desc.Height), static_cast<uint8_t*>(locked.pBits), locked.Pitch, 32,
               static_cast<const uint8_t*>(bitmap.bmBits), bitmap.bmWidthBytes, bits);
  written->UnlockRect();
  if (!m_pVideoSurface) return true;
  // The upload skips the frame surface: a stretch of a whole frame on the
  // device costs more than the upload itself under Wine.
  if (written == m_pFrameUpload.p) return SUCCEEDED(m_pD3DDev->UpdateSurface(written, nullptr, m_pVideoSurface, nullptr));
  return SUCCEEDED(m_pD3DDev->StretchRect(written, nullptr, m_pVideoSurface, nullptr, D3DTEXF_NONE));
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
  D3DSURFACE_DESC desc;
  if (!m_pVideoSurfaceOff || FAILED(m_pVideoSurfaceOff->GetDesc(&desc))) return E_FAIL;
  if (bitmap && CopyBitmap(*bitmap, desc)) {
    // A frame written into the frame surface alone has no copy to restore.
    m_shown = m_pFrameUpload ? Shown::kFrame : Shown::kNothing;
  } else {
    DrawUnsupportedFormatMessage();
    if (m_pVideoSurface) m_pD3DDev->StretchRect(m_pVideoSurfaceOff, nullptr, m_pVideoSurface, nullptr, D3DTEXF_NONE);
    m_shown = Shown::kMessage;
  }
  Paint(true);
  return S_OK;
}

bool CQT9AllocatorPresenter::ResetDevice() {
  CAutoLock lock(this);
  const Shown shown = m_shown;
  m_shown = Shown::kNothing;
  // The frame's rows are kept outside the old device's surfaces, which go
  // with it.
  std::vector<uint8_t> frame;
  size_t rowBytes = 0;
  D3DSURFACE_DESC desc{};
  D3DLOCKED_RECT locked;
  if (shown == Shown::kFrame && m_pFrameUpload && SUCCEEDED(m_pFrameUpload->GetDesc(&desc)) &&
      SUCCEEDED(m_pFrameUpload->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
    rowBytes = size_t(desc.Width) * 4;
    frame.resize(rowBytes * desc.Height);
    for (UINT y = 0; y < desc.Height; ++y)
      memcpy(&frame[y * rowBytes], static_cast<const uint8_t*>(locked.pBits) + ptrdiff_t(y) * locked.Pitch, rowBytes);
    m_pFrameUpload->UnlockRect();
  }
  if (!CDX9AllocatorPresenter::ResetDevice()) return false;

  D3DSURFACE_DESC now{};
  if (shown == Shown::kMessage) {
    DrawUnsupportedFormatMessage();
    if (m_pVideoSurface) m_pD3DDev->StretchRect(m_pVideoSurfaceOff, nullptr, m_pVideoSurface, nullptr, D3DTEXF_NONE);
    m_shown = Shown::kMessage;
  } else if (!frame.empty() && m_pFrameUpload && m_pVideoSurface && SUCCEEDED(m_pFrameUpload->GetDesc(&now)) &&
             now.Width == desc.Width && now.Height == desc.Height &&
             SUCCEEDED(m_pFrameUpload->LockRect(&locked, nullptr, 0))) {
    for (UINT y = 0; y < desc.Height; ++y)
      memcpy(static_cast<uint8_t*>(locked.pBits) + ptrdiff_t(y) * locked.Pitch, &frame[y * rowBytes], rowBytes);
    m_pFrameUpload->UnlockRect();
    if (SUCCEEDED(m_pD3DDev->UpdateSurface(m_pFrameUpload, nullptr, m_pVideoSurface, nullptr))) m_shown = Shown::kFrame;
  }
  return true;
}

}  // namespace DSObjects
