#include "dx9_allocator_presenter.h"

#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>

#include "blitters.h"
#include "dynload/run_time_functions.h"
#include "dx9_subpic.h"
#include "pixel_shader_compiler.h"
#include "subpic_queue.h"

namespace DSObjects {

namespace {

bool IsEmptyArea(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

}  // namespace

// Making the Direct3D object costs 0.2-0.4 s under Wine (it probes the
// adapter's formats through OpenGL), more than building a whole graph, so
// every presenter of the process shares one. Its adapters are those of the
// moment it was made: a change in the number of displays makes a new one.
CComPtr<IDirect3D9> CDX9AllocatorPresenter::SharedDirect3D() {
  static std::mutex lock;
  static CComPtr<IDirect3D9> shared;
  static int monitors = 0;
  std::lock_guard<std::mutex> hold(lock);
  const int now = GetSystemMetrics(SM_CMONITORS);
  if (!shared || now != monitors) {
    shared.Release();
    shared.Attach(Direct3DCreate9(D3D_SDK_VERSION));
    if (!shared) shared.Attach(Direct3DCreate9(D3D_SDK_VERSION - 1));
    monitors = now;
  }
  return shared;
}

CDX9AllocatorPresenter::CDX9AllocatorPresenter(HWND window, HRESULT* hr)
    : ISubPicAllocatorPresenterImpl(window, hr) {
  m_pixelShaders.reserve(10);
  if ((hr && FAILED(*hr)) || !IsWindow(window)) return;
  m_presentThroughGdi = (GetWindowLongW(window, GWL_STYLE) & WS_CHILD) && qm::dynload::HasWineVersionExport();
  // Under Wine a window that a device draws on stops showing GDI drawing
  // too, so the device goes on a hidden window of its own.
  if (m_presentThroughGdi) {
    m_deviceWindow = CreateWindowExW(WS_EX_TOOLWINDOW, L"STATIC", L"", WS_POPUP, 0, 0, 16, 16, nullptr, nullptr,
                                     nullptr, nullptr);
    if (!m_deviceWindow) {
      if (hr) *hr = HRESULT_FROM_WIN32(GetLastError());
      return;
    }
  }
  m_pD3D = SharedDirect3D();
  const HRESULT result = m_pD3D ? CreateD3DDevice() : E_FAIL;
  if (hr) *hr = result;
}

CDX9AllocatorPresenter::~CDX9AllocatorPresenter() {
  m_pPSC.reset();
  m_pixelShaders.clear();
  m_pVideoSurface.Release();
  m_pD3DDev.Release();
  m_pD3D.Release();
  if (m_deviceWindow) {
    // A window is destroyed by its own thread; another gets it closed there.
    DWORD owner = GetWindowThreadProcessId(m_deviceWindow, nullptr);
    if (owner == GetCurrentThreadId()) DestroyWindow(m_deviceWindow);
    else PostMessageW(m_deviceWindow, WM_CLOSE, 0, 0);
  }
}

UINT CDX9AllocatorPresenter::FindAdapterForWindow(IDirect3D9* d3d) const {
  if (!m_hWnd || !d3d) return 0;
  HMONITOR monitor = MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTONEAREST);
  if (!monitor) return 0;
  const UINT count = d3d->GetAdapterCount();
  for (UINT adapter = 0; adapter < count; ++adapter)
    if (d3d->GetAdapterMonitor(adapter) == monitor) return adapter;
  return 0;
}

HRESULT CDX9AllocatorPresenter::CreateD3DDevice() {
  CAutoLock lock(this);
  m_pPSC.reset();
  m_pGdiCopy.Release();
  m_pGdiTarget.Release();
  m_pD3DDev.Release();
  // A reset after a display change finds the adapters as they are now.
  if (CComPtr<IDirect3D9> d3d = SharedDirect3D()) m_pD3D = d3d;

  const UINT adapter = FindAdapterForWindow(m_pD3D);
  D3DDISPLAYMODE mode{};
  if (FAILED(m_pD3D->GetAdapterDisplayMode(adapter, &mode))) return E_UNEXPECTED;
  m_screenSize = {LONG(mode.Width), LONG(mode.Height)};

  // The display mode sizes the back buffer, so the window can grow to the
  // whole screen without a new device.
  D3DPRESENT_PARAMETERS pp{};
  pp.BackBufferWidth = mode.Width;
  pp.BackBufferHeight = mode.Height;
  pp.BackBufferFormat = D3DFMT_UNKNOWN;
  pp.SwapEffect = D3DSWAPEFFECT_COPY;
  const HWND deviceWindow = m_deviceWindow ? m_deviceWindow : m_hWnd;
  pp.hDeviceWindow = deviceWindow;
  pp.Windowed = TRUE;
  pp.PresentationInterval = D3DPRESENT_INTERVAL_ONE;
  pp.Flags = D3DPRESENTFLAG_VIDEO;
  HRESULT hr = m_pD3D->CreateDevice(adapter, D3DDEVTYPE_HAL, deviceWindow,
                                    D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED, &pp, &m_pD3DDev);
  if (FAILED(hr)) return hr;

  m_pPSC = std::make_unique<CPixelShaderCompiler>(m_pD3DDev);

  m_filter = D3DTEXF_NONE;
  D3DCAPS9 caps{};
  if (SUCCEEDED(m_pD3DDev->GetDeviceCaps(&caps)) &&
      (caps.StretchRectFilterCaps & (D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MAGFLINEAR)) ==
          (D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MAGFLINEAR))
    m_filter = D3DTEXF_LINEAR;

  CComPtr<ISubPicProvider> provider;
  if (m_queue) m_queue->GetSubPicProvider(&provider);

  if (m_allocator) {
    m_allocator->ChangeDevice(m_pD3DDev);
  } else {
    m_allocator = static_cast<ISubPicAllocator*>(new (std::nothrow) CDX9SubPicAllocator(m_pD3DDev, m_screenSize));
    if (!m_allocator) return E_FAIL;
  }

  HRESULT queueResult = S_OK;
  m_queue = static_cast<ISubPicQueue*>(new (std::nothrow) CSubPicQueueNoThread(m_allocator, &queueResult));
  if (!m_queue || FAILED(queueResult)) return E_FAIL;
  if (provider) m_queue->SetSubPicProvider(provider);
  return S_OK;
}

HRESULT CDX9AllocatorPresenter::CreateVideoSurfaces() {
  CAutoLock lock(this);
  m_pVideoSurface.Release();
  if (!m_pD3DDev) return E_FAIL;
  CComPtr<IDirect3DTexture9> texture;
  HRESULT hr = m_pD3DDev->CreateTexture(UINT(m_nativeVideoSize.cx), UINT(m_nativeVideoSize.cy), 1,
                                        D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture, nullptr);
  if (FAILED(hr)) return hr;
  // Only the surface is kept (it keeps its texture alive): a frame always
  // reaches the back buffer by a surface stretch.
  hr = texture->GetSurfaceLevel(0, &m_pVideoSurface);
  if (FAILED(hr)) return hr;
  m_pD3DDev->ColorFill(m_pVideoSurface, nullptr, 0);
  return S_OK;
}

void CDX9AllocatorPresenter::ReleaseVideoSurfaces() {
  CAutoLock lock(this);
  m_pVideoSurface.Release();
}

STDMETHODIMP CDX9AllocatorPresenter::CreateRenderer(IUnknown**) { return E_NOTIMPL; }

bool CDX9AllocatorPresenter::ClipRectsToSurface(IDirect3DSurface9* surface, RECT& src, RECT& dst) {
  D3DSURFACE_DESC desc;
  if (!surface || FAILED(surface->GetDesc(&desc))) return false;
  const int64_t w = desc.Width, h = desc.Height;
  const int64_t sw = src.right - src.left, sh = src.bottom - src.top;
  const int64_t dw = dst.right - dst.left, dh = dst.bottom - dst.top;
  if (dst.left >= w || dst.right < 0 || dst.top >= h || dst.bottom < 0 || sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) {
    SetRectEmpty(&src);
    SetRectEmpty(&dst);
    return true;
  }
  if (dst.right > w) {
    src.right -= LONG((dst.right - w) * sw / dw);
    dst.right = LONG(w);
  }
  if (dst.bottom > h) {
    src.bottom -= LONG((dst.bottom - h) * sh / dh);
    dst.bottom = LONG(h);
  }
  if (dst.left < 0) {
    src.left += LONG(-int64_t(dst.left) * sw / dw);
    dst.left = 0;
  }
  if (dst.top < 0) {
    src.top += LONG(-int64_t(dst.top) * sh / dh);
    dst.top = 0;
  }
  return true;
}

bool CDX9AllocatorPresenter::ResetDueAfterPresent(HRESULT presentResult) {
  if (m_injectDeviceLoss.exchange(false)) return true;
  if (presentResult == D3DERR_DEVICELOST && m_pD3DDev->TestCooperativeLevel() == D3DERR_DEVICENOTRESET) return true;
  // The window moved to a display of another adapter.
  D3DDEVICE_CREATION_PARAMETERS params{};
  return SUCCEEDED(m_pD3DDev->GetCreationParameters(&params)) &&
         m_pD3D->GetAdapterMonitor(params.AdapterOrdinal) != m_pD3D->GetAdapterMonitor(FindAdapterForWindow(m_pD3D));
}

// Only the part of the window the frame leaves uncovered is cleared: the
// back buffer has the display's size and only the window's part of it is
// presented, and a whole-buffer clear cost about as much as the stretch.
void CDX9AllocatorPresenter::ClearLetterbox(const RECT& windowArea, const RECT& shown) {
  D3DRECT bands[4];
  DWORD count = 0;
  auto add = [&](LONG x1, LONG y1, LONG x2, LONG y2) {
    if (x2 > x1 && y2 > y1) bands[count++] = {x1, y1, x2, y2};
  };
  if (IsEmptyArea(shown)) {
    add(windowArea.left, windowArea.top, windowArea.right, windowArea.bottom);
  } else {
    add(windowArea.left, windowArea.top, windowArea.right, shown.top);
    add(windowArea.left, shown.bottom, windowArea.right, windowArea.bottom);
    add(windowArea.left, shown.top, shown.left, shown.bottom);
    add(shown.right, shown.top, windowArea.right, shown.bottom);
  }
  if (count) m_pD3DDev->Clear(count, bands, D3DCLEAR_TARGET, 0, 1.0f, 0);
}

STDMETHODIMP_(bool) CDX9AllocatorPresenter::Paint(bool all) {
  CAutoLock lock(this);
  if (IsEmptyArea(m_windowRect) || m_nativeVideoSize.cx <= 0 || m_nativeVideoSize.cy <= 0 || !m_pD3DDev)
    return false;

  RECT dstVideo = m_videoRect;
  const SIZE window{m_windowRect.right - m_windowRect.left, m_windowRect.bottom - m_windowRect.top};
  const RECT srcScreen{0, 0, window.cx, window.cy};
  const RECT dstScreen = m_windowRect;

  CComPtr<IDirect3DSurface9> backBuffer;
  m_pD3DDev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer);
  m_pD3DDev->SetRenderTarget(0, backBuffer);

