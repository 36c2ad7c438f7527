// CSkinBkgnd: a nine-piece skin background (the geometry of an element
// record, CSkinBkgndPos) plus erasing, drawn from the shared skin bitmap.
//
// Draw composes, in this order and under the skin lock: the body (the centre
// piece stretched, or an opaque fill of the element's colour when it has no
// centre piece) over the whole destination in mode 0 or inside the border in
// mode 1; then the four corners unscaled and the four edges stretched along
// their length. With `erase` each border piece's destination is first filled
// with `eraseColor`, so its transparent pixels show that colour. Nothing is
// drawn outside the destination rectangle.
#pragma once

#include <windows.h>

#include "app/skin/skin_records.h"

class CSkinBkgnd : public CSkinBkgndPos {
 public:
  CSkinBkgnd() = default;

  // Copies the geometry of an element definition; erasing is switched off.
  void SetPos(const CSkinBkgndPos& pos) {
    static_cast<CSkinBkgndPos&>(*this) = pos;
    erase = false;
  }

  // Draws into (x, y, cx, cy) in the coordinates of dc.
  void Draw(HDC dc, int x, int y, int cx, int cy) const;

  bool erase = false;
  COLORREF eraseColor = 0;
};

// An opaque fill of (x, y, cx, cy) in colour; the DC's background colour is
// kept. Nothing for an empty rectangle.
void FillSolid(HDC dc, int x, int y, int cx, int cy, COLORREF color);
