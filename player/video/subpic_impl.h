// Device-independent halves of a subpicture and of its allocator, and the
// lock a subtitle provider lends its callers. The device halves (surfaces,
// locking, blending) are in dx9_subpic.h.
#pragma once

#include <windows.h>

#include "atl/atl_com.h"
#include "dshow/sync.h"
#include "dshow/unknown.h"
#include "subpic_interfaces.h"

// Time span, dirty rectangle and geometry of one subpicture. Everything is
// zero after construction; the surface implementation sets the maximum size.
class ISubPicImpl : public CUnknown, public ISubPic {
 public:
  ISubPicImpl();

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  STDMETHODIMP_(REFERENCE_TIME) GetStart() override { return m_rtStart; }
  STDMETHODIMP_(REFERENCE_TIME) GetStop() override { return m_rtStop; }
  STDMETHODIMP_(void) SetStart(REFERENCE_TIME start) override { m_rtStart = start; }
  STDMETHODIMP_(void) SetStop(REFERENCE_TIME stop) override { m_rtStop = stop; }
  // Gives the target this picture's span, dirty rectangle, size and video
  // rectangle; surface implementations then copy the dirty pixels.
  STDMETHODIMP CopyTo(ISubPic* target) override;
  STDMETHODIMP GetDirtyRect(RECT* rect) override;
  STDMETHODIMP SetDirtyRect(const RECT* rect) override;
  STDMETHODIMP GetMaxSize(SIZE* size) override;
  // Keeps the size within the maximum, shrinking the video rectangle by the
  // same ratio.
  STDMETHODIMP SetSize(SIZE size, RECT videoRect) override;

  SIZE Size() const { return m_size; }
  RECT VideoRect() const { return m_vidrect; }

 protected:
  REFERENCE_TIME m_rtStart = 0;
  REFERENCE_TIME m_rtStop = 0;
  RECT m_rcDirty{};
  SIZE m_maxsize{};
  SIZE m_size{};
  RECT m_vidrect{};
};

// Current output geometry and the one static picture of an allocator.
class ISubPicAllocatorImpl : public CUnknown, public ISubPicAllocator {
 public:
  ISubPicAllocatorImpl(SIZE currentSize, bool dynamicWriteOnly, bool pow2Textures);
  ~ISubPicAllocatorImpl() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // Makes a picture of the static kind (rendered into, readable) or the
  // dynamic kind (shown); false on failure.
  virtual bool AllocSubPic(bool isStatic, ISubPic** subPic) = 0;

  STDMETHODIMP SetCurrentSize(SIZE size) override;
  STDMETHODIMP SetCurrentVideoRect(RECT videoRect) override;
  STDMETHODIMP GetStaticSubPic(ISubPic** subPic) override;
  STDMETHODIMP AllocDynamicSubPic(ISubPic** subPic) override;
  STDMETHODIMP_(bool) IsDynamicWriteOnly() override { return m_dynamicWriteOnly; }
  STDMETHODIMP ChangeDevice(IUnknown* device) override;

 protected:
  CComPtr<ISubPic> m_staticPic;
  SIZE m_curSize;
  RECT m_curVidRect;
  bool m_dynamicWriteOnly;
  bool m_pow2Textures;
};

// The COM base of a subtitle provider: Lock and Unlock enter and leave the
// lock its creator lends (which may be none). Never aggregated.
class ISubPicProviderImpl : public CUnknown, public ISubPicProvider {
 public:
  explicit ISubPicProviderImpl(CCritSec* lock);

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  STDMETHODIMP Lock() override;
  STDMETHODIMP Unlock() override;

 protected:
  CCritSec* m_pLock;  // the creator's; not owned
};
