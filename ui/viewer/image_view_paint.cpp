// CImageView: relayout and repaint, the paint handler, scaled drawing, the
// cached-thumbnail placeholder, progressive display of decoded rows, the
// repaint queue, decode messages, the edit preview, pages and animation.
//
// Scaled drawing maps bitmap pixel x to screen x = origin + x * display / bitmap
// (rounded down) on each axis, so that any part of the picture drawn alone
// lands exactly where the whole picture drawn at once would put it.
#include <algorithm>
#include <memory>
#include <new>

#include "app/application.h"
#include "imaging/image.h"
#include "ui/viewer/image_view.h"

namespace {
int64_t MapDown(int64_t v, int64_t to, int64_t from) {
  if (from <= 0) return 0;
  int64_t p = v * to;
  return p >= 0 ? p / from : -((-p + from - 1) / from);
}
int64_t MapUp(int64_t v, int64_t to, int64_t from) {
  if (from <= 0) return 0;
  return -MapDown(-v, to, from);
}

// Rows of a frame that hold pixels, as [first, last) of the top-down bitmap.
void DecodedBand(CImage* frame, int* first, int* last) {
  int h = frame->height;
  int rows = frame->complete ? h : std::clamp(int(frame->rowsDecoded), 0, h);
  if (frame->topDown) {
    *first = 0;
    *last = rows;
  } else {
    *first = h - rows;
    *last = h;
  }
}

int DecodedRows(CImage* frame) {
  return frame->complete ? frame->height : std::clamp(int(frame->rowsDecoded), 0, frame->height);
}

void FillRectColour(HDC dc, const RECT& rect, COLORREF colour) {
  HBRUSH brush = CreateSolidBrush(colour);
  FillRect(dc, &rect, brush);
  DeleteObject(brush);
}

// Draws pixels [sx, sx + sw) x [sy, sy + sh) of a 32-bit picture with alpha
// into (dx, dy, dw, dh) over the background colour: transparent parts show
// the view's background, not the colour bytes under them. A premultiplied
// copy of just that part is blended (AlphaBlend wants premultiplied pixels,
// and the picture's own must stay as decoded). False when no copy could be
// made; the caller then copies the pixels as they are.
bool BlendOverBackground(HDC dc, CImage* image, int sx, int sy, int sw, int sh, int dx, int dy, int dw, int dh,
                         COLORREF background) {
  struct Release {
    void operator()(CImage* image) const { image->Release(); }
  };
  std::unique_ptr<CImage, Release> part(new (std::nothrow) CImage);
  if (!part || !part->Create(sw, sh, 32, 0)) return false;
  for (int y = 0; y < sh; y++) {
    const uint8_t* from = image->GetScanLine(sy + y, true) + size_t(sx) * 4;
    uint8_t* to = part->GetScanLine(y, true);
    for (int x = 0; x < sw; x++, from += 4, to += 4) {
      unsigned a = from[3];
      to[0] = uint8_t(from[0] * a / 255);
      to[1] = uint8_t(from[1] * a / 255);
      to[2] = uint8_t(from[2] * a / 255);
      to[3] = uint8_t(a);
    }
  }
  HDC memory = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(memory, part->bitmap);
  FillRectColour(dc, RECT{dx, dy, dx + dw, dy + dh}, background);
  BLENDFUNCTION blend = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  AlphaBlend(dc, dx, dy, dw, dh, memory, 0, 0, sw, sh, blend);
  SelectObject(memory, old);
  DeleteDC(memory);
  return true;
}
}  // namespace

bool CImageView::IsMetafile(CImage* image) {
  if (!image) return false;
  ImageFormat format = image->GetFormat();
  return format == kFormatEmf || format == kFormatWmf;
}

int CImageView::StretchModeFor(int bw, int bh) const {
  bool smaller = displayWidth < bw || displayHeight < bh;
  return smaller && theApp.Settings().halftone ? HALFTONE : COLORONCOLOR;
}

