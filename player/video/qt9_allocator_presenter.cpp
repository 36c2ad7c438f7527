#include "qt9_allocator_presenter.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "blitters.h"

namespace DSObjects {

namespace {

// Whether the bitmap can be copied as a frame of the given size: a depth the
// blitter knows, bits, the size exactly, and rows long enough for the width.
bool FitsFrame(const BITMAP& bitmap, UINT width, UINT height) {
  const int bits = bitmap.bmBitsPixel;
  if (bits != 16 && bits != 24 && bits != 32) return false;
  if (!bitmap.bmBits || bitmap.bmWidth != LONG(width) || std::abs(bitmap.bmHeight) != LONG(height)) return false;
  return int64_t(bitmap.bmWidthBytes) >= int64_t(bitmap.bmWidth) * bits / 8;
}

}  // namespace

CQT9AllocatorPresenter::CQT9AllocatorPresenter(HWND window, HRESULT* hr) : CDX9AllocatorPresenter(window, hr) {}

CQT9AllocatorPresenter::~CQT9AllocatorPresenter() {
  {
    std::lock_guard<std::mutex> lock(m_frameMutex);
    m_stopping = true;
  }
  m_frameChanged.notify_all();
  if (m_thread.joinable()) m_thread.join();
  m_pFrameUpload.Release();
  m_pVideoSurfaceOff.Release();
}

STDMETHODIMP CQT9AllocatorPresenter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IQTVideoSurface) return GetInterface(static_cast<IQTVideoSurface*>(this), ppv);
  return CDX9AllocatorPresenter::NonDelegatingQueryInterface(riid, ppv);
}

void CQT9AllocatorPresenter::SetFrameFormat(bool surfaces) {
  D3DSURFACE_DESC desc{};
  const bool has = surfaces && m_pVideoSurfaceOff && SUCCEEDED(m_pVideoSurfaceOff->GetDesc(&desc));
  std::lock_guard<std::mutex> lock(m_frameMutex);
  m_hasFrameSurface = has;
  m_frameWidth = has ? desc.Width : 0;
  m_frameHeight = has ? desc.Height : 0;
}

HRESULT CQT9AllocatorPresenter::CreateVideoSurfaces() {
  m_pVideoSurfaceOff.Release();
  m_pFrameUpload.Release();
  HRESULT hr = CDX9AllocatorPresenter::CreateVideoSurfaces();
  if (SUCCEEDED(hr)) {
    const UINT width = UINT(m_nativeVideoSize.cx), height = UINT(m_nativeVideoSize.cy);
    hr = m_pD3DDev->CreateOffscreenPlainSurface(width, height, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &m_pVideoSurfaceOff,
                                                nullptr);
    // Frames go up straight into the video surface, so the upload copy takes
    // its format. Without it frames are written into the frame surface
    // itself, slowly.
    D3DSURFACE_DESC desc;
    if (SUCCEEDED(hr) && SUCCEEDED(m_pVideoSurface->GetDesc(&desc)))
      m_pD3DDev->CreateOffscreenPlainSurface(width, height, desc.Format, D3DPOOL_SYSTEMMEM, &m_pFrameUpload, nullptr);
  }
  SetFrameFormat(SUCCEEDED(hr));
  return hr;
}

void CQT9AllocatorPresenter::ReleaseVideoSurfaces() {
  SetFrameFormat(false);
  m_pFrameUpload.Release();
  m_pVideoSurfaceOff.Release();
  CDX9AllocatorPresenter::ReleaseVideoSurfaces();
}

STDMETHODIMP CQT9AllocatorPresenter::PrepareSurfaces(const BITMAP* bitmap) {
  if (!bitmap) return E_POINTER;
  CAutoLock lock(this);
  bool painted;
  PaintWaitingFrame(false, &painted);
  ReleaseVideoSurfaces();
  m_nativeVideoSize = m_aspectRatio = {bitmap->bmWidth, std::abs(bitmap->bmHeight)};
  return FAILED(CreateVideoSurfaces()) ? E_FAIL : S_OK;
}

STDMETHODIMP_(bool) CQT9AllocatorPresenter::Paint(bool all) {
  CAutoLock lock(this);
  bool painted = false;
  if (PaintWaitingFrame(false, &painted) && painted) return true;
  return CDX9AllocatorPresenter::Paint(all);
}

STDMETHODIMP CQT9AllocatorPresenter::GetCurrentImage(BYTE* dib, DWORD* size) {
  CAutoLock lock(this);
  bool painted;
  PaintWaitingFrame(false, &painted);
  return CDX9AllocatorPresenter::GetCurrentImage(dib, size);
}

unsigned CQT9AllocatorPresenter::FramesTakenByThread() const {
  std::lock_guard<std::mutex> lock(m_frameMutex);
  return m_threadFrames;
}

