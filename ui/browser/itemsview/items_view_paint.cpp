// The back buffer: a bitmap holding a band of the content larger than the
// window. Its content is valid between the valid range's ends; idle time
// extends it through the pending band one row of cells per call; scrolling
// inside it costs one block copy and scrolling past it shifts it by at least
// half its length. Everything here runs under the paint lock.
#include <algorithm>

#include "app/application.h"
#include "imaging/image.h"
#include "ui/browser/itemsview/items_view.h"
#include "ui/browser/itemsview/thumbnails/thumbnail_shared.h"
#include "ui/skin/skin_bkgnd.h"

namespace {

// Sets a DC's viewport so that content coordinates land in it, and puts the
// old one back.
class ViewportAt {
 public:
  // The viewport origin is the negated buffer shift, so drawing code can keep using content
  // coordinates. With a shift of 1000, content row 1200 lands on bitmap row 200.
  ViewportAt(HDC dc, int x, int y) : dc_(dc) { SetViewportOrgEx(dc_, x, y, &old_); }
  ~ViewportAt() { SetViewportOrgEx(dc_, old_.x, old_.y, nullptr); }
  // A copy would restore the old origin a second time from its own destructor, possibly while the
  // DC is still being drawn on.
  ViewportAt(const ViewportAt&) = delete;
  ViewportAt& operator=(const ViewportAt&) = delete;

