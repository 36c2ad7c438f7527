// Subpictures on Direct3D 9 textures and the allocator that makes them.
//
// Every picture is level 0 of an A8R8G8B8 texture of the allocator's maximum
// size. The static picture, into which subtitles are rendered, lies in system
// memory where it can be locked; the dynamic pictures that are blended lie in
// the default pool and are filled from it with UpdateTexture (CopyTo).
#pragma once

#include <d3d9.h>

#include "subpic_impl.h"

class CDX9SubPic : public ISubPicImpl {
 public:
  // Takes its own reference to the surface.
  explicit CDX9SubPic(IDirect3DSurface9* surface);

  STDMETHODIMP_(void*) GetSurfaceObject() override;
  STDMETHODIMP GetSurfaceDesc(SubPicSurfaceDesc& desc) override;
  STDMETHODIMP CopyTo(ISubPic* target) override;
  STDMETHODIMP ClearDirtyRect(DWORD color) override;
  STDMETHODIMP Lock(SubPicSurfaceDesc& desc) override;
  STDMETHODIMP Unlock(const RECT* dirtyRect) override;
  // Blends onto the device's current render target; the target argument is
  // not used.
  STDMETHODIMP AlphaBlt(const RECT* src, const RECT* dst, SubPicSurfaceDesc* target) override;

 private:
  CComPtr<IDirect3DDevice9> Device() const;
  void Describe(const D3DSURFACE_DESC& d3d, SubPicSurfaceDesc& desc) const;

  CComPtr<IDirect3DSurface9> m_surface;
};

class CDX9SubPicAllocator : public ISubPicAllocatorImpl, public CCritSec {
 public:
  CDX9SubPicAllocator(IDirect3DDevice9* device, SIZE maxSize);

  bool AllocSubPic(bool isStatic, ISubPic** subPic) override;
  // Takes the new device (E_NOINTERFACE when the object is none) and drops
  // the static picture.
  STDMETHODIMP ChangeDevice(IUnknown* device) override;

 private:
  CComPtr<IDirect3DDevice9> m_device;
  SIZE m_maxSize;
};
