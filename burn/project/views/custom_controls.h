// Two small controls of the burning dialogs, attached by subclassing:
// CDoubleBufferedStatic paints its one-line text through a memory bitmap
// (texts that change many times a second do not flicker), and
// CCustomHeaderCtrl shows the sort arrow on the project list's sorted column
// and turns a column click into a sort of the listed folder.
#pragma once

#include <windows.h>

#include <commctrl.h>

#include <mutex>
#include <string>

#include "atl/atl.h"

class CDoubleBufferedStatic : public ATL::CWindowImpl<CDoubleBufferedStatic> {
 public:
  CDoubleBufferedStatic() { text_.reserve(256); }
  // Stores the text and repaints at once (from any thread).
  void SetText(const std::wstring& text);
  std::wstring Text();
  // Draws the text into `dc` over `client`, as a paint does.
  void Draw(HDC dc, const RECT& client);

  BEGIN_MSG_MAP(CDoubleBufferedStatic)
  MESSAGE_HANDLER(WM_PAINT, OnPaint)
  MESSAGE_HANDLER(WM_ERASEBKGND, OnEraseBackground)
  END_MSG_MAP()

 private:
  LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnEraseBackground(UINT, WPARAM, LPARAM, BOOL&) { return 1; }

  std::mutex lock_;  // the text is set from the burning threads
  std::wstring text_;
};

class CCustomHeaderCtrl : public ATL::CWindowImpl<CCustomHeaderCtrl> {
 public:
  static constexpr UINT kSetSortColumn = WM_APP + 14;

  void SetSortColumn(int column, bool ascending);
  // A click on a column: the same column reverses, another sorts ascending;
  // the folder the list shows is sorted and listed again.
  void ToggleSort(int column);
  int SortColumn() const { return column_; }
  bool Ascending() const { return ascending_; }
  // The arrow flags (HDF_SORTUP / HDF_SORTDOWN) of a column's header item.
  int ArrowOf(int column) const;

  BEGIN_MSG_MAP(CCustomHeaderCtrl)
  MESSAGE_HANDLER(kSetSortColumn, OnSetSortColumn)
  END_MSG_MAP()

 private:
  LRESULT OnSetSortColumn(UINT, WPARAM wParam, LPARAM lParam, BOOL&) {
    SetSortColumn(int(wParam), lParam == 0);
    return 0;
  }
  void ClearArrow(int column);

  bool ascending_ = true;
  int column_ = 0;
};
