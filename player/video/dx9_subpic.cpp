/*
 * Backs subtitle pictures with texture surfaces and draws them over the current render target. A
 * picture is locked for drawing on the processor, unlocked with the area that was drawn, uploaded
 * to a second picture by CopyTo and blended by AlphaBlt. The dirty rectangle ties these steps
 * together: Unlock sets it, CopyTo skips the upload when it is empty, and ClearDirtyRect wipes
 * just that area and then empties it. The allocator creates the pictures on its current device,
 * under the same lock that ChangeDevice takes to replace it.
 */
#include "dx9_subpic.h"

#include <new>

namespace {

// Zero marks a format that ClearDirtyRect has no pixel writer for.
int BitsPerPixel(D3DFORMAT format) {
  if (format == D3DFMT_A8R8G8B8) return 32;
  if (format == D3DFMT_A4R4G4B4) return 16;
  return 0;
}

// Widens the drawn area to 128 x 64 blocks, so that the next clear covers
// whatever a slightly different subtitle drew, but never past the picture.
RECT BlockAlignedDirtyRect(RECT r, SIZE size) {
  // With a 720 x 480 picture, {130, 70, 300, 100} grows to {129, 69, 301, 101} and then to {128,
  // 64, 384, 128}. The extra pixel makes an edge lying exactly on a block boundary take in the
  // neighbouring block too.
  InflateRect(&r, 1, 1);
  r.left &= ~127;
  r.top &= ~63;
  r.right = (r.right + 127) & ~127;
  r.bottom = (r.bottom + 63) & ~63;
  const RECT picture{0, 0, size.cx, size.cy};
  RECT clipped{};
  // Rounding can give a negative left or top, or pass the right or bottom edge; the intersection
  // cuts both back.
  IntersectRect(&clipped, &r, &picture);
  return clipped;
}

// The field order and the 24-byte size must match the vertex format and stride given to the device
// in AlphaBlt.
struct SubPicVertex {
  float x, y, z, rhw;
  float u, v;
};

}  // namespace

CDX9SubPic::CDX9SubPic(IDirect3DSurface9* surface) : m_surface(surface) {
  D3DSURFACE_DESC d3d;
  if (m_surface && SUCCEEDED(m_surface->GetDesc(&d3d))) {
    m_maxsize = {LONG(d3d.Width), LONG(d3d.Height)};
    // A new texture's contents are undefined, so all of it counts as dirty and the first
    // ClearDirtyRect covers everything.
    m_rcDirty = {0, 0, LONG(d3d.Width), LONG(d3d.Height)};
  }
}

CComPtr<IDirect3DDevice9> CDX9SubPic::Device() const {
  CComPtr<IDirect3DDevice9> device;
  if (m_surface) m_surface->GetDevice(&device);
  return device;
}

// Yields null when the surface is not a texture level; CopyTo and AlphaBlt turn that into an
// error.
STDMETHODIMP_(void*) CDX9SubPic::GetSurfaceObject() {
  IDirect3DTexture9* texture = nullptr;
  if (!m_surface || FAILED(m_surface->GetContainer(__uuidof(IDirect3DTexture9), reinterpret_cast<void**>(&texture))) ||
      !texture)
    return nullptr;
  // The surface keeps its texture alive; callers hold no reference.
  texture->Release();
  return texture;
}

void CDX9SubPic::Describe(const D3DSURFACE_DESC& d3d, SubPicSurfaceDesc& desc) const {
  desc.type = 0;
  desc.width = m_size.cx;
  desc.height = m_size.cy;
  desc.bitsPerPixel = BitsPerPixel(d3d.Format);
  // Pitch and bits are valid only while the surface is locked, so Lock fills them in after this
  // call.
  desc.pitch = 0;
  desc.bits = nullptr;
  desc.videoRect = m_vidrect;
}

STDMETHODIMP CDX9SubPic::GetSurfaceDesc(SubPicSurfaceDesc& desc) {
  D3DSURFACE_DESC d3d;
  if (!m_surface || FAILED(m_surface->GetDesc(&d3d))) return E_FAIL;
  Describe(d3d, desc);
  return S_OK;
}