  if (all) {
    const RECT windowArea{0, 0, window.cx, window.cy};
    RECT shown{};  // the part of the window the frame covers
    if (!IsEmptyArea(dstVideo) && backBuffer) {
      const SIZE videoSize{dstVideo.right - dstVideo.left, dstVideo.bottom - dstVideo.top};
      IDirect3DSurface9* frame = FrameSurfaceFor(videoSize);
      // A surface of the video rectangle's own size was made for it before
      // (shrunk, or the frame at its own size): it is copied 1:1, its edges
      // as they are.
      const bool scaled = frame && frame != m_pVideoSurface.p;
      RECT srcVideo = scaled ? RECT{0, 0, videoSize.cx, videoSize.cy}
                             : RECT{0, 0, m_nativeVideoSize.cx, m_nativeVideoSize.cy};
      ClipRectsToSurface(backBuffer, srcVideo, dstVideo);
      if (!scaled) {
        srcVideo.left &= ~1;
        srcVideo.top &= ~1;
        srcVideo.right &= ~1;
        srcVideo.bottom &= ~1;
      }
      // A video rectangle wholly off the back buffer clips to nothing: the
      // frame is letterbox only. So is a video surface with nothing on it
      // yet: the clear gives the same black, while the first filtered
      // stretch on a new device costs Wine 60-150 ms of shader building,
      // which the paint before the first frame made that frame wait for
      // (a frame shrunk on the processor never needs that stretch).
      if (!IsEmptyArea(srcVideo) && !IsEmptyArea(dstVideo) && !VideoSurfaceBlank()) {
        // At the frame's own size a filter has nothing to blend: the plain
        // copy gives the same pixels and costs less.
        const bool ownSize = srcVideo.right - srcVideo.left == dstVideo.right - dstVideo.left &&
                             srcVideo.bottom - srcVideo.top == dstVideo.bottom - dstVideo.top;
        // A scaled frame in system memory is sent up straight into the
        // back buffer: no draw at all.
        D3DSURFACE_DESC frameDesc{};
        const bool upload = scaled && SUCCEEDED(frame->GetDesc(&frameDesc)) && frameDesc.Pool == D3DPOOL_SYSTEMMEM;
        const POINT at{dstVideo.left, dstVideo.top};
        const HRESULT drawn = !frame ? E_FAIL
                              : upload ? m_pD3DDev->UpdateSurface(frame, &srcVideo, backBuffer, &at)
                                       : m_pD3DDev->StretchRect(frame, &srcVideo, backBuffer, &dstVideo,
                                                                ownSize ? D3DTEXF_NONE : m_filter);
        if (FAILED(drawn)) return false;
        IntersectRect(&shown, &dstVideo, &windowArea);
      }
    }
    ClearLetterbox(windowArea, shown);
    DrawSubPicture(window, nullptr);
  }

