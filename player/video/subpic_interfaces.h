// The interfaces through which subtitles reach the screen:
//
//   provider (ISubPicProvider)   knows the subtitle segments and draws the
//                                subtitles of a time into a locked surface;
//   subpicture (ISubPic)         one picture of one time span on a device
//                                surface;
//   allocator (ISubPicAllocator) makes subpictures for one device at the
//                                current output size;
//   queue (ISubPicQueue)         has the provider render into subpictures and
//                                hands the picture of a time to the presenter;
//   presenter (ISubPicAllocatorPresenter) shows video frames and blends the
//                                queue's picture over them.
//
// Callers rely on the slot order of every interface: the methods below are
// declared in that order and must stay so.
//
// Subpicture pixels are 32-bit A8R8G8B8 with colour already weighted by
// opacity; the alpha byte holds transparency (255 transparent, 0 opaque). An
// empty picture is 0xFF000000, and blending gives
// destination = source + destination * source alpha / 255.
#pragma once

#include <windows.h>
#include <strmif.h>  // REFERENCE_TIME
#include <unknwn.h>

#include <cstdint>

// Describes a locked or described subpicture surface.
struct SubPicSurfaceDesc {
  int32_t type = 0;  // surface kind; always 0 here
  int32_t width = 0;
  int32_t height = 0;
  int32_t bitsPerPixel = 0;
  int32_t pitch = 0;    // bytes from one row to the next
  int32_t pitchUV = 0;  // row bytes of the U and V parts of a planar surface
  BYTE* bits = nullptr;  // first pixel; null when only described
  BYTE* bitsU = nullptr;
  BYTE* bitsV = nullptr;
  RECT videoRect;  // where the video lies within the picture; left unset
};

// Three angles in radians; the presenter draws the picture unturned.
struct Vector3 {
  float x, y, z;
};

#define QM_DECLARE_IID(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8) \
  inline constexpr IID IID_##name = {l, w1, w2, {b1, b2, b3, b4, b5, b6, b7, b8}};

QM_DECLARE_IID(ISubPic, 0x449E11F3, 0x52D1, 0x4A27, 0xAA, 0x61, 0xE2, 0x73, 0x3A, 0xC9, 0x2C, 0xC0)
QM_DECLARE_IID(ISubPicAllocator, 0xCF7C3C23, 0x6392, 0x4A42, 0x9E, 0x72, 0x07, 0x36, 0xCF, 0xF7, 0x93, 0xCB)
QM_DECLARE_IID(ISubPicProvider, 0xD62B9A1A, 0x879A, 0x42DB, 0xAB, 0x04, 0x88, 0xAA, 0x8F, 0x24, 0x3C, 0xFD)
QM_DECLARE_IID(ISubPicQueue, 0xC8334466, 0xCD1E, 0x4AD1, 0x9D, 0x2D, 0x8E, 0xE8, 0x51, 0x9B, 0xD1, 0x80)
QM_DECLARE_IID(ISubPicAllocatorPresenter, 0xCF75B1F0, 0x535C, 0x4074, 0x88, 0x69, 0xB1, 0x5F, 0x17, 0x7F, 0x94,
               0x4E)
QM_DECLARE_IID(IQTVideoSurface, 0xA6AE36F7, 0xA6F2, 0x4157, 0xAF, 0x54, 0x65, 0x99, 0x85, 0x7E, 0x4E, 0x20)

struct ISubPic : public IUnknown {
  virtual void* STDMETHODCALLTYPE GetSurfaceObject() = 0;  // not referenced
  virtual REFERENCE_TIME STDMETHODCALLTYPE GetStart() = 0;
  virtual REFERENCE_TIME STDMETHODCALLTYPE GetStop() = 0;
  virtual void STDMETHODCALLTYPE SetStart(REFERENCE_TIME start) = 0;
  virtual void STDMETHODCALLTYPE SetStop(REFERENCE_TIME stop) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetSurfaceDesc(SubPicSurfaceDesc& desc) = 0;
  virtual HRESULT STDMETHODCALLTYPE CopyTo(ISubPic* target) = 0;
  virtual HRESULT STDMETHODCALLTYPE ClearDirtyRect(DWORD color) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDirtyRect(RECT* rect) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetDirtyRect(const RECT* rect) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetMaxSize(SIZE* size) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetSize(SIZE size, RECT videoRect) = 0;
  virtual HRESULT STDMETHODCALLTYPE Lock(SubPicSurfaceDesc& desc) = 0;
  virtual HRESULT STDMETHODCALLTYPE Unlock(const RECT* dirtyRect) = 0;
  virtual HRESULT STDMETHODCALLTYPE AlphaBlt(const RECT* src, const RECT* dst, SubPicSurfaceDesc* target) = 0;
};

struct ISubPicAllocator : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE SetCurrentSize(SIZE size) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetCurrentVideoRect(RECT videoRect) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetStaticSubPic(ISubPic** subPic) = 0;
  virtual HRESULT STDMETHODCALLTYPE AllocDynamicSubPic(ISubPic** subPic) = 0;
  virtual bool STDMETHODCALLTYPE IsDynamicWriteOnly() = 0;
  virtual HRESULT STDMETHODCALLTYPE ChangeDevice(IUnknown* device) = 0;
};

