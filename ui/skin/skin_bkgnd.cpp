/*
 * Draws a skin background from the shared bitmap into any rectangle, and supplies the solid fill
 * it uses. Draw locks the source, clips to the destination, paints the body and then goes through
 * a table of eight border pieces, which therefore lie over the body.
 */
#include "ui/skin/skin_bkgnd.h"

#include "ui/skin/skin_host.h"

namespace {
// An absent piece (an empty rectangle, including one of negative size in a
// damaged skin) takes no room in the placement.
int W(const RECT& r) { return IsRectEmpty(&r) ? 0 : r.right - r.left; }
int H(const RECT& r) { return IsRectEmpty(&r) ? 0 : r.bottom - r.top; }

// Saves the DC's clipping and limits drawing to one rectangle for a scope.
class ClipScope {
 public:
  ClipScope(HDC dc, int x, int y, int cx, int cy) : dc_(dc), saved_(SaveDC(dc)) {
    IntersectClipRect(dc, x, y, x + cx, y + cy);
  }
  ~ClipScope() {
    // SaveDC returns 0 when it fails, and then there is nothing to restore.
    if (saved_) RestoreDC(dc_, saved_);
  }
  ClipScope(const ClipScope&) = delete;
  ClipScope& operator=(const ClipScope&) = delete;

 private:
  HDC dc_;
  int saved_;
};
}  // namespace

void FillSolid(HDC dc, int x, int y, int cx, int cy, COLORREF color) {
  if (cx <= 0 || cy <= 0) return;
  RECT r = {x, y, x + cx, y + cy};
  COLORREF old = SetBkColor(dc, color);
  // With ETO_OPAQUE and no text, this only fills the rectangle with the background colour, so no
  // brush has to be created.
  ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &r, nullptr, 0, nullptr);
  SetBkColor(dc, old);
}

void CSkinBkgnd::Draw(HDC dc, int x, int y, int cx, int cy) const {
  if (!dc || cx <= 0 || cy <= 0) return;
  CSkinSourceLock source;
  if (!source.dc()) return;
  ClipScope clip(dc, x, y, cx, cy);

  // Body.
  int bx = x, by = y, bw = cx, bh = cy;
  // With corners 8 and 6 wide, a destination 100 wide leaves a body 86 wide that starts at x + 8.
  if (mode == 1) {
    bx = x + W(topLeft);
    by = y + H(topLeft);
    bw = cx - W(topLeft) - W(topRight);
    bh = cy - H(topLeft) - H(bottomLeft);
  }
  if (mode == 0 || mode == 1) {
    if (!IsRectEmpty(&centre)) {
      BlendSkinPiece(source, dc, centre, bx, by, bw, bh);
    } else if (hasFill) {
      FillSolid(dc, bx, by, bw, bh, fillColor);
    }
  }

  // Border pieces: corners at their own size, edges stretched along their
  // length only.
  struct Place {
    const RECT* piece;
    int left, top, width, height;
  };
  // Each edge fills what its two neighbouring corners leave, so an absent corner lengthens it.
  const Place places[8] = {
      {&topLeft, x, y, W(topLeft), H(topLeft)},
      {&topRight, x + cx - W(topRight), y, W(topRight), H(topRight)},
      {&bottomLeft, x, y + cy - H(bottomLeft), W(bottomLeft), H(bottomLeft)},
      {&bottomRight, x + cx - W(bottomRight), y + cy - H(bottomRight), W(bottomRight), H(bottomRight)},
      {&leftEdge, x, y + H(topLeft), W(leftEdge), cy - H(topLeft) - H(bottomLeft)},
      {&topEdge, x + W(topLeft), y, cx - W(topLeft) - W(topRight), H(topEdge)},
      {&rightEdge, x + cx - W(rightEdge), y + H(topRight), W(rightEdge), cy - H(topRight) - H(bottomRight)},
      {&bottomEdge, x + W(bottomLeft), y + cy - H(bottomEdge), cx - W(bottomLeft) - W(bottomRight), H(bottomEdge)},
  };
  for (const Place& p : places) {
    // In a small destination the length can fall below zero: 10 wide with corners of 8 and 6 gives
    // -4, and the edge is left out.
    if (IsRectEmpty(p.piece) || p.width <= 0 || p.height <= 0) continue;
    if (erase) FillSolid(dc, p.left, p.top, p.width, p.height, eraseColor);
    BlendSkinPiece(source, dc, *p.piece, p.left, p.top, p.width, p.height);
  }
}
