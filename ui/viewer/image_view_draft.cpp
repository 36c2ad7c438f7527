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
// Which pictures get one: JPEGs of 2 MP or more whose real decode is not an
// eighth itself, whatever the window (a preview decodes a quarter, which
// still costs an entropy pass and more). Once the layout is known, a draft
// gives way when the rows the window shows lie in the picture's first 40 %
// (at 100 % the real rows reach the bottom of the window before the draft
// would be there) or the decoded rows already cover them.
//
// Where the real decode is a quarter (a preview's), it waits at its progress
// reports while the draft is made (the gate, CImageViewBase). Its own work
// is then the entropy pass and little more, so with one core free the two
// side by side would share it and the draft would come barely before the
// real picture; held, the draft comes at once and the real picture later
// by the draft's time. A half or full decode is the long pole: there the
// hold would delay the real picture by as much when two cores are free,
// so the two run side by side. Drafts of progressive files, whose real
// decode reads the whole file before its first row anyway, hold nothing.
//
// Ownership: the view and the thread share the draft image through a
// shared_ptr (CImage's own count is not for two threads at once). The view
// lets go of it when the real picture is complete or another one is shown
// (setting `cancelled`, so that the decoder stops); the thread lets go when
// it ends, after posting WM_VIEW_DRAFT to the view, whether it made the
// draft or not (a small picture needs none). The view waits for the
// thread only when its window goes away. The gate's event is the view's:
// the thread shuts and opens it through a handle of its own, and the view
// opens it whenever it lets a draft go.
#include <algorithm>
#include <memory>
#include <new>

#include "app/application.h"
#include "imaging/image.h"
#include "imaging/image_format.h"
#include "imaging/jpeg_codec.h"
#include "ui/viewer/image_view.h"

namespace {

// Pictures below this many pixels decode soon enough by themselves.
constexpr uint64_t kDraftMinPixels = 2'000'000;
// Any scale under 1/8 asks the decoder for its eighth-size pass.
constexpr double kEighthScale = 0.1;
// The share of a picture's rows, from the top, that a full-size decode
// delivers in about the time of a draft's entropy pass.
constexpr double kRowsFirstShare = 0.4;

struct DraftJob {
  std::shared_ptr<CImage> image;
  HWND view;
  int32_t width, height;  // the view's request for the real decode
  double factor;
  ATL::CHandle gate;  // the thread's own handle of the view's decoder gate
};

bool BigPicture(int32_t fullWidth, int32_t fullHeight) {
  return uint64_t(fullWidth) * uint64_t(fullHeight) >= kDraftMinPixels;
}

// The scale denominator of the real decode of a picture of this full size
// at the view's request.
int32_t RealDenominator(const DraftJob& job, int32_t fullWidth, int32_t fullHeight) {
  JpegDecoder real;
  real.requestedWidth = job.width;
  real.requestedHeight = job.height;
  real.scale = job.factor;
  return real.ChooseDenominator(fullWidth, fullHeight);
}

DWORD WINAPI DraftThread(void* param) {
  std::unique_ptr<DraftJob> job(static_cast<DraftJob*>(param));
  CImage* image = job->image.get();
  image->headerOnly = 1;
  JpegDecoder header;
  bool big = header.Load(image->path, image) && !image->cancelled && BigPicture(image->fullWidth, image->fullHeight);
  int32_t denominator = big ? RealDenominator(*job, image->fullWidth, image->fullHeight) : 8;
  big = denominator < 8;
  // A quarter-size real decode waits for the draft (see the top).
  if (big && denominator >= 4 && !header.progressive) ResetEvent(job->gate);
  if (big) {
    image->headerOnly = 0;
    JpegDecoder eighth;
    eighth.scale = kEighthScale;
    eighth.Load(image->path, image);  // the image is complete when it worked
  }
  SetEvent(job->gate);
  // The image names the draft: a notice of one the view has let go of
  // since must not end its successor.
  if (!image->cancelled) PostMessageW(job->view, WM_VIEW_DRAFT, 0, reinterpret_cast<LPARAM>(image));
  return 0;
}

}  // namespace

