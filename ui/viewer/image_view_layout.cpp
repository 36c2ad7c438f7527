// CImageView: zoom modes, the layout (display size, centring, scroll range,
// the anchored point), coordinate conversions and scrolling.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/application.h"
#include "app/skin/skin_elements.h"
#include "imaging/image.h"
#include "seams/seams.h"
#include "ui/viewer/image_view.h"

namespace {
// The thickness of the skin's "SHADOW" frame on each side.
RECT ShadowMargins() {
  const Skin& skin = theApp.GetSkin();
  // One index serves both the names and the skin's records, so the two must stay in the same
  // order.
  for (int i = 0; i < kSkinBkgndCount; i++) {
    const char* name = kSkinBkgndElements[i];
    if (name && std::strcmp(name, "SHADOW") == 0) {
      const CSkinBkgndPos& shadow = skin.records.backgrounds[i];
      return {shadow.leftEdge.right - shadow.leftEdge.left, shadow.topEdge.bottom - shadow.topEdge.top,
              shadow.rightEdge.right - shadow.rightEdge.left, shadow.bottomEdge.bottom - shadow.bottomEdge.top};
    }
  }
  // Without the element the margins are zero, and the fit uses the whole client area.
  return {};
}

// The range is narrower than a zoom step of 20%, so a step can land on 1.0 and the next one still
// gets away from it, to 1.2 or 0.8.
double SnapToOne(double z) { return z >= 0.9 && z < 1.1 ? 1.0 : z; }

// A box side of 0 or less is free; never enlarges; keeps the aspect.
void FitInBox(int w, int h, int* boxW, int* boxH) {
  if (w <= 0 || h <= 0) return;
  // The huge ratio keeps a free side from being the limiting one. A 400x300 picture in a 200x200
  // box has rx 0.5 and ry 0.67, so the width limits and the result is 200x150.
  double rx = *boxW > 0 ? double(*boxW) / w : 1e9;
  double ry = *boxH > 0 ? double(*boxH) / h : 1e9;
  if (rx >= 1.0 && ry >= 1.0) {
    *boxW = w;
    *boxH = h;
  } else if (rx < ry) {
    *boxW = std::max(1, *boxW);
    *boxH = std::max(1, int(h * rx + 0.5));
  } else {
    *boxH = std::max(1, *boxH);
    *boxW = std::max(1, int(w * ry + 0.5));
  }
}
}  // namespace

double ComputeFitZoomFor(int mode, double current, int aw, int ah, int nw, int nh) {
  if (nw <= 0 || nh <= 0) return current;
  double fx = double(aw) / nw, fy = double(ah) / nh;
  double fit = std::min(fx, fy);
  double result;
  switch (mode) {
    case kZoomActualSize:
      result = 1.0;
      break;
    case kZoomFitOnScreen:
      result = fit;
      break;
    case kZoomFitWidth:
      result = fx;
      break;
    case kZoomShrinkToFit:
      result = std::min(fit, 1.0);
      break;
    case kZoomEnlargeToFit:
      result = std::max(fit, 1.0);
      break;
    default:
      result = current;
      break;
  }
  // Keeps the shorter side at one pixel or more. The upper limit is applied last and wins if the
  // two collide.
  result = std::max(result, 1.0 / std::min(nw, nh));
  return std::min(result, kMaxZoom);
}

// One step is 20% of the current zoom: 0.8 gives 0.96, which snaps to 1.0, and then comes 1.2.
double ZoomInStep(double zoom) { return std::min(SnapToOne(zoom + zoom * 0.2), kMaxZoom); }

// Also 20% of the current zoom, so 1.2 gives 0.96 and snaps to 1.0. The last floor depends on the
// picture: one of 50x10 stops at 0.1, where its height is one pixel.
double ZoomOutStep(double zoom, int nw, int nh) {
  double z = std::max(SnapToOne(zoom - zoom * 0.2), kMinZoom);
  if (nw > 0 && nh > 0) z = std::max(z, 1.0 / std::min(nw, nh));
  return z;
}

// Returns the current zoom when no size can be found for the image.
double CImageView::ComputeFitZoom(CImage* image, int mode) const {
  int bw, bh, nw, nh;
  if (!FrameSizes(image, &bw, &bh, &nw, &nh)) return zoom;
  int aw = client.right, ah = client.bottom;
  if (viewFlags & kViewShadowFrame) {
    // Room for the shadow frame the skin draws around the picture.
    RECT margins = ShadowMargins();
    // A frame wider than the client would leave nothing or less; 1 keeps the fit above zero.
    aw = std::max(1, aw - int(margins.left + margins.right));
    ah = std::max(1, ah - int(margins.top + margins.bottom));
  }
  return ComputeFitZoomFor(mode, zoom, aw, ah, nw, nh);
}

