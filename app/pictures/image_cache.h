// The shared image cache and the decoder threads.
//
// Every user of a picture file's pixels asks the application object for a
// CImage by path (CApplication::OpenImage) and gives it back
// (CApplication::ReleaseImage). The cache lists the images somebody holds, in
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

#include <cstdint>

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
  volatile int32_t m_rowsReady = 0;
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

// Repaints a rectangle of a registered image view from any thread; an empty
// rectangle repaints the whole view.
void RedrawImageView(CImageViewBase* view, int x, int y, int width, int height);
