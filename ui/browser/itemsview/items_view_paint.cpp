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
  ViewportAt(HDC dc, int x, int y) : dc_(dc) { SetViewportOrgEx(dc_, x, y, &old_); }
  ~ViewportAt() { SetViewportOrgEx(dc_, old_.x, old_.y, nullptr); }
  ViewportAt(const ViewportAt&) = delete;
  ViewportAt& operator=(const ViewportAt&) = delete;

 private:
  HDC dc_;
  POINT old_;
};

bool Meets(const RECT& a, const RECT& b) {
  RECT r;
  return IntersectRect(&r, &a, &b) != FALSE;
}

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
  if (!m_bufferDC) m_bufferDC = CreateCompatibleDC(screen);
  if (height > 0 && width > 0) {
    m_bufferBitmap = CreateCompatibleBitmap(screen, width, height);
    m_bufferRect = {0, 0, width, height};
    m_valid = m_bufferRect;
    HGDIOBJ old = SelectObject(m_bufferDC, m_bufferBitmap);
    if (!m_bufferOldBitmap) m_bufferOldBitmap = old;
    FillSolid(m_bufferDC, 0, 0, width, height, colorBackground);
  }
  ReleaseDC(nullptr, screen);
  m_pending = {};
}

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
  int oldColumns = layout.columns;
  int oldBox = layout.boxWidth;
  layout.clientWidth = width;
  layout.clientHeight = height;
  if (bufferRule != 0) {
    SyncLayoutCounts();
    if (layout.style & IVS_FITALL) {
      ReadFrameEdges();
      layout.FitAllThumbnails(70, 70);
      CalcItemSize();
    }
    UpdateScrollBars(true);
    bool relayout = layout.mode == IVM_DETAILS || layout.mode == IVM_PATHLIST || m_lists.GetCount() > 1 ||
                    layout.columns != oldColumns || layout.boxWidth != oldBox ||
                    m_valid.bottom < m_scrollY + layout.clientHeight;
    if (m_lists.GetCount() > 0 && width > 0 && height > 0 && relayout) {
      RepaintBuffer(true);
      EnsureVisible(m_focus);
    }
    if (layout.style & IVS_FITALL) {
      {
        CriticalSectionLock hold(m_shared->itemLock);
        for (uint32_t& state : m_states) state &= ~(IIS_LOADED | IIS_FAILED | IIS_RETRY | IIS_LOADING);
      }
      m_allDone = false;
      StartThumbnailThread();
    }
  } else if (height != 0) {
    {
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
  int bufferHeight = m_bufferRect.bottom;
  FillSolid(m_bufferDC, 0, 0, m_bufferRect.right, bufferHeight, colorBackground);
  if (m_itemCount == 0) {
    m_bufferOrigin = 0;
  } else {
    m_bufferOrigin = std::max(0, std::min(m_scrollY, extent - bufferHeight));
  }
  m_valid = {0, m_bufferOrigin, std::max(int(m_bufferRect.right), layout.clientWidth), m_scrollY + layout.clientHeight};
  m_valid.bottom = std::min(int(m_valid.bottom), m_bufferOrigin + bufferHeight);
  RECT painted = {};
  int first = -1, last = -1;
  {
    ViewportAt at(m_bufferDC, 0, -m_bufferOrigin);
    PaintRange(m_bufferDC, m_valid, &painted, 0, &first, &last);
  }
  m_paintedFirst = first;
  m_paintedLast = last;
  m_valid.bottom = std::min(int(std::max(m_valid.bottom, painted.bottom)), m_bufferOrigin + bufferHeight);
  m_pending = {m_valid.left, m_valid.bottom, m_valid.right, LONG(std::min(m_bufferOrigin + bufferHeight, extent))};
  if (m_pending.bottom <= m_pending.top) m_pending = {};
}

BOOL CItemsViewCtrl::OnIdle() {
  if (!m_backBuffer || !m_redraw || !m_bufferDC || !m_bufferBitmap) return FALSE;
  if (m_thumbnailThread) return FALSE;
  CriticalSectionLock hold(m_paintLock);
  if (IsRectEmpty(&m_pending)) return FALSE;
  ViewportAt at(m_bufferDC, 0, -m_bufferOrigin);
  RECT painted = {};
  int first = -1, last = -1;
  if (m_valid.bottom == m_pending.top) {
    RECT strip = {m_pending.left, m_pending.top, m_pending.right, m_pending.top + 1};
    PaintRange(m_bufferDC, strip, &painted, 0, &first, &last);
    if (last >= 0) m_paintedLast = last;
    int end = IsRectEmpty(&painted) ? m_pending.bottom : std::min(int(painted.bottom), int(m_pending.bottom));
    m_valid.bottom = end;
    m_pending.top = end;
  } else if (m_valid.top == m_pending.bottom) {
    RECT strip = {m_pending.left, m_pending.bottom - 1, m_pending.right, m_pending.bottom};
    PaintRange(m_bufferDC, strip, &painted, 0, &first, &last);
    if (first >= 0) m_paintedFirst = first;
    int start = IsRectEmpty(&painted) ? m_pending.top : std::max(int(painted.top), int(m_pending.top));
    m_valid.top = start;
    m_pending.bottom = start;
  } else {
    m_pending = {};
    return FALSE;
  }
  if (m_pending.bottom <= m_pending.top) {
    m_pending = {};
    return FALSE;
  }
  return TRUE;
}

void CItemsViewCtrl::CopyBufferToWindow(HDC windowDC) {
  int header = layout.DetailsHeader();
  BitBlt(windowDC, 0, header, layout.clientWidth, layout.clientHeight - header, m_bufferDC, m_scrollX,
         m_scrollY - m_bufferOrigin + header, SRCCOPY);
}

void CItemsViewCtrl::OnPaint() {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(m_hWnd, &ps);
  if (m_backBuffer && m_bufferDC && m_bufferBitmap) {
    CriticalSectionLock hold(m_paintLock);
    CopyBufferToWindow(dc);
    if (layout.mode == IVM_DETAILS && ps.rcPaint.top < layout.detailsHeaderHeight) PaintColumnHeader(dc);
  } else {
    RECT content = ps.rcPaint;
    OffsetRect(&content, m_scrollX, m_scrollY);
    ViewportAt at(dc, -m_scrollX, -m_scrollY);
    PaintRange(dc, content, nullptr, 0, nullptr, nullptr);
  }
  EndPaint(m_hWnd, &ps);
}

bool CItemsViewCtrl::ScrollTo(int position) {
  position = std::clamp(position, 0, std::max(0, m_scrollMax));
  if (m_hWnd) {
    int bar = layout.Horizontal() ? SB_HORZ : SB_VERT;
    SCROLLINFO info = {sizeof(info), SIF_POS};
    if (GetScrollInfo(m_hWnd, bar, &info) && info.nPos != position) {
      info.nPos = position;
      SetScrollInfo(m_hWnd, bar, &info, TRUE);
      GetScrollInfo(m_hWnd, bar, &info);
      position = std::clamp(int(info.nPos), 0, std::max(0, m_scrollMax));
    }
  }
  if (position == m_scrollY) return false;
  m_scrollForward = position > m_scrollY;
  {
    CriticalSectionLock hold(m_paintLock);
    m_scrollY = position;
    if (m_backBuffer && m_bufferDC && m_bufferBitmap) {
      int bufferHeight = m_bufferRect.bottom;
      int extent = layout.GetContentExtent();
      int top = position, bottom = position + layout.clientHeight;
      auto rebase = [&] {
        FillSolid(m_bufferDC, 0, 0, m_bufferRect.right, bufferHeight, colorBackground);
        m_bufferOrigin = std::max(0, std::min(position, extent - bufferHeight - 1));
        m_valid = {0, top, std::max(int(m_bufferRect.right), layout.clientWidth), bottom};
        RECT painted = {};
        {
          ViewportAt at(m_bufferDC, 0, -m_bufferOrigin);
          PaintRange(m_bufferDC, m_valid, &painted, 0, nullptr, nullptr);
        }
        m_valid.bottom = std::min({std::max(m_valid.bottom, painted.bottom), LONG(m_bufferOrigin + bufferHeight),
                                   LONG(std::max(extent, int(m_valid.bottom)))});
        m_pending = {m_valid.left, m_valid.bottom, m_valid.right, LONG(std::min(m_bufferOrigin + bufferHeight, extent))};
        if (m_pending.bottom <= m_pending.top) m_pending = {};
      };
      auto paintStrip = [&](int from, int to) {
        RECT strip = {m_valid.left, from, m_valid.right, to};
        ViewportAt at(m_bufferDC, 0, -m_bufferOrigin);
        PaintRange(m_bufferDC, strip, nullptr, 0, nullptr, nullptr);
      };
      if (top >= m_valid.top && bottom <= m_valid.bottom) {
        // Inside the valid range: nothing to paint.
      } else if (bottom <= m_valid.top || top >= m_valid.bottom) {
        rebase();
      } else if (top < m_valid.top) {
        // Backward: move the contents down by at least half the buffer.
        int d = std::max(int(m_valid.top) - top, bufferHeight / 2);
        d = std::min(d, m_bufferOrigin);
        d = std::min(d, m_bufferOrigin + bufferHeight - bottom);
        if (m_bufferOrigin - d > top || d <= 0) {
          rebase();
        } else {
          ScrollDC(m_bufferDC, 0, d, nullptr, nullptr, nullptr, nullptr);
          m_bufferOrigin -= d;
          m_valid.bottom = std::min(int(m_valid.bottom), m_bufferOrigin + bufferHeight);
          paintStrip(top, m_valid.top);
          m_valid.top = top;
          m_pending = {m_valid.left, m_bufferOrigin, m_valid.right, m_valid.top};
          if (m_pending.bottom <= m_pending.top) m_pending = {};
        }
      } else {
        // Forward: move the contents up.
        int d = std::max(bottom - int(m_valid.bottom), bufferHeight / 2);
        d = std::min(d, std::max(0, extent - (m_bufferOrigin + bufferHeight)));
        d = std::min(d, top - int(m_valid.top));
        if (m_bufferOrigin + d + bufferHeight < bottom || m_valid.bottom < m_bufferOrigin + d) {
          rebase();
        } else {
          if (d > 0) ScrollDC(m_bufferDC, 0, -d, nullptr, nullptr, nullptr, nullptr);
          m_bufferOrigin += d;
          m_valid.top = std::max(int(m_valid.top), m_bufferOrigin);
          paintStrip(m_valid.bottom, bottom);
          m_valid.bottom = bottom;
          m_pending = {m_valid.left, m_valid.bottom, m_valid.right, LONG(std::min(m_bufferOrigin + bufferHeight, extent))};
          if (m_pending.bottom <= m_pending.top) m_pending = {};
        }
      }
    }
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
  int width = std::max(layout.clientWidth, m_bufferDC && dc == m_bufferDC ? int(m_bufferRect.right) : 0);
  bool thumbs = layout.mode == IVM_THUMBNAILS || layout.mode == IVM_TILES;
  bool drawable = layout.mode >= IVM_THUMBNAILS && layout.mode <= IVM_PATHLIST;
  auto fill = [&](const RECT& r, COLORREF color) {
    if (!Meets(r, content)) return;
    if (dc) FillSolid(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, color);
    Extend(&done, r);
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
            if (first < 0) first = index;
            last = index;
            if (index >= firstIndex) {
              fill(cell, colorBackground);
              if (dc) DrawItem(dc, index, {x, y}, false);
            }
          }
          x += layout.cellWidth;
          if (c + 1 < inRow) {
            if (thumbs && layout.hSpacing > 0) fill({x, y, x + layout.hSpacing, y + layout.cellHeight}, colorBackground);
            x += layout.hSpacing;
          }
        }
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
  if (dc && layout.mode == IVM_THUMBNAILS && (layout.style & IVS_LABELS) && m_focus >= 0 &&
      !IsRectEmpty(&m_expandedLabel) && Meets(m_expandedLabel, done)) {
    int fx, fy;
    if (layout.GetItemPosition(m_focus, &fx, &fy)) DrawItemLabel(dc, m_focus, fx, fy, false);
  }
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
  if (m_paintedFirst < 0 || index < m_paintedFirst || index > m_paintedLast) return;
  CriticalSectionLock hold(m_paintLock);
  if (y + layout.cellHeight <= m_valid.top || y >= m_valid.bottom) return;
  int oldLabel = m_expandedLabel.bottom - m_expandedLabel.top;
  {
    ViewportAt at(m_bufferDC, 0, -m_bufferOrigin);
    DrawItem(m_bufferDC, index, {x, y}, selectionOnly);
  }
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
  if (top + height > clipTop)
    BitBlt(dc, x - m_scrollX, clipTop, layout.cellWidth, top + height - clipTop, m_bufferDC, x,
           y - m_bufferOrigin + (clipTop - top), SRCCOPY);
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
  {
    ViewportAt at(m_bufferDC, 0, -m_bufferOrigin);
    PaintRange(m_bufferDC, content, nullptr, 0, nullptr, nullptr);
  }
  if (!m_redraw) return;
  HDC dc = GetDC(m_hWnd);
  BitBlt(dc, content.left - m_scrollX, content.top - m_scrollY, content.right - content.left,
         content.bottom - content.top, m_bufferDC, content.left, content.top - m_bufferOrigin, SRCCOPY);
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
    if (redraw) RedrawItem(i, false);
  }
  if (!m_repaintPending) {
    CriticalSectionLock hold(m_shared->itemLock);
    if (!m_repaintPending) KillTimer(m_hWnd, kTimerThumbnails);
  }
}

void CItemsViewCtrl::UpdateVisibleRange() {
  SyncLayoutCounts();
  int oldFirst = m_visibleFirst, oldLast = m_visibleLast;
  int visibleFirst = -1;
  if (m_bufferDC && m_bufferBitmap) {
    RECT band = {m_valid.left, m_bufferOrigin, m_valid.right, m_bufferOrigin + m_bufferRect.bottom};
    if (band.right <= band.left) band.right = band.left + std::max(1, layout.clientWidth);
    PaintRange(nullptr, band, nullptr, 0, &m_paintedFirst, &m_paintedLast);
  }
  RECT client = {m_scrollX, m_scrollY, m_scrollX + std::max(1, layout.clientWidth),
                 m_scrollY + std::max(1, layout.clientHeight)};
  int visibleLast = -1;
  PaintRange(nullptr, client, nullptr, 0, &visibleFirst, &visibleLast);
  m_visibleFirst = visibleFirst;
  m_visibleLast = visibleLast;
  if (m_visibleFirst != oldFirst || m_visibleLast != oldLast) m_rescan = true;
}
