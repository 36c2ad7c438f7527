// The image cache, the decoder threads, the decoders' progress callback and
// the registry of image views (see image_cache.h for the model).
#include "app/pictures/image_cache.h"

#include <algorithm>
#include <new>

#include "app/application.h"
#include "app/pictures/open_here.h"
#include "imaging/codec_factory.h"
#include "imaging/metafile_decoder.h"
#include "seams/seams.h"

namespace {

constexpr DWORD kSizeWaitMs = 1000;
constexpr DWORD kDecoderPollMs = 100;
// The longest a view holds a decoder back (a draft takes some tens of ms).
constexpr DWORD kDecoderHoldMs = 2000;
// A JPEG decoded at a reduced scale is reused unless it is this much too small.
constexpr int32_t kLargerDecodeSlack = 10;

bool IsMetafileFormat(ImageFormat format) { return format == kFormatEmf || format == kFormatWmf; }

// The metafile decoder on the calling thread.
bool DecodeMetafileNow(const wchar_t* path, CImage* image) {
  EmfDecoder decoder;
  return decoder.Load(path, image);
}

// Decoders tried by the header probe after the file's own format, in order
// (EMF, MNG, MOS, MRW, NEF and WMF are never tried; PCD is skipped below).
constexpr ImageFormat kProbeOrder[] = {
    kFormat3fr, kFormatArw, kFormatBmp, kFormatCr2,  kFormatCrw,  kFormatDcr, kFormatDng, kFormatErf,
    kFormatGif, kFormatIco, kFormatJbig, kFormatJp2, kFormatJpeg, kFormatMef, kFormatKdc, kFormatOrf,
    kFormatPcd, kFormatPcx, kFormatPef, kFormatPng,  kFormatPsd,  kFormatPsp, kFormatPbm, kFormatPgm,
    kFormatPpm, kFormatPnm, kFormatPam, kFormatPm,   kFormatRaf,  kFormatRas, kFormatRaw, kFormatRw2,
    kFormatSr2, kFormatSrf, kFormatTga, kFormatTiff, kFormatWbmp, kFormatX3f};

// One header-only decode; `threw` reports an escaped exception.
bool ProbeHeader(ImageFormat format, const wchar_t* path, CImage* image, bool* threw) {
  Decoder* decoder = CreateImageDecoder(format);
  if (!decoder) return false;
  bool ok = false;
  try {
    ok = decoder->Load(path, image);
  } catch (...) {
    *threw = true;
  }
  delete decoder;
  return ok;
}

// Set while OpenImageHere opens on this thread: Open then decodes here
// instead of starting a decoder thread.
thread_local bool t_decodeHere = false;

// The path's decoders (a TIFF as RAW first) into `image`, as a decoder thread
// runs them; true when one decoded it.
bool RunImageDecoders(CImage* image, int32_t width, int32_t height, double scale, bool previewAllowed) {
  ImageFormat format = GetImageFormatFromPath(image->path);
  // A TIFF may be a camera RAW file in disguise: RAW first, then TIFF.
  ImageFormat tries[2] = {format, kFormatNone};
  if (format == kFormatTiff) {
    tries[0] = kFormatRaw;
    tries[1] = kFormatTiff;
  }
  bool ok = false;
  for (ImageFormat attempt : tries) {
    if (attempt == kFormatNone) break;
    Decoder* decoder = CreateImageDecoder(attempt);
    if (!decoder) continue;
    decoder->requestedWidth = width;
    decoder->requestedHeight = height;
    decoder->scale = scale;
    decoder->preview = previewAllowed ? 1 : 0;
    decoder->callback = OnDecodeProgress;
    bool threw = false;
    try {
      ok = decoder->Load(image->path, image);
    } catch (...) {
      threw = true;
    }
    delete decoder;
    if (threw) {
      image->cancelled = 1;
      break;
    }
    if (ok) break;
  }
  return ok;
}

}  // namespace

CImage* OpenImageHere(const wchar_t* path, int32_t width, int32_t height) {
  t_decodeHere = true;
  CImage* image = theApp.OpenImage(path, width, height, 0.0, false, false, true);
  t_decodeHere = false;
  return image;
}