// ---------------------------------------------------------------------------
// Relayout and repaint

void CImageView::UpdateDisplay(bool forceRender) {
  if (!updatesOn || !m_hWnd) return;
  CImage* image = m_image;
  if (!image) {
    InvalidateRect(m_hWnd, nullptr, TRUE);
    UpdateWindow(m_hWnd);
    return;
  }
  bool complete = false;
  {
    CriticalSectionLock hold(&image->lock);
    CImage* frame = GetDisplayedFrame();
    if (!frame) frame = image;
    int bw, bh, nw, nh;
    FrameSizes(frame, &bw, &bh, &nw, &nh);
    CalcLayout(bw, bh, nw, nh);
    bool metafile = IsMetafile(image);
    bool render = forceRender || renderCache ||
                  (displayWidth != bw && displayHeight != bh && maxScrollX == 0 && maxScrollY == 0 && !metafile);
    int w = client.right, h = client.bottom;
    if (render && w > 0 && h > 0) {
      int rowsAtStart = DecodedRows(frame);
      FreeRenderCache();
      FreeMarqueeMask();
      if (marqueeOn) {
        // Marquee mode keeps its own cache: the picture, the shade and the
        // ants drawn over it.
        renderCache = new CImage;
        if (!renderCache->Create(w, h, 24, 0)) {
          delete renderCache;
          renderCache = nullptr;
        }
        if (renderCache) {
          DrawMarquee();  // the picture and the shade
          HDC memory = CreateCompatibleDC(windowDC);
          HGDIOBJ old = SelectObject(memory, renderCache->bitmap);
          BlitMarqueeMask(memory, antsPhase % 8);
          antsDrawnPhase = antsPhase;
          BitBlt(windowDC, 0, 0, w, h, memory, 0, 0, SRCCOPY);
          SelectObject(memory, old);
          DeleteDC(memory);
        }
      } else if (CImage* surface = FitSurface(w, h)) {
        HDC memory = CreateCompatibleDC(windowDC);
        HGDIOBJ old = SelectObject(memory, surface->bitmap);
        // A popup preview leaves the area around its picture alone: black,
        // as in a new bitmap, not the last picture's pixels.
        if (viewFlags & kViewPopupPreview) PatBlt(memory, 0, 0, w, h, BLACKNESS);
        DrawImage(memory, frame, client);
        BitBlt(windowDC, 0, 0, w, h, memory, 0, 0, SRCCOPY);
        SelectObject(memory, old);
        DeleteDC(memory);
        // Only a whole picture is worth copying again: rows still to come
        // are drawn over the window.
        fitLayout = CurrentFitLayout(frame);
        fitValid = frame->complete && rowsAtStart == frame->height;
      }
      ValidateRect(m_hWnd, nullptr);
      painted = true;
      rowsDrawn = frame->hasAlpha && frame->loading ? 0 : rowsAtStart;
      if (rowsAtStart == frame->height && frame->complete) {
        complete = true;
      } else {
        StartTimer(kTimerRows, 10);
      }
    } else {
      if ((viewFlags & kViewPopupPreview) && GetParent(m_hWnd)) ShowWindow(GetParent(m_hWnd), SW_SHOWNOACTIVATE);
      if (scrollX == 0 && scrollY == 0 && !frame->complete) DrawCachedThumbnail(windowDC, frame);
      FillBackground(frame, windowDC);
      painted = true;
      int rows = DecodedRows(frame);
      InvalidateRect(m_hWnd, nullptr, TRUE);
      UpdateWindow(m_hWnd);
      rowsDrawn = frame->hasAlpha && frame->loading ? 0 : rows;
      if (frame->complete && rows == frame->height) {
        complete = true;
      } else {
        StartTimer(kTimerRows, 10);
      }
    }
  }
  keepZoom = false;
  anchorX = anchorY = -1;
  if (complete) Notify(kViewFrameComplete);
}

