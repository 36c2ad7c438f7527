// The shared image cache and the decoder threads.
//
// Every user of a picture file's pixels asks the application object for a
// CImage by path (CApplication::OpenImage) and gives it back
// (CApplication::ReleaseImage); the application object forwards both to its
// CImageCache. The cache lists the images somebody holds, in
// insertion order; it owns no reference itself. One more reference lives in
// the held slot: the image given back (or finished decoding) last, so that
// reopening it costs nothing.
//
// Each picture decodes on a thread of its own (DecodeImageThread) that owns
// one reference through its DecodeJob. The decoder's callback
// (OnDecodeProgress) sends WM_IMAGECREATED / WM_IMAGEDECODED / WM_IMAGEFAILED
// to the registered image views showing that image and sets their rows-ready
// counts while rows arrive.
//
// Lock order: the image cache lock, then an image's own lock; never the
// reverse. Reference counts of cached images change only under the cache lock.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "app/core/critical_section_lock.h"
#include "imaging/codec.h"
#include "imaging/image.h"

// Decode progress messages, sent with SendNotifyMessage (wParam 0, lParam 0).
constexpr UINT WM_IMAGECREATED = WM_USER + 110;
constexpr UINT WM_IMAGEDECODED = WM_USER + 111;
constexpr UINT WM_IMAGEFAILED = WM_USER + 112;

// What the image cache reads of an image view. The viewer's CImageView
// derives from this; the fields are read and written under the image-view
// registry lock.
class CImageViewBase {
 public:
  virtual ~CImageViewBase() = default;
  // Unites the rectangle with the pending dirty area and paints it soon; safe
  // from any thread.
  virtual void QueueRepaint(const RECT& rect) = 0;

  HWND m_hWnd = nullptr;
  CImage* m_image = nullptr;  // the view's current picture, not owned here
  int32_t m_frameIndex = 0;
  int32_t m_firstRow = 0;
  std::atomic<int32_t> m_rowsReady{0};
  // A view may hold its picture's decoder back: while `m_holdDecoder` is set
  // and the manual-reset event `m_decoderGate` (the view's, not owned here)
  // is not, the decoder of `m_image` waits at its progress reports. The image
  // view does so while it makes a quick draft of a big picture whose real
  // decode is small (a preview's), so that on a machine with one core free
  // the draft comes first instead of sharing it.
  HANDLE m_decoderGate = nullptr;
  bool m_holdDecoder = false;
};

// The image cache with its held slot, the count of running decoder threads
// and the registry of image views, each list under its own lock.
class CImageCache {
 public:
  CImageCache() = default;
  CImageCache(const CImageCache&) = delete;
  CImageCache& operator=(const CImageCache&) = delete;

  CImage* Open(const wchar_t* path, int32_t width, int32_t height, double scale, bool previewAllowed,
               bool waitForSize, bool addToCache);
  void Release(CImage* image);
  bool NeedsLargerDecode(CImage* image, int32_t width, int32_t height, double scale);
  // Every cached decode of the path (compared without case) leaves the cache;
  // a loading one is cancelled. Its holders keep it. False when none was there.
  bool Drop(const wchar_t* path);
  // The last cached image of the path (compared with case) leaves the cache
  // when `changed` says so; a loading one is cancelled. Its holders keep it.
  void DropIfChanged(const wchar_t* path, const std::function<bool(const CImage*)>& changed);
  // The first cached image of `oldPath` (compared without case) takes the new path.
  void Rename(const wchar_t* oldPath, const wchar_t* newPath);
  // A saved picture becomes the cached picture of `path`: other images of
  // that path leave the cache, and it joins it when it is not listed yet.
  void Adopt(const wchar_t* path, CImage* image);
  // Reference counts of cached images change only under this lock.
  CRITICAL_SECTION* Lock() { return &m_lock.m_sec; }
  // Gives everything back, cancels what still decodes and waits for the threads.
  void ShutDown();
  void DecoderThreadEnded() { m_runningDecoders--; }
  LONG RunningDecoders() const { return m_runningDecoders; }
  size_t Count();
  bool Contains(const CImage* image);
  CImage* Held() const { return m_held; }

  void RegisterView(CImageViewBase* view);
  void UnregisterView(CImageViewBase* view);
  CRITICAL_SECTION* ViewLock() { return &m_viewLock.m_sec; }
  void NotifyViews(CImage* image, int32_t state, int32_t first, int32_t count);

 private:
  std::vector<CImage*> m_images;  // the images somebody holds; no reference of their own
  CImage* m_held = nullptr;        // one reference
  std::atomic<LONG> m_runningDecoders{0};
  ATL::CComAutoCriticalSection m_lock;
  std::vector<CImageViewBase*> m_views;  // registered views, not owned
  ATL::CComAutoCriticalSection m_viewLock;
};

// The record handed to a decoder thread; allocated by OpenImage, freed by the thread.
struct DecodeJob {
  CImage* image;  // one reference owned by the job
  int32_t width;
  int32_t height;
  double scale;
  bool previewAllowed;
};

// A new decoder for the format, or null (metafiles and unknown ids). The
// caller deletes it.
Decoder* CreateImageDecoder(ImageFormat format);

DWORD WINAPI DecodeImageThread(void* job);
void OnDecodeProgress(CImage* image, int32_t state, int32_t first, int32_t count);

// Repaints a rectangle of the browser's image view, or of a viewer's, from
// any thread; an empty rectangle repaints the whole view. Any other view is
// left alone.
void RedrawImageView(CImageViewBase* view, int x, int y, int width, int height);