Decoder* CreateImageDecoder(ImageFormat format) {
  // Metafiles are decoded on the calling thread, never through a decoder thread.
  return IsMetafileFormat(format) ? nullptr : NewImageDecoder(format);
}

// ---------------------------------------------------------------------------
// Opening and giving back

CImage* CImageCache::Open(const wchar_t* path, int32_t width, int32_t height, double scale, bool previewAllowed,
                           bool waitForSize, bool addToCache) {
  CImage* image = nullptr;
  bool decodeHere = false;
  {
    CriticalSectionLock hold(m_lock);
    for (size_t i = 0; i < m_images.size(); i++) {
      CImage* candidate = m_images[i];
      if (lstrcmpiW(candidate->path, path) != 0) continue;
      if (candidate->IsLoadingOrDecoded() && !NeedsLargerDecode(candidate, width, height, scale)) {
        candidate->AddRef();
        return candidate;
      }
      // A failed decode or one too small: decode anew; its holders keep it.
      m_images.erase(m_images.begin() + ptrdiff_t(i));
      break;
    }

    image = new (std::nothrow) CImage(path);
    if (!image) return nullptr;
    ImageFormat format = GetImageFormatFromPath(path);
    if (IsMetafileFormat(format)) {
      if (!DecodeMetafileNow(path, image)) {
        delete image;
        return nullptr;
      }
      m_images.push_back(image);
      return image;
    }

    if (t_decodeHere) {
      image->MarkLoading();
      // Counted like a decoder thread, so that ShutDown waits for it too.
      m_runningDecoders++;
      decodeHere = true;
    } else {
      DecodeJob* job = new (std::nothrow) DecodeJob{image, width, height, scale, previewAllowed};
      if (!job) {
        delete image;
        return nullptr;
      }
      image->AddRef();
      // Loading is set before the thread starts: a decoder that ends at once
      // must not have its "finished" undone afterwards.
      image->MarkLoading();
      m_runningDecoders++;
      HANDLE thread = CreateThread(nullptr, 0, DecodeImageThread, job, 0, nullptr);
      if (!thread) {
        m_runningDecoders--;
        delete image;
        delete job;
        return nullptr;
      }
      image->decodeThread = thread;
      if (addToCache && !previewAllowed) m_images.push_back(image);
    }
  }
  if (decodeHere) {
    bool ok = RunImageDecoders(image, width, height, scale, previewAllowed);
    image->loading = 0;
    // Listed only now, finished (see open_here.h); a failed decode is not,
    // nor one whose path another opener listed in the meantime.
    if (ok && !image->cancelled && addToCache && !previewAllowed) {
      CriticalSectionLock hold(m_lock);
      auto samePath = [&](const CImage* listed) { return lstrcmpiW(listed->path, path) == 0; };
      if (std::none_of(m_images.begin(), m_images.end(), samePath)) m_images.push_back(image);
    }
    m_runningDecoders--;
    return image;
  }
  if (waitForSize) {
    while (image->loading) {
      if (WaitForSingleObject(image->sizeEvent, kSizeWaitMs) == WAIT_OBJECT_0) break;
    }
  }
  return image;
}

bool CImageCache::NeedsLargerDecode(CImage* image, int32_t width, int32_t height, double scale) {
  if (!image->loading && image->width == image->fullWidth && image->height == image->fullHeight) return false;
  while (image->loading) {
    if (WaitForSingleObject(image->sizeEvent, kDecoderPollMs) == WAIT_OBJECT_0) break;
    if (!image->loading) {
      if (image->fullWidth > 0 && image->fullHeight > 0) break;
      return true;
    }
    if (image->decodeThread && WaitForSingleObject(image->decodeThread, kDecoderPollMs) == WAIT_OBJECT_0) return true;
  }
  int32_t wantedWidth = width, wantedHeight = height;
  if (width == -1 || height == -1) {
    if (scale == 0.0) return true;
    wantedWidth = int32_t(image->fullWidth * scale);
    wantedHeight = int32_t(image->fullHeight * scale);
  } else if (image->fullWidth > 0 && image->fullHeight > 0) {
    FitSizeInBox(image->fullWidth, image->fullHeight, &wantedWidth, &wantedHeight);
  }
  if (wantedWidth == 0 || wantedHeight == 0) return false;
  return image->GetFormat() == kFormatJpeg &&
         (image->width < wantedWidth - kLargerDecodeSlack || image->height < wantedHeight - kLargerDecodeSlack);
}

