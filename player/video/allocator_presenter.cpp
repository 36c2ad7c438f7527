/*
 * Keeps the window and video rectangles and the subtitle clock of a video presenter, and passes
 * changes on to the subtitle queue and allocator. The base starts with neither of the two, so each
 * use is guarded and a derived class fills them in. SetCurrentTime stores the delayed time by
 * which DrawSubPicture later looks up its picture, so the clock has to be set before a paint.
 * Layout changes reach the screen through the derived class's Paint.
 */
#include "allocator_presenter.h"

ISubPicAllocatorPresenterImpl::ISubPicAllocatorPresenterImpl(HWND window, HRESULT* hr)
    : CUnknown(NAME("ISubPicAllocatorPresenterImpl"), nullptr), m_hWnd(window) {
  if (!IsWindow(window)) {
    if (hr) *hr = E_INVALIDARG;
    return;
  }
  GetWindowRect(window, &m_windowRect);
  if (hr) *hr = S_OK;
}

ISubPicAllocatorPresenterImpl::~ISubPicAllocatorPresenterImpl() {
  m_queue.Release();
  m_allocator.Release();
  m_provider.Release();
}

STDMETHODIMP ISubPicAllocatorPresenterImpl::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_ISubPicAllocatorPresenter)
    return GetInterface(static_cast<ISubPicAllocatorPresenter*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// The height is kept and the width follows the aspect ratio: 720x576 at 16:9 gives 16 * 576 / 9 =
// 1024. Without a positive ratio the native size is returned.
STDMETHODIMP_(SIZE) ISubPicAllocatorPresenterImpl::GetVideoSize(bool correctAspect) {
  SIZE size = m_nativeVideoSize;
  if (correctAspect && m_aspectRatio.cx > 0 && m_aspectRatio.cy > 0)
    size.cx = m_aspectRatio.cx * size.cy / m_aspectRatio.cy;
  return size;
}

STDMETHODIMP_(void) ISubPicAllocatorPresenterImpl::SetWindowAndVideoRects(RECT window, RECT video) {
  const bool moved = !EqualRect(&m_windowRect, &window);
  const bool resized = m_windowRect.right - m_windowRect.left != window.right - window.left ||
                       m_windowRect.bottom - m_windowRect.top != window.bottom - window.top;
  m_windowRect = window;
  const bool videoChanged = !EqualRect(&m_videoRect, &video);
  m_videoRect = video;

  // The allocator learns the new geometry before the queue is invalidated, so pictures made
  // afterwards use it.
  if (resized || videoChanged) {
    if (m_allocator) {
      m_allocator->SetCurrentSize({m_windowRect.right - m_windowRect.left, m_windowRect.bottom - m_windowRect.top});
      m_allocator->SetCurrentVideoRect(m_videoRect);
    }
    if (m_queue) m_queue->Invalidate(-1);
  }
  // A window that only moved is presented again without touching subtitles.
  if (moved || videoChanged) Paint(resized || videoChanged);
}

// A positive delay shows subtitles later: at 10 s with a delay of 500 ms, the picture for 9.5 s is
// looked up. A changed delay takes effect at the next call.
STDMETHODIMP_(void) ISubPicAllocatorPresenterImpl::SetCurrentTime(REFERENCE_TIME now) {
  m_rtNow = now - m_rtSubtitleDelay;
  if (m_queue) m_queue->SetCurrentTime(m_rtNow);
}

STDMETHODIMP_(void) ISubPicAllocatorPresenterImpl::SetSubtitleDelay(int delayMs) {
  // The product is formed in 32 bits, so delays are limited to about
  // +-214 seconds; unsigned arithmetic keeps the wrap defined.
  m_rtSubtitleDelay = int32_t(uint32_t(delayMs) * 10000u);
}

STDMETHODIMP_(int) ISubPicAllocatorPresenterImpl::GetSubtitleDelay() { return int(m_rtSubtitleDelay / 10000); }

STDMETHODIMP_(void) ISubPicAllocatorPresenterImpl::SetSubPicProvider(ISubPicProvider* provider) {
  if (m_provider != provider) m_provider = provider;
  if (m_queue) m_queue->SetSubPicProvider(m_provider);
}

STDMETHODIMP_(void) ISubPicAllocatorPresenterImpl::InvalidateSubPictures(REFERENCE_TIME from) {
  if (m_queue) m_queue->Invalidate(from);
}

STDMETHODIMP ISubPicAllocatorPresenterImpl::GetCurrentImage(BYTE*, DWORD*) { return E_NOTIMPL; }

STDMETHODIMP ISubPicAllocatorPresenterImpl::SetVideoAngle(Vector3, bool repaint) {
  // The picture is always drawn unturned.
  if (repaint) Paint(true);
  return S_OK;
}

STDMETHODIMP ISubPicAllocatorPresenterImpl::SetPixelShader(const char*, const char*) { return E_NOTIMPL; }

void ISubPicAllocatorPresenterImpl::DrawSubPicture(SIZE output, SubPicSurfaceDesc* target) {
  if (!m_queue) return;
  CComPtr<ISubPic> subPic;
  if (!m_queue->LookupSubPic(m_rtNow, &subPic) || !subPic) return;
  SubPicSurfaceDesc desc;
  if (FAILED(subPic->GetSurfaceDesc(desc)) || desc.width <= 0 || desc.height <= 0) return;
  RECT src{};
  subPic->GetDirtyRect(&src);
  InflateRect(&src, -1, -1);
  // Scales from picture to output size: with a 1280-wide picture on a 1920-wide output, left 100
  // becomes 150. The check above keeps both divisors positive.
  const RECT dst{output.cx * src.left / desc.width, output.cy * src.top / desc.height,
                 output.cx * src.right / desc.width, output.cy * src.bottom / desc.height};
  subPic->AlphaBlt(&src, &dst, target);
}
