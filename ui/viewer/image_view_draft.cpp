// CImageView: the draft of a big JPEG that is still decoding.
//
// A camera-size JPEG decoded at the size shown (a half-size decode fitted
// into a window, the whole picture at 100 %) takes as long as the codec
// needs for all its pixels, and until then the view shows only the rows
// already done. An eighth-size decode of the same file needs the entropy
// pass alone (imaging/jpeg_eighth_scan.h), a fraction of that time: a thread
// of the view's own makes it beside the real decode, and the view paints it
// stretched to the picture's final place, exactly as the cached thumbnail
// is painted, until the real rows cover it. Until the draft is there the
// view paints no rows: on a machine with few cores the painting (a
// halftone stretch when the picture is shrunk) would take the time the two
// decodes need, and the draft covers the window a moment later anyway.
//
// Ownership: the view and the thread share the draft image through a
// shared_ptr (CImage's own count is not for two threads at once). The view
// lets go of it when the real picture is complete or another one is shown
// (setting `cancelled`, so that the decoder stops); the thread lets go when
// it ends, after posting WM_VIEW_DRAFT to the view, whether it made the
// draft or not (a small picture needs none). The view waits for the
// thread only when its window goes away.
#include <algorithm>
#include <memory>
#include <new>

#include "app/application.h"
#include "imaging/image.h"
#include "imaging/image_format.h"
#include "imaging/jpeg_codec.h"
#include "ui/viewer/image_view.h"

namespace {

// Real decodes below this many output pixels end soon enough by themselves.
constexpr uint64_t kDraftMinPixels = 2'000'000;
// Any scale under 1/8 asks the decoder for its eighth-size pass.
constexpr double kEighthScale = 0.1;

struct DraftJob {
  std::shared_ptr<CImage> image;
  HWND view;
  int32_t width, height;  // the view's request for the real decode
  double factor;
};

// Whether the real decode of a picture of this full size, at the view's
// request, is big enough for a draft to be worth its decode.
bool RealDecodeIsBig(const DraftJob& job, int32_t fullWidth, int32_t fullHeight) {
  JpegDecoder real;
  real.requestedWidth = job.width;
  real.requestedHeight = job.height;
  real.scale = job.factor;
  int32_t denominator = real.ChooseDenominator(fullWidth, fullHeight);
  if (denominator >= 8) return false;
  uint64_t w = (uint64_t(fullWidth) + denominator - 1) / denominator;
  uint64_t h = (uint64_t(fullHeight) + denominator - 1) / denominator;
  return w * h >= kDraftMinPixels;
}

DWORD WINAPI DraftThread(void* param) {
  std::unique_ptr<DraftJob> job(static_cast<DraftJob*>(param));
  CImage* image = job->image.get();
  image->headerOnly = 1;
  bool big = JpegDecoder().Load(image->path, image) && !image->cancelled &&
             RealDecodeIsBig(*job, image->fullWidth, image->fullHeight);
  if (big) {
    image->headerOnly = 0;
    JpegDecoder eighth;
    eighth.scale = kEighthScale;
    eighth.Load(image->path, image);  // the image is complete when it worked
  }
  // The image names the draft: a notice of one the view has let go of
  // since must not end its successor.
  if (!image->cancelled) PostMessageW(job->view, WM_VIEW_DRAFT, 0, reinterpret_cast<LPARAM>(image));
  return 0;
}

}  // namespace

void CImageView::StartDraft(CImage* image) {
  if (!m_hWnd || !image || !image->loading || !image->path[0] || IsMetafile(image)) return;
  if (GetImageFormatFromPath(image->path) != kFormatJpeg) return;
  CImage* made = new (std::nothrow) CImage(image->path);
  if (!made) return;
  std::shared_ptr<CImage> draft(made, [](CImage* x) { x->Release(); });
  int width, height;
  double factor;
  GetZoom(&width, &height, &factor);
  auto* job = new (std::nothrow) DraftJob{draft, m_hWnd, width, height, factor};
  if (!job) return;
  HANDLE thread = CreateThread(nullptr, 0, DraftThread, job, CREATE_SUSPENDED, nullptr);
  if (!thread) {
    delete job;
    return;
  }
  // Short, and what the user waits for: ahead of the real decode and the
  // painting of its rows when cores are few.
  SetThreadPriority(thread, THREAD_PRIORITY_ABOVE_NORMAL);
  ResumeThread(thread);
  draftImage = std::move(draft);
  draftThread = thread;
}

void CImageView::StopDraft(bool wait) {
  if (draftImage) {
    draftImage->cancelled = 1;
    draftImage.reset();
  }
  if (draftThread) {
    if (wait) WaitForSingleObject(draftThread, INFINITE);
    CloseHandle(draftThread);
    draftThread = nullptr;
  }
}

bool CImageView::DraftPending() const {
  if (!draftImage || draftImage->complete) return false;
  // Once the real decode has its size, a small one makes no draft: its
  // rows need not wait for the thread to say so.
  CImage* frame = GetDisplayedFrame();
  return !frame || frame->width <= 0 || uint64_t(frame->width) * uint64_t(frame->height) >= kDraftMinPixels;
}

void CImageView::OnDraftReady(const CImage* which) {
  CImage* frame = GetDisplayedFrame();
  if (!draftImage || draftImage.get() != which || !frame || frame != m_image) return;
  bool made = draftImage->complete;
  if (!made || frame->complete) StopDraft(false);
  if (frame->complete || !painted) return;
  // One paint: the draft (when made) under the rows decoded so far; the
  // row timer goes on from there.
  int rows = frame->loading ? std::clamp(int(frame->rowsDecoded), 0, frame->height) : 0;
  InvalidateRect(m_hWnd, nullptr, FALSE);
  UpdateWindow(m_hWnd);
  if (!frame->hasAlpha) rowsDrawn = std::max(rowsDrawn, rows);
}

bool CImageView::DrawDraft(HDC dc, CImage* frame, const RECT& clip) {
  CImage* draft = draftImage.get();
  if (!draft || !draft->complete || frame != m_image || !draft->bitmap) return false;
  // Before the real decode has read its header the layout has no picture
  // size: the draft's full size is the picture's.
  if (frame->width <= 0 || frame->height <= 0)
    CalcLayout(draft->width, draft->height, draft->fullWidth, draft->fullHeight);
  if (displayWidth <= 0 || displayHeight <= 0) return false;
  // Only the part inside the clip is stretched: at 100 % the picture's
  // place is many times the window.
  RECT picture = {offsetX, offsetY, offsetX + displayWidth, offsetY + displayHeight};
  DrawScaledBitmap(dc, draft, picture, clip);
  return true;
}