STDMETHODIMP CDX9SubPic::CopyTo(ISubPic* target) {
  HRESULT hr = ISubPicImpl::CopyTo(target);
  if (FAILED(hr)) return hr;
  if (IsRectEmpty(&m_rcDirty)) return S_FALSE;
  CComPtr<IDirect3DDevice9> device = Device();
  if (!device) return E_FAIL;
  auto* source = static_cast<IDirect3DTexture9*>(GetSurfaceObject());
  auto* destination = static_cast<IDirect3DTexture9*>(target->GetSurfaceObject());
  if (!source || !destination) return E_FAIL;
  // UpdateTexture requires a source in system memory and a destination in the default pool, so
  // this works from a static picture to a dynamic one, not the other way round.
  return SUCCEEDED(device->UpdateTexture(source, destination)) ? S_OK : E_FAIL;
}

STDMETHODIMP CDX9SubPic::ClearDirtyRect(DWORD color) {
  if (IsRectEmpty(&m_rcDirty)) return S_FALSE;
  if (!Device()) return E_FAIL;
  // A dirty rectangle handed in by SetDirtyRect may reach past the surface.
  const RECT surface{0, 0, m_maxsize.cx, m_maxsize.cy};
  RECT area{};
  IntersectRect(&area, &m_rcDirty, &surface);
  SubPicSurfaceDesc desc;
  if (!IsRectEmpty(&area) && SUCCEEDED(Lock(desc))) {
    // The pitch may exceed the width in bytes, so rows are stepped by it. With a pitch of 2880 at
    // 32 bits, left 128 and top 64 start at 64 * 2880 + 128 * 4 = 184832.
    BYTE* row = desc.bits + area.top * desc.pitch + area.left * desc.bitsPerPixel / 8;
    const int width = area.right - area.left;
    for (LONG y = area.top; y < area.bottom; ++y, row += desc.pitch) {
      if (desc.bitsPerPixel == 16) {
        auto* p = reinterpret_cast<WORD*>(row);
        for (int x = 0; x < width; ++x) p[x] = WORD(color);
      } else if (desc.bitsPerPixel == 32) {
        auto* p = reinterpret_cast<DWORD*>(row);
        for (int x = 0; x < width; ++x) p[x] = color;
      }
    }
    Unlock(nullptr);
  }
  // Must follow Unlock, which with a null rectangle has just marked the whole picture dirty.
  SetRectEmpty(&m_rcDirty);
  return S_OK;
}

STDMETHODIMP CDX9SubPic::Lock(SubPicSurfaceDesc& desc) {
  D3DSURFACE_DESC d3d;
  if (!m_surface || FAILED(m_surface->GetDesc(&d3d))) return E_FAIL;
  D3DLOCKED_RECT locked;
  // Locks the whole surface, so callers count offsets from its top left corner. Each successful
  // Lock needs an Unlock before the texture is used by the device.
  if (FAILED(m_surface->LockRect(&locked, nullptr, 0))) return E_FAIL;
  Describe(d3d, desc);
  desc.pitch = locked.Pitch;
  desc.bits = static_cast<BYTE*>(locked.pBits);
  return S_OK;
}

STDMETHODIMP CDX9SubPic::Unlock(const RECT* dirtyRect) {
  m_surface->UnlockRect();
  // Replaces the earlier dirty area rather than adding to it, so the caller passes everything
  // drawn since the last clear.
  m_rcDirty = dirtyRect ? BlockAlignedDirtyRect(*dirtyRect, m_size) : RECT{0, 0, m_size.cx, m_size.cy};
  return S_OK;
}

