// Presents video frames with Direct3D 9 and blends the current subtitle
// picture over them.
//
// The device lives on the presenter's window with a back buffer of the
// display mode's size (the window can grow to full screen without a new
// device). Frames reach the video surface, a render-target texture of the
// native video size, from a derived class; Paint stretches that surface onto
// the back buffer inside the video rectangle, blends the subtitles and
// presents. A derived class may instead hand Paint a surface already of the
// video rectangle's size (a frame shrunk on the processor), which is copied
// 1:1, or sent up straight into the back buffer when it is in system memory.
// Every other surface is in the default pool, so a lost device, or a
// window moved to another display, is answered at the next Paint by a full
// reset: device (keeping the subpicture allocator, a new queue with the same
// provider), then surfaces.
//
// Threads: frames arrive on the movie player's thread, the player view calls
// from its own; the presenter lock serialises device and surface work and
// painting, and the device is created multithreaded.
#pragma once

#include <d3d9.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "allocator_presenter.h"

class CPixelShaderCompiler;

namespace DSObjects {

class CDX9AllocatorPresenter : public ISubPicAllocatorPresenterImpl {
 public:
  // Reports through hr: E_INVALIDARG for a window that is not one, E_FAIL
  // without Direct3D 9, else the device creation's result.
  CDX9AllocatorPresenter(HWND window, HRESULT* hr);
  ~CDX9AllocatorPresenter() override;

  // (Re)creates the device and everything that hangs on it.
  virtual HRESULT CreateD3DDevice();
  // Creates the video surface at the native video size.
  virtual HRESULT CreateVideoSurfaces();
  virtual void ReleaseVideoSurfaces();
  // After a lost device: a new device, then new surfaces; false when either
  // cannot be made.
  virtual bool ResetDevice();

  STDMETHODIMP CreateRenderer(IUnknown** renderer) override;
  STDMETHODIMP_(bool) Paint(bool all) override;
  // Copies the video surface as a 32-bit bottom-up DIB after a 40-byte
  // header; with no buffer, only the size needed.
  STDMETHODIMP GetCurrentImage(BYTE* dib, DWORD* size) override;
  STDMETHODIMP SetPixelShader(const char* source, const char* profile) override;

  // The process's Direct3D object, made at the first call (null without
  // Direct3D 9).
  static CComPtr<IDirect3D9> SharedDirect3D();
  // The adapter that shows the window; 0 when none is found.
  UINT FindAdapterForWindow(IDirect3D9* d3d) const;
  // Cuts the destination to the surface and the source by the same share.
  static bool ClipRectsToSurface(IDirect3DSurface9* surface, RECT& src, RECT& dst);

  // Test seam: the next Paint finds the device lost and in need of a reset,
  // as after a display change, which cannot be caused on demand.
  void InjectDeviceLoss() { m_injectDeviceLoss = true; }
  IDirect3DDevice9* Device() const { return m_pD3DDev; }
  size_t PixelShaderCount() const { return m_pixelShaders.size(); }

 protected:
  bool ResetDueAfterPresent(HRESULT presentResult);
  // Shows the window part of the back buffer by GDI: a device's presents
  // into a child window never reach the screen under Wine (its drawable is
  // kept off screen), so a child window is drawn this way there.
  HRESULT PresentThroughGdi(IDirect3DSurface9* backBuffer, const RECT& src, const RECT& dst);
  // Clears the window area of the back buffer around `shown`, the frame's part.
  void ClearLetterbox(const RECT& windowArea, const RECT& shown);
  // The surface Paint draws the frame from into a video rectangle of size
  // `shown`: the video surface, or one of exactly `shown`'s size. Called
  // under the presenter lock.
  virtual IDirect3DSurface9* FrameSurfaceFor(SIZE shown);
  // Writes the frame on show as `height` bottom-up rows of `width` 32-bit
  // pixels when it is kept in process memory at that size; false when the
  // video surface must be read back instead. Called under the presenter lock.
  virtual bool ReadKeptFrame(uint8_t* bottomUp, UINT width, UINT height);
  // Whether the video surface still holds only the black it was filled
  // with: Paint then clears the video rectangle rather than stretch it there.
  virtual bool VideoSurfaceBlank() const { return false; }

  SIZE m_screenSize{};
  CComPtr<IDirect3D9> m_pD3D;
  CComPtr<IDirect3DDevice9> m_pD3DDev;
  CComPtr<IDirect3DSurface9> m_pVideoSurface;
  std::vector<CComPtr<IDirect3DPixelShader9>> m_pixelShaders;
  D3DTEXTUREFILTERTYPE m_filter = D3DTEXF_NONE;
  std::unique_ptr<CPixelShaderCompiler> m_pPSC;
  std::atomic<bool> m_injectDeviceLoss{false};
  bool m_presentThroughGdi = false;
  HWND m_deviceWindow = nullptr;  // owned: the device's hidden window when drawing by GDI
  // For PresentThroughGdi: the window part of the back buffer on the device
  // and its copy in system memory, both of the window's size.
  CComPtr<IDirect3DSurface9> m_pGdiTarget;
  CComPtr<IDirect3DSurface9> m_pGdiCopy;
};

}  // namespace DSObjects
