/*
 * Computes where everything in an items view lies from the metrics, the mode and the item counts.
 * CalcItemSize turns the box and frame sizes into cells and columns, and the extent, position and
 * hit-test methods build on its results, so it must run again after a change to the mode, style,
 * spacing or client size. GetItemPosition and HitTest both walk the lists as header band, rows and
 * gap, and have to stay in step for a click to land on the item drawn there.
 */
#include "ui/browser/itemsview/items_layout.h"

#include <algorithm>
#include <numeric>

#include "imaging/codec.h"

int CItemsLayout::ItemCount() const { return std::accumulate(counts.begin(), counts.end(), 0); }

int CItemsLayout::FrameLeft() const { return selection.left + (Shows(IVS_SHADOW) ? shadow.left : 0); }
int CItemsLayout::FrameTop() const { return selection.top + (Shows(IVS_SHADOW) ? shadow.top : 0); }

int CItemsLayout::ColumnsFor(int width) const {
  int avail = Avail();
  int step = width + hSpacing;
  // Counts cells that each carry a spacing, then tries one more without it: width 100, spacing 10
  // and 320 available give 320 / 110 = 2, and 3 * 100 + 2 * 10 = 320 still fits, so 3.
  int n = step > 0 ? avail / step : 1;
  if (n <= 0) return 1;
  if ((n + 1) * width + n * hSpacing <= avail) n++;
  return n;
}

void CItemsLayout::CalcItemSize() {
  bool withShadow = Shows(IVS_SHADOW);
  int frameWidth = selection.left + selection.right + (withShadow ? shadow.left + shadow.right : 0);
  int frameHeight = selection.top + selection.bottom + (withShadow ? shadow.top + shadow.bottom : 0);
  switch (mode) {
    case IVM_THUMBNAILS:
      cellImageWidth = boxWidth + frameWidth;
      cellImageHeight = boxHeight + frameHeight;
      if (Shows(IVS_LABELS)) {
        labelHeight = lineHeight + 2;
        cellImageHeight += 1;
      } else {
        labelHeight = 0;
      }
      cellWidth = cellImageWidth;
      cellHeight = cellImageHeight + labelHeight;
      // A horizontal view keeps the first list in a single row, so its item count is the column
      // count, with 1 as the floor for an empty list.
      columns = Horizontal() ? std::max(1, counts.empty() ? 1 : counts[0]) : ColumnsFor(cellWidth);
      break;
    case IVM_TILES:
      cellImageWidth = boxWidth + frameWidth;
      cellImageHeight = boxHeight + frameHeight;
      cellWidth = cellImageWidth + 150;  // the text area
      cellHeight = cellImageHeight;
      columns = Horizontal() ? std::max(1, counts.empty() ? 1 : counts[0]) : ColumnsFor(cellWidth);
      break;
    case IVM_DETAILS:
    case IVM_PATHLIST:
      boxWidth = cellImageWidth = cellWidth = Avail();
      // The row height is not measured here: cellImageHeight must have been set before, as
      // SetViewMode does for these modes.
      cellHeight = cellImageHeight;
      columns = 1;
      break;
    default:
      break;
  }
}

int CItemsLayout::Rows(int list) const {
  int n = counts[size_t(list)];
  int perRow = std::max(1, columns);
  // Rounds up, so 7 items at 3 per row take (7 + 2) / 3 = 3 rows, and an empty list takes none.
  return (n + perRow - 1) / perRow;
}

int CItemsLayout::CollectionHeight(int list) const {
  int n = counts[size_t(list)];
  int length;
  if (Horizontal()) {
    length = HeaderHeight(list) + n * (cellWidth + hSpacing) - hSpacing;
  } else {
    // Here the last row keeps its spacing too: 3 rows of 120 with spacing 10 take 390. The
    // horizontal length above drops the spacing after its last cell.
    length = HeaderHeight(list) + Rows(list) * (cellHeight + vSpacing);
  }
  if (size_t(list) + 1 < counts.size()) length += gap;
  return length;
}