// bw and bh receive the bitmap's size, nw and nh the natural one. All four are zeroed first, so
// ZoomOut can ignore the result and still pass defined values on.
bool CImageView::FrameSizes(CImage* frame, int* bw, int* bh, int* nw, int* nh) const {
  *bw = *bh = *nw = *nh = 0;
  if (!frame) return false;
  *bw = frame->width;
  *bh = frame->height;
  // Pages and frames after the first carry no natural size of their own.
  *nw = frame->fullWidth ? frame->fullWidth : frame->width;
  *nh = frame->fullHeight ? frame->fullHeight : frame->height;
  if (*bw && *bh && *nw && *nh) return true;
  int32_t tw = 0, th = 0, fw = 0, fh = 0;
  // A frame with a side still unknown gets its size from the cached thumbnail's record. The full
  // size found there serves as both sizes; the thumbnail's own size is not used.
  if (theApp.ReadCachedThumbnailInfo(frame->path, &tw, &th, &fw, &fh, true) && fw > 0 && fh > 0) {
    *bw = fw;
    *bh = fh;
    *nw = fw;
    *nh = fh;
    return true;
  }
  return false;
}

// The order matters: zoom gives the display size, that gives the centring and scroll range, and
// the anchor step converts with the new zoom and offsets.
void CImageView::CalcLayout(int bw, int bh, int nw, int nh) {
  (void)bw, (void)bh;
  if (zoomMode != kZoomCustom && !keepZoom && nw && nh) {
    // With the shadow frame the sizes are read from the displayed frame, not from nw and nh.
    zoom = (viewFlags & kViewShadowFrame) ? ComputeFitZoom(GetDisplayedFrame(), zoomMode)
                                          : ComputeFitZoomFor(zoomMode, zoom, client.right, client.bottom, nw, nh);
  }
  offsetX = offsetY = 0;
  if (zoomMode == kZoomActualSize) {
    displayWidth = nw;
    displayHeight = nh;
  } else if (zoomMode == kZoomShrinkToFit) {
    int w = client.right, h = client.bottom;
    // FitInBox replaces w and h with the fitted size. It rounds and keeps the limiting side exact,
    // where nw * zoom cut to an int could fall a pixel short of the client's edge.
    FitInBox(nw, nh, &w, &h);
    displayWidth = w;
    displayHeight = h;
  } else {
    displayWidth = int(std::max(nw * zoom, 1.0));
    displayHeight = int(std::max(nh * zoom, 1.0));
  }
  // A popup preview keeps zero offsets and sits at the top left. Otherwise a 600 pixel picture in
  // an 800 pixel client starts at 100, and a larger one at 0.
  if (!(viewFlags & kViewPopupPreview)) {
    offsetX = std::max(0, int(client.right - displayWidth) / 2);
    offsetY = std::max(0, int(client.bottom - displayHeight) / 2);
  }
  scrollable = false;
  auto axis = [&](int clientSize, int displaySize, int& maxScroll, int& scroll, int anchor, bool horizontal) {
    if (clientSize >= displaySize || zoomMode == kZoomShrinkToFit) {
      maxScroll = 0;
      scroll = 0;
      return;
    }
    maxScroll = displaySize - clientSize;
    scrollable = true;
    if (anchor >= 0) {
      // ImageToClient subtracts the scroll position, so it is zeroed to get the place within the
      // whole picture. At zoom 2 with anchorX 300, client 400 and display 1000, c is 600 and
      // scroll becomes 400, which puts the point mid-window.
      scroll = 0;
      POINT p = {anchorX, anchorY};
      ImageToClient(p);
      int c = horizontal ? p.x : p.y;
      scroll = std::min(maxScroll, std::max(0, c - clientSize / 2));
    } else if (!keepZoom) {
      // The range may have shrunk since the last layout. With keepZoom the position stays as it
      // was.
      scroll = std::clamp(scroll, 0, maxScroll);
    }
  };
  // One negative coordinate, from a point left of or above the picture, turns the anchor off for
  // both axes.
  bool anchored = anchorX >= 0 && anchorY >= 0;
  axis(client.right, displayWidth, maxScrollX, scrollX, anchored ? anchorX : -1, true);
  axis(client.bottom, displayHeight, maxScrollY, scrollY, anchored ? anchorY : -1, false);
}

