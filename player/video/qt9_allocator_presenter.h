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
// A frame shown smaller than its own size is shrunk on the processor instead
// while it is copied in (bilinear, as the device's linear filter does), into
// a system-memory surface in the back buffer's format, and every paint sends
// that up straight into the back buffer at the video rectangle's place:
//
//   bitmap -> frame in process memory -> shrunken frame in system memory -> back buffer
//
// because under Wine the software rasterizer's linear stretch of a whole
// frame (about 6 ms for 1920 x 1080 to half size), the whole frame's upload
// and even a 1:1 draw of the shrunken one all cost more than the shrink and
// the small upload. The whole frame stays in process memory: a paint at
// another size shrinks it again, a paint above its size sends it up into the
// video surface then, and GetCurrentImage returns it whole.
//
// A frame shown at its own size (even width and height: an odd edge is
// rounded off and the rest stretched) is written once, straight into that
// system-memory surface, and sent up into the back buffer the same way:
//
//   bitmap -> system-memory copy in the back buffer's format -> back buffer
//
// At 1920 x 1080 the route through the video surface cost a whole-frame
// draw more on the software rasterizer, and the frame's processing 45 ms of
// processor time against 31. The frame reaches process memory and the video
// surface only when a paint at another size or GetCurrentImage needs it.
//
// A bitmap whose layout does not fit the announced format is shown as a
// black frame with a message instead, never read; the message is drawn on
// the frame surface.
//
// A device reset makes every default-pool surface anew: the frame on show is
// kept in process memory across it and sent up again by the next paint (or
// the message drawn again), so a paused movie keeps its picture.
#pragma once

#include <vector>

#include "dx9_allocator_presenter.h"
#include "frame_shrink.h"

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

 protected:
  IDirect3DSurface9* FrameSurfaceFor(SIZE shown) override;
  bool ReadKeptFrame(uint8_t* bottomUp, UINT width, UINT height) override;
  bool VideoSurfaceBlank() const override { return m_blank; }

 private:
  // What the video surface holds, to be made again after a reset.
  enum class Shown { kNothing, kFrame, kMessage };

  bool FitsFrame(const BITMAP& bitmap, const D3DSURFACE_DESC& desc) const;
  bool CopyBitmap(const BITMAP& bitmap, const D3DSURFACE_DESC& desc);
  // Whether a frame shown at `shown` is shrunk on the processor.
  bool ShrinksTo(SIZE shown) const;
  // The shrunken frame's surface at `shown`'s size.
  bool MakeShrunkSurfaces(SIZE shown);
  // Whether a frame shown at `shown` is its own picture, unscaled.
  bool ShownAtOwnSize(SIZE shown) const;
  // Whether the frame on show reaches the back buffer from m_pShrunkUpload.
  bool MadeForBackBuffer(SIZE shown) const;
  // Copies the bitmap into m_frame and shrinks it into m_pShrunkUpload.
  bool CopyAndShrinkBitmap(const BITMAP& bitmap, SIZE shown);
  // Copies the bitmap into m_pShrunkUpload alone, at its own size.
  bool CopyBitmapForBackBuffer(const BITMAP& bitmap, SIZE shown);
  // Keeps the frame of the upload copy it last went through in m_frame.
  bool KeepFrameFromUpload();
  // Shrinks the kept frame again into m_pShrunkUpload at `shown`.
  bool ShrinkKeptFrame(SIZE shown);
  // Sends the kept frame up into the video surface when it is not there.
  void SendUpKeptFrame();
  void DrawUnsupportedFormatMessage();

  CComPtr<IDirect3DSurface9> m_pVideoSurfaceOff;
  CComPtr<IDirect3DSurface9> m_pFrameUpload;  // system memory, the video surface's size and format
  // System memory in the back buffer's format: the frame shrunk, or whole
  // at its own size.
  CComPtr<IDirect3DSurface9> m_pShrunkUpload;
  Shown m_shown = Shown::kNothing;
  // No frame or message reached the surfaces since they were made for a
  // format (a reset ends it too).
  bool m_blank = false;
  // The frame on show, rows top first of width * 4 bytes, when m_frameKept;
  // otherwise a frame on show is in the upload copy and the video surface.
  std::vector<uint8_t> m_frame;
  std::vector<uint8_t> m_shrunk;  // the shrunken frame, made before its surface is locked
  bool m_frameKept = false;
  bool m_videoSurfaceBehind = false;  // the kept frame is not in the video surface
  bool m_frameOnlyShown = false;      // the frame on show is only in m_pShrunkUpload, whole
  SIZE m_shrunkSize{};                // what m_pShrunkUpload holds; 0 x 0 for nothing
  FrameShrink m_shrink;
};

}  // namespace DSObjects
