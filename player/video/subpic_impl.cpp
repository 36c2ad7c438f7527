/*
 * Keeps the time span, dirty rectangle and geometry of a subtitle picture, and hands out allocator
 * pictures already set to the current output size. A new size or video rectangle is just stored,
 * and reaches a picture when one is next asked for. Pixels are not touched here: derived classes
 * make the surfaces through AllocSubPic. The provider base adds a lock that callers hold around
 * their queries and rendering.
 */
#include "subpic_impl.h"

ISubPicImpl::ISubPicImpl() : CUnknown(NAME("ISubPicImpl"), nullptr) {}

STDMETHODIMP ISubPicImpl::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_ISubPic) return GetInterface(static_cast<ISubPic*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// The target applies its own maximum in SetSize, so it may end up smaller than this picture; the
// dirty rectangle is handed over unscaled.
STDMETHODIMP ISubPicImpl::CopyTo(ISubPic* target) {
  if (!target) return E_POINTER;
  target->SetStart(m_rtStart);
  target->SetStop(m_rtStop);
  target->SetDirtyRect(&m_rcDirty);
  target->SetSize(m_size, m_vidrect);
  return S_OK;
}

STDMETHODIMP ISubPicImpl::GetDirtyRect(RECT* rect) {
  if (!rect) return E_POINTER;
  *rect = m_rcDirty;
  return S_OK;
}

STDMETHODIMP ISubPicImpl::SetDirtyRect(const RECT* rect) {
  if (!rect) return E_POINTER;
  m_rcDirty = *rect;
  return S_OK;
}

STDMETHODIMP ISubPicImpl::GetMaxSize(SIZE* size) {
  if (!size) return E_POINTER;
  *size = m_maxsize;
  return S_OK;
}

STDMETHODIMP ISubPicImpl::SetSize(SIZE size, RECT videoRect) {
  m_size = size;
  m_vidrect = videoRect;
  // Width is limited first, then height, and each step scales the other side before overwriting
  // its own, since the ratio needs the old value. With a maximum of 1024 x 768, 1920 x 1080
  // becomes 1024 x 576 in the first step and the second has nothing to do; 1000 x 2000 passes the
  // first and becomes 384 x 768.
  if (m_size.cx > m_maxsize.cx) {
    m_size.cy = MulDiv(m_size.cy, m_maxsize.cx, m_size.cx);
    m_size.cx = m_maxsize.cx;
  }
  if (m_size.cy > m_maxsize.cy) {
    m_size.cx = MulDiv(m_size.cx, m_maxsize.cy, m_size.cy);
    m_size.cy = m_maxsize.cy;
  }
  // The ratio is taken from the requested size, not from the half-limited one: in the 1920 to 1024
  // case a left edge of 240 moves to 128.
  if (m_size.cx != size.cx || m_size.cy != size.cy) {
    // MulDiv answers -1 for a zero divisor, so a requested size of zero
    // leaves a rectangle of -1s rather than dividing by zero.
    m_vidrect.left = MulDiv(m_vidrect.left, m_size.cx, size.cx);
    m_vidrect.right = MulDiv(m_vidrect.right, m_size.cx, size.cx);
    m_vidrect.top = MulDiv(m_vidrect.top, m_size.cy, size.cy);
    m_vidrect.bottom = MulDiv(m_vidrect.bottom, m_size.cy, size.cy);
  }
  return S_OK;
}

ISubPicAllocatorImpl::ISubPicAllocatorImpl(SIZE currentSize, bool dynamicWriteOnly, bool pow2Textures)
    : CUnknown(NAME("ISubPicAllocatorImpl"), nullptr),
      m_curSize(currentSize),
      m_curVidRect{0, 0, currentSize.cx, currentSize.cy},
      m_dynamicWriteOnly(dynamicWriteOnly),
      m_pow2Textures(pow2Textures) {}

ISubPicAllocatorImpl::~ISubPicAllocatorImpl() = default;

STDMETHODIMP ISubPicAllocatorImpl::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_ISubPicAllocator) return GetInterface(static_cast<ISubPicAllocator*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP ISubPicAllocatorImpl::SetCurrentSize(SIZE size) {
  m_curSize = size;
  return S_OK;
}

STDMETHODIMP ISubPicAllocatorImpl::SetCurrentVideoRect(RECT videoRect) {
  m_curVidRect = videoRect;
  return S_OK;
}

STDMETHODIMP ISubPicAllocatorImpl::GetStaticSubPic(ISubPic** subPic) {
  if (!subPic) return E_POINTER;
  if (!m_staticPic) {
    ISubPic* made = nullptr;
    if (!AllocSubPic(true, &made) || !made) return E_OUTOFMEMORY;
    // Attach takes over the reference AllocSubPic returned, without adding another.
    m_staticPic.Attach(made);
  }
  // Done on every call, because the output size may have changed since the picture was made. All
  // callers share this one picture.
  m_staticPic->SetSize(m_curSize, m_curVidRect);
  return m_staticPic.CopyTo(subPic);
}

STDMETHODIMP ISubPicAllocatorImpl::AllocDynamicSubPic(ISubPic** subPic) {
  if (!subPic) return E_POINTER;
  if (!AllocSubPic(false, subPic) || !*subPic) return E_OUTOFMEMORY;
  (*subPic)->SetSize(m_curSize, m_curVidRect);
  return S_OK;
}

// The static picture belongs to the old device, so it is dropped and the next GetStaticSubPic
// makes another. Pictures still referenced elsewhere live on until released.
STDMETHODIMP ISubPicAllocatorImpl::ChangeDevice(IUnknown*) {
  m_staticPic.Release();
  return S_OK;
}

ISubPicProviderImpl::ISubPicProviderImpl(CCritSec* lock)
    : CUnknown(NAME("ISubPicProviderImpl"), nullptr), m_pLock(lock) {}

STDMETHODIMP ISubPicProviderImpl::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_ISubPicProvider) return GetInterface(static_cast<ISubPicProvider*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// Without a lent lock this fails, and the queue then renders nothing.
STDMETHODIMP ISubPicProviderImpl::Lock() {
  if (!m_pLock) return E_FAIL;
  m_pLock->Lock();
  return S_OK;
}

STDMETHODIMP ISubPicProviderImpl::Unlock() {
  if (!m_pLock) return E_FAIL;
  m_pLock->Unlock();
  return S_OK;
}
