// CInPlaceEdit: the edit control over an item's label while the user renames
// it. Enter confirms, Escape cancels, losing the focus confirms; the end is
// reported to the view (the editor's parent) as WM_USER with wParam the
// editor's window and lParam 1 when confirmed after a change, else 0. The
// view hands that to its owner, who checks and applies the name, and then
// destroys the editor.
#pragma once

#include <windows.h>

class CInPlaceEdit {
 public:
  CInPlaceEdit() = default;
  ~CInPlaceEdit();
  CInPlaceEdit(const CInPlaceEdit&) = delete;
  CInPlaceEdit& operator=(const CInPlaceEdit&) = delete;

  // Creates the edit control as child `id` of `parent` and subclasses it.
  bool Create(HWND parent, DWORD style, UINT id);
  void Destroy();
  // Sizes the editor to its text: a multi-line editor keeps the limit's
  // width and grows by whole lines; a single-line one grows to the right.
  // Neither leaves the limit rectangle.
  void FitToText();
  void EndEdit(bool confirmed);

  HWND m_hWnd = nullptr;
  int lineHeight = 16;
  bool modified = false;
  bool editing = false;  // the view draws no label under the editor while set
  bool endOnFocusLoss = true;
  RECT textRect{};   // window coordinates of the view
  RECT limitRect{};  // how far the editor may grow
  int form = 1;      // 1 centred multi-line, 0 single-line

 private:
  static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  WNDPROC m_superProc = nullptr;
};