void CImageView::SetZoom(int mode, double factor, const POINT* center) {
  POINT p = center ? *center : POINT{client.right / 2, client.bottom / 2};
  // Must run before zoom changes: the point on screen has to be converted with the old zoom and
  // scroll position.
  ClientToImage(p);
  anchorX = p.x;
  anchorY = p.y;
  // The other modes ignore factor, and CalcLayout works out their zoom.
  if (mode == kZoomCustom) zoom = factor;
  zoomMode = mode;
  UpdateDisplay(false);
  if (m_image) Notify(kViewLayoutChanged);
}

// Stepping switches to custom mode, so later layouts keep this zoom instead of fitting again.
void CImageView::ZoomIn() { SetZoom(kZoomCustom, ZoomInStep(zoom), nullptr); }

void CImageView::ZoomOut() {
  CImage* frame = GetDisplayedFrame();
  if (!frame) return;
  int bw, bh, nw, nh;
  FrameSizes(frame, &bw, &bh, &nw, &nh);
  SetZoom(kZoomCustom, ZoomOutStep(zoom, nw, nh), nullptr);
}

// Reports the mode as a box or a factor: a side of -1 is free, and a factor of 0.0 means the mode
// sets none.
void CImageView::GetZoom(int* width, int* height, double* factor) const {
  *width = *height = -1;
  *factor = 0.0;
  switch (zoomMode) {
    case kZoomCustom:
      *factor = zoom;
      break;
    case kZoomActualSize:
    case kZoomEnlargeToFit:
      *factor = 1.0;
      break;
    case kZoomFitOnScreen:
    case kZoomShrinkToFit:
      *width = client.right;
      *height = client.bottom;
      break;
    case kZoomFitWidth:
      *width = client.right;
      break;
    default:
      break;
  }
}

void CImageView::ImageToClient(POINT& point) const {
  point.x = LONG(point.x * zoom - scrollX + offsetX);
  point.y = LONG(point.y * zoom - scrollY + offsetY);
}

// The inverse of ImageToClient; zoom must not be zero. Adding 0.5 rounds to the nearest image
// pixel for points on the picture: at zoom 2 without scroll or offset, client 201 gives 101.
void CImageView::ClientToImage(POINT& point) const {
  point.x = LONG((point.x + scrollX - offsetX) / zoom + 0.5);
  point.y = LONG((point.y + scrollY - offsetY) / zoom + 0.5);
}

void CImageView::ScrollTo(int x, int y, bool notify) {
  int dx = 0, dy = 0;
  if (x != -1 && x != scrollX && maxScrollX) {
    int nx = std::clamp(x, 0, maxScrollX);
    // The picture moves against the scroll position: going from 100 to 130 gives dx -30, a shift
    // to the left.
    dx = scrollX - nx;
    scrollX = nx;
  }
  if (y != -1 && y != scrollY && maxScrollY) {
    int ny = std::clamp(y, 0, maxScrollY);
    dy = scrollY - ny;
    scrollY = ny;
  }
  if ((dx || dy) && m_hWnd) {
    if (!renderCache) {
      ScrollWindow(m_hWnd, dx, dy, nullptr, nullptr);
    } else {
      // The mask holds client coordinates, so it is stale after a scroll. It must go before the
      // cache is redrawn, or the ants would be drawn at the old place.
      FreeMarqueeMask();
      RedrawMarqueeCache();
      InvalidateRect(m_hWnd, nullptr, FALSE);
    }
    // Paints at once, so that each step of a longer scroll is seen.
    UpdateWindow(m_hWnd);
  }
  // Sent even when nothing moved, for example at a limit.
  if (notify && notifyWindow) Notify(kViewScrolled);
}

void CImageView::ScrollBy(int dx, int dy) {
  if (!m_image) return;
  // Four visible steps; the image's lock is held only while one is drawn, so
  // a decoder thread is never kept waiting through the pauses.
  for (int step = 0; step < 4; step++) {
    {
      CriticalSectionLock hold(&m_image->lock);
      // An axis without movement gets -1 and stays. Cutting at 0 keeps a real target from being
      // read that way: 9 - 10 is -1, but means 0.
      ScrollTo(dx ? std::max(0, scrollX + dx) : -1, dy ? std::max(0, scrollY + dy) : -1, true);
    }
    qm::seams::SleepMs(10);
  }
}