void CImageView::OnPaint() {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(m_hWnd, &ps);
  CImage* image = m_image;
  if (!image) {
    FillRectColour(dc, client, background);
    EndPaint(m_hWnd, &ps);
    return;
  }
  {
    CriticalSectionLock hold(&image->lock);
    if (IsMetafile(image)) {
      // Metafiles ignore zoom and scroll: stretched over the whole client.
      FillRectColour(dc, client, background);
      if (image->metafile) PlayEnhMetaFile(dc, image->metafile, &client);
    } else if (renderCache) {
      HDC memory = CreateCompatibleDC(dc);
      HGDIOBJ old = SelectObject(memory, renderCache->bitmap);
      BitBlt(dc, 0, 0, renderCache->width, renderCache->height, memory, 0, 0, SRCCOPY);
      SelectObject(memory, old);
      DeleteDC(memory);
    } else if (CImage* frame = GetDisplayedFrame(); fitValid && fitLayout == CurrentFitLayout(frame)) {
      const RECT& area = ps.rcPaint;
      HDC memory = CreateCompatibleDC(dc);
      HGDIOBJ old = SelectObject(memory, fitSurface->bitmap);
      BitBlt(dc, area.left, area.top, area.right - area.left, area.bottom - area.top, memory, area.left, area.top,
             SRCCOPY);
      SelectObject(memory, old);
      DeleteDC(memory);
    } else if (frame) {
      DrawImage(dc, frame, ps.rcPaint);
    }
  }
  EndPaint(m_hWnd, &ps);
}

void CImageView::DrawImage(HDC dc, CImage* frame, const RECT& clip) {
  RECT picture = {offsetX, offsetY, offsetX + displayWidth, offsetY + displayHeight};
  bool loadingAlpha = frame->hasAlpha && frame->loading;
  if (frame->loading || DecodedRows(frame) < frame->height || !frame->bitmap) {
    if (!DrawDraft(dc, frame, clip) && !DrawCachedThumbnail(dc, frame)) FillRectColour(dc, picture, background);
  }
  // Pictures with an alpha channel are shown once they are complete.
  if (DecodedRows(frame) > 0 && !loadingAlpha) DrawScaledBitmap(dc, frame, picture, clip);
  if (!(viewFlags & kViewPopupPreview) &&
      (offsetX || offsetY || displayWidth != client.right || displayHeight != client.bottom)) {
    int saved = SaveDC(dc);
    ExcludeClipRect(dc, picture.left, picture.top, picture.right, picture.bottom);
    FillRectColour(dc, client, background);
    RestoreDC(dc, saved);
  }
  if ((viewFlags & kViewShadowFrame) && zoomMode == kZoomShrinkToFit && displayWidth > 4 && displayHeight > 4 &&
      !IsMetafile(frame)) {
    theApp.DrawImageFrame(dc, picture, 0);
  }
}