void CQT9AllocatorPresenter::FrameThread() {
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(m_frameMutex);
      m_frameChanged.wait(lock, [this] { return m_frameWaiting || m_stopping; });
      if (m_stopping) return;
    }
    // Someone holding the presenter lock meanwhile may have painted it.
    CAutoLock lock(this);
    bool painted;
    PaintWaitingFrame(true, &painted);
  }
}

bool CQT9AllocatorPresenter::PaintWaitingFrame(bool byThread, bool* painted) {
  {
    std::lock_guard<std::mutex> lock(m_frameMutex);
    if (!m_frameWaiting) return false;
    std::swap(m_waiting, m_taken);
    m_frameWaiting = false;
    if (byThread) ++m_threadFrames;
  }
  m_frameChanged.notify_all();
  *painted = UploadAndPaint(m_taken);
  return true;
}

bool CQT9AllocatorPresenter::UploadAndPaint(const Frame& frame) {
  D3DSURFACE_DESC desc;
  // The surfaces went with a failed reset, or a new format came after it.
  if (!m_pVideoSurfaceOff || FAILED(m_pVideoSurfaceOff->GetDesc(&desc)) || desc.Width != frame.width ||
      desc.Height != frame.height)
    return false;
  if (!Upload(frame, desc)) {
    DrawUnsupportedFormatMessage();
    if (m_pVideoSurface) m_pD3DDev->StretchRect(m_pVideoSurfaceOff, nullptr, m_pVideoSurface, nullptr, D3DTEXF_NONE);
  }
  return CDX9AllocatorPresenter::Paint(true);
}

bool CQT9AllocatorPresenter::Upload(const Frame& frame, const D3DSURFACE_DESC& desc) {
  IDirect3DSurface9* written = m_pFrameUpload ? m_pFrameUpload.p : m_pVideoSurfaceOff.p;
  D3DLOCKED_RECT locked;
  if (FAILED(written->LockRect(&locked, nullptr, 0))) return false;
  const size_t rowBytes = size_t(desc.Width) * 4;
  if (size_t(locked.Pitch) == rowBytes) {
    memcpy(locked.pBits, frame.pixels.data(), rowBytes * desc.Height);
  } else {
    for (UINT y = 0; y < desc.Height; ++y)
      memcpy(static_cast<uint8_t*>(locked.pBits) + ptrdiff_t(locked.Pitch) * y, &frame.pixels[rowBytes * y],
             rowBytes);
  }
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
  std::lock_guard<std::mutex> handOver(m_handOver);
  bool has;
  UINT width, height;
  {
    std::lock_guard<std::mutex> lock(m_frameMutex);
    has = m_hasFrameSurface;
    width = m_frameWidth;
    height = m_frameHeight;
  }
  if (!has) {
    // The surfaces may be between release and remaking in a reset on
    // another thread: the presenter lock waits for its end.
    CAutoLock lock(this);
    D3DSURFACE_DESC desc;
    if (!m_pVideoSurfaceOff || FAILED(m_pVideoSurfaceOff->GetDesc(&desc))) return E_FAIL;
    width = desc.Width;
    height = desc.Height;
  }

  if (!bitmap || !FitsFrame(*bitmap, width, height)) {
    CAutoLock lock(this);
    if (!m_pVideoSurfaceOff) return E_FAIL;
    bool painted;
    PaintWaitingFrame(false, &painted);
    DrawUnsupportedFormatMessage();
    if (m_pVideoSurface) m_pD3DDev->StretchRect(m_pVideoSurfaceOff, nullptr, m_pVideoSurface, nullptr, D3DTEXF_NONE);
    CDX9AllocatorPresenter::Paint(true);
    return S_OK;
  }

  if (!m_thread.joinable()) m_thread = std::thread(&CQT9AllocatorPresenter::FrameThread, this);
  {
    std::unique_lock<std::mutex> lock(m_frameMutex);
    m_frameChanged.wait(lock, [this] { return !m_frameWaiting; });
  }
  // The waiting frame is this thread's until it is marked waiting. The
  // bitmap's first row becomes the frame's top row.
  m_waiting.pixels.resize(size_t(width) * height * 4);
  BlitRGBToRGB(int(width), int(height), m_waiting.pixels.data(), int(width * 4), 32,
               static_cast<const uint8_t*>(bitmap->bmBits), bitmap->bmWidthBytes, bitmap->bmBitsPixel);
  m_waiting.width = width;
  m_waiting.height = height;
  {
    std::lock_guard<std::mutex> lock(m_frameMutex);
    m_frameWaiting = true;
  }
  m_frameChanged.notify_all();
  return S_OK;
}

}  // namespace DSObjects
