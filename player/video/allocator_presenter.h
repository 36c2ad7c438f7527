// Base of the video presenters: geometry, subtitle timing and the references
// to the subtitle provider, subpicture allocator and queue. Concrete
// presenters create the device, the allocator and the queue, and paint; they
// take the presenter lock (the CCritSec base) around device work. The base's
// own operations take no lock.
#pragma once

#include "subpic_impl.h"

class ISubPicAllocatorPresenterImpl : public CUnknown, public ISubPicAllocatorPresenter, public CCritSec {
 public:
  // Reports E_INVALIDARG through hr when the window is not a window.
  ISubPicAllocatorPresenterImpl(HWND window, HRESULT* hr);
  ~ISubPicAllocatorPresenterImpl() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  STDMETHODIMP_(SIZE) GetVideoSize(bool correctAspect) override;
  STDMETHODIMP_(void) SetWindowAndVideoRects(RECT window, RECT video) override;
  STDMETHODIMP_(void) SetCurrentTime(REFERENCE_TIME now) override;
  STDMETHODIMP_(void) SetSubtitleDelay(int delayMs) override;
  STDMETHODIMP_(int) GetSubtitleDelay() override;
  STDMETHODIMP_(double) GetFrameRate() override { return m_fps; }
  STDMETHODIMP_(void) SetSubPicProvider(ISubPicProvider* provider) override;
  STDMETHODIMP_(void) InvalidateSubPictures(REFERENCE_TIME from) override;
  STDMETHODIMP GetCurrentImage(BYTE* dib, DWORD* size) override;
  STDMETHODIMP SetVideoAngle(Vector3 angles, bool repaint) override;
  STDMETHODIMP SetPixelShader(const char* source, const char* profile) override;

 protected:
  // Blends the subtitle picture of the current subtitle time over the
  // current render target, scaled to an output of the given size.
  void DrawSubPicture(SIZE output, SubPicSurfaceDesc* target);

  HWND m_hWnd;
  REFERENCE_TIME m_rtSubtitleDelay = 0;
  SIZE m_nativeVideoSize{};
  SIZE m_aspectRatio{};
  RECT m_videoRect{};
  RECT m_windowRect{};
  REFERENCE_TIME m_rtNow = 0;
  double m_fps = 25.0;
  CComPtr<ISubPicProvider> m_provider;
  CComPtr<ISubPicAllocator> m_allocator;
  CComPtr<ISubPicQueue> m_queue;
};