void CImageView::DrawScaledBitmap(HDC dc, CImage* image, const RECT& picture, const RECT& clip) {
  int bw = image->width, bh = image->height;
  if (!image->bitmap || bw <= 0 || bh <= 0 || displayWidth <= 0 || displayHeight <= 0) return;
  // The bitmap's top-left on screen: centred, or moved by the scroll position.
  int originX = offsetX ? offsetX : -scrollX;
  int originY = offsetY ? offsetY : -scrollY;
  (void)picture;
  RECT shown = {originX, originY, originX + displayWidth, originY + displayHeight};
  RECT area;
  if (!IntersectRect(&area, &shown, &clip) || !IntersectRect(&area, &area, &client)) return;
  int rowFirst, rowLast;
  DecodedBand(image, &rowFirst, &rowLast);
  // The bitmap pixels behind the area, and where they land.
  int sx0 = int(std::clamp<int64_t>(MapDown(area.left - originX, bw, displayWidth), 0, bw));
  int sx1 = int(std::clamp<int64_t>(MapUp(area.right - originX, bw, displayWidth), 0, bw));
  int sy0 = int(std::clamp<int64_t>(MapDown(area.top - originY, bh, displayHeight), rowFirst, rowLast));
  int sy1 = int(std::clamp<int64_t>(MapUp(area.bottom - originY, bh, displayHeight), rowFirst, rowLast));
  if (sx1 <= sx0 || sy1 <= sy0) return;
  int dx0 = originX + int(MapDown(sx0, displayWidth, bw)), dx1 = originX + int(MapDown(sx1, displayWidth, bw));
  int dy0 = originY + int(MapDown(sy0, displayHeight, bh)), dy1 = originY + int(MapDown(sy1, displayHeight, bh));
  if (dx1 <= dx0 || dy1 <= dy0) return;
  HDC memory = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(memory, image->bitmap);
  // Whole source pixels may reach past the area: clip only then (a clip
  // region slows the stretch down).
  bool clipped = dx0 < area.left || dy0 < area.top || dx1 > area.right || dy1 > area.bottom;
  int saved = clipped ? SaveDC(dc) : 0;
  if (clipped) IntersectClipRect(dc, area.left, area.top, area.right, area.bottom);
  // Pictures with alpha go over the background; the others are copied.
  bool alpha = image->hasAlpha && image->bitsPerPixel == 32 && image->bits;
  if (!alpha || !BlendOverBackground(dc, image, sx0, sy0, sx1 - sx0, sy1 - sy0, dx0, dy0, dx1 - dx0, dy1 - dy0,
                                     background)) {
    if (dx1 - dx0 == sx1 - sx0 && dy1 - dy0 == sy1 - sy0) {
      BitBlt(dc, dx0, dy0, dx1 - dx0, dy1 - dy0, memory, sx0, sy0, SRCCOPY);
    } else {
      SetStretchBltMode(dc, StretchModeFor(bw, bh));
      SetBrushOrgEx(dc, 0, 0, nullptr);
      StretchBlt(dc, dx0, dy0, dx1 - dx0, dy1 - dy0, memory, sx0, sy0, sx1 - sx0, sy1 - sy0, SRCCOPY);
    }
  }
  if (clipped) RestoreDC(dc, saved);
  SelectObject(memory, old);
  DeleteDC(memory);
}

void CImageView::FillBackground(CImage* frame, HDC dc) {
  if (IsRectEmpty(&client)) return;
  if (offsetX == 0 && offsetY == 0 && displayWidth >= client.right && displayHeight >= client.bottom) return;
  if (!dc) dc = windowDC;
  RECT picture = {offsetX, offsetY, offsetX + displayWidth, offsetY + displayHeight};
  int saved = SaveDC(dc);
  ExcludeClipRect(dc, picture.left, picture.top, picture.right, picture.bottom);
  if (!(viewFlags & kViewPopupPreview)) FillRectColour(dc, client, background);
  if ((viewFlags & kViewShadowFrame) && zoomMode == kZoomShrinkToFit && displayWidth > 4 && displayHeight > 4 &&
      !IsMetafile(frame)) {
    theApp.DrawImageFrame(dc, picture, 0);
  }
  RestoreDC(dc, saved);
}

