/*
 * Converts between 64-bit positions and pixel offsets of the thumb, paints the slider from five
 * skin pieces and turns mouse messages into scroll messages for the owner. A press or drag goes
 * from screen point to client point, to a clamped offset, to a position, which is stored before
 * the owner is notified so that it can read the full value. The same offset arithmetic places the
 * thumb when drawing. The owner must have set the rectangle, pieces and maximum first, as
 * everything is computed from them on each call.
 */
#include "ui/skin/slider.h"

#include <algorithm>

#include "ui/skin/skin_host.h"

namespace {
int W(const RECT& r) { return r.right - r.left; }
int H(const RECT& r) { return r.bottom - r.top; }
}  // namespace

int CSkinSlider::ThumbAlong() const { return vertical_ ? H(pieces[4]) : W(pieces[4]); }
int CSkinSlider::ThumbAcross() const { return vertical_ ? W(pieces[4]) : H(pieces[4]); }

// Zero or negative when the slider is no longer than its thumb; the callers test for that before
// dividing.
int CSkinSlider::TrackSpan() const { return (vertical_ ? H(rect) : W(rect)) - ThumbAlong(); }

int CSkinSlider::OffsetOfPos(uint64_t pos) const {
  int span = TrackSpan();
  if (span <= 0 || maximum == 0) return 0;
  // long double holds every 64-bit position exactly; the division comes
  // first, as the positions' owners expect.
  using Exact = long double;
  // With a length of 210 and a thumb of 10 the span is 200; at maximum 100, position 25 gives 200
  // / 100 * 25 = 50. The min below holds a position beyond the maximum at the track's end.
  Exact offset = (Exact(span) / Exact(maximum)) * Exact(pos);
  return int(std::min<Exact>(offset, span));
}

uint64_t CSkinSlider::PosOfOffset(int offset) const {
  int span = TrackSpan();
  if (span <= 0 || maximum == 0 || offset <= 0) return 0;
  using Exact = long double;
  // The reverse of the example above: offset 50 gives 100 / 200 * 50 = 25. Fractions are cut off,
  // so a round trip may lose a step.
  Exact pos = (Exact(maximum) / Exact(span)) * Exact(offset);
  if (pos >= Exact(maximum)) return maximum;
  return static_cast<uint64_t>(pos);
}

int CSkinSlider::OffsetOfPoint(POINT pt) const {
  int span = TrackSpan();
  // Half the thumb is taken off so that the thumb centres under the pointer: with left 20, a thumb
  // of 10 and x 75, the offset is 75 - 5 - 20 = 50.
  int d = vertical_ ? pt.y - ThumbAlong() / 2 - rect.top : pt.x - ThumbAlong() / 2 - rect.left;
  // std::clamp needs its low bound not above its high one, so a negative span must leave first.
  // PosOfOffset turns the result into 0.
  if (span <= 0) return span;
  return std::clamp(d, 0, span);
}

RECT CSkinSlider::GetThumbRect(uint64_t pos) const {
  int offset = OffsetOfPos(pos);
  int along = ThumbAlong(), across = ThumbAcross();
  RECT t;
  if (vertical_) {
    t.top = rect.top + offset;
    t.bottom = t.top + along;
    t.left = rect.left + (W(rect) - across) / 2;
    t.right = t.left + across;
  } else {
    t.left = rect.left + offset;
    t.right = t.left + along;
    // Centred on the height of the left cap, not of the rectangle: a thumb 16 high on a cap 6 high
    // starts 5 above the rectangle's top.
    t.top = rect.top - (across - H(pieces[0])) / 2;
    t.bottom = t.top + across;
  }
  return t;
}

void CSkinSlider::SetPieces(const RECT newPieces[5], bool redraw) {
  for (int i = 0; i < 5; i++) pieces[i] = newPieces[i];
  if (redraw) Redraw();
}

void CSkinSlider::Redraw() {
  if (!owner) return;
  RECT r = rect;
  // The thumb can reach outside the rectangle, so the repainted area is grown by its size.
  InflateRect(&r, W(pieces[4]), H(pieces[4]));
  InvalidateRect(owner, &r, TRUE);
  UpdateWindow(owner);
}

void CSkinSlider::InvalidateThumb(uint64_t pos) const {
  if (!owner) return;
  RECT t = GetThumbRect(pos);
  InvalidateRect(owner, &t, FALSE);
}

