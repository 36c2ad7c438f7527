/*
 * Computes where the skinned bars and their parts lie, and converts between scroll positions and
 * pixels. ComputeScrollBarRects places the bars in the window; LayoutScrollBarAxis reduces one of
 * them to an axis without direction, on which ComputeThumb and HitTestScrollPart work with a
 * single coordinate, and AxisRect turns a stretch of it back into a rectangle. ThumbDragPosition
 * reverses the thumb placement of ComputeThumb. The functions keep no state; scroll ranges are
 * handled in 64 bits because their span can exceed an int.
 */
#include "ui/skin/scroll_bar_geometry.h"

#include <algorithm>
#include <climits>

namespace {
// Window coordinates never come near this; it keeps every product of a
// pixel length and a 33-bit scroll range inside 64 bits.
constexpr int64_t kMaxPixels = int64_t(1) << 24;

// Zero and above are pixels; -n means n times the metric, so -2 with a metric of 17 gives 34.
int SizeRule(int value, int metric) {
  if (value >= 0) return value;
  return int(std::min<int64_t>(int64_t(-value) * GetSystemMetrics(metric), kMaxPixels));
}

int ToInt(int64_t v) { return int(std::clamp<int64_t>(v, INT_MIN, INT_MAX)); }
}  // namespace

// Rounds to the nearest integer, halves away from zero: 7 * 1 / 2 gives 4 and -7 * 1 / 2 gives -4.
// The product must fit in 64 bits. A zero divisor gives -1, which callers have to replace where it
// can occur.
int64_t MulDiv64(int64_t a, int64_t b, int64_t c) {
  if (c == 0) return -1;
  if (c < 0) {
    a = -a;
    c = -c;
  }
  int64_t product = a * b;
  return (product >= 0 ? product + c / 2 : product - c / 2) / c;
}

int ScrollArrowLength(const SkinScrollBarInfo& bar) {
  // Arrow length is measured along the bar and thickness across it, so the two functions use
  // opposite metrics for the same orientation.
  return SizeRule(bar.arrowLength, bar.orientation == 0 ? SM_CXHSCROLL : SM_CYVSCROLL);
}

int ScrollThickness(const SkinScrollBarInfo& bar) {
  return SizeRule(bar.thickness, bar.orientation == 0 ? SM_CYHSCROLL : SM_CXVSCROLL);
}

int ScrollButtonSize(const SkinScrollBarInfo& bar, int size) {
  return SizeRule(size, bar.orientation == 0 ? SM_CXHSCROLL : SM_CYVSCROLL);
}

bool ScrollBarHasSomethingToScroll(const SCROLLINFO& v) {
  // For 0 .. 99 a page of 99 can still scroll by one, while a page of 100 shows everything and
  // returns false.
  return v.nPage <= UINT(v.nMax) && v.nMax > v.nMin && v.nMax != 0;
}

bool ScrollBarEnabled(const SkinScrollBarInfo& bar) {
  const DWORD both = kBarFirstArrowDisabled | kBarSecondArrowDisabled;
  // Tested first, so two disabled arrows outweigh the always-show flag.
  if ((bar.flags & both) == both) return false;
  return ScrollBarHasSomethingToScroll(bar.values) || (bar.flags & kBarAlwaysShow);
}

int ClampScrollPos(int64_t pos, const SCROLLINFO& v) {
  pos = std::max<int64_t>(pos, v.nMin);
  // The upper limit is applied last and wins. For 0 .. 99 with page 10 it is 90, so 95 becomes 90.
  // A page longer than the range would push the limit below nMin, so the page should have been
  // through ClampScrollPage.
  pos = std::min<int64_t>(pos, int64_t(v.nMax) - std::max<int64_t>(int64_t(v.nPage) - 1, 0));
  return ToInt(pos);
}

