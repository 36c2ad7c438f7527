// CImageView: the marquee, a selection rectangle in image coordinates drawn
// over a darkened picture with a dashed, moving outline (marching ants) and
// eight handles. It rides on the render cache, which exists while marquee
// mode is on: the ants are XORed into the cache and XORed out again.
#include <algorithm>
#include <cstdlib>

#include "app/application.h"
#include "imaging/image.h"
#include "ui/viewer/image_view.h"

namespace {
// The ants' stripes, one row per byte; a phase shifts the rows by one.
constexpr WORD kAntsRows[8] = {0xF0, 0xE1, 0xC3, 0x87, 0x0F, 0x1E, 0x3C, 0x78};
// Destination XOR (source AND NOT pattern).
constexpr DWORD kAntsRop = 0x00A60706;
// Of 255, so about 49% of the picture's brightness is left outside the marquee.
constexpr BYTE kShadeAlpha = 130;
// In client pixels; DragMarquee converts it to image units. It is also the margin
// InvalidateMarqueeArea adds around the marquee.
constexpr int kSnapPixels = 10;
// Width of the grab zones around the marquee, in client pixels.
constexpr int kHitPixels = 25;
// Pixels per scroll step while a new marquee is dragged beyond the window.
constexpr int kEdgeScroll = 10;

// phase must be 0 to 7, which the callers ensure with % 8. At phase 1, row 0 takes stripe 7 and
// row 1 takes stripe 0, so the pattern has moved down by a row. The caller deletes the brush.
HBRUSH AntsBrush(int phase) {
  WORD rows[8];
  for (int i = 0; i < 8; i++) rows[i] = kAntsRows[(i + 8 - phase) % 8];
  HBITMAP pattern = CreateBitmap(8, 8, 1, 1, rows);
  HBRUSH brush = CreatePatternBrush(pattern);
  // The brush keeps its own copy of the pattern, so the bitmap can go now.
  DeleteObject(pattern);
  return brush;
}

// Uses the position stored with the message, so a drag follows the moves as they were queued. The
// short casts keep coordinates on screens left of or above the main one negative.
POINT MessageClientPoint(HWND window) {
  DWORD pos = GetMessagePos();
  POINT p = {short(LOWORD(pos)), short(HIWORD(pos))};
  ScreenToClient(window, &p);
  return p;
}

bool ShiftHeld() { return GetKeyState(VK_SHIFT) < 0; }
bool CtrlHeld() { return GetKeyState(VK_CONTROL) < 0; }

// Snaps a coordinate within `snap` of 0 or of `limit` onto it.
int Snap(int v, int snap, int limit) {
  // Both limits are exclusive: with snap 10 and limit 1000, 9 gives 0, 10 stays, and 991 gives
  // 1000. Where the two ranges overlap, 0 wins.
  if (v > -snap && v < snap) return 0;
  if (v > limit - snap && v < limit + snap) return limit;
  return v;
}
}  // namespace

// One differing side is enough, so a marquee of zero width but some height counts.
bool CImageView::HasMarquee() const {
  return marqueeOn && (marquee.right != marquee.left || marquee.bottom != marquee.top);
}

// Takes a point in image coordinates. 0 is inside, 1 to 4 are the left, top, right and bottom
// edges, 5 to 8 the top left, top right, bottom left and bottom right corners, and 9 is none of
// these. OnSetCursor and DragMarquee depend on this numbering.
int CImageView::HitTestMarquee(POINT p) const {
  if (!GetDisplayedFrame()) return 9;
  const RECT& m = marquee;
  if (m.left == 0 && m.top == 0 && m.right == 0 && m.bottom == 0) return 9;
  // Converting two points and subtracting cancels scroll and offset and leaves just the zoom: 25
  // client pixels are 50 image pixels at zoom 0.5, so the zones look equally wide at each zoom.
  POINT a = {0, 0}, b = {kHitPixels, kHitPixels};
  ClientToImage(a);
  ClientToImage(b);
  int hx = b.x - a.x, hy = b.y - a.y;
  auto in = [&](int l, int t, int r, int bo) {
    RECT rect = {l, t, r, bo};
    return PtInRect(&rect, p) != FALSE;
  };
  // PtInRect leaves out the right and bottom sides, so with left 100 and right 200 a point at x
  // 200 is in the right edge's zone, not inside. The zones lie outside the marquee, which keeps
  // its whole inside free for moving.
  if (in(m.left, m.top, m.right, m.bottom)) return 0;
  if (in(m.left - hx, m.top - hy, m.left, m.top)) return 5;
  if (in(m.right, m.top - hy, m.right + hx, m.top)) return 6;
  if (in(m.left - hx, m.bottom, m.left, m.bottom + hy)) return 7;
  if (in(m.right, m.bottom, m.right + hx, m.bottom + hy)) return 8;
  if (in(m.left - hx, m.top, m.left, m.bottom)) return 1;
  if (in(m.right, m.top, m.right + hx, m.bottom)) return 3;
  if (in(m.left, m.top - hy, m.right, m.top)) return 2;
  if (in(m.left, m.bottom, m.right, m.bottom + hy)) return 4;
  return 9;
}

