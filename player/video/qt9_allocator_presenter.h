// The video surface of the movie player window: the player draws each frame
// into a bitmap and hands it over here (IQTVideoSurface); the presenter
// sends it up into the video surface and paints.
//
//   bitmap -> waiting frame -> system-memory copy -> video surface -> back buffer
//
// PresentBitmap only copies the bitmap into the waiting frame, a buffer of
// the presenter's own, and returns: a thread of the presenter's takes it,
// sends it up and paints, so the player's next frame is drawn while the
// device works on this one. One frame waits at most; the next hand-over
// waits until the thread has taken it, so every frame handed over is
// painted, in order.
//
// Every other way in sees the frames handed over as if each had been painted
// before PresentBitmap returned: Paint, GetCurrentImage and PrepareSurfaces
// first paint a frame still waiting, on the caller's thread. The thread takes
// a frame only under the presenter lock, so whoever holds that lock finds the
// last frame either waiting or wholly painted.
//
// The system-memory copy has the video surface's size and format and is sent
// up with UpdateSurface: locking a default-pool surface itself reads it back
// from the device first (50 to 300 ms a 1920 x 1080 frame under Wine), and a
// stretch through an intermediate frame surface costs a whole-frame draw
// more. Without the system-memory copy the frame is written into the RGB
// frame surface (X8R8G8B8) and stretched.
//
// A bitmap whose layout does not fit the announced format is shown as a
// black frame with a message instead, never read; the message is drawn on
// the frame surface, on the caller's thread.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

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

  // Paints a frame still waiting first; with one waiting, that paint is the
  // whole of it (it draws everything and presents).
  STDMETHODIMP_(bool) Paint(bool all) override;
  STDMETHODIMP GetCurrentImage(BYTE* dib, DWORD* size) override;

  // Announces the frame format: the native size becomes the bitmap's.
  STDMETHODIMP PrepareSurfaces(const BITMAP* bitmap) override;
  // Hands over one frame to be painted.
  STDMETHODIMP PresentBitmap(const BITMAP* bitmap) override;

  // Frames the presenter's thread has taken to paint (for tests).
  unsigned FramesTakenByThread() const;

 private:
  // A frame as 32-bit rows, top first, packed.
  struct Frame {
    std::vector<uint8_t> pixels;
    UINT width = 0, height = 0;
  };

  void FrameThread();
  // Under the presenter lock: sends the waiting frame up and paints it.
  // Returns whether one was waiting; `painted` gets the paint's result.
  bool PaintWaitingFrame(bool byThread, bool* painted);
  // Under the presenter lock: sends `frame` up and paints; a frame the
  // surfaces no longer fit, after a new format, is dropped.
  bool UploadAndPaint(const Frame& frame);
  bool Upload(const Frame& frame, const D3DSURFACE_DESC& desc);
  void DrawUnsupportedFormatMessage();
  void SetFrameFormat(bool surfaces);

  CComPtr<IDirect3DSurface9> m_pVideoSurfaceOff;
  CComPtr<IDirect3DSurface9> m_pFrameUpload;  // system memory, the video surface's size and format

  // Guards the fields below it; never waited on with the presenter lock held.
  mutable std::mutex m_frameMutex;
  std::condition_variable m_frameChanged;
  Frame m_waiting;     // written by PresentBitmap while m_frameWaiting is false
  Frame m_taken;       // the frame being sent up, under the presenter lock
  bool m_frameWaiting = false;
  bool m_stopping = false;
  bool m_hasFrameSurface = false;  // the frame surface exists, of this size:
  UINT m_frameWidth = 0, m_frameHeight = 0;
  unsigned m_threadFrames = 0;

  std::mutex m_handOver;  // one PresentBitmap at a time
  std::thread m_thread;   // started by the first frame
};

}  // namespace DSObjects