void CImageView::StartDraft(CImage* image) {
  if (!m_hWnd || !image || !image->loading || !image->path[0] || IsMetafile(image)) return;
  if (GetImageFormatFromPath(image->path) != kFormatJpeg) return;
  if (!decoderGate.IsValid()) decoderGate.Attach(CreateEventW(nullptr, TRUE, TRUE, nullptr));
  if (!decoderGate.IsValid()) return;
  CImage* made = new (std::nothrow) CImage(image->path);
  if (!made) return;
  std::shared_ptr<CImage> draft(made, [](CImage* x) { x->Release(); });
  int width, height;
  double factor;
  GetZoom(&width, &height, &factor);
  auto* job = new (std::nothrow) DraftJob{draft, m_hWnd, width, height, factor, {}};
  if (!job) return;
  HANDLE gate = nullptr;
  HANDLE thread = nullptr;
  if (DuplicateHandle(GetCurrentProcess(), decoderGate, GetCurrentProcess(), &gate, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
    job->gate.Attach(gate);
    thread = CreateThread(nullptr, 0, DraftThread, job, CREATE_SUSPENDED, nullptr);
  }
  if (!thread) {
    delete job;
    return;
  }
  {
    CriticalSectionLock hold(theApp.ImageViewLock());
    SetEvent(decoderGate);  // the thread closes it when it holds the decoder
    m_decoderGate = decoderGate;
    m_holdDecoder = true;
  }
  // Short, and what the user waits for: ahead of the real decode and the
  // painting of its rows when cores are few.
  SetThreadPriority(thread, THREAD_PRIORITY_ABOVE_NORMAL);
  ResumeThread(thread);
  draftImage = std::move(draft);
  draftThread = thread;
}

void CImageView::StopDraft(bool wait) {
  OpenDecoderGate();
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

void CImageView::OpenDecoderGate() {
  if (!decoderGate.IsValid()) return;
  SetEvent(decoderGate);
  CriticalSectionLock hold(theApp.ImageViewLock());
  m_holdDecoder = false;
}

bool CImageView::HoldsDecoder() const {
  return decoderGate.IsValid() && WaitForSingleObject(decoderGate, 0) == WAIT_TIMEOUT;
}

bool CImageView::DraftWanted(CImage* frame) const {
  if (!BigPicture(frame->fullWidth, frame->fullHeight) || uint64_t(frame->width) * 8 <= uint64_t(frame->fullWidth) + 7)
    return false;
  if (displayHeight <= 0 || client.bottom <= 0) return true;  // no layout yet
  // The bottom of what the window shows, from the picture's top, on screen.
  int64_t shown = std::min<int64_t>(displayHeight, int64_t(scrollY) + client.bottom - offsetY);
  if (shown <= kRowsFirstShare * displayHeight) return false;
  int64_t rows = frame->complete ? frame->height : std::clamp(int(frame->rowsDecoded), 0, frame->height);
  return rows * displayHeight < shown * frame->height;
}

bool CImageView::DraftPending() {
  if (!draftImage) return false;
  // Until the real decode has its size, nothing says the draft is not wanted.
  // A draft already made is let go as soon as the window needs it no more,
  // as one still being made is: on a loaded machine the draft thread can
  // finish before the view has its layout.
  CImage* frame = GetDisplayedFrame();
  if (!frame || frame->width <= 0 || frame->height <= 0 || DraftWanted(frame)) return !draftImage->complete;
  StopDraft(false);
  return false;
}

void CImageView::OnDraftReady(const CImage* which) {
  CImage* frame = GetDisplayedFrame();
  if (!draftImage || draftImage.get() != which || !frame || frame != m_image) return;
  bool made = draftImage->complete;
  if (!made || frame->complete) {
    StopDraft(false);
  } else {
    DraftPending();  // made, but the window may need it no more
  }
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