// Positions are opaque and valid only between Lock and Unlock.
struct ISubPicProvider : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Lock() = 0;
  virtual HRESULT STDMETHODCALLTYPE Unlock() = 0;
  virtual void* STDMETHODCALLTYPE FindFirstSegment(REFERENCE_TIME time, double fps) = 0;
  virtual void* STDMETHODCALLTYPE NextSegment(void* pos) = 0;
  virtual REFERENCE_TIME STDMETHODCALLTYPE GetSegmentStart(void* pos, double fps) = 0;
  virtual REFERENCE_TIME STDMETHODCALLTYPE GetSegmentStop(void* pos, double fps) = 0;
  virtual bool STDMETHODCALLTYPE IsSegmentAnimated(void* pos) = 0;
  virtual HRESULT STDMETHODCALLTYPE RenderSubPicture(SubPicSurfaceDesc& desc, REFERENCE_TIME time, double fps,
                                                     RECT& bounds) = 0;
};

struct ISubPicQueue : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE SetSubPicProvider(ISubPicProvider* provider) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetSubPicProvider(ISubPicProvider** provider) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetFrameRate(double fps) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetCurrentTime(REFERENCE_TIME now) = 0;
  virtual HRESULT STDMETHODCALLTYPE Invalidate(REFERENCE_TIME from) = 0;  // -1: all
  virtual bool STDMETHODCALLTYPE LookupSubPic(REFERENCE_TIME now, ISubPic** subPic) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetSubPicStats(int index, REFERENCE_TIME& start, REFERENCE_TIME& stop) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetQueueStats(int& count, REFERENCE_TIME& now, REFERENCE_TIME& start,
                                                  REFERENCE_TIME& stop) = 0;
};

struct ISubPicAllocatorPresenter : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE CreateRenderer(IUnknown** renderer) = 0;
  virtual SIZE STDMETHODCALLTYPE GetVideoSize(bool correctAspect) = 0;
  virtual void STDMETHODCALLTYPE SetWindowAndVideoRects(RECT window, RECT video) = 0;
  virtual bool STDMETHODCALLTYPE Paint(bool all) = 0;
  virtual void STDMETHODCALLTYPE SetCurrentTime(REFERENCE_TIME now) = 0;
  virtual void STDMETHODCALLTYPE SetSubtitleDelay(int delayMs) = 0;
  virtual int STDMETHODCALLTYPE GetSubtitleDelay() = 0;
  virtual double STDMETHODCALLTYPE GetFrameRate() = 0;
  virtual void STDMETHODCALLTYPE SetSubPicProvider(ISubPicProvider* provider) = 0;
  virtual void STDMETHODCALLTYPE InvalidateSubPictures(REFERENCE_TIME from) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCurrentImage(BYTE* dib, DWORD* size) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetVideoAngle(Vector3 angles, bool repaint) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetPixelShader(const char* source, const char* profile) = 0;
};

// How a movie player hands its decoded frames, drawn into a bitmap, to the
// presenter: the frame format first, then every frame.
struct IQTVideoSurface : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE PrepareSurfaces(const BITMAP* bitmap) = 0;
  virtual HRESULT STDMETHODCALLTYPE PresentBitmap(const BITMAP* bitmap) = 0;
};

#ifdef __CRT_UUID_DECL
__CRT_UUID_DECL(ISubPic, 0x449E11F3, 0x52D1, 0x4A27, 0xAA, 0x61, 0xE2, 0x73, 0x3A, 0xC9, 0x2C, 0xC0)
__CRT_UUID_DECL(ISubPicAllocator, 0xCF7C3C23, 0x6392, 0x4A42, 0x9E, 0x72, 0x07, 0x36, 0xCF, 0xF7, 0x93, 0xCB)
__CRT_UUID_DECL(ISubPicProvider, 0xD62B9A1A, 0x879A, 0x42DB, 0xAB, 0x04, 0x88, 0xAA, 0x8F, 0x24, 0x3C, 0xFD)
__CRT_UUID_DECL(ISubPicQueue, 0xC8334466, 0xCD1E, 0x4AD1, 0x9D, 0x2D, 0x8E, 0xE8, 0x51, 0x9B, 0xD1, 0x80)
__CRT_UUID_DECL(ISubPicAllocatorPresenter, 0xCF75B1F0, 0x535C, 0x4074, 0x88, 0x69, 0xB1, 0x5F, 0x17, 0x7F, 0x94,
                0x4E)
__CRT_UUID_DECL(IQTVideoSurface, 0xA6AE36F7, 0xA6F2, 0x4157, 0xAF, 0x54, 0x65, 0x99, 0x85, 0x7E, 0x4E, 0x20)
#endif

// A subtitle stream's renderer filter in a graph: the provider holding the
// stream's subtitles as they arrive, for the presenter to show.
QM_DECLARE_IID(ISubtitleRendererFilter, 0x6F0B8C3D, 0x2A91, 0x4E57, 0xB8, 0x0C, 0x93, 0x1E, 0x5A, 0x27, 0xD4, 0x68)
struct ISubtitleRendererFilter : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetSubPicProvider(ISubPicProvider** provider) = 0;
};
#ifdef __CRT_UUID_DECL
__CRT_UUID_DECL(ISubtitleRendererFilter, 0x6F0B8C3D, 0x2A91, 0x4E57, 0xB8, 0x0C, 0x93, 0x1E, 0x5A, 0x27, 0xD4, 0x68)
#endif