bool CImageView::DrawCachedThumbnail(HDC dc, CImage* frame) {
  if (!frame || frame->modified || IsMetafile(frame)) return false;
  CImage* thumbnail = theApp.GetCachedThumbnail(frame->path, 300, 300, background, true);
  if (!thumbnail) return false;
  if (displayWidth == 0 && displayHeight == 0) {
    int nw = thumbnail->fullWidth ? thumbnail->fullWidth : thumbnail->width;
    int nh = thumbnail->fullHeight ? thumbnail->fullHeight : thumbnail->height;
    CalcLayout(thumbnail->width, thumbnail->height, nw, nh);
  }
  // The thumbnail stretched to the picture's final size.
  int bw = thumbnail->width, bh = thumbnail->height;
  if (thumbnail->bitmap && bw > 0 && bh > 0 && displayWidth > 0 && displayHeight > 0) {
    int originX = offsetX ? offsetX : -scrollX;
    int originY = offsetY ? offsetY : -scrollY;
    HDC memory = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(memory, thumbnail->bitmap);
    SetStretchBltMode(dc, COLORONCOLOR);
    StretchBlt(dc, originX, originY, displayWidth, displayHeight, memory, 0, 0, bw, bh, SRCCOPY);
    SelectObject(memory, old);
    DeleteDC(memory);
  }
  theApp.ReleaseImage(thumbnail);
  return true;
}

// ---------------------------------------------------------------------------
// Progressive display

void CImageView::DrawRows(int first, int count, bool notify) {
  if (count == 0 || !painted || !m_image) return;
  bool complete = false;
  {
    CriticalSectionLock hold(&m_image->lock);
    CImage* frame = GetDisplayedFrame();
    if (!frame || !frame->bitmap) return;
    int h = frame->height;
    if (count < 0) count = DecodedRows(frame);
    int top = frame->topDown ? first : h - first - count;
    int bottom = top + count;
    int originY = offsetY ? offsetY : -scrollY;
    RECT band = client;
    band.top = originY + int(MapDown(top, displayHeight, h));
    band.bottom = originY + int(MapUp(bottom, displayHeight, h));
    RECT picture = {offsetX, offsetY, offsetX + displayWidth, offsetY + displayHeight};
    DrawScaledBitmap(windowDC, frame, picture, band);
    complete = notify && first + count == h;
  }
  if (complete) Notify(kViewFrameComplete);
}

void CImageView::OnRowsTimer() {
  CImage* image = m_image;
  if (!image) {
    StopTimer(kTimerRows);
    return;
  }
  CImage* frame = GetDisplayedFrame();
  if (!frame || !frame->bitmap) return;  // not allocated yet: the next tick
  if (frame->hasAlpha) {
    StopTimer(kTimerRows);  // shown whole when decoding completes
    return;
  }
  bool loading = frame->loading;
  // The draft's arrival paints the rows that came meanwhile.
  if (loading && DraftPending()) return;
  int rows = DecodedRows(frame);
  // Only the rows that arrived since the last tick are drawn.
  if (rows > rowsDrawn) {
    DrawRows(rowsDrawn, rows - rowsDrawn, false);
    rowsDrawn = rows;
  }
  if (!loading) {
    StopTimer(kTimerRows);
    if (rows == frame->height) Notify(kViewFrameComplete);
  }
}

// ---------------------------------------------------------------------------
// Repaint queue

void CImageView::QueueRepaint(const RECT& rect) {
  {
    CriticalSectionLock hold(viewLock);
    UnionRect(&dirty, &dirty, &rect);
  }
  if (m_hWnd) PostMessageW(m_hWnd, WM_VIEW_STARTREPAINT, 0, 0);
}

void CImageView::FlushRepaint() {
  RECT area;
  {
    CriticalSectionLock hold(viewLock);
    area = dirty;
    SetRectEmpty(&dirty);
  }
  if (IsRectEmpty(&area) || !m_image || !painted) return;
  CriticalSectionLock hold(&m_image->lock);
  CImage* frame = GetDisplayedFrame();
  if (!frame) return;
  // The queue holds the bitmap's pixels (a reduced decode has fewer than
  // the picture), mapped as DrawScaledBitmap maps them, grown by one pixel
  // for the rounding.
  int bw = frame->width, bh = frame->height;
  int originX = offsetX ? offsetX : -scrollX;
  int originY = offsetY ? offsetY : -scrollY;
  RECT clip = {originX + int(MapDown(area.left, displayWidth, bw)) - 1,
               originY + int(MapDown(area.top, displayHeight, bh)) - 1,
               originX + int(MapUp(area.right, displayWidth, bw)) + 1,
               originY + int(MapUp(area.bottom, displayHeight, bh)) + 1};
  RECT picture = {offsetX, offsetY, offsetX + displayWidth, offsetY + displayHeight};
  fitValid = false;  // the picture's pixels changed
  if (renderCache) {
    HDC memory = CreateCompatibleDC(windowDC);
    HGDIOBJ old = SelectObject(memory, renderCache->bitmap);
    DrawScaledBitmap(memory, frame, picture, clip);
    SelectObject(memory, old);
    DeleteDC(memory);
    RedrawMarqueeCache();
  } else {
    DrawScaledBitmap(windowDC, frame, picture, clip);
  }
}