uint64_t CSkinSlider::SetPos(uint64_t v) {
  uint64_t old = position;
  position = v < maximum ? v : maximum;
  InvalidateThumb(old);
  if (position != old) InvalidateThumb(position);
  return old;
}

void CSkinSlider::Draw(HDC dc) const {
  RECT thumb = GetThumbRect(position);
  CSkinSourceLock source;
  if (!source.dc()) return;
  if (vertical_) {
    // The filled and the empty track meet at the thumb's centre, and the thumb is drawn last to
    // cover the joint. Near the ends one length can be zero or negative, which BlendSkinPiece
    // skips.
    int centre = thumb.top + H(pieces[4]) / 2;
    int trackTop = rect.top + H(pieces[0]), trackBottom = rect.bottom - H(pieces[3]);
    BlendSkinPiece(source, dc, pieces[0], rect.left, rect.top, W(pieces[0]), H(pieces[0]));
    BlendSkinPiece(source, dc, pieces[1], rect.left, trackTop, W(pieces[1]), centre - trackTop);
    BlendSkinPiece(source, dc, pieces[2], rect.left, centre, W(pieces[2]), trackBottom - centre);
    BlendSkinPiece(source, dc, pieces[3], rect.left, trackBottom, W(pieces[3]), H(pieces[3]));
  } else {
    int centre = thumb.left + W(pieces[4]) / 2;
    int trackLeft = rect.left + W(pieces[0]), trackRight = rect.right - W(pieces[3]);
    BlendSkinPiece(source, dc, pieces[0], rect.left, rect.top, W(pieces[0]), H(pieces[0]));
    BlendSkinPiece(source, dc, pieces[1], trackLeft, rect.top, centre - trackLeft, H(pieces[1]));
    BlendSkinPiece(source, dc, pieces[2], centre, rect.top, trackRight - centre, H(pieces[2]));
    BlendSkinPiece(source, dc, pieces[3], trackRight, rect.top, W(pieces[3]), H(pieces[3]));
  }
  BlendSkinPiece(source, dc, pieces[4], thumb.left, thumb.top, W(pieces[4]), H(pieces[4]));
}

void CSkinSlider::Notify(UINT code) const {
  if (!owner) return;
  // The high word has room for 16 bits only: position 70000 arrives as 4464, so the owner reads
  // the position member for the full value.
  WPARAM wp = code == SB_THUMBTRACK ? MAKEWPARAM(SB_THUMBTRACK, WORD(position & 0xFFFF)) : WPARAM(code);
  SendMessageW(owner, vertical_ ? WM_VSCROLL : WM_HSCROLL, wp, LPARAM(notifyValue));
}

bool CSkinSlider::OnMouseMessage(const MSG& m) {
  if (!owner || m.hwnd != owner) return false;
  POINT pt = m.pt;
  ScreenToClient(owner, &pt);
  switch (m.message) {
    case WM_MOUSEMOVE:
    case WM_NCMOUSEMOVE: {
      if (!dragging) return false;
      uint64_t old = position;
      position = PosOfOffset(OffsetOfPoint(pt));
      // Sent on each move of a drag, even when the position stays the same; only the repaint
      // depends on a change.
      Notify(SB_THUMBTRACK);
      if (position != old) Redraw();
      return true;
    }
    case WM_LBUTTONDOWN:
    case WM_NCLBUTTONDOWN: {
      if (!PtInRect(&rect, pt)) return false;
      uint64_t old = position;
      position = PosOfOffset(OffsetOfPoint(pt));
      Notify(SB_THUMBTRACK);
      if (position != old) Redraw();
      // Capture keeps the moves and the release coming to the owner when the pointer leaves its
      // window.
      SetCapture(owner);
      dragging = true;
      return true;
    }
    case WM_LBUTTONUP:
    case WM_NCLBUTTONUP: {
      if (!dragging) return false;
      dragging = false;
      ReleaseCapture();
      uint64_t before = position;
      // The release area is longer by half a thumb at both ends. A release outside it keeps the
      // last dragged position.
      RECT release = rect;
      int half = ThumbAlong() / 2;
      if (vertical_) {
        release.top -= half;
        release.bottom += half;
      } else {
        release.left -= half;
        release.right += half;
      }
      uint64_t pos = position;
      if (PtInRect(&release, pt)) pos = PosOfOffset(OffsetOfPoint(pt));
      SetPos(pos);
      Notify(SB_ENDSCROLL);
      if (position != before) Redraw();
      return true;
    }
    default:
      return false;
  }
}
