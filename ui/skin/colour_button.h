// CColorButton: turns a dialog's push button into a colour chooser. The
// button (owner-drawn; its parent reflects WM_DRAWITEM and WM_COMMAND back)
// shows the current colour as a swatch beside a drop-down arrow; a click
// opens the picker popup under it: an optional default item, a grid of 40
// colours (8 per row, each with its "#RRGGBB" name as a tooltip) and an
// optional more-colours item that opens the system colour dialog.
//
// The popup runs its own modal loop on the caller's thread while it holds
// the mouse capture: the mouse hot-tracks items, a release on an item
// chooses it, a release elsewhere, a right click, Escape or WM_QUIT cancel;
// the arrow keys walk default item, cells and more-colours item with
// wrap-around, Return or Space choose the hot item. It never takes the focus.
//
// The button tells its parent with WM_NOTIFY (an NMCOLORBUTTON):
//   0x8001 before the popup opens, 0x8000 when the colour changed,
//   0x8002 after it closed, then 0x8003 (a choice) or 0x8004 (cancelled).
// The picker popup uses the system's menu colours only, not the skin.
#pragma once

#include <windows.h>
#include <uxtheme.h>

#include <string>

#include "atl/atl.h"

// Stands for "the default colour" in the current colour.
constexpr COLORREF kColorDefault = 0xFF000000;

enum : UINT {
  kColorButtonChanged = 0x8000,
  kColorButtonDropDown = 0x8001,
  kColorButtonCloseUp = 0x8002,
  kColorButtonEndOk = 0x8003,
  kColorButtonEndCancel = 0x8004,
};

struct NMCOLORBUTTON {
  NMHDR hdr;
  BOOL valid;
  COLORREF color;
};

// The picker's 40 colours in row order and their names ("#DA0000").
constexpr int kPickerColorCount = 40;
COLORREF PickerColor(int cell);
std::wstring PickerColorName(int cell);

// Item indexes of the popup.
enum : int { kPickerNone = -1, kPickerCustom = -2, kPickerDefault = -3 };

// The next hot item for an arrow step (delta -1, +1, -8 or +8) from `hot`
// over default item, cells 0..count-1 and custom item, wrapping around and
// skipping a missing default or custom item.
int PickerStep(int hot, int delta, int count, bool hasDefault, bool hasCustom);
// Where the popup goes: under the button's bottom-left corner, moved left to
// stay inside the work area's right edge (then right, inside its left edge),
// and above the button when it would pass the bottom.
POINT PlacePicker(const RECT& button, SIZE popup, const RECT& workArea);

class CColorButton : public ATL::CWindowImpl<CColorButton> {
 public:
  CColorButton();
  ~CColorButton();
  CColorButton(const CColorButton&) = delete;
  CColorButton& operator=(const CColorButton&) = delete;

  BOOL SubclassWindow(HWND button);

  BEGIN_MSG_MAP(CColorButton)
  MESSAGE_HANDLER(WM_THEMECHANGED, OnThemeChanged)
  MESSAGE_HANDLER(WM_MOUSEMOVE, OnMouseMove)
  MESSAGE_HANDLER(WM_MOUSELEAVE, OnMouseLeave)
  MESSAGE_HANDLER(OCM_DRAWITEM, OnDrawItem)
  REFLECTED_COMMAND_CODE_HANDLER(BN_CLICKED, OnClicked)
  ALT_MSG_MAP(1)
  MESSAGE_HANDLER(WM_PAINT, OnPickerPaint)
  MESSAGE_HANDLER(WM_QUERYNEWPALETTE, OnPickerQueryNewPalette)
  MESSAGE_HANDLER(WM_PALETTECHANGED, OnPickerPaletteChanged)
  END_MSG_MAP()

  LRESULT OnThemeChanged(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnMouseMove(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnMouseLeave(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnDrawItem(UINT, WPARAM, LPARAM lParam, BOOL&);
  LRESULT OnClicked(WORD, WORD, HWND, BOOL&);
  LRESULT OnPickerPaint(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnPickerQueryNewPalette(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnPickerPaletteChanged(UINT msg, WPARAM wParam, LPARAM lParam, BOOL&);

  COLORREF currentColor = kColorDefault;
  COLORREF defaultColor;
  std::wstring defaultText;  // no default item when empty
  std::wstring customText;   // no more-colours item when empty
  BOOL popupOpen = FALSE;
  BOOL trackSelection = FALSE;
  BOOL mouseOver = FALSE;
  ATL::CContainedWindow popup;
  int columns = 8;
  int rows = 5;
  int colorCount = kPickerColorCount;
  COLORREF pickerColor = kColorDefault;
  RECT margins{};
  RECT customRect{}, defaultRect{}, gridRect{};
  BOOL flatMenus = FALSE;
  int cellWidth = 18;
  int cellHeight = 18;
  int hotItem = kPickerNone;
  int chosenItem = kPickerNone;
  BOOL popupResult = FALSE;
  COLORREF menuBack = 0, selectionFrame = 0, hotFill = 0, chosenFill = 0, hotText = 0, normalText = 0;
  HFONT popupFont = nullptr;
  HPALETTE popupPalette = nullptr;
  HWND tooltip = nullptr;

 private:
  // Runs the popup; true when it ended with a choice.
  bool RunPicker();
  bool OpenPicker();
  void ClosePicker();
  void LayOutPicker();
  void TrackPicker();
  void OnPickerKey(WPARAM key, bool* done);
  void SetHotItem(int index);
  int ItemAt(POINT p) const;
  bool ItemRect(int index, RECT* r) const;
  void PaintItem(HDC dc, int index);
  void InvalidateItem(int index);
  void Notify(UINT code, COLORREF color, BOOL valid = TRUE);
  void DrawButton(const DRAWITEMSTRUCT& draw);
  void OpenTheme();

  HTHEME theme_ = nullptr;
  ATOM pickerClass_ = 0;
};