// ---------------------------------------------------------------------------
// Decode messages and the edit preview

void CImageView::OnDecodeMessage(UINT message) {
  if (message == WM_IMAGECREATED) {
    UpdateDisplay(false);
    DraftPending();  // with the layout known, a draft may give way
  } else if (message == WM_IMAGEDECODED) {
    StopDraft(false);  // the picture itself is all there
    CImage* frame = GetDisplayedFrame();
    bool whole = false;
    if (frame && frame->hasAlpha && m_hWnd) {
      InvalidateRect(m_hWnd, nullptr, TRUE);
      UpdateWindow(m_hWnd);
      rowsDrawn = DecodedRows(frame);
      // The progress timer stopped for this picture, so nothing else tells
      // the owner that it is now shown whole (the next one preloads on it).
      whole = painted && rowsDrawn == frame->height;
    }
    StartAnimation();
    if (whole) Notify(kViewFrameComplete);
  } else if (message == WM_IMAGEFAILED) {
    StopDraft(false);
  }
  if (notifyWindow) SendMessageW(notifyWindow, message, 0, 0);
}

void CImageView::BeginEditPreview() {
  if (!m_image || editOriginal) return;
  editOriginal = m_image;
  auto* copy = new CImage;
  {
    CriticalSectionLock hold(&editOriginal->lock);
    copy->CopyFrom(editOriginal);
  }
  copy->SetPath(editOriginal->path);
  SetDisplayedImage(copy);
  keepZoom = true;
  UpdateDisplay(false);
}

void CImageView::EndEditPreview(bool keep) {
  if (!editOriginal) return;
  if (keep) {
    ReleaseSlot(editOriginal);
  } else {
    CImage* copy = m_image;
    SetDisplayedImage(editOriginal);
    editOriginal = nullptr;
    keepZoom = true;
    UpdateDisplay(false);
    if (copy) copy->Release();
  }
  editOriginal = nullptr;
  if (m_hWnd) SetFocus(m_hWnd);
}

// ---------------------------------------------------------------------------
// Pages and animation

void CImageView::SetFrameIndex(int index) {
  {
    CriticalSectionLock hold(theApp.ImageViewLock());
    m_frameIndex = index;
  }
  rowsDrawn = 0;
  UpdateDisplay(false);
  if (m_hWnd) InvalidateRect(m_hWnd, nullptr, TRUE);
}

void CImageView::NextFrame(bool wrap) {
  if (!m_image) return;
  int last = m_image->GetFrameCount() - 1;
  int index = m_frameIndex < last ? m_frameIndex + 1 : (wrap ? 0 : m_frameIndex);
  SetFrameIndex(index);
}

void CImageView::PreviousFrame(bool wrap) {
  if (!m_image) return;
  int last = m_image->GetFrameCount() - 1;
  int index = m_frameIndex > 0 ? m_frameIndex - 1 : (wrap ? last : 0);
  SetFrameIndex(index);
}

void CImageView::StartAnimation() {
  CImage* image = m_image;
  if (!image || !image->complete || image->frames.empty() || image->frameDelay == 0) return;
  {
    CriticalSectionLock hold(theApp.ImageViewLock());
    m_frameIndex = 0;
  }
  StartTimer(kTimerAnimation, image->frameDelay);
  animating = true;
}

