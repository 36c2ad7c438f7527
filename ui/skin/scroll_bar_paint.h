// Drawing the skinned scroll bars into a window DC (window coordinates):
// arrows copied from the skin's button images (or drawn by the system in
// style 0), the track stretched from its element, the thumb composed from
// its nine-piece background and grip in a bitmap of its own, the corner.
// Every read of the skin DC holds the skin lock.
#pragma once

#include <windows.h>

#include "ui/skin/scroll_bar.h"
#include "ui/skin/scroll_bar_geometry.h"

struct ScrollBarLook {
  int pressedPart = kPartNone;  // drawn pressed (arrows, page areas, thumb)
  int hotPart = kPartNone;      // under the hovering cursor
  bool hoverBar = false;        // this bar is the hovered one
};

// The bar's arrows, track and thumb inside the axis' inner part.
void PaintScrollBar(HDC dc, const SkinScrollBarInfo& bar, const ScrollBarAxis& axis, const ScrollBarLook& look);

// During a drag: the track before and after the thumb in the normal image,
// the thumb at `start` in the image of a dragged thumb.
void PaintDraggedThumb(HDC dc, const SkinScrollBarInfo& bar, const ScrollBarAxis& axis, int start, int length);

// The square where both bars meet.
void PaintScrollCorner(HDC dc, const RECT& corner);