STDMETHODIMP CDX9SubPic::AlphaBlt(const RECT* src, const RECT* dst, SubPicSurfaceDesc*) {
  if (!src || !dst) return E_POINTER;
  auto* texture = static_cast<IDirect3DTexture9*>(GetSurfaceObject());
  CComPtr<IDirect3DDevice9> device;
  if (!texture || FAILED(texture->GetDevice(&device)) || !device) return E_NOINTERFACE;
  D3DSURFACE_DESC level0;
  if (FAILED(texture->GetLevelDesc(0, &level0))) return E_FAIL;
  // Texture coordinates are fractions of the full texture, not of the picture's current size: a
  // source edge at 360 in a 720-wide texture becomes 0.5.
  const float tw = float(level0.Width), th = float(level0.Height);

  // Corners run in strip order, top left, top right, bottom left, bottom right, so two triangles
  // fill the rectangle. The positions are already in target pixels and skip the transforms.
  const SubPicVertex strip[4] = {
      {float(dst->left), float(dst->top), 0.5f, 2.0f, src->left / tw, src->top / th},
      {float(dst->right), float(dst->top), 0.5f, 2.0f, src->right / tw, src->top / th},
      {float(dst->left), float(dst->bottom), 0.5f, 2.0f, src->left / tw, src->bottom / th},
      {float(dst->right), float(dst->bottom), 0.5f, 2.0f, src->right / tw, src->bottom / th},
  };

  // These three blend states are put back after drawing; the other states set below stay changed
  // for whatever draws next.
  DWORD blendEnable = 0, srcBlend = 0, dstBlend = 0;
  device->GetRenderState(D3DRS_ALPHABLENDENABLE, &blendEnable);
  device->GetRenderState(D3DRS_SRCBLEND, &srcBlend);
  device->GetRenderState(D3DRS_DESTBLEND, &dstBlend);

  device->SetTexture(0, texture);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device->SetRenderState(D3DRS_LIGHTING, FALSE);
  device->SetRenderState(D3DRS_ZENABLE, FALSE);
  // Colour is already weighted by opacity and alpha holds transparency:
  // destination = source + destination * source alpha.
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  // For example, source 50 with alpha 128 over 200 gives 50 + 200 * 128 / 255, about 150. Black
  // with alpha 255 leaves the target as it was.
  device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_SRCALPHA);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
  device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
  device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
  // Clamping keeps the linear filter from mixing in texels of the opposite edge.
  device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
  device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
  // Without a pixel shader the texture stage settings above take effect; a shader left bound would
  // override them.
  device->SetPixelShader(nullptr);

  // Scenes cannot nest, so the caller must not have one open.
  if (FAILED(device->BeginScene())) return E_FAIL;
  device->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
  device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, strip, sizeof(SubPicVertex));
  device->EndScene();

  // The device holds a reference to a bound texture; unbinding releases it.
  device->SetTexture(0, nullptr);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, blendEnable);
  device->SetRenderState(D3DRS_SRCBLEND, srcBlend);
  device->SetRenderState(D3DRS_DESTBLEND, dstBlend);
  return S_OK;
}

CDX9SubPicAllocator::CDX9SubPicAllocator(IDirect3DDevice9* device, SIZE maxSize)
    : ISubPicAllocatorImpl(maxSize, true, false), m_device(device), m_maxSize(maxSize) {}

bool CDX9SubPicAllocator::AllocSubPic(bool isStatic, ISubPic** subPic) {
  if (!subPic) return false;
  *subPic = nullptr;
  CAutoLock lock(this);
  if (!m_device || m_maxSize.cx <= 0 || m_maxSize.cy <= 0) return false;
  CComPtr<IDirect3DTexture9> texture;
  // A default-pool texture must be released before its device can be reset, while a system-memory
  // one survives that.
  if (FAILED(m_device->CreateTexture(UINT(m_maxSize.cx), UINT(m_maxSize.cy), 1, 0, D3DFMT_A8R8G8B8,
                                     isStatic ? D3DPOOL_SYSTEMMEM : D3DPOOL_DEFAULT, &texture, nullptr)))
    return false;
  CComPtr<IDirect3DSurface9> surface;
  if (FAILED(texture->GetSurfaceLevel(0, &surface))) return false;
  auto* picture = new (std::nothrow) CDX9SubPic(surface);
  if (!picture) return false;
  *subPic = picture;
  // This reference belongs to the caller, who must release it.
  picture->AddRef();
  return true;
}

STDMETHODIMP CDX9SubPicAllocator::ChangeDevice(IUnknown* device) {
  CComPtr<IDirect3DDevice9> d3d;
  // Checked before anything changes, so a failed call leaves the old device in use.
  if (!device || FAILED(device->QueryInterface(__uuidof(IDirect3DDevice9), reinterpret_cast<void**>(&d3d))))
    return E_NOINTERFACE;
  CAutoLock lock(this);
  m_device = d3d;
  return ISubPicAllocatorImpl::ChangeDevice(device);
}