UINT ClampScrollPage(UINT page, const SCROLLINFO& v) {
  // Compared unsigned: a range with nMin > nMax gives a huge span that keeps
  // the page. INT_MIN .. INT_MAX spans 2^32, which 32 bits would wrap to 0.
  int64_t span = int64_t(v.nMax) - v.nMin + 1;
  // For 10 .. 5 the span of -4 becomes 4294967292. A span of 0, with nMax one below nMin, forces
  // the page to 0.
  uint64_t limit = span > 0 ? uint64_t(span) : uint64_t(uint32_t(span));
  return uint64_t(page) < limit ? page : UINT(limit);
}

ScrollBarRects ComputeScrollBarRects(const SkinScrollBarInfo& h, const SkinScrollBarInfo& v, const RECT& insets,
                                     bool leftScrollBar, int windowWidth, int windowHeight) {
  ScrollBarRects r;
  // A hidden bar counts as 0 thick, so the other one takes its room without a special case. In a
  // 200 x 100 window without insets, with both bars 17 thick and the vertical one on the right,
  // the horizontal bar is {0, 83, 183, 100}, the vertical {183, 0, 200, 83} and the corner {183,
  // 83, 200, 100}.
  int hThick = h.shown ? ScrollThickness(h) : 0;
  int vThick = v.shown ? ScrollThickness(v) : 0;
  int left = insets.left, right = windowWidth - insets.right;
  int top = insets.top, bottom = windowHeight - insets.bottom;
  if (h.shown) {
    r.horizontal = {left, bottom - hThick, right, bottom};
    if (leftScrollBar) {
      r.horizontal.left += vThick;
    } else {
      r.horizontal.right -= vThick;
    }
  }
  if (v.shown) {
    if (leftScrollBar) {
      r.vertical = {left, top, left + vThick, bottom - hThick};
    } else {
      r.vertical = {right - vThick, top, right, bottom - hThick};
    }
  }
  if (h.shown && v.shown) {
    if (leftScrollBar) {
      r.corner = {left, bottom - hThick, left + vThick, bottom};
    } else {
      r.corner = {right - vThick, bottom - hThick, right, bottom};
    }
  }
  return r;
}

ScrollBarAxis LayoutScrollBarAxis(const SkinScrollBarInfo& bar, const RECT& barRect) {
  ScrollBarAxis axis;
  axis.vertical = bar.orientation == 1;
  axis.begin = axis.vertical ? barRect.top : barRect.left;
  axis.end = axis.vertical ? barRect.bottom : barRect.right;
  axis.acrossBegin = axis.vertical ? barRect.left : barRect.top;
  axis.acrossEnd = axis.vertical ? barRect.right : barRect.bottom;
  for (UINT i = 0; i < bar.buttonCount && i < 1; i++) {
    int size = std::max(0, ScrollButtonSize(bar, bar.button.size));
    (bar.button.placement == kButtonAtEnd ? axis.endLength : axis.startLength) += size;
  }
  int length = axis.end - axis.begin;
  axis.inner0 = axis.begin;
  axis.inner1 = axis.end;
  // The end side is decided first and the start side only if that fits. A missing end button has
  // length 0 and still counts as shown on a bar longer than 24, which is why the hit test also
  // checks the length. A 20-pixel start button needs a bar of at least 45.
  if (int64_t(axis.endLength) < int64_t(length) - kButtonsReserve) {
    axis.endShown = true;
    axis.inner1 -= axis.endLength;
    if (int64_t(axis.startLength) + axis.endLength < int64_t(length) - kButtonsReserve) {
      axis.startShown = true;
      axis.inner0 += axis.startLength;
    }
  }
  axis.arrow = ScrollArrowLength(bar);
  return axis;
}

