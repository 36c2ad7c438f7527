// The skinned scroll bars' arithmetic, free of window code: the size rule,
// where the bars, the inserted buttons and the thumb lie, which part a
// point hits and which position a dragged thumb stands for.
//
// Positions along a bar are written for a horizontal bar (x, left, right);
// a vertical bar uses the same numbers on y. Scroll values are 32-bit, but
// ranges such as INT_MIN to INT_MAX do not fit 32 bits once one is added:
// every product and quotient here is taken in 64 bits.
#pragma once

#include <windows.h>

#include <cstdint>

#include "ui/skin/scroll_bar.h"

// MulDiv in 64 bits: a * b / c rounded half away from zero; -1 when c is 0.
int64_t MulDiv64(int64_t a, int64_t b, int64_t c);

// The size rule: a positive value is pixels, -n is n times the bar's system
// metric (arrow length: SM_CXHSCROLL / SM_CYVSCROLL; thickness:
// SM_CYHSCROLL / SM_CXVSCROLL). 0 stays 0.
int ScrollArrowLength(const SkinScrollBarInfo& bar);
int ScrollThickness(const SkinScrollBarInfo& bar);
int ScrollButtonSize(const SkinScrollBarInfo& bar, int size);

// nPage <= nMax (unsigned), nMax > nMin and nMax != 0.
bool ScrollBarHasSomethingToScroll(const SCROLLINFO& v);
// Not both arrows disabled, and something to scroll or always shown.
bool ScrollBarEnabled(const SkinScrollBarInfo& bar);

// nPos limited to nMin .. nMax - max(nPage - 1, 0), in 32 bits.
int ClampScrollPos(int64_t pos, const SCROLLINFO& v);
// nPage limited to nMax - nMin + 1, compared in 64 bits.
UINT ClampScrollPage(UINT page, const SCROLLINFO& v);

// Where the bars lie in window coordinates (origin at the window's top-left).
struct ScrollBarRects {
  RECT horizontal{};  // empty when not shown
  RECT vertical{};
  RECT corner{};      // empty unless both are shown
};
// `insets` holds the frame's left, top, right and bottom widths.
ScrollBarRects ComputeScrollBarRects(const SkinScrollBarInfo& h, const SkinScrollBarInfo& v, const RECT& insets,
                                     bool leftScrollBar, int windowWidth, int windowHeight);

// One bar laid out along its axis: the whole bar from `begin` to `end`, the
// inserted buttons' areas (shown or not) and the inner part the arrows,
// track and thumb use. `acrossBegin`/`acrossEnd` span its thickness.
struct ScrollBarAxis {
  bool vertical = false;
  int begin = 0, end = 0;
  int acrossBegin = 0, acrossEnd = 0;
  int startLength = 0, endLength = 0;
  bool startShown = false, endShown = false;
  int inner0 = 0, inner1 = 0;  // L and R
  int arrow = 0;               // a
};
ScrollBarAxis LayoutScrollBarAxis(const SkinScrollBarInfo& bar, const RECT& barRect);

struct ThumbGeometry {
  int length = 0;  // 0: no thumb
  int start = 0;   // L + a + offset
};
ThumbGeometry ComputeThumb(const SCROLLINFO& v, int L, int R, int a, int minThumb);

// The part under `along`/`across` (kPart*); kPartButton for a shown inserted
// button's area.
int HitTestScrollPart(const SkinScrollBarInfo& bar, const ScrollBarAxis& axis, int along, int across);

// The position a thumb starting at `start` stands for during a drag.
int ThumbDragPosition(const SCROLLINFO& v, int start, int L, int R, int a, int length);

// A rectangle from positions along and across the bar.
RECT AxisRect(const ScrollBarAxis& axis, int along0, int along1);
