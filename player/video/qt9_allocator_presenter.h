// The video surface of the movie player window: the player draws each frame
// into a bitmap and hands it over here (IQTVideoSurface); the presenter
// sends it up into the video surface and paints.
//
//   bitmap -> system-memory copy -> video surface -> back buffer
//
// The bitmap is written into a system-memory surface of the video surface's
// size and format and sent up with UpdateSurface: locking a default-pool
// surface itself reads it back from the device first (50 to 300 ms a
// 1920 x 1080 frame under Wine), and a stretch through an intermediate frame
// surface costs a whole-frame draw more. Without the system-memory copy the
// frame is written into the RGB frame surface (X8R8G8B8) and stretched.
//
// Under Wine with Mesa's software rasterizer the upload of a 1920 x 1080
// frame costs about 3 ms on Direct3D's command thread, nearly all of it
// Mesa swapping red and blue pixel by pixel: it keeps A8R8G8B8 and X8R8G8B8
// textures red-first. Every route into an A8R8G8B8 surface pays the same
// (UpdateSurface into a render-target or plain texture, an offscreen or
// render-target surface, UpdateTexture from a system-memory texture); a
// dynamic texture locked with D3DLOCK_DISCARD costs more, and a StretchRect
// from a red-first surface (whose upload is a plain copy) about 14 ms.
//
// A bitmap whose layout does not fit the announced format is shown as a
// black frame with a message instead, never read; the message is drawn on
// the frame surface.
//
// A device reset makes every default-pool surface anew: the frame on show is
// sent up again from its system-memory copy (or the message drawn again), so
// a paused movie keeps its picture.
#pragma once

#include "dx9_allocator_presenter.h"

namespace DSObjects {

class CQT9AllocatorPresenter : public CDX9AllocatorPresenter, public IQTVideoSurface {
 public:
  CQT9AllocatorPresenter(HWND window, HRESULT* hr);
  ~CQT9AllocatorPresenter() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  HRESULT CreateVideoSurfaces() override;
  void ReleaseVideoSurfaces() override;

  // Announces the frame format: the native size becomes the bitmap's.
  STDMETHODIMP PrepareSurfaces(const BITMAP* bitmap) override;
  // Hands over one frame and paints it.
  STDMETHODIMP PresentBitmap(const BITMAP* bitmap) override;

  bool ResetDevice() override;

 private:
  // What the video surface holds, to be made again after a reset.
  enum class Shown { kNothing, kFrame, kMessage };

  bool CopyBitmap(const BITMAP& bitmap, const D3DSURFACE_DESC& desc);
  void DrawUnsupportedFormatMessage();

  CComPtr<IDirect3DSurface9> m_pVideoSurfaceOff;
  CComPtr<IDirect3DSurface9> m_pFrameUpload;  // system memory, the video surface's size and format
  Shown m_shown = Shown::kNothing;
};

}  // namespace DSObjects