int CItemsLayout::GetContentExtent() const {
  int extent = DetailsHeader() + (Horizontal() ? marginLeft : marginTop);
  for (size_t list = 0; list < counts.size(); list++) extent += CollectionHeight(int(list));
  return extent + (Horizontal() ? marginRight : marginBottom);
}

bool CItemsLayout::GetItemPosition(int index, int* x, int* y, int* list) const {
  if (index < 0) return false;
  int top = DetailsHeader() + marginTop;
  int perRow = std::max(1, columns);
  for (size_t l = 0; l < counts.size(); l++) {
    int n = counts[l];
    // The index shrinks by each list's count until it falls inside one: with counts 5 and 8, index
    // 7 becomes 2 in list 1. The outputs are written only when the result is true.
    if (index < n) {
      top += HeaderHeight(int(l));
      *x = (index % perRow) * (cellWidth + hSpacing) + marginLeft;
      *y = top + (index / perRow) * (cellHeight + vSpacing);
      if (list) *list = int(l);
      return true;
    }
    index -= n;
    // Blocks advance vertically: one row per list when horizontal.
    top += Horizontal() ? HeaderHeight(int(l)) + Rows(int(l)) * (cellHeight + vSpacing) + gap : CollectionHeight(int(l));
  }
  return false;
}

RECT CItemsLayout::LabelArea(int x, int y) const {
  switch (mode) {
    case IVM_THUMBNAILS:
      return {x, y + cellImageHeight, x + cellImageWidth, y + cellHeight};
    case IVM_TILES:
      return {x + cellImageWidth, y, x + cellWidth, y + cellHeight};
    default:
      // Top equals bottom, so the other modes return an empty area.
      return {x, y + cellHeight, x + cellWidth, y + cellHeight};
  }
}

RECT CItemsLayout::FitThumbnailRect(int width, int height) const {
  int32_t w = boxWidth, h = boxHeight;
  FitSizeInBox(width, height, &w, &h);
  if (mode == IVM_DETAILS || mode == IVM_PATHLIST) return {0, 0, w, h};
  if ((w > boxWidth || h > boxHeight) && w > 0 && h > 0) {
    // Needed only when the fitted size still exceeds the box. The smaller ratio keeps the
    // proportions: 200 x 100 in a 100 x 100 box scales by 0.5 to 100 x 50, and the centring below
    // then gives a top of 25.
    double scale = std::min(double(boxWidth) / w, double(boxHeight) / h);
    w = int32_t(w * scale);
    h = int32_t(h * scale);
  }
  RECT r;
  r.left = w < boxWidth ? (boxWidth - w) / 2 : 0;
  r.right = r.left + w;
  r.top = h < boxHeight ? (boxHeight - h) / 2 : 0;
  r.bottom = r.top + h;
  return r;
}

void CItemsLayout::FitAllThumbnails(int width, int height) {
  int minimum = Shows(IVS_LABELS) ? 60 : 50;
  bool withShadow = Shows(IVS_SHADOW);
  int frameWidth = selection.left + selection.right + (withShadow ? shadow.left + shadow.right : 0);
  // The trial sizes are measured on a copy, so this object's cells and columns stay as they were;
  // the caller has to run CalcItemSize afterwards to bring them in line with the new box.
  CItemsLayout probe = *this;
  probe.boxWidth = width;
  probe.boxHeight = height;
  for (;;) {
    probe.CalcItemSize();
    // Tested before the fit, so the loop can end here with content that still needs scrolling.
    if (probe.cellWidth < minimum || probe.cellHeight < minimum) break;
    int page = Horizontal() ? clientWidth : clientHeight;
    // The same limit by which UpdateScrollBars decides on a bar: for a page of 500 an extent of
    // 501 fits and 502 does not.
    if (probe.GetContentExtent() - page - 1 <= 0 && probe.boxWidth <= Avail() - hSpacing - frameWidth) break;
    if (probe.boxWidth <= 1 || probe.boxHeight <= 1) break;
    probe.boxWidth--;
    probe.boxHeight--;
  }
  boxWidth = probe.boxWidth;
  boxHeight = probe.boxHeight;
}

