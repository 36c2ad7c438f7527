/*
 * Finds the subtitle picture for a given time and renders when the cached one does not cover it.
 * The provider draws a segment into the allocator's static picture, whose pixels and span are then
 * copied into the cached picture, so later lookups within that span need no provider. Provider
 * changes and invalidations drop the cached picture, while frame rate and current time are plain
 * atomics set without a lock.
 */
#include "subpic_queue.h"

ISubPicQueueImpl::ISubPicQueueImpl(ISubPicAllocator* allocator, HRESULT* hr)
    : CUnknown(NAME("ISubPicQueueImpl"), nullptr), m_allocator(allocator) {
  if (hr) *hr = allocator ? S_OK : E_FAIL;
}

STDMETHODIMP ISubPicQueueImpl::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_ISubPicQueue) return GetInterface(static_cast<ISubPicQueue*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// Invalidate takes the picture lock while the queue lock is held here. Code holding the picture
// lock must therefore not ask for the provider, or two threads could block each other;
// LookupSubPic leaves its locked block first.
STDMETHODIMP ISubPicQueueImpl::SetSubPicProvider(ISubPicProvider* provider) {
  CAutoLock lock(&m_csQueueLock);
  if (m_provider != provider) m_provider = provider;
  // Through the interface, so the queue's own Invalidate runs; it never takes
  // the queue lock.
  static_cast<ISubPicQueue*>(this)->Invalidate(-1);
  return S_OK;
}

STDMETHODIMP ISubPicQueueImpl::GetSubPicProvider(ISubPicProvider** provider) {
  if (!provider) return E_POINTER;
  CAutoLock lock(&m_csQueueLock);
  if (!m_provider) return E_FAIL;
  return m_provider.CopyTo(provider);
}

STDMETHODIMP ISubPicQueueImpl::SetFrameRate(double fps) {
  m_fps = fps;
  return S_OK;
}

// LookupSubPic works from its own argument; this value is what GetQueueStats reports.
STDMETHODIMP ISubPicQueueImpl::SetCurrentTime(REFERENCE_TIME now) {
  m_rtNow = now;
  return S_OK;
}

HRESULT ISubPicQueueImpl::RenderTo(ISubPic* subPic, REFERENCE_TIME start, REFERENCE_TIME stop, double fps) {
  HRESULT hr = E_FAIL;
  if (!subPic) return hr;
  CComPtr<ISubPicProvider> provider;
  if (FAILED(GetSubPicProvider(&provider)) || !provider) return hr;
  // RenderSegmentInto arrives here with the provider's lock already held by this thread, so that
  // lock must be re-entrant, as a Windows critical section is.
  if (FAILED(provider->Lock())) return hr;
  SubPicSurfaceDesc desc;
  if (SUCCEEDED(subPic->ClearDirtyRect(0xFF000000)) && SUCCEEDED(subPic->Lock(desc))) {
    RECT bounds{0, 0, 0, 0};
    // A still segment from 100 to 200 is drawn as it looks at 150. For an animated one, from now
    // to now + 1, the integer division gives now itself for times from zero up.
    hr = provider->RenderSubPicture(desc, (start + stop) / 2, fps, bounds);
    subPic->SetStart(start);
    subPic->SetStop(stop);
    subPic->Unlock(&bounds);
  }
  provider->Unlock();
  return hr;
}

CSubPicQueueNoThread::CSubPicQueueNoThread(ISubPicAllocator* allocator, HRESULT* hr)
    : ISubPicQueueImpl(allocator, hr) {}

STDMETHODIMP CSubPicQueueNoThread::Invalidate(REFERENCE_TIME) {
  CAutoLock lock(&m_csLock);
  m_subPic.Release();
  return S_OK;
}

// Renders the segment at `now` into the static picture and copies it into
// the cached one. The caller holds the provider's lock.
bool CSubPicQueueNoThread::RenderSegmentInto(ISubPic* cached, ISubPicProvider* provider, REFERENCE_TIME now) {
  // Read once, so that the segment's times and its rendering use the same rate even if
  // SetFrameRate runs meanwhile.
  const double fps = m_fps;
  void* pos = provider->FindFirstSegment(now, fps);
  if (!pos) return false;
  REFERENCE_TIME start = provider->GetSegmentStart(pos, fps);
  REFERENCE_TIME stop = provider->GetSegmentStop(pos, fps);
  if (provider->IsSegmentAnimated(pos)) {
    // An animated picture holds for one tick only: it is drawn anew for
    // every time asked.
    start = now;
    stop = now + 1;
  } else if (start > now) {
    return false;
  }
  // The stop time is exclusive: a segment from 100 to 200 is shown at 100 and at 199 but not at
  // 200.
  if (now >= stop) return false;
  // The allocator's dynamic pictures are write-only: render into the static
  // picture and copy.
  CComPtr<ISubPic> staticPic;
  if (FAILED(m_allocator->GetStaticSubPic(&staticPic))) return false;
  if (FAILED(RenderTo(staticPic, start, stop, fps))) return false;
  return SUCCEEDED(staticPic->CopyTo(cached));
}

STDMETHODIMP_(bool) CSubPicQueueNoThread::LookupSubPic(REFERENCE_TIME now, ISubPic** subPic) {
  if (!subPic) return false;
  *subPic = nullptr;

  // This local reference keeps the picture alive if Invalidate drops the member during rendering,
  // which runs without the picture lock.
  CComPtr<ISubPic> cached;
  {
    CAutoLock lock(&m_csLock);
    if (!m_subPic) {
      ISubPic* made = nullptr;
      if (FAILED(m_allocator->AllocDynamicSubPic(&made)) || !made) return false;
      m_subPic.Attach(made);
    }
    cached = m_subPic;
  }
  // A fresh picture built on ISubPicImpl has the span 0 to 0, which contains no time, so it goes
  // on to be rendered.
  if (cached->GetStart() <= now && now < cached->GetStop()) {
    cached.CopyTo(subPic);
    return true;
  }

  CComPtr<ISubPicProvider> provider;
  if (FAILED(GetSubPicProvider(&provider)) || !provider) return false;
  // Held across the segment queries and the rendering, because segment positions are valid only
  // between Lock and Unlock.
  if (FAILED(provider->Lock())) return false;
  const bool rendered = RenderSegmentInto(cached, provider, now);
  provider->Unlock();
  if (!rendered) return false;

  // The caller gets a reference to the cached picture itself, not a copy, so a later lookup that
  // renders can change what it shows.
  cached.CopyTo(subPic);
  CAutoLock lock(&m_csLock);
  m_subPic = cached;
  return true;
}

STDMETHODIMP CSubPicQueueNoThread::GetSubPicStats(int index, REFERENCE_TIME& start, REFERENCE_TIME& stop) {
  CAutoLock lock(&m_csLock);
  // With a single cached picture, 0 is the one valid index.
  if (!m_subPic || index != 0) return E_INVALIDARG;
  start = m_subPic->GetStart();
  stop = m_subPic->GetStop();
  return S_OK;
}

STDMETHODIMP CSubPicQueueNoThread::GetQueueStats(int& count, REFERENCE_TIME& now, REFERENCE_TIME& start,
                                                 REFERENCE_TIME& stop) {
  CAutoLock lock(&m_csLock);
  count = 0;
  now = m_rtNow;
  start = stop = 0;
  if (m_subPic) {
    count = 1;
    start = m_subPic->GetStart();
    stop = m_subPic->GetStop();
  }
  return S_OK;
}