void CImageView::EnableMarquee(bool enable, const POINT* topLeft, const POINT* bottomRight) {
  bool was = marqueeOn;
  marqueeOn = enable;
  if (!enable) {
    if (was) {
      // marqueeOn is already false, so this redraws the picture without the shade but with ants,
      // and EraseMarquee then takes those out. Both need the rectangle and the cache, which are
      // dropped just after.
      RedrawMarqueeCache();
      EraseMarquee(true);
    }
    ClearMarquee();
    FreeRenderCache();
    if (antsTimerOn) {
      StopTimer(kTimerAnts);
      antsTimerOn = false;
    }
    if (was && m_hWnd) {
      InvalidateRect(m_hWnd, nullptr, FALSE);
    }
  }
  POINT tl = enable && topLeft ? *topLeft : POINT{0, 0};
  POINT br = enable && bottomRight ? *bottomRight : POINT{0, 0};
  marquee = {tl.x, tl.y, br.x, br.y};
  // Windows asks for a cursor when the mouse moves; sending the message by hand changes the shape
  // at once.
  if (m_hWnd) SendMessageW(m_hWnd, WM_SETCURSOR, WPARAM(m_hWnd), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
  if (enable) {
    marqueeUsed = true;
    {
      // dirty is reset under viewLock, which is let go before the display is updated.
      CriticalSectionLock hold(viewLock);
      SetRectEmpty(&dirty);
    }
    UpdateDisplay(false);
    BuildRenderCache();
  }
}

void CImageView::SetMarqueeAspect(bool constrain, int aspectX, int aspectY) {
  marqueeConstrain = constrain;
  marqueeAspectX = aspectX;
  marqueeAspectY = aspectY;
  // Applies the new ratio to the marquee already there, with its left top corner held.
  SetMarqueeRect(marquee.left, marquee.top, marquee.right, marquee.bottom, constrain);
}

void CImageView::SetMarqueeRect(int l, int t, int r, int b, bool constrain) {
  if (!GetDisplayedFrame()) return;
  int w = std::abs(r - l), h = std::abs(b - t);
  if (constrain) {
    // Without a set ratio, as when Shift is held in a drag, 10:10 gives a square.
    int ratioX = 10, ratioY = 10;
    if (marqueeConstrain && marqueeAspectX && marqueeAspectY) {
      ratioX = marqueeAspectX;
      ratioY = marqueeAspectY;
    }
    // The smaller scale wins, so the result stays within the dragged box. At 3:2, a drag of
    // 300x100 gives sx 100 and sy 50, and the width becomes 150.
    double sx = double(w) / ratioX, sy = double(h) / ratioY;
    // The corner given first stays; the other follows the ratio.
    if (sy < sx) {
      int width = int(ratioX * sy);
      r = l < r ? l + width : l - width;
    } else {
      int height = int(ratioY * sx);
      b = t < b ? t + height : t - height;
    }
  }
  // Sorted so that left <= right and top <= bottom, whichever way the drag went; HitTestMarquee
  // needs this.
  RECT next = {std::min(l, r), std::min(t, b), std::max(l, r), std::max(t, b)};
  if (EqualRect(&next, &marquee)) return;
  bool had = marquee.left || marquee.top || marquee.right || marquee.bottom;
  // The old ants must come out while the mask still matches the old rectangle; XORing with another
  // outline would leave both on the picture.
  if (had) EraseMarquee(false);
  marquee = next;
  FreeMarqueeMask();
  ShadeOutsideMarquee();
  DrawMarqueeAnts();
}

// -1 keeps the present width or height. The rectangle is not limited to the picture, so it may
// hang over its edge.
void CImageView::MoveMarquee(int left, int top, int width, int height) {
  if (!GetDisplayedFrame()) return;
  if (width == -1) width = marquee.right - marquee.left;
  if (height == -1) height = marquee.bottom - marquee.top;
  RECT next = {left, top, left + width, top + height};
  if (EqualRect(&next, &marquee)) return;
  // The same order as in SetMarqueeRect: ants out, new rectangle, mask dropped, shade redrawn,
  // ants in.
  EraseMarquee(false);
  marquee = next;
  FreeMarqueeMask();
  ShadeOutsideMarquee();
  DrawMarqueeAnts();
}

// Only forgets the rectangle and its mask. Nothing is painted, so callers erase the ants before it
// and repaint after it.
void CImageView::ClearMarquee() {
  marquee = {0, 0, 0, 0};
  FreeMarqueeMask();
}

// The picture into the cache, darkened outside the marquee; then the cache
// to the window.
void CImageView::ShadeOutsideMarquee() {
  if (!renderCache || !m_image) return;
  {
    // The lock covers the reading of the image; copying the finished cache to the window does not
    // need it.
    CriticalSectionLock hold(&m_image->lock);
    DrawMarquee();
  }
  HDC memory = CreateCompatibleDC(windowDC);
  HGDIOBJ old = SelectObject(memory, renderCache->bitmap);
  BitBlt(windowDC, 0, 0, client.right, client.bottom, memory, 0, 0, SRCCOPY);
  // GDI lets a bitmap be selected into one DC at a time, so the cache's bitmap is released for the
  // next user.
  SelectObject(memory, old);
  DeleteDC(memory);
}

// Draws the picture and the shade into the render cache (image locked by the caller).
void CImageView::DrawMarquee() {
  CImage* frame = GetDisplayedFrame();
  if (!renderCache || !frame) return;
  HDC memory = CreateCompatibleDC(windowDC);
  HGDIOBJ old = SelectObject(memory, renderCache->bitmap);
  // The picture is drawn afresh each time, which wipes the last shade; shading on top of it would
  // grow darker with each call.
  DrawImage(memory, frame, client);
  if (marqueeOn && (marquee.left != marquee.right || marquee.top != marquee.bottom)) {
    POINT a = {marquee.left, marquee.top}, b = {marquee.right, marquee.bottom};
    ImageToClient(a);
    ImageToClient(b);
    int saved = SaveDC(memory);
    // Keeps the shade off the marquee. The call leaves out the right and bottom sides, so + 1 also
    // spares the outline's own pixels there.
    ExcludeClipRect(memory, a.x, a.y, b.x + 1, b.y + 1);
    CImage shade;
    // A single pixel carrying the alpha value is stretched over the whole displayed picture. If it
    // can't be created, the picture is simply left without shade.
    if (shade.Create(1, 1, 32, 0)) {
      shade.GetScanLine(0, true)[3] = kShadeAlpha;
      HDC pixel = CreateCompatibleDC(windowDC);
      HGDIOBJ oldPixel = SelectObject(pixel, shade.bitmap);
      // The constant alpha of 255 changes nothing, which leaves the pixel's own alpha to decide.
      BLENDFUNCTION blend = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
      AlphaBlend(memory, offsetX, offsetY, displayWidth, displayHeight, pixel, 0, 0, 1, 1, blend);
      SelectObject(pixel, oldPixel);
      DeleteDC(pixel);
    }
    // Removes the clip region set for the shade.
    RestoreDC(memory, saved);
  }
  SelectObject(memory, old);
  DeleteDC(memory);
  antsDrawnPhase = -1;  // the cache holds no ants now
}

// Draws the outline and handles in white on black, in client coordinates. The mask thus depends on
// zoom, scroll position and window size as well as the rectangle, and must be freed when one of
// them changes. An empty marquee gets no mask.
void CImageView::BuildMarqueeMask() {
  if (marquee.left == marquee.right && marquee.top == marquee.bottom) return;
  POINT a = {marquee.left, marquee.top}, b = {marquee.right, marquee.bottom};
  ImageToClient(a);
  ImageToClient(b);
  FreeMarqueeMask();
  maskDC = CreateCompatibleDC(windowDC);
  // Made compatible with the window, since a new memory DC would give a monochrome bitmap. Sides
  // of at least 1 cover a client area of zero size.
  HBITMAP bitmap = CreateCompatibleBitmap(windowDC, std::max(1, int(client.right)), std::max(1, int(client.bottom)));
  maskOld = SelectObject(maskDC, bitmap);
  RECT all = {0, 0, client.right, client.bottom};
  FillRect(maskDC, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  HPEN pen = CreatePen(PS_SOLID, 1, RGB(255, 255, 255));
  HGDIOBJ oldPen = SelectObject(maskDC, pen);
  auto line = [&](int x0, int y0, int x1, int y1) {
    MoveToEx(maskDC, x0, y0, nullptr);
    LineTo(maskDC, x1, y1);
  };
  line(a.x, a.y, b.x, a.y);
  line(a.x, a.y, a.x, b.y);
  line(b.x, a.y, b.x, b.y);
  // LineTo leaves out its end point; the + 1 fills the bottom right corner pixel.
  line(a.x, b.y, b.x + 1, b.y);
  int mx = a.x + (b.x - a.x) / 2, my = a.y + (b.y - a.y) / 2;
  const POINT handles[8] = {{a.x, a.y}, {mx, a.y}, {b.x, a.y}, {a.x, my}, {b.x, my}, {a.x, b.y}, {mx, b.y}, {b.x, b.y}};
  for (const POINT& h : handles) {
    HGDIOBJ oldBrush = SelectObject(maskDC, GetStockObject(BLACK_BRUSH));
    // The black inside cuts away the outline running through the handle. Black leaves the picture
    // as it is, so just the handle's white border gets ants.
    Rectangle(maskDC, h.x - 4, h.y - 4, h.x + 4, h.y + 4);
    SelectObject(maskDC, GetStockObject(NULL_BRUSH));
    Rectangle(maskDC, h.x - 4, h.y - 4, h.x + 4, h.y + 4);
    SelectObject(maskDC, oldBrush);
  }
  SelectObject(maskDC, oldPen);
  DeleteObject(pen);
}

void CImageView::FreeMarqueeMask() {
  if (!maskDC) return;
  // A bitmap can't be deleted while selected, so putting the old one back both frees it and
  // returns its handle.
  HGDIOBJ bitmap = SelectObject(maskDC, maskOld);
  DeleteObject(bitmap);
  DeleteDC(maskDC);
  // A null maskDC makes the next BlitMarqueeMask build a new mask.
  maskDC = nullptr;
  maskOld = nullptr;
}

// Draws the ants if they are absent and removes them if they are present, provided that mask and
// phase are the same both times.
void CImageView::BlitMarqueeMask(HDC dc, int phase) {
  if (!maskDC) BuildMarqueeMask();
  // Still null for an empty marquee, which has nothing to draw.
  if (!maskDC) return;
  HBRUSH brush = AntsBrush(phase);
  HGDIOBJ old = SelectObject(dc, brush);
  // A monochrome pattern takes its colours from the DC: 0 bits the text colour, 1 bits the
  // background. Pure black and white make each outline pixel either flip fully or stay.
  COLORREF text = SetTextColor(dc, RGB(0, 0, 0));
  COLORREF back = SetBkColor(dc, RGB(255, 255, 255));
  // Where the mask is black the source is 0 and the picture stays. Where it is white, pixels under
  // a black stripe are inverted, and a second pass inverts them back.
  BitBlt(dc, 0, 0, client.right, client.bottom, maskDC, 0, 0, kAntsRop);
  SetTextColor(dc, text);
  SetBkColor(dc, back);
  SetBrushOrgEx(dc, 0, 0, nullptr);
  SelectObject(dc, old);
  DeleteObject(brush);
}

void CImageView::InvalidateMarqueeArea() {
  POINT a = {marquee.left, marquee.top}, b = {marquee.right, marquee.bottom};
  ImageToClient(a);
  ImageToClient(b);
  // The margin takes in the handles, which reach 4 pixels beyond the outline.
  RECT area = {a.x - kSnapPixels, a.y - kSnapPixels, b.x + kSnapPixels, b.y + kSnapPixels};
  if (m_hWnd) InvalidateRect(m_hWnd, &area, TRUE);
}

// The cache must hold no ants on entry, since a second XOR would remove or mix them. Callers run
// EraseMarquee or DrawMarquee first.
void CImageView::DrawMarqueeAnts() {
  if (!renderCache) return;
  HDC memory = CreateCompatibleDC(windowDC);
  HGDIOBJ old = SelectObject(memory, renderCache->bitmap);
  BlitMarqueeMask(memory, antsPhase % 8);
  SelectObject(memory, old);
  DeleteDC(memory);
  InvalidateMarqueeArea();
  if (m_hWnd) UpdateWindow(m_hWnd);
  // EraseMarquee needs the phase that was really drawn, as antsPhase may have moved on by then.
  antsDrawnPhase = antsPhase;
}

void CImageView::EraseMarquee(bool update) {
  bool has = marquee.left || marquee.top || marquee.right || marquee.bottom;
  // -1 means the cache holds no ants; an XOR now would draw them instead of removing them.
  if (has && renderCache && antsDrawnPhase != -1) {
    HDC memory = CreateCompatibleDC(windowDC);
    HGDIOBJ old = SelectObject(memory, renderCache->bitmap);
    BlitMarqueeMask(memory, antsDrawnPhase % 8);  // the same phase again removes them
    SelectObject(memory, old);
    DeleteDC(memory);
    InvalidateMarqueeArea();
    // Callers that draw new ants right away pass false, so erasing and drawing reach the window in
    // one paint without a flash.
    if (update && m_hWnd) UpdateWindow(m_hWnd);
  }
  antsDrawnPhase = -1;
}

void CImageView::OnAntsTimer() {
  EraseMarquee(false);
  DrawMarqueeAnts();
  // Raised after drawing: if this tick drew phase 3, the next one takes out 3 and draws 4. At 100
  // ms a tick the stripes repeat after 0.8 seconds.
  antsPhase++;
}

void CImageView::RedrawMarqueeCache() {
  if (!m_image || !renderCache) return;
  {
    CriticalSectionLock hold(&m_image->lock);
    // Leaves a picture without ants in the cache, so the XOR below needs no erase first.
    DrawMarquee();
  }
  HDC memory = CreateCompatibleDC(windowDC);
  HGDIOBJ old = SelectObject(memory, renderCache->bitmap);
  BlitMarqueeMask(memory, antsPhase % 8);
  antsDrawnPhase = antsPhase;
  // Copied once the ants are in, so the window doesn't show a picture without them in between.
  BitBlt(windowDC, 0, 0, client.right, client.bottom, memory, 0, 0, SRCCOPY);
  SelectObject(memory, old);
  DeleteDC(memory);
}

// ---------------------------------------------------------------------------
// Drags

void CImageView::DragNewMarquee(POINT start) {
  bool moved = false;
  auto update = [&] {
    POINT p;
    GetCursorPos(&p);
    ScreenToClient(m_hWnd, &p);
    ClientToImage(p);
    // start is in image coordinates and stays on the same spot of the picture while the view
    // scrolls under the drag.
    SetMarqueeRect(start.x, start.y, p.x, p.y, marqueeConstrain || ShiftHeld());
  };
  SetCapture(m_hWnd);
  MSG msg;
  while (GetCapture() == m_hWnd && GetMessageW(&msg, nullptr, 0, 0)) {
    if (msg.message == WM_LBUTTONUP) {
      if (!moved) {
        // A click without a move clears the selection.
        EraseMarquee(true);
        // EraseMarquee above still needed the rectangle. With it gone, ShadeOutsideMarquee paints
        // the picture without shade.
        ClearMarquee();
        ShadeOutsideMarquee();
      }
      break;
    }
    // Pressing or releasing Shift reshapes the marquee at once, without waiting for a mouse move.
    bool shiftKey = (msg.message == WM_KEYDOWN || msg.message == WM_KEYUP) && msg.wParam == VK_SHIFT;
    if (msg.message == WM_MOUSEMOVE || shiftKey) {
      moved = true;
      // Beyond the window the picture scrolls toward the mouse until the limits.
      for (;;) {
        POINT c;
        GetCursorPos(&c);
        ScreenToClient(m_hWnd, &c);
        int dx = c.x < 1 ? -kEdgeScroll : c.x >= client.right ? kEdgeScroll : 0;
        int dy = c.y < 1 ? -kEdgeScroll : c.y >= client.bottom ? kEdgeScroll : 0;
        if (!dx && !dy) break;
        // Each axis is checked on its own: at the right limit, a mouse beyond the bottom right
        // corner still scrolls down.
        bool canX = dx < 0 ? scrollX > 0 : dx > 0 && scrollX < maxScrollX;
        bool canY = dy < 0 ? scrollY > 0 : dy > 0 && scrollY < maxScrollY;
        if (!canX && !canY) break;
        // Moves up to 40 pixels, after which update stretches the marquee to the part of the
        // picture now under the mouse.
        ScrollBy(canX ? dx : 0, canY ? dy : 0);
        update();
      }
      update();
      // Started by the first move, so a plain click leaves the ants' timer as it was.
      if (!antsTimerOn) {
        StartTimer(kTimerAnts, 100);
        antsTimerOn = true;
      }
      continue;
    }
    TranslateMessage(&msg);
    // Other messages, paints among them, are passed on so the window keeps working during the
    // drag.
    DispatchMessageW(&msg);
  }
  if (msg.message == WM_QUIT) PostQuitMessage(int(msg.wParam));
  if (GetCapture() == m_hWnd) ReleaseCapture();
}

void CImageView::DragMarquee(int hit, POINT start) {
  // The ants stand still during the drag; the timer starts again at its end.
  StopTimer(kTimerAnts);
  antsTimerOn = false;
  // Moves are measured from where the marquee began, not from its last place, so a snap along the
  // way doesn't shift it under the mouse.
  POINT origin = {marquee.left, marquee.top};
  SetCapture(m_hWnd);
  // Ten client pixels in image units, found as in HitTestMarquee: 20 at zoom 0.5.
  POINT a = {0, 0}, b = {kSnapPixels, kSnapPixels};
  ClientToImage(a);
  ClientToImage(b);
  int sx = b.x - a.x, sy = b.y - a.y;
  CImage* frame = GetDisplayedFrame();
  // The picture's natural size gives the far edges to snap to.
  int nw = frame ? (frame->fullWidth ? frame->fullWidth : frame->width) : 0;
  int nh = frame ? (frame->fullHeight ? frame->fullHeight : frame->height) : 0;
  // Indexed by the hit code 0 to 8; OnLButtonDown sends 9 to DragNewMarquee instead.
  static const wchar_t* const kShapes[9] = {IDC_SIZEALL, IDC_SIZEWE,   IDC_SIZENS,   IDC_SIZEWE,  IDC_SIZENS,
                                            IDC_SIZENWSE, IDC_SIZENESW, IDC_SIZENESW, IDC_SIZENWSE};
  SetCursor(LoadCursorW(nullptr, kShapes[hit]));
  auto update = [&] {
    POINT p = MessageClientPoint(m_hWnd);
    ClientToImage(p);
    // Holding Ctrl turns snapping off.
    bool free = CtrlHeld();
    if (hit != 0) {
      EraseMarquee(false);
      RECT r = marquee;
      if (hit == 1 || hit == 5 || hit == 7) r.left = p.x;
      if (hit == 2 || hit == 5 || hit == 6) r.top = p.y;
      if (hit == 3 || hit == 6 || hit == 8) r.right = p.x;
      if (hit == 4 || hit == 7 || hit == 8) r.bottom = p.y;
      // The dragged edge or corner follows the mouse across the other side.
      if (r.right < r.left) {
        // SetMarqueeRect will swap the sides, so the code must swap too. With sides 100 and 200,
        // dragging the left edge to 250 gives 200 to 250; the mouse now holds the right edge, and
        // hit goes from 1 to 3.
        hit = hit == 1 ? 3 : hit == 3 ? 1 : hit == 5 ? 6 : hit == 6 ? 5 : hit == 7 ? 8 : hit == 8 ? 7 : hit;
      }
      if (r.bottom < r.top) {
        // The same for top and bottom; a corner dragged across both sides passes through both
        // swaps.
        hit = hit == 2 ? 4 : hit == 4 ? 2 : hit == 5 ? 7 : hit == 7 ? 5 : hit == 6 ? 8 : hit == 8 ? 6 : hit;
      }
      if (!free) {
        r.left = Snap(r.left, sx, nw);
        r.right = Snap(r.right, sx, nw);
        r.top = Snap(r.top, sy, nh);
        r.bottom = Snap(r.bottom, sy, nh);
      }
      // Edges and corners are dragged freely: the aspect ratio isn't applied here.
      SetMarqueeRect(r.left, r.top, r.right, r.bottom, false);
    } else {
      int width = marquee.right - marquee.left, height = marquee.bottom - marquee.top;
      int left = origin.x + (p.x - start.x), top = origin.y + (p.y - start.y);
      // The view's flag stops snapping for moves alone; resizing still snaps.
      if (!free && !(viewFlags & kViewMarqueeNoSnap)) {
        int snapped = Snap(left, sx, nw);
        // The left edge is tried first, then the right. With width 200, nw 1000 and sx 10, left
        // 795 puts the right edge at 995; it snaps to 1000 and left becomes 800.
        left = snapped != left ? snapped : Snap(left + width, sx, nw) - width;
        snapped = Snap(top, sy, nh);
        top = snapped != top ? snapped : Snap(top + height, sy, nh) - height;
      }
      MoveMarquee(left, top, -1, -1);
    }
  };
  MSG msg;
  while (GetCapture() == m_hWnd && GetMessageW(&msg, nullptr, 0, 0)) {
    if (msg.message == WM_LBUTTONUP) {
      SetCursor(LoadCursorW(nullptr, IDC_ARROW));
      break;
    }
    if (msg.message == WM_KEYDOWN && msg.wParam == VK_SHIFT) continue;
    if (msg.message == WM_MOUSEMOVE || (msg.message == WM_KEYUP && msg.wParam == VK_SHIFT)) {
      update();
      continue;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  if (msg.message == WM_QUIT) PostQuitMessage(int(msg.wParam));
  if (GetCapture() == m_hWnd) ReleaseCapture();
  // Erasing first makes this right whether or not the last update left ants in the cache.
  EraseMarquee(false);
  DrawMarqueeAnts();
  antsPhase++;
  StartTimer(kTimerAnts, 100);
  antsTimerOn = true;
}

void CImageView::NudgeMarquee(WPARAM key) {
  int ux = key == VK_LEFT ? -1 : key == VK_RIGHT ? 1 : 0;
  int uy = key == VK_UP ? -1 : key == VK_DOWN ? 1 : 0;
  POINT start = {marquee.left, marquee.top};
  POINT startClient = start;
  ImageToClient(startClient);
  POINT p = start;
  // Steps of growing size until the point moves by a screen pixel.
  for (int step = 1; step < 1 << 20; step++) {
    // The distance grows as 1, 3, 6, 10, so a small zoom needs few rounds.
    p.x += ux * step;
    p.y += uy * step;
    // The point goes to the client, back and to the client again, so rounding in both conversions
    // is counted. At zoom 0.25 without scroll or offset, 100 shows at 25; 101 and 103 still give
    // 25, 106 gives 26, and the marquee moves by 6. At zoom 1 it moves by 1.
    POINT c = p;
    ImageToClient(c);
    ClientToImage(c);
    ImageToClient(c);
    if (c.x != startClient.x || c.y != startClient.y) break;
  }
  MoveMarquee(p.x, p.y, -1, -1);
}
