/*
 * Paints a flicker-free line of text and drives the sort arrow of the project list's header. A new
 * text is stored under a lock, and the window is then repainted at once from a copy. A column
 * click updates the stored column and direction, moves the arrow, sorts the current folder and
 * refills the list, in that order.
 */
#include "views/custom_controls.h"

#include <algorithm>

#include "model/project_controller.h"
#include "model/project_tree.h"
#include "views/offscreen_paint.h"

void CDoubleBufferedStatic::SetText(const std::wstring& text) {
  {
    // The lock must be released before the repaint: UpdateWindow paints at once, and Draw calls
    // Text, which takes the same non-recursive mutex.
    std::lock_guard<std::mutex> hold(lock_);
    text_ = text;
  }
  if (m_hWnd) {
    ::InvalidateRect(m_hWnd, nullptr, TRUE);
    ::UpdateWindow(m_hWnd);
  }
}

std::wstring CDoubleBufferedStatic::Text() {
  std::lock_guard<std::mutex> hold(lock_);
  return text_;
}

void CDoubleBufferedStatic::Draw(HDC dc, const RECT& client) {
  // The erase handler paints nothing, so the background has to be filled here.
  FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
  HGDIOBJ oldFont = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
  SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
  SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
  RECT r = client;
  const std::wstring text = Text();
  DrawTextW(dc, text.c_str(), int(text.size()), &r, DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
  SelectObject(dc, oldFont);
}

LRESULT CDoubleBufferedStatic::OnPaint(UINT, WPARAM, LPARAM, BOOL&) {
  PaintOffscreen(m_hWnd, [this](HDC dc, const RECT& client) { Draw(dc, client); });
  return 0;
}

int CCustomHeaderCtrl::ArrowOf(int column) const {
  HDITEMW item{};
  item.mask = HDI_FORMAT;
  if (!m_hWnd || !::SendMessageW(m_hWnd, HDM_GETITEMW, column, reinterpret_cast<LPARAM>(&item))) return 0;
  return item.fmt & (HDF_SORTUP | HDF_SORTDOWN);
}

void CCustomHeaderCtrl::ClearArrow(int column) {
  HDITEMW item{};
  item.mask = HDI_FORMAT;
  if (!m_hWnd || !::SendMessageW(m_hWnd, HDM_GETITEMW, column, reinterpret_cast<LPARAM>(&item))) return;
  item.fmt &= ~(HDF_SORTUP | HDF_SORTDOWN);
  ::SendMessageW(m_hWnd, HDM_SETITEMW, column, reinterpret_cast<LPARAM>(&item));
}

void CCustomHeaderCtrl::SetSortColumn(int column, bool ascending) {
  // Column and direction are stored even when there is no window or header item to carry the
  // arrow.
  column_ = column;
  ascending_ = ascending;
  HDITEMW item{};
  item.mask = HDI_FORMAT;
  if (!m_hWnd || !::SendMessageW(m_hWnd, HDM_GETITEMW, column, reinterpret_cast<LPARAM>(&item))) return;
  // Clearing both flags first keeps the two arrows from being set together; the item's other
  // format bits are written back unchanged.
  item.fmt &= ~(HDF_SORTUP | HDF_SORTDOWN);
  item.fmt |= ascending ? HDF_SORTUP : HDF_SORTDOWN;
  ::SendMessageW(m_hWnd, HDM_SETITEMW, column, reinterpret_cast<LPARAM>(&item));
}

void CCustomHeaderCtrl::ToggleSort(int column) {
  if (column == column_) {
    SetSortColumn(column, !ascending_);
  } else {
    // The old arrow must go first, because SetSortColumn overwrites column_.
    ClearArrow(column_);
    SetSortColumn(column, true);
  }
  if (CProjectNode* node = g_projectTree.GetCurrentNode())
    node->Sort(column_, ascending_, g_projectController.GetViewMode() == 1);
  g_projectTree.RefreshListView();
}