  const HRESULT presented = m_presentThroughGdi ? PresentThroughGdi(backBuffer, srcScreen, dstScreen)
                                                : m_pD3DDev->Present(&srcScreen, &dstScreen, nullptr, nullptr);
  if (ResetDueAfterPresent(presented)) {
    backBuffer.Release();
    if (!ResetDevice()) return false;
  }
  return true;
}

HRESULT CDX9AllocatorPresenter::PresentThroughGdi(IDirect3DSurface9* backBuffer, const RECT& src, const RECT& dst) {
  const UINT width = UINT(src.right - src.left), height = UINT(src.bottom - src.top);
  D3DSURFACE_DESC desc{};
  if (!backBuffer || FAILED(backBuffer->GetDesc(&desc)) || width == 0 || height == 0) return E_FAIL;
  D3DSURFACE_DESC kept{};
  if (!m_pGdiCopy || FAILED(m_pGdiCopy->GetDesc(&kept)) || kept.Width != width || kept.Height != height) {
    m_pGdiCopy.Release();
    m_pGdiTarget.Release();
    HRESULT hr = m_pD3DDev->CreateRenderTarget(width, height, desc.Format, D3DMULTISAMPLE_NONE, 0, FALSE,
                                               &m_pGdiTarget, nullptr);
    if (SUCCEEDED(hr))
      hr = m_pD3DDev->CreateOffscreenPlainSurface(width, height, desc.Format, D3DPOOL_SYSTEMMEM, &m_pGdiCopy, nullptr);
    if (FAILED(hr)) {
      m_pGdiTarget.Release();
      return hr;
    }
  }
  RECT from = src;
  ClipRectsToSurface(backBuffer, from, from);
  if (IsEmptyArea(from)) return S_OK;
  const RECT to{0, 0, from.right - from.left, from.bottom - from.top};
  HRESULT hr = m_pD3DDev->StretchRect(backBuffer, &from, m_pGdiTarget, &to, D3DTEXF_NONE);
  if (SUCCEEDED(hr)) hr = m_pD3DDev->GetRenderTargetData(m_pGdiTarget, m_pGdiCopy);
  if (FAILED(hr)) return hr;
  D3DLOCKED_RECT locked;
  if (FAILED(m_pGdiCopy->LockRect(&locked, nullptr, D3DLOCK_READONLY))) return E_FAIL;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = locked.Pitch / 4;
  info.bmiHeader.biHeight = -LONG(height);  // rows top first
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  if (HDC dc = GetDC(m_hWnd)) {
    SetDIBitsToDevice(dc, dst.left, dst.top, DWORD(to.right), DWORD(to.bottom), 0, 0, 0, height, locked.pBits,
                      &info, DIB_RGB_COLORS);
    ReleaseDC(m_hWnd, dc);
  }
  m_pGdiCopy->UnlockRect();
  return S_OK;
}