 private:
  HDC dc_;
  POINT old_;
};

// IntersectRect reports FALSE for empty rectangles and for ones that only share an edge, so a row
// ending at 300 does not meet a band starting at 300.
bool Meets(const RECT& a, const RECT& b) {
  RECT r;
  return IntersectRect(&r, &a, &b) != FALSE;
}

// Grows the bounding box of what was drawn. An empty box is replaced, not united, and the box may
// also span gaps between the rectangles added.
void Extend(RECT* painted, const RECT& r) {
  if (!painted) return;
  if (IsRectEmpty(painted)) {
    *painted = r;
  } else {
    UnionRect(painted, painted, &r);
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// The buffer

void CItemsViewCtrl::MakeBuffer(int clientWidth, int clientHeight) {
  if (!m_hWnd) return;
  HDC screen = GetDC(nullptr);
  int screenWidth = GetDeviceCaps(screen, HORZRES);
  int screenHeight = GetDeviceCaps(screen, VERTRES);
  int width, height;
  // The buffer is normally larger than the window along the scroll direction, so short scrolls
  // need no painting. Rule 0 follows the window, for example a client height of 800 gives 1200
  // rows; the other rules depend on the screen, so their bitmap survives a resize.
  switch (bufferRule) {
    case -2:
      width = layout.Horizontal() ? 2 * screenWidth : screenWidth;
      height = layout.Horizontal() ? screenHeight : 2 * screenHeight;
      break;
    case -1:
      width = screenWidth;
      height = 2 * screenHeight;
      break;
    case 0:
      width = clientWidth;
      height = int(clientHeight * 1.5);
      break;
    default:
      width = screenWidth;
      height = screenHeight;
      break;
  }
  // The DC is made once and kept; only the bitmap in it is replaced when the size changes.
  if (!m_bufferDC) m_bufferDC = CreateCompatibleDC(screen);
  if (height > 0 && width > 0) {
    m_bufferBitmap = CreateCompatibleBitmap(screen, width, height);
    m_bufferRect = {0, 0, width, height};
    m_valid = m_bufferRect;
    HGDIOBJ old = SelectObject(m_bufferDC, m_bufferBitmap);
    // Only the DC's original bitmap is remembered. It has to be selected back before the buffer's
    // bitmap is deleted, because GDI does not delete a bitmap that is still selected into a DC.
    if (!m_bufferOldBitmap) m_bufferOldBitmap = old;
    FillSolid(m_bufferDC, 0, 0, width, height, colorBackground);
  }
  ReleaseDC(nullptr, screen);
  // With no pending band OnIdle does nothing until RepaintBuffer or a scroll has set one.
  m_pending = {};
}

// The order matters: deselect the bitmap, delete it, then delete the DC. Clearing the handles and
// ranges makes a second call harmless and sends painting down the unbuffered path.
void CItemsViewCtrl::FreeBuffer() {
  if (m_bufferDC && m_bufferOldBitmap) SelectObject(m_bufferDC, m_bufferOldBitmap);
  m_bufferOldBitmap = nullptr;
  if (m_bufferBitmap) DeleteObject(m_bufferBitmap);
  m_bufferBitmap = nullptr;
  if (m_bufferDC) DeleteDC(m_bufferDC);
  m_bufferDC = nullptr;
  m_bufferRect = {};
  m_valid = {};
  m_pending = {};
}

void CItemsViewCtrl::OnSize(int width, int height) {
  // A size change ends an open label edit as cancelled.
  if (m_editor.m_hWnd) SendMessageW(m_hWnd, WM_USER, 1, 0);
  // Kept from before the new size is stored, to tell below whether the cells have moved.
  int oldColumns = layout.columns;
  int oldBox = layout.boxWidth;
  layout.clientWidth = width;
  layout.clientHeight = height;
  // Here the bitmap does not depend on the window, so it is kept and repainted only when needed.
  // Under rule 0 it is rebuilt for every size with a height other than zero.
  if (bufferRule != 0) {
    SyncLayoutCounts();
    if (layout.style & IVS_FITALL) {
      ReadFrameEdges();
      layout.FitAllThumbnails(70, 70);
      CalcItemSize();
    }
    UpdateScrollBars(true);
    // A repaint is needed when the columns or boxes changed, when the mode or the number of lists
    // calls for it, or when the enlarged window reaches past the valid range and would show
    // unpainted buffer.
    bool relayout = layout.mode == IVM_DETAILS || layout.mode == IVM_PATHLIST || m_lists.GetCount() > 1 ||
                    layout.columns != oldColumns || layout.boxWidth != oldBox ||
                    Far(m_valid) < ScrollPosition() + PageLength();
    if (m_lists.GetCount() > 0 && width > 0 && height > 0 && relayout) {
      RepaintBuffer(true);
      EnsureVisible(m_focus);
    }
    if (layout.style & IVS_FITALL) {
      {
        CriticalSectionLock hold(m_shared->itemLock);
        // The fitted layout was computed anew, so every item's load state is dropped and the
        // thumbnail thread started again. The states are changed under the item lock, as OnTimer
        // does.
        for (uint32_t& state : m_states) state &= ~(IIS_LOADED | IIS_FAILED | IIS_RETRY | IIS_LOADING);
      }
      m_allDone = false;
      StartThumbnailThread();
    }
  } else if (height != 0) {
    {
      // The lock is held from deselecting the old bitmap until the new one is in place, so no
      // holder of the paint lock meets the DC between the two.
      CriticalSectionLock hold(m_paintLock);
      if (m_bufferDC && m_bufferOldBitmap) SelectObject(m_bufferDC, m_bufferOldBitmap);
      if (m_bufferBitmap) DeleteObject(m_bufferBitmap);
      m_bufferBitmap = nullptr;
      m_bufferOldBitmap = nullptr;
      MakeBuffer(width, height);
    }
    RepaintBuffer(true);
  }
}

void CItemsViewCtrl::RepaintBuffer(bool relayout) {
  if (!m_backBuffer || !m_bufferDC || !m_bufferBitmap) return;
  UpdateScrollBars(relayout);
  SyncLayoutCounts();
  int extent = layout.GetContentExtent();
  CriticalSectionLock hold(m_paintLock);
  int length = BufferLength();
  int position = ScrollPosition();
  FillSolid(m_bufferDC, 0, 0, m_bufferRect.right, m_bufferRect.bottom, colorBackground);
  if (m_itemCount == 0) {
    m_bufferOrigin = 0;
  } else {
    // The buffer starts at the scroll position but does not run past the content. With an extent
    // of 5000, a length of 2000 and a position of 4000 it starts at 3000; content shorter than the
    // buffer gives 0.
    m_bufferOrigin = std::max(0, std::min(position, extent - length));
  }
  // Only the part up to the window's far end is painted now. The rest becomes the pending band,
  // which keeps this call short.
  m_valid = ScrollBand(m_bufferOrigin, std::min(position + PageLength(), m_bufferOrigin + length));
  RECT painted = {};
  int first = -1, last = -1;
  {
    POINT shift = BufferShift();
    ViewportAt at(m_bufferDC, -shift.x, -shift.y);
    PaintRange(m_bufferDC, m_valid, &painted, 0, &first, &last);
  }
  m_paintedFirst = first;
  m_paintedLast = last;
  // A cell touching the range is drawn whole, so the valid range may grow past the window. If the
  // page ends at 4800 and the last row covers 4750 to 4900, it ends at 4900, unless the buffer
  // ends earlier.
  Far(m_valid) = std::min(std::max(Far(m_valid), Far(painted)), LONG(m_bufferOrigin + length));
  SetPendingAfterValid(std::min(m_bufferOrigin + length, extent));
}

// Builds a band along the scroll axis that spans the full breadth of the buffer or the window,
// whichever is larger, so painting it leaves no uncleared edge beside the cells.
RECT CItemsViewCtrl::ScrollBand(int from, int to) const {
  if (layout.Horizontal()) return {from, 0, to, std::max(int(m_bufferRect.bottom), layout.clientHeight)};
  return {0, from, std::max(int(m_bufferRect.right), layout.clientWidth), to};
}

// The pending band starts exactly where the valid range ends; OnIdle relies on the two touching.
// An empty or reversed band is stored as all zeros so that IsRectEmpty finds nothing to do.
void CItemsViewCtrl::SetPendingAfterValid(int end) {
  m_pending = m_valid;
  Near(m_pending) = Far(m_valid);
  Far(m_pending) = end;
  if (Far(m_pending) <= Near(m_pending)) m_pending = {};
}

// Returns TRUE while part of the pending band is left, and FALSE when it is done, when drawing is
// off or when the thumbnail thread exists.
BOOL CItemsViewCtrl::OnIdle() {
  if (!m_backBuffer || !m_redraw || !m_bufferDC || !m_bufferBitmap) return FALSE;
  if (m_thumbnailThread) return FALSE;
  CriticalSectionLock hold(m_paintLock);
  if (IsRectEmpty(&m_pending)) return FALSE;
  POINT shift = BufferShift();
  ViewportAt at(m_bufferDC, -shift.x, -shift.y);
  RECT painted = {};
  int first = -1, last = -1;
  if (Far(m_valid) == Near(m_pending)) {
    RECT strip = m_pending;
    // A strip one pixel deep is enough to get a whole row, because PaintRange draws any cell it
    // touches in full. With the valid range ending at 1200 and rows of 150, the strip 1200 to 1201
    // paints up to 1350.
    Far(strip) = Near(strip) + 1;
    PaintRange(m_bufferDC, strip, &painted, 0, &first, &last);
    // The range of painted indexes has to grow with the buffer, or RedrawItem would ignore changes
    // to the new items.
    if (last >= 0) m_paintedLast = last;
    // If nothing was drawn the rest counts as done; otherwise the same strip would be tried on
    // each idle call without end.
    LONG end = IsRectEmpty(&painted) ? Far(m_pending) : std::min(Far(painted), Far(m_pending));
    Far(m_valid) = end;
    Near(m_pending) = end;
  } else if (Near(m_valid) == Far(m_pending)) {
    RECT strip = m_pending;
    // After a backward scroll the pending band lies before the valid range, so it is worked off
    // from its far end, towards the start of the buffer.
    Near(strip) = Far(strip) - 1;
    PaintRange(m_bufferDC, strip, &painted, 0, &first, &last);
    if (first >= 0) m_paintedFirst = first;
    LONG start = IsRectEmpty(&painted) ? Near(m_pending) : std::max(Near(painted), Near(m_pending));
    Near(m_valid) = start;
    Far(m_pending) = start;
  } else {
    // The valid range has to stay one unbroken band. A pending band touching neither end cannot be
    // joined to it and is dropped.
    m_pending = {};
    return FALSE;
  }
  if (Far(m_pending) <= Near(m_pending)) {
    m_pending = {};
    return FALSE;
  }
  return TRUE;
}

void CItemsViewCtrl::CopyBufferToWindow(HDC windowDC) {
  int header = layout.DetailsHeader();
  POINT shift = BufferShift();
  // Copying starts below the details header so as not to overwrite it. With a scroll position of
  // 1200, a shift of 1000 and a header of 20, window row 20 comes from bitmap row 220.
  BitBlt(windowDC, 0, header, layout.clientWidth, layout.clientHeight - header, m_bufferDC, m_scrollX - shift.x,
         m_scrollY - shift.y + header, SRCCOPY);
}

void CItemsViewCtrl::OnPaint() {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(m_hWnd, &ps);
  if (m_backBuffer && m_bufferDC && m_bufferBitmap) {
    CriticalSectionLock hold(m_paintLock);
    // The whole client area is copied whatever the update rectangle is; the DC from BeginPaint
    // clips it.
    CopyBufferToWindow(dc);
    if (layout.mode == IVM_DETAILS && ps.rcPaint.top < layout.detailsHeaderHeight) PaintColumnHeader(dc);
  } else {
    RECT content = ps.rcPaint;
    // Without a buffer the update rectangle is turned into content coordinates and painted
    // straight to the window.
    OffsetRect(&content, m_scrollX, m_scrollY);
    ViewportAt at(dc, -m_scrollX, -m_scrollY);
    PaintRange(dc, content, nullptr, 0, nullptr, nullptr);
  }
  EndPaint(m_hWnd, &ps);
}

// Keeps the buffer over the window band at `position`: inside the valid
// range nothing moves; a band overlapping it shifts the contents by at least
// half the buffer; a band past it re-bases the buffer there.
void CItemsViewCtrl::ShiftBuffer(int position) {
  const bool horizontal = layout.Horizontal();
  int length = BufferLength();
  int extent = layout.GetContentExtent();
  int nearEnd = position, farEnd = position + PageLength();
  auto viewport = [&] {
    POINT shift = BufferShift();
    // The class cannot be copied, so this relies on the returned object being built directly in
    // the caller's variable. The origin is then restored when that variable goes out of scope.
    return ViewportAt(m_bufferDC, -shift.x, -shift.y);
  };
  auto moveContents = [&](int d) {
    // Content moves towards the far end by d (d < 0: towards the near end).
    ScrollDC(m_bufferDC, horizontal ? d : 0, horizontal ? 0 : d, nullptr, nullptr, nullptr, nullptr);
  };
  // Starts over at the new position: the old contents are wiped, the window's band is painted and
  // the rest is left to OnIdle.
  auto rebase = [&] {
    FillSolid(m_bufferDC, 0, 0, m_bufferRect.right, m_bufferRect.bottom, colorBackground);
    m_bufferOrigin = std::max(0, std::min(position, extent - length - 1));
    m_valid = ScrollBand(nearEnd, farEnd);
    RECT painted = {};
    {
      auto at = viewport();
      PaintRange(m_bufferDC, m_valid, &painted, 0, nullptr, nullptr);
    }
    Far(m_valid) = std::min({std::max(Far(m_valid), Far(painted)), LONG(m_bufferOrigin + length),
                             LONG(std::max(extent, int(Far(m_valid))))});
    SetPendingAfterValid(std::min(m_bufferOrigin + length, extent));
  };
  // Paints only the newly exposed part, with the breadth of the valid range. Call it after
  // m_bufferOrigin has been moved, since the viewport is worked out at the call.
  auto paintStrip = [&](int from, int to) {
    RECT strip = m_valid;
    Near(strip) = from;
    Far(strip) = to;
    auto at = viewport();
    PaintRange(m_bufferDC, strip, nullptr, 0, nullptr, nullptr);
  };
  if (nearEnd >= Near(m_valid) && farEnd <= Far(m_valid)) {
    // Inside the valid range: nothing to paint.
  } else if (farEnd <= Near(m_valid) || nearEnd >= Far(m_valid)) {
    rebase();
  } else if (nearEnd < Near(m_valid)) {
    // Backward: move the contents towards the far end by at least half the buffer.
    int d = std::max(int(Near(m_valid)) - nearEnd, length / 2);
    // The shift may not take the origin below zero or push the window's far end out of the buffer.
    // With origin 2000, length 2000, valid 2000 to 3000, position 1800 and a page of 800, d is
    // 1000: the origin becomes 1000, rows 1800 to 2000 are painted and 1000 to 1800 stay pending.
    d = std::min(d, m_bufferOrigin);
    d = std::min(d, m_bufferOrigin + length - farEnd);
    // The limits can leave a shift too small to bring the window's near end into the buffer, or
    // none at all; then the contents cannot be reused.
    if (m_bufferOrigin - d > nearEnd || d <= 0) {
      rebase();
    } else {
      moveContents(d);
      m_bufferOrigin -= d;
      // Rows pushed over the far end of the bitmap are lost, so the valid range is cut there.
      Far(m_valid) = std::min(int(Far(m_valid)), m_bufferOrigin + length);
      paintStrip(nearEnd, Near(m_valid));
      Near(m_valid) = nearEnd;
      // Only one pending band is kept. It now lies before the valid range, and whatever was
      // pending after it is given up.
      m_pending = m_valid;
      Near(m_pending) = m_bufferOrigin;
      Far(m_pending) = Near(m_valid);
      if (Far(m_pending) <= Near(m_pending)) m_pending = {};
    }
  } else {
    // Forward: move the contents towards the near end.
    int d = std::max(farEnd - int(Far(m_valid)), length / 2);
    // The buffer does not move past the end of the content, nor its origin past the window's near
    // end. With origin 0, length 2000, valid 0 to 1900, position 1200, page 800 and extent 5000, d
    // is 1000; 1900 to 2000 is painted and 2000 to 3000 becomes pending.
    d = std::min(d, std::max(0, extent - (m_bufferOrigin + length)));
    d = std::min(d, nearEnd - int(Near(m_valid)));
    if (m_bufferOrigin + d + length < farEnd || Far(m_valid) < m_bufferOrigin + d) {
      rebase();
    } else {
      // At the end of the content d can be 0: the missing strip already fits into the buffer and
      // only has to be painted.
      if (d > 0) moveContents(-d);
      m_bufferOrigin += d;
      Near(m_valid) = std::max(int(Near(m_valid)), m_bufferOrigin);
      paintStrip(Far(m_valid), farEnd);
      Far(m_valid) = farEnd;
      SetPendingAfterValid(std::min(m_bufferOrigin + length, extent));
    }
  }
}

bool CItemsViewCtrl::ScrollTo(int position) {
  position = std::clamp(position, 0, std::max(0, m_scrollMax));
  if (m_hWnd) {
    int bar = layout.Horizontal() ? SB_HORZ : SB_VERT;
    SCROLLINFO info = {sizeof(info), SIF_POS};
    if (GetScrollInfo(m_hWnd, bar, &info) && info.nPos != position) {
      info.nPos = position;
      SetScrollInfo(m_hWnd, bar, &info, TRUE);
      // The position is read back because the system limits it to the scroll bar's own range,
      // which may differ from what was asked for.
      GetScrollInfo(m_hWnd, bar, &info);
      position = std::clamp(int(info.nPos), 0, std::max(0, m_scrollMax));
    }
  }
  if (position == ScrollPosition()) return false;
  m_scrollForward = position > ScrollPosition();
  {
    // The position and the buffer change under one lock, so nobody holding it sees a new position
    // with an old buffer.
    CriticalSectionLock hold(m_paintLock);
    ScrollPosition() = position;
    if (m_backBuffer && m_bufferDC && m_bufferBitmap) ShiftBuffer(position);
  }
  if (m_hWnd) {
    if (m_backBuffer && m_bufferDC && m_bufferBitmap) {
      HDC dc = GetDC(m_hWnd);
      {
        CriticalSectionLock hold(m_paintLock);
        CopyBufferToWindow(dc);
      }
      ReleaseDC(m_hWnd, dc);
      RECT below = {0, layout.DetailsHeader(), layout.clientWidth, layout.clientHeight};
      // This area has just been copied, so no paint message is needed for it. The header strip is
      // left out and keeps any update it is waiting for.
      ValidateRect(m_hWnd, &below);
    } else {
      InvalidateRect(m_hWnd, nullptr, FALSE);
    }
  }
  UpdateVisibleRange();
  return true;
}

// ---------------------------------------------------------------------------
// Painting a range of content

void CItemsViewCtrl::PaintRange(HDC dc, const RECT& content, RECT* painted, int firstIndex, int* firstOut,
                                int* lastOut) {
  struct CellDC {
    HDC made = nullptr;
    explicit CellDC(HDC dc) {
      // One scratch DC serves all cells of a paint. A nested call finds it set and leaves it to
      // the outer one; a measuring call without a DC makes none.
      if (dc && !s_cellDC) s_cellDC = made = CreateCompatibleDC(dc);
    }
    ~CellDC() {
      if (!made) return;
      s_cellDC = nullptr;
      DeleteDC(made);
    }
  } cellDC(dc);
  RECT done = {};
  int first = -1, last = -1;
  // Bands and rows are filled across the whole breadth asked for (a strip of
  // a horizontal view's buffer lies anywhere along x).
  int width = std::max({layout.clientWidth, m_bufferDC && dc == m_bufferDC ? int(m_bufferRect.right) : 0,
                        int(content.right)});
  bool thumbs = layout.mode == IVM_THUMBNAILS || layout.mode == IVM_TILES;
  bool drawable = layout.mode >= IVM_THUMBNAILS && layout.mode <= IVM_PATHLIST;
  // What a fill adds to the painted rectangle: a cell counts whole, while a
  // band of a horizontal view counts only along the part asked for (it
  // spans the buffer, but the cells beside that part are not drawn).
  auto fill = [&](const RECT& r, COLORREF color, bool cell = false) {
    // Without a DC nothing is drawn, but the rectangle still counts. UpdateVisibleRange uses this
    // to find the items in a range.
    if (!Meets(r, content)) return;
    if (dc) FillSolid(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, color);
    RECT counted = r;
    if (layout.Horizontal() && !cell) {
      counted.left = std::max(r.left, content.left);
      counted.right = std::min(r.right, content.right);
    }
    Extend(&done, counted);
  };
  int y = 0;
  int header = layout.DetailsHeader();
  if (header > 0) {
    fill({0, 0, width, header}, colorBackground);
    y = header;
  }
  if (layout.marginTop > 0) {
    RECT band = {0, y, width, y + layout.marginTop};
    if (m_backBuffer) fill(band, colorBackground);
    y += layout.marginTop;
  }
  // Counts the items of the lists already passed, so that indexes run on through all lists.
  int running = 0;
  int perRow = std::max(1, layout.columns);
  size_t lists = layout.counts.size();
  for (size_t l = 0; l < lists && y < content.bottom; l++) {
    int list = int(l);
    int n = layout.counts[l];
    if (layout.HasHeader(list)) {
      RECT band = {layout.marginLeft, y, layout.clientWidth - layout.marginRight, y + layout.groupHeaderHeight};
      if (Meets(band, content)) {
        fill(band, colorBackground);
        if (dc) DrawGroupHeader(dc, list, band);
      }
      y += layout.groupHeaderHeight;
    }
    for (int rowStart = 0; rowStart < n; rowStart += perRow) {
      RECT row = {0, y, width, y + layout.cellHeight};
      if (y >= content.bottom) break;
      if (Meets(row, content) && drawable) {
        if (layout.marginLeft > 0) fill({0, y, layout.marginLeft, y + layout.cellHeight}, colorBackground);
        int x = layout.marginLeft;
        int inRow = std::min(perRow, n - rowStart);
        for (int c = 0; c < inRow; c++) {
          int index = running + rowStart + c;
          RECT cell = {x, y, x + layout.cellWidth, y + layout.cellHeight};
          if (Meets(cell, content)) {
            // Items are reported even if firstIndex keeps them from being drawn. In a horizontal
            // view with several rows, items between the first and last may lie outside the range,
            // because each row contributes only the cells it has there.
            if (first < 0) first = index;
            last = index;
            if (index >= firstIndex) {
              fill(cell, colorBackground, true);
              if (dc) DrawItem(dc, index, {x, y}, false);
            }
          }
          x += layout.cellWidth;
          if (c + 1 < inRow) {
            if (thumbs && layout.hSpacing > 0) fill({x, y, x + layout.hSpacing, y + layout.cellHeight}, colorBackground);
            x += layout.hSpacing;
          }
        }
        // Clears everything right of the last cell, including the empty places of a short last
        // row.
        if (x < width) fill({x, y, width, y + layout.cellHeight}, colorBackground);
      }
      y += layout.cellHeight;
      if (layout.vSpacing > 0) {
        fill({0, y, width, y + layout.vSpacing}, thumbs ? colorBackground : colorSeparator);
        y += layout.vSpacing;
      }
    }
    running += n;
    if (l + 1 < lists) {
      fill({0, y, width, y + layout.gap}, colorBackground);
      y += layout.gap;
    }
  }
  if (y < content.bottom) fill({0, y, width, content.bottom}, colorBackground);
  // The focus item's expanded label is drawn after all cells, since a cell painted later would
  // cover the part reaching over it.
  if (dc && layout.mode == IVM_THUMBNAILS && (layout.style & IVS_LABELS) && m_focus >= 0 &&
      !IsRectEmpty(&m_expandedLabel) && Meets(m_expandedLabel, done)) {
    int fx, fy;
    if (layout.GetItemPosition(m_focus, &fx, &fy)) DrawItemLabel(dc, m_focus, fx, fy, false);
  }
  // A coordinate of -1 means that no selection band is being drawn. The corners are sorted because
  // the band can be pulled in any direction.
  if (dc && m_bandStart.x != -1 && m_bandStart.y != -1 && m_bandEnd.x != -1 && m_bandEnd.y != -1) {
    RECT band = {std::min(m_bandStart.x, m_bandEnd.x), std::min(m_bandStart.y, m_bandEnd.y),
                 std::max(m_bandStart.x, m_bandEnd.x), std::max(m_bandStart.y, m_bandEnd.y)};
    HPEN pen = CreatePen(PS_INSIDEFRAME, 1, m_selectionColor);
    HGDIOBJ oldPen = SelectObject(dc, pen);
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(HOLLOW_BRUSH));
    Rectangle(dc, band.left, band.top, band.right, band.bottom);
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(pen);
    if (m_highlightImage && !m_highlightImage->IsEmpty() && band.right - band.left > 2 && band.bottom - band.top > 2) {
      HDC source = CreateCompatibleDC(dc);
      HGDIOBJ old = SelectObject(source, m_highlightImage->bitmap);
      // A single pixel of the highlight image is stretched over the band's inside at an opacity of
      // 100 out of 255. The one pixel frame is left out, hence the test for more than two pixels
      // each way.
      BLENDFUNCTION blend = {AC_SRC_OVER, 0, 100, 0};
      AlphaBlend(dc, band.left + 1, band.top + 1, band.right - band.left - 2, band.bottom - band.top - 2, source, 0, 0,
                 1, 1, blend);
      SelectObject(source, old);
      DeleteDC(source);
    }
  }
  if (painted) *painted = done;
  if (firstOut) *firstOut = first;
  if (lastOut) *lastOut = last;
}

// ---------------------------------------------------------------------------
// Repainting items and rectangles

void CItemsViewCtrl::RedrawItem(int index, bool selectionOnly) {
  if (index < 0 || index >= m_itemCount || !m_hWnd) return;
  int x, y;
  if (!layout.GetItemPosition(index, &x, &y)) return;
  if (!m_backBuffer || !m_bufferDC || !m_bufferBitmap) {
    if (!m_redraw) return;
    HDC dc = GetDC(m_hWnd);
    {
      ViewportAt at(dc, -m_scrollX, -m_scrollY);
      DrawItem(dc, index, {x, y}, selectionOnly);
    }
    ReleaseDC(m_hWnd, dc);
    return;
  }
  // Items outside the painted indexes or the valid range are skipped; they get their current look
  // when the buffer is extended to them.
  if (m_paintedFirst < 0 || index < m_paintedFirst || index > m_paintedLast) return;
  CriticalSectionLock hold(m_paintLock);
  RECT cell = {x, y, x + layout.cellWidth, y + layout.cellHeight};
  if (Far(cell) <= Near(m_valid) || Near(cell) >= Far(m_valid)) return;
  // Drawing can change the expanded label, so its old height is taken first. The larger of the two
  // heights is copied below, which also removes the remains of a longer old label.
  int oldLabel = m_expandedLabel.bottom - m_expandedLabel.top;
  POINT shift = BufferShift();
  {
    ViewportAt at(m_bufferDC, -shift.x, -shift.y);
    DrawItem(m_bufferDC, index, {x, y}, selectionOnly);
  }
  // With redrawing off the buffer is still brought up to date; only the copy to the window is left
  // out.
  if (!m_redraw) return;
  int height = layout.cellHeight;
  if (index == m_focus) {
    int newLabel = m_expandedLabel.bottom - m_expandedLabel.top;
    height = layout.cellImageHeight + std::max(oldLabel, newLabel);
  }
  HDC dc = GetDC(m_hWnd);
  int header = layout.DetailsHeader();
  int top = y - m_scrollY;
  int clipTop = std::max(top, header);
  // A cell partly under the header is copied from the header's edge down. With top 10, header 20
  // and height 50, 40 rows are copied, starting 10 rows into the cell.
  if (top + height > clipTop)
    BitBlt(dc, x - m_scrollX, clipTop, layout.cellWidth, top + height - clipTop, m_bufferDC, x - shift.x,
           y - shift.y + (clipTop - top), SRCCOPY);
  ReleaseDC(m_hWnd, dc);
}

void CItemsViewCtrl::RedrawRect(const RECT& content) {
  if (!m_hWnd) return;
  if (!m_backBuffer || !m_bufferDC || !m_bufferBitmap) {
    RECT window = content;
    OffsetRect(&window, -m_scrollX, -m_scrollY);
    InvalidateRect(m_hWnd, &window, FALSE);
    return;
  }
  CriticalSectionLock hold(m_paintLock);
  POINT shift = BufferShift();
  {
    ViewportAt at(m_bufferDC, -shift.x, -shift.y);
    PaintRange(m_bufferDC, content, nullptr, 0, nullptr, nullptr);
  }
  if (!m_redraw) return;
  HDC dc = GetDC(m_hWnd);
  BitBlt(dc, content.left - m_scrollX, content.top - m_scrollY, content.right - content.left,
         content.bottom - content.top, m_bufferDC, content.left - shift.x, content.top - shift.y, SRCCOPY);
  ReleaseDC(m_hWnd, dc);
}

void CItemsViewCtrl::OnTimer(UINT_PTR id) {
  if (id == kTimerSlowClick) {
    OnSlowClickTimer();
    return;
  }
  if (id == kTimerJoystick) {
    OnJoystickTimer();
    return;
  }
  if (id != kTimerThumbnails) return;
  if (!m_redraw) return;
  // Cleared before the scan, so a request arriving during it is noticed at the end and keeps the
  // timer running.
  m_repaintPending = false;
  int from = m_paintedFirst >= 0 ? m_paintedFirst : 0;
  int to = m_paintedFirst >= 0 ? m_paintedLast : m_itemCount - 1;
  for (int i = from; i <= to; i++) {
    bool redraw = false;
    {
      CriticalSectionLock hold(m_shared->itemLock);
      if (size_t(i) >= m_states.size()) break;
      if (m_states[size_t(i)] & IIS_REDRAW) {
        m_states[size_t(i)] &= ~IIS_REDRAW;
        redraw = true;
      }
    }
    // The flag is taken under the item lock, but drawing waits until that is released, because
    // RedrawItem takes the paint lock and can be slow.
    if (redraw) RedrawItem(i, false);
  }
  if (!m_repaintPending) {
    CriticalSectionLock hold(m_shared->itemLock);
    // Checked again under the lock, so that a request made between the first check and this one
    // does not lose its timer.
    if (!m_repaintPending) KillTimer(m_hWnd, kTimerThumbnails);
  }
}

void CItemsViewCtrl::UpdateVisibleRange() {
  SyncLayoutCounts();
  int oldFirst = m_visibleFirst, oldLast = m_visibleLast;
  int visibleFirst = -1;
  if (m_bufferDC && m_bufferBitmap) {
    RECT band = m_valid;
    Near(band) = m_bufferOrigin;
    Far(band) = m_bufferOrigin + BufferLength();
    // A band without breadth would meet no cell, so it gets at least one pixel across.
    if (layout.Horizontal() && band.bottom <= band.top) band.bottom = band.top + std::max(1, layout.clientHeight);
    if (!layout.Horizontal() && band.right <= band.left) band.right = band.left + std::max(1, layout.clientWidth);
    // Covers the whole buffer, including parts still pending. RedrawItem therefore also checks the
    // valid range.
    PaintRange(nullptr, band, nullptr, 0, &m_paintedFirst, &m_paintedLast);
  }
  RECT client = {m_scrollX, m_scrollY, m_scrollX + std::max(1, layout.clientWidth),
                 m_scrollY + std::max(1, layout.clientHeight)};
  int visibleLast = -1;
  PaintRange(nullptr, client, nullptr, 0, &visibleFirst, &visibleLast);
  m_visibleFirst = visibleFirst;
  m_visibleLast = visibleLast;
  // m_rescan is raised only if the visible items really changed, so a scroll within the same rows
  // does not set it.
  if (m_visibleFirst != oldFirst || m_visibleLast != oldLast) m_rescan = true;
}