void CImageCache::Release(CImage* image) {
  CriticalSectionLock hold(m_lock);
  if (!image && !m_held) return;
  CImage* r = image;
  if (!image) {
    r = m_held;
  } else if (image->path[0] && (!image->decodeThread || (!image->loading && !image->cancelled))) {
    r = m_held;
    m_held = image;
    if (!r) return;  // the caller's reference now belongs to the held slot
  }
  auto onlyDecoderLeft = [](CImage* x) { return x->refCount == 2 && x->decodeThread && x->loading; };
  if (r->refCount == 1 || onlyDecoderLeft(r)) {
    CriticalSectionLock imageLock(&r->lock);
    if (r->refCount == 1 || onlyDecoderLeft(r)) {
      auto it = std::find(m_images.begin(), m_images.end(), r);
      if (it != m_images.end()) m_images.erase(it);
      r->cancelled = 1;
    }
  }
  bool wasHeld = r == m_held;
  bool gone = r->refCount == 1;
  r->Release();
  if (!image && wasHeld) m_held = nullptr;
  // A released last reference can never stay in the held slot.
  if (gone && m_held == r) m_held = nullptr;
}

bool CImageCache::Drop(const wchar_t* path) {
  CriticalSectionLock hold(m_lock);
  bool dropped = false;
  for (size_t i = m_images.size(); i-- > 0;) {
    CImage* image = m_images[i];
    if (lstrcmpiW(image->path, path) != 0) continue;
    if (image->loading) image->cancelled = 1;
    m_images.erase(m_images.begin() + ptrdiff_t(i));
    dropped = true;
  }
  return dropped;
}

void CImageCache::DropIfChanged(const wchar_t* path, const std::function<bool(const CImage*)>& changed) {
  CriticalSectionLock hold(m_lock);
  for (size_t i = m_images.size(); i-- > 0;) {
    CImage* image = m_images[i];
    if (lstrcmpW(image->path, path) != 0) continue;
    if (changed(image)) {
      if (image->loading) image->cancelled = 1;
      m_images.erase(m_images.begin() + ptrdiff_t(i));
    }
    return;
  }
}

void CImageCache::Rename(const wchar_t* oldPath, const wchar_t* newPath) {
  CriticalSectionLock hold(m_lock);
  for (CImage* image : m_images) {
    if (lstrcmpiW(image->path, oldPath) != 0) continue;
    lstrcpynW(image->path, newPath, MAX_PATH);
    return;
  }
}

void CImageCache::Adopt(const wchar_t* path, CImage* image) {
  CriticalSectionLock hold(m_lock);
  bool listed = false;
  for (size_t i = m_images.size(); i-- > 0;) {
    CImage* cached = m_images[i];
    if (cached == image) {
      listed = true;
      continue;
    }
    if (lstrcmpiW(cached->path, path) != 0) continue;
    if (cached->loading) cached->cancelled = 1;
    m_images.erase(m_images.begin() + ptrdiff_t(i));
  }
  if (!listed) m_images.push_back(image);
}

void CImageCache::ShutDown() {
  Release(nullptr);
  {
    CriticalSectionLock hold(m_lock);
    for (CImage* image : m_images) image->cancelled = 1;
  }
  Release(nullptr);
  while (m_runningDecoders != 0) qm::seams::SleepMs(100);
}

size_t CImageCache::Count() {
  CriticalSectionLock hold(m_lock);
  return m_images.size();
}

bool CImageCache::Contains(const CImage* image) {
  CriticalSectionLock hold(m_lock);
  return std::find(m_images.begin(), m_images.end(), image) != m_images.end();
}

// ---------------------------------------------------------------------------
// Header-only reads

CImage* CApplication::ReadImageInfo(const wchar_t* path) {
  CImage* image = new (std::nothrow) CImage();
  if (!image) return nullptr;
  ImageFormat own = GetImageFormatFromPath(path);
  Decoder* probe = IsMetafileFormat(own) ? nullptr : CreateImageDecoder(own);
  if (!probe) {
    delete image;
    return nullptr;
  }
  delete probe;
  image->headerOnly = 1;
  bool threw = false;
  if (ProbeHeader(own, path, image, &threw)) return image;
  if (threw) return image;
  if (!image->ready) {
    for (ImageFormat format : kProbeOrder) {
      if (format == own || format == kFormatPcd) continue;
      if (ProbeHeader(format, path, image, &threw) || threw) return image;
      if (image->ready) break;
    }
  }
  delete image;
  return nullptr;
}