bool CDX9AllocatorPresenter::ResetDevice() {
  CAutoLock lock(this);
  ReleaseVideoSurfaces();
  return SUCCEEDED(CreateD3DDevice()) && SUCCEEDED(CreateVideoSurfaces());
}

IDirect3DSurface9* CDX9AllocatorPresenter::FrameSurfaceFor(SIZE) { return m_pVideoSurface; }

bool CDX9AllocatorPresenter::ReadKeptFrame(uint8_t*, UINT, UINT) { return false; }

STDMETHODIMP CDX9AllocatorPresenter::GetCurrentImage(BYTE* dib, DWORD* size) {
  if (!size) return E_POINTER;
  // Paint, on the movie player's thread, may release and rebuild the surface.
  CAutoLock lock(this);
  if (!m_pVideoSurface) return E_FAIL;
  D3DSURFACE_DESC desc;
  HRESULT hr = m_pVideoSurface->GetDesc(&desc);
  if (FAILED(hr)) return hr;
  const uint64_t needed = uint64_t(desc.Width) * desc.Height * 4 + sizeof(BITMAPINFOHEADER);
  if (needed > MAXDWORD) return E_FAIL;
  if (!dib) {
    *size = DWORD(needed);
    return S_OK;
  }
  if (*size < needed) return E_OUTOFMEMORY;
  *size = DWORD(needed);

  BITMAPINFOHEADER header{};
  header.biSize = sizeof(header);
  header.biWidth = LONG(desc.Width);
  header.biHeight = LONG(desc.Height);
  header.biPlanes = 1;
  header.biBitCount = 32;
  header.biSizeImage = desc.Width * desc.Height * 4;
  memcpy(dib, &header, sizeof(header));
  if (ReadKeptFrame(dib + sizeof(header), desc.Width, desc.Height)) return S_OK;

  // A default-pool render target cannot be locked: read it back first.
  CComPtr<IDirect3DSurface9> readable = m_pVideoSurface;
  D3DLOCKED_RECT locked;
  if (FAILED(readable->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
    readable.Release();
    hr = m_pD3DDev->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &readable,
                                                nullptr);
    if (FAILED(hr)) return hr;
    hr = m_pD3DDev->GetRenderTargetData(m_pVideoSurface, readable);
    if (FAILED(hr)) return hr;
    hr = readable->LockRect(&locked, nullptr, D3DLOCK_READONLY);
    if (FAILED(hr)) return hr;
  }

  // From the last row upwards: the DIB is bottom-up.
  const auto* lastRow = static_cast<const uint8_t*>(locked.pBits) + ptrdiff_t(locked.Pitch) * (desc.Height - 1);
  BlitRGBToRGB(int(desc.Width), int(desc.Height), dib + sizeof(header), int(desc.Width * 4), 32, lastRow,
               -locked.Pitch, 32);
  readable->UnlockRect();
  return S_OK;
}

STDMETHODIMP CDX9AllocatorPresenter::SetPixelShader(const char* source, const char* profile) {
  CAutoLock lock(this);
  if (!source && !profile) {
    m_pixelShaders.clear();
    if (m_pD3DDev) m_pD3DDev->SetPixelShader(nullptr);
    return S_OK;
  }
  if (!source || !profile) return E_INVALIDARG;
  if (!m_pPSC) return E_FAIL;
  CComPtr<IDirect3DPixelShader9> shader;
  HRESULT hr = m_pPSC->CompileShader(source, "main", profile, 0, &shader);
  if (FAILED(hr)) return hr;
  // Kept for their owner; painting stretches the video surface directly and
  // applies none of them.
  m_pixelShaders.push_back(shader);
  Paint(true);
  return S_OK;
}

}  // namespace DSObjects