void CImageView::StopAnimation() {
  StopTimer(kTimerAnimation);
  animating = false;
}

void CImageView::OnAnimationTimer() {
  StopTimer(kTimerAnimation);
  if (!m_image) return;
  NextFrame(true);
  CImage* frame = GetDisplayedFrame();
  UINT delay = frame ? frame->frameDelay : 0;
  StartTimer(kTimerAnimation, delay ? delay : USER_TIMER_MINIMUM);
  if (m_hWnd) InvalidateRect(m_hWnd, nullptr, TRUE);
}

// ---------------------------------------------------------------------------
// Options and the render cache

int CImageView::SetViewFlags(int flags, int mask) {
  int old = viewFlags;
  viewFlags = mask ? (old & ~mask) | (flags & mask) : flags;
  if ((mask & kViewShadowFrame) && m_hWnd) UpdateDisplay(false);
  return old;
}

void CImageView::SetBackgroundColor(COLORREF colour, bool redraw) {
  if (colour == background) return;
  background = colour;
  if (redraw && m_hWnd) {
    InvalidateRect(m_hWnd, nullptr, TRUE);
    UpdateWindow(m_hWnd);
  }
}

void CImageView::BuildRenderCache() {
  FreeRenderCache();
  if (!m_image || IsRectEmpty(&client)) return;
  CriticalSectionLock hold(&m_image->lock);
  renderCache = new CImage;
  if (!renderCache->Create(client.right, client.bottom, 24, 0)) {
    delete renderCache;
    renderCache = nullptr;
    return;
  }
  if (CImage* frame = GetDisplayedFrame()) {
    HDC memory = CreateCompatibleDC(windowDC);
    HGDIOBJ old = SelectObject(memory, renderCache->bitmap);
    DrawImage(memory, frame, client);
    SelectObject(memory, old);
    DeleteDC(memory);
  }
}

CImageView::FitLayout CImageView::CurrentFitLayout(CImage* frame) const {
  FitLayout layout;
  layout.frame = frame;
  layout.frameIndex = m_frameIndex;
  layout.clientWidth = client.right;
  layout.clientHeight = client.bottom;
  layout.offsetX = offsetX;
  layout.offsetY = offsetY;
  layout.displayWidth = displayWidth;
  layout.displayHeight = displayHeight;
  layout.scrollX = scrollX;
  layout.scrollY = scrollY;
  layout.viewFlags = viewFlags;
  layout.zoomMode = zoomMode;
  layout.background = background;
  layout.halftone = theApp.Settings().halftone;
  return layout;
}

CImage* CImageView::FitSurface(int width, int height) {
  fitValid = false;
  if (fitSurface && (fitSurface->width != width || fitSurface->height != height)) FreeFitSurface();
  if (!fitSurface) {
    fitSurface = new CImage;
    if (!fitSurface->Create(width, height, 24, 0)) FreeFitSurface();
  }
  return fitSurface;
}

void CImageView::FreeFitSurface() {
  fitValid = false;
  if (fitSurface) fitSurface->Release();
  fitSurface = nullptr;
}

void CImageView::FreeRenderCache() {
  if (renderCache) {
    renderCache->Release();
    renderCache = nullptr;
  }
  antsDrawnPhase = -1;
}

void CImageView::ShowParentWhenLoaded() {
  if (!(viewFlags & kViewPopupPreview) || !m_image || !m_hWnd) return;
  if (!theApp.IsThumbnailCached(m_image->path, true)) return;
  CriticalSectionLock hold(&m_image->lock);
  if (m_image->bitmap && m_image->rowsDecoded > 0 && GetParent(m_hWnd)) {
    ShowWindow(GetParent(m_hWnd), SW_SHOWNOACTIVATE);
  }
}