void CItemsLayout::HitTest(ItemsHitTest& hit, int scrollX, int scrollY, int focus, const RECT& expanded,
                           CItemsLayoutItems& items) const {
  // The flags are input and output at once, so the request is read before they are cleared for the
  // answer.
  bool wholeCell = (hit.flags & kHitWholeCell) != 0;
  hit.flags = 0;
  hit.item = -1;
  hit.list = -1;
  int px = hit.x, py = hit.y;
  if (!hit.contentCoordinates) {
    px += scrollX;
    py += scrollY;
  }
  POINT p = {px, py};
  // An expanded label can lie over neighbouring cells, so it is tried before them.
  if (focus >= 0 && !IsRectEmpty(&expanded) && PtInRect(&expanded, p)) {
    hit.flags = kHitLabel;
    hit.item = focus;
    hit.list = 0;
    return;
  }
  int y = 0;
  if (mode == IVM_DETAILS) {
    // Compared in window coordinates, because the column header stays at the top while the content
    // scrolls. On a hit, hit.list carries the column: with right edges 100 and 250, px 120 is
    // column 1.
    if (py - scrollY < detailsHeaderHeight) {
      int left = 0;
      for (size_t c = 0; c < columnRights.size(); c++) {
        if (px >= left && px < columnRights[c]) {
          hit.flags = kHitColumnHeader;
          hit.list = int(c);
          return;
        }
        left = columnRights[c];
      }
      return;
    }
    y += detailsHeaderHeight;
  }
  y += marginTop;
  int first = 0;
  int perRow = std::max(1, columns);
  for (size_t l = 0; l < counts.size(); l++) {
    int list = int(l);
    if (HasHeader(list)) {
      if (py >= y && py < y + groupHeaderHeight) {
        hit.flags = kHitLabel;
        if (px >= marginLeft && px < clientWidth - marginRight) hit.flags |= kHitGroupHeader;
        hit.list = list;
        return;
      }
      y += groupHeaderHeight;
    }
    int n = counts[l];
    for (int rowStart = 0; rowStart < n; rowStart += perRow) {
      if (py >= y && py < y + cellHeight) {
        int x = marginLeft;
        int inRow = std::min(perRow, n - rowStart);
        for (int c = 0; c < inRow; c++) {
          int index = first + rowStart + c;
          RECT r;
          bool label = false;
          if (wholeCell) {
            r = {0, 0, cellImageWidth, cellImageHeight + labelHeight};
            // Growing the area by the spacing lets a point between two thumbnails of a row hit one
            // of them; cells are tried from the left and the first match wins.
            InflateRect(&r, hSpacing, vSpacing);
            OffsetRect(&r, x + selection.left + selection.right, y + selection.top + selection.bottom);
          } else if (mode == IVM_THUMBNAILS || mode == IVM_TILES) {
            // The low 16 bits hold the width and the high 16 the height, so 0x00600080 is 128 x
            // 96. Zero means no size is known and the whole image cell is used.
            uint32_t size = items.SizeWord(index);
            int w = size ? int(size & 0xFFFF) : cellImageWidth;
            int h = size ? int(size >> 16) : cellImageHeight;
            r = FitThumbnailRect(w, h);
            OffsetRect(&r, x + FrameLeft(), y + FrameTop());
            // The label is tried only when the picture was missed, so kHitLabel tells the two
            // apart.
            if (!PtInRect(&r, p) && Shows(IVS_LABELS)) {
              r = items.LabelRect(index);
              label = true;
            }
          } else if (mode == IVM_DETAILS) {
            r = items.LabelRect(index);
            r.left = 0;
          } else {
            r = items.LabelRect(index);
          }
          if (PtInRect(&r, p)) {
            if (label) hit.flags |= kHitLabel;
            hit.item = index;
            hit.list = list;
            return;
          }
          x += cellWidth + (c + 1 < inRow ? hSpacing : 0);
        }
        // The point lies in this row but on no item, and no later row can contain it.
        return;
      }
      y += cellHeight + vSpacing;
      // The point lies in the spacing just passed, so the walk can stop.
      if (py < y) return;
    }
    first += n;
    if (l + 1 < counts.size()) {
      y += gap;
      if (py < y) return;
    }
  }
}