// Example: L 0, R 200, a 17, range 0 .. 99, page 10, position 45. The track is 166, the length 10
// * 166 / 100 = 17, the offset 45 * 149 / 90 = 75 and the start 92. At position 90 the offset is
// 149 and the thumb ends at 183, where the second arrow begins.
ThumbGeometry ComputeThumb(const SCROLLINFO& v, int L, int R, int a, int minThumb) {
  ThumbGeometry t;
  int64_t width = int64_t(R) - L;
  int64_t track = width - 2 * int64_t(a);
  int64_t range = int64_t(v.nMax) - v.nMin + 1;
  int64_t length = 0;
  if (v.nPage == 0) {
    length = a;
  } else if (range > 0) {
    length = std::max<int64_t>(MulDiv64(int64_t(v.nPage), track, range), minThumb);
  }
  int64_t offset = 0;
  if (range > 0) {
    offset = MulDiv64(int64_t(v.nPos) - v.nMin, track - length, range - std::max<int64_t>(v.nPage, 1));
    // A page that fills the range makes the divisor 0 and MulDiv64 return -1; the thumb then stays
    // at the start of the track.
    if (range - std::max<int64_t>(v.nPage, 1) == 0) offset = 0;
    // Holds the thumb inside the track when nPos is out of range. The inner max keeps the upper
    // bound from going below 0 when the minimum length exceeds the track, as std::clamp requires
    // ordered bounds.
    offset = std::clamp<int64_t>(offset, 0, std::max<int64_t>(track - length, 0));
  }
  t.length = ToInt(length);
  t.start = ToInt(int64_t(L) + a + offset);
  return t;
}

int HitTestScrollPart(const SkinScrollBarInfo& bar, const ScrollBarAxis& axis, int along, int across) {
  if (across < axis.acrossBegin || across >= axis.acrossEnd) return kPartNone;
  if (axis.startShown && axis.startLength > 0 && along >= axis.begin && along < axis.inner0) return kPartButton;
  if (axis.endShown && axis.endLength > 0 && along >= axis.inner1 && along < axis.end) return kPartButton;
  int L = axis.inner0, R = axis.inner1;
  int64_t W = int64_t(R) - L;
  int a = axis.arrow;
  // Without room for two full arrows, each gets half: with W 21 and a 17 they take 10 pixels each,
  // and the middle pixel belongs to no part.
  int shared = W <= 2 * int64_t(a) ? int(W / 2) : a;
  if (along >= L && along < L + shared) return kPartFirstArrow;
  if (along >= R - shared && along < R) return kPartSecondArrow;
  ThumbGeometry thumb = ComputeThumb(bar.values, L, R, a, bar.minThumbLength);
  // A thumb that fills the track cannot move, so neither it nor the page areas are reported.
  if (int64_t(thumb.length) >= W - 2 * int64_t(a)) return kPartNone;
  if (along >= thumb.start && along < thumb.start + thumb.length) return kPartThumb;
  if (along >= L + a && along < thumb.start) return kPartPageBefore;
  if (along >= thumb.start + thumb.length && along < R - a) return kPartPageAfter;
  return kPartNone;
}

// With the numbers of the ComputeThumb example, start 92 is 75 pixels into a travel of 149, and 75
// * 90 / 149 gives position 45 again. The result is not clamped: a start before the track yields a
// position below nMin.
int ThumbDragPosition(const SCROLLINFO& v, int start, int L, int R, int a, int length) {
  int64_t from = int64_t(L) + a;
  if (int64_t(v.nMax) - v.nMin > 0) {
    int64_t span = int64_t(v.nMax) - v.nMin - int64_t(v.nPage) + 1;
    int64_t travel = int64_t(R) - a - from - length;
    int64_t moved = MulDiv64(int64_t(start) - from, span, travel);
    if (travel == 0) moved = 0;
    return ToInt(int64_t(v.nMin) + moved);
  }
  // An empty range offers no scale, so the distance in pixels is returned as it is.
  return ToInt(int64_t(start) - from);
}

RECT AxisRect(const ScrollBarAxis& axis, int along0, int along1) {
  if (axis.vertical) return {axis.acrossBegin, along0, axis.acrossEnd, along1};
  return {along0, axis.acrossBegin, along1, axis.acrossEnd};
}
