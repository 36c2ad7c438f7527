// The subpicture queue between a subtitle provider and the presenter.
//
// CSubPicQueueNoThread keeps one picture and renders on demand, on the thread
// that asks (the presenter's painting thread). A lookup at a time inside the
// cached picture's span reuses it; otherwise the provider renders the segment
// at that time into the allocator's static picture, which is then copied into
// the cached one. Any invalidation voids the whole queue.
//
// Locks: the queue lock guards only the provider reference, the picture lock
// only the cached picture reference, and neither is held while rendering; the
// provider's own lock is held for its segment queries and rendering.
#pragma once

#include <atomic>

#include "subpic_impl.h"

class ISubPicQueueImpl : public CUnknown, public ISubPicQueue {
 public:
  // Reports E_FAIL through hr (which may be null) when there is no allocator.
  ISubPicQueueImpl(ISubPicAllocator* allocator, HRESULT* hr);

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  STDMETHODIMP SetSubPicProvider(ISubPicProvider* provider) override;
  STDMETHODIMP GetSubPicProvider(ISubPicProvider** provider) override;
  STDMETHODIMP SetFrameRate(double fps) override;
  STDMETHODIMP SetCurrentTime(REFERENCE_TIME now) override;

 protected:
  // Has the provider render the middle of [start, stop) into the picture.
  HRESULT RenderTo(ISubPic* subPic, REFERENCE_TIME start, REFERENCE_TIME stop, double fps);

  CCritSec m_csQueueLock;
  CComPtr<ISubPicProvider> m_provider;
  std::atomic<double> m_fps{25.0};
  std::atomic<REFERENCE_TIME> m_rtNow{0};
  CComPtr<ISubPicAllocator> m_allocator;
};

class CSubPicQueueNoThread : public ISubPicQueueImpl {
 public:
  CSubPicQueueNoThread(ISubPicAllocator* allocator, HRESULT* hr);

  STDMETHODIMP Invalidate(REFERENCE_TIME from) override;
  STDMETHODIMP_(bool) LookupSubPic(REFERENCE_TIME now, ISubPic** subPic) override;
  STDMETHODIMP GetSubPicStats(int index, REFERENCE_TIME& start, REFERENCE_TIME& stop) override;
  STDMETHODIMP GetQueueStats(int& count, REFERENCE_TIME& now, REFERENCE_TIME& start,
                             REFERENCE_TIME& stop) override;

 private:
  bool RenderSegmentInto(ISubPic* cached, ISubPicProvider* provider, REFERENCE_TIME now);

  CCritSec m_csLock;
  CComPtr<ISubPic> m_subPic;
};
