/*
 * Pure rectangle arithmetic for the header strip and the drop-downs, with no state kept between
 * calls. The results feed one another: the header rectangle places buttons, decorations, icon and
 * edit, and the icon's and drop-down button's rectangles then bound the frame and the drop-down.
 * ItemsPaneFitDropDown needs the list's final height, so it follows the others. Centring halves
 * the leftover space by integer division, so an odd spare pixel falls below or to the right.
 */
#include "ui/browser/itemspane/items_pane_layout.h"

namespace {
// A frame edge that is empty in either direction counts as 0, so a missing edge leaves the frame's
// side where it was.
int W(const RECT& r) { return IsRectEmpty(&r) ? 0 : r.right - r.left; }
int H(const RECT& r) { return IsRectEmpty(&r) ? 0 : r.bottom - r.top; }
}  // namespace

RECT ItemsPaneHeaderRect(const RECT& client, int height) {
  return RECT{client.left, 0, client.right, client.top + height};
}

RECT ItemsPaneButtonRect(const RECT& header, const CSkinButtonInfo& info, int w, int h) {
  RECT r;
  r.left = info.align == 3 ? header.right - info.x : header.left + info.x;
  r.right = r.left + w;
  if (info.valign == 5) {
    r.top = (header.bottom - header.top - h) / 2 + header.top;
  } else if (info.valign == 6) {
    r.top = header.bottom - info.y;
  } else {
    r.top = header.top + info.y;
  }
  r.bottom = r.top + h;
  return r;
}

// The codes differ from a button's: 5 means bottom here but middle there, and right is 2 here but
// 3 there.
RECT ItemsPaneDecorationRect(const RECT& header, const CSkinImageInfo& info) {
  const RECT& source = info.rect;
  RECT r;
  if (info.align == 2) {
    r.left = header.right - info.x;
  } else if (info.align == 1) {
    r.left = (header.right + source.left - header.left - source.right) / 2 + header.left;
  } else {
    r.left = info.x;
  }
  if (info.valign == 5) {
    r.top = header.bottom - info.y;
  } else if (info.valign == 4) {
    r.top = (header.bottom + source.top - header.top - source.bottom) / 2 + header.top;
  } else {
    r.top = info.y;
  }
  r.right = r.left + (source.right - source.left);
  r.bottom = r.top + (source.bottom - source.top);
  return r;
}

RECT ItemsPaneIconRect(const RECT& header, int iconWidth, int iconHeight) {
  RECT r;
  r.left = header.left + 12;
  r.top = (header.bottom - header.top - iconHeight) / 2 + header.top;
  r.right = r.left + iconWidth;
  r.bottom = r.top + iconHeight;
  return r;
}

RECT ItemsPaneEditRect(const RECT& header, const RECT& dropDownButton, int dropDownImageHeight) {
  int height = dropDownImageHeight - 4;
  int top = (header.bottom - header.top - height) / 2 + header.top;
  return RECT{32, top, dropDownButton.left, top + height};
}

RECT ItemsPaneFrameRect(const RECT& icon, const RECT& dropDownButton, const CSkinBkgndPos& frame) {
  return RECT{icon.left - W(frame.leftEdge), icon.top - H(frame.topEdge),
              dropDownButton.right + W(frame.rightEdge) / 2, icon.bottom + H(frame.bottomEdge)};
}

RECT ItemsPaneDropDownRect(const RECT& icon, const RECT& dropDownButton, int height) {
  return RECT{icon.left - 2, icon.bottom + 1, dropDownButton.right + 2, icon.bottom + 1 + height};
}

RECT ItemsPaneFitDropDown(const RECT& screenRect, const RECT& monitor, int buttonImageHeight) {
  RECT r = screenRect;
  int height = r.bottom - r.top;
  // Touching the monitor's bottom exactly still fits, as the comparison is strict.
  if (r.bottom > monitor.bottom && r.top > height) OffsetRect(&r, 0, -(height + buttonImageHeight));
  return r;
}