// ---------------------------------------------------------------------------
// Image views

void CImageCache::RegisterView(CImageViewBase* view) {
  CriticalSectionLock hold(m_viewLock);
  if (std::find(m_views.begin(), m_views.end(), view) == m_views.end()) m_views.push_back(view);
}

void CImageCache::UnregisterView(CImageViewBase* view) {
  CriticalSectionLock hold(m_viewLock);
  m_views.erase(std::remove(m_views.begin(), m_views.end(), view), m_views.end());
}

namespace {

// The gate of a view that holds `image`'s decoder back, as a handle of the
// caller's own (the view may close its own meanwhile); null when it is open.
// Called under the registry lock.
HANDLE HeldGate(CImageViewBase* view, const CImage* image) {
  if (!view->m_holdDecoder || view->m_image != image || !view->m_decoderGate) return nullptr;
  HANDLE gate = nullptr;
  if (WaitForSingleObject(view->m_decoderGate, 0) != WAIT_TIMEOUT ||
      !DuplicateHandle(GetCurrentProcess(), view->m_decoderGate, GetCurrentProcess(), &gate, SYNCHRONIZE, FALSE, 0)) {
    view->m_holdDecoder = false;  // open: no more waits to look for
    return nullptr;
  }
  return gate;
}

}  // namespace

void CImageCache::NotifyViews(CImage* image, int32_t state, int32_t first, int32_t count) {
  HANDLE gate = nullptr;
  {
    CriticalSectionLock hold(m_viewLock);
    UINT message = state == DecodeCreated ? WM_IMAGECREATED
                   : state == DecodeFinished ? WM_IMAGEDECODED
                   : state == DecodeFailed ? WM_IMAGEFAILED
                                           : 0;
    for (CImageViewBase* view : m_views) {
      if (message) {
        if (view->m_image == image) SendNotifyMessageW(view->m_hWnd, message, 0, 0);
      } else if (state == DecodeRows && view->m_image && view->m_image->GetFrame(view->m_frameIndex) == image) {
        view->m_rowsReady = first + count - view->m_firstRow;
      }
      if (!gate && (state == DecodeCreated || state == DecodeRows)) gate = HeldGate(view, image);
    }
  }
  // Outside the lock: the views go on painting and changing pictures.
  if (gate) {
    WaitForSingleObject(gate, kDecoderHoldMs);
    CloseHandle(gate);
  }
}

void CApplication::RedrawFrameImageView(CImageViewBase* view, const RECT& rect) {
  auto repaint = [&] {
    if (IsRectEmpty(&rect)) {
      InvalidateRect(view->m_hWnd, nullptr, TRUE);
    } else {
      view->QueueRepaint(rect);
    }
  };
  CItemsChangeWindows* windows = m_changeWindows;
  if (!view || !windows) return;
  if (windows->BrowserWindow() && windows->BrowserImageView() == view) repaint();
  CriticalSectionLock hold(m_csViewers);
  for (int i = 0, count = windows->ViewerCount(); i < count; i++) {
    if (windows->ViewerImageView(i) == view) repaint();
  }
}

// ---------------------------------------------------------------------------
// The decoder thread and its callback

DWORD WINAPI DecodeImageThread(void* param) {
  DecodeJob* job = static_cast<DecodeJob*>(param);
  CImage* image = job->image;
  bool ok = RunImageDecoders(image, job->width, job->height, job->scale, job->previewAllowed);
  image->loading = 0;
  theApp.ReleaseImage(image);
  delete job;
  theApp.DecoderThreadEnded();
  return ok ? 0 : 1;
}

void OnDecodeProgress(CImage* image, int32_t state, int32_t first, int32_t count) {
  theApp.NotifyImageViews(image, state, first, count);
}

void RedrawImageView(CImageViewBase* view, int x, int y, int width, int height) {
  RECT rect = {x, y, x + width, y + height};
  theApp.RedrawFrameImageView(view, rect);
}
