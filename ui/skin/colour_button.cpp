// The colour button itself: subclassing, hot look, drawing, the click with
// its notifications, and the pure placement and keyboard rules of the popup.
#include "ui/skin/colour_button.h"

#include <vssym32.h>

#include <cwchar>

#include "ui/skin/skin_host.h"

namespace {
// Draws a push button as a colour swatch with an arrow and reports to the parent what happens on a
// click. SubclassWindow makes the button owner-drawn, after which the reflected draw message
// reaches DrawButton, which reads currentColor, popupOpen and mouseOver; handlers that change
// these must also invalidate the button. OnClicked runs the popup to its end through RunPicker and
// frames it with notifications in a fixed order. The colour table, PickerStep and PlacePicker
// depend on no button object and serve the popup.
constexpr COLORREF kColors[kPickerColorCount] = {
    RGB(0x00, 0x00, 0x00), RGB(0xDA, 0x00, 0x00), RGB(0xDA, 0x43, 0x00), RGB(0xDA, 0xD7, 0x00),
    RGB(0x38, 0xDA, 0x00), RGB(0x00, 0xDA, 0xC8), RGB(0x00, 0x05, 0xD8), RGB(0xDA, 0x00, 0xD7),
    RGB(0x66, 0x66, 0x66), RGB(0xFF, 0x00, 0x00), RGB(0xFF, 0x4E, 0x00), RGB(0xFF, 0xFC, 0x00),
    RGB(0x42, 0xFF, 0x00), RGB(0x00, 0xFF, 0xEA), RGB(0x00, 0x06, 0xFF), RGB(0xFF, 0x00, 0xFC),
    RGB(0x99, 0x99, 0x99), RGB(0xFF, 0x4C, 0x4C), RGB(0xFF, 0x83, 0x4C), RGB(0xFF, 0xFD, 0x4C),
    RGB(0x7A, 0xFF, 0x4C), RGB(0x4D, 0xFF, 0xF0), RGB(0x4D, 0x51, 0xFF), RGB(0xFF, 0x4D, 0xFD),
    RGB(0xCC, 0xCC, 0xCC), RGB(0xFF, 0x66, 0x66), RGB(0xFF, 0x95, 0x66), RGB(0xFF, 0xFD, 0x66),
    RGB(0x8E, 0xFF, 0x66), RGB(0x66, 0xFF, 0xF2), RGB(0x65, 0x69, 0xFF), RGB(0xFF, 0x67, 0xFD),
    RGB(0xFF, 0xFF, 0xFF), RGB(0xFF, 0x99, 0x99), RGB(0xFF, 0xB8, 0x99), RGB(0xFF, 0xFE, 0x99),
    RGB(0xB3, 0xFF, 0x99), RGB(0x99, 0xFF, 0xF7), RGB(0x99, 0x9B, 0xFF), RGB(0xFF, 0x99, 0xFE),
};

void FillWith(HDC dc, const RECT& r, COLORREF color) {
  COLORREF old = SetBkColor(dc, color);
  // With no text to draw, ETO_OPAQUE fills the rectangle in the background colour, so no brush has
  // to be created.
  ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &r, nullptr, 0, nullptr);
  SetBkColor(dc, old);
}
}  // namespace

// Cells count along rows of eight, so cell 9 is the second colour of the second row.
// PickerColorName relies on CLR_INVALID for a cell outside the table.
COLORREF PickerColor(int cell) { return cell >= 0 && cell < kPickerColorCount ? kColors[cell] : CLR_INVALID; }

std::wstring PickerColorName(int cell) {
  COLORREF c = PickerColor(cell);
  if (c == CLR_INVALID) return L"";
  // Room for "#", six digits and the terminator. A COLORREF keeps red in its low byte, so the
  // channels are printed one by one.
  wchar_t name[8];
  swprintf(name, 8, L"#%02X%02X%02X", GetRValue(c), GetGValue(c), GetBValue(c));
  return name;
}

int PickerStep(int hot, int delta, int count, bool hasDefault, bool hasCustom) {
  const bool forward = delta > 0;
  const int last = count - 1;
  // What comes after the last cell and before the first one.
  const int afterCells = hasCustom ? kPickerCustom : hasDefault ? kPickerDefault : 0;
  const int beforeCells = hasDefault ? kPickerDefault : hasCustom ? kPickerCustom : last;
  switch (hot) {
    // With nothing hot, a forward step enters at the front of the list and a backward step at its
    // end.
    case kPickerNone: return forward ? (hasDefault ? kPickerDefault : 0) : (hasCustom ? kPickerCustom : last);
    case kPickerDefault: return forward ? 0 : (hasCustom ? kPickerCustom : last);
    case kPickerCustom: return forward ? (hasDefault ? kPickerDefault : 0) : last;
    default: break;
  }
  // With 40 cells, +8 from 35 gives 43, past 39, and goes to afterCells; -8 from 3 gives -5 and
  // goes to beforeCells. The column is not remembered across the wrap.
  int next = hot + delta;
  if (next < 0) return beforeCells;
  if (next > last) return afterCells;
  return next;
}

POINT PlacePicker(const RECT& button, SIZE popup, const RECT& workArea) {
  POINT p = {button.left, button.bottom};
  if (p.x + popup.cx > workArea.right) p.x = workArea.right - popup.cx;
  // Tested after the right edge so that the left one wins for a popup wider than the work area.
  // With a right edge at 1920, a popup 160 wide under a button at 1900 moves to 1760.
  if (p.x < workArea.left) p.x = workArea.left;
  if (p.y + popup.cy > workArea.bottom) p.y = button.top - popup.cy;
  return p;
}

// ---------------------------------------------------------------------------
CColorButton::CColorButton()
    : defaultColor(GetSysColor(COLOR_APPWORKSPACE)),
      defaultText(SkinLocalizedText(L"ID_RESTORE_DEFAULT")),
      customText(SkinLocalizedText(L"ID_MORE_COLORS")),
      popup(this, 1) {
  margins = {GetSystemMetrics(SM_CXEDGE), GetSystemMetrics(SM_CYEDGE), GetSystemMetrics(SM_CXEDGE),
             GetSystemMetrics(SM_CYEDGE)};
  // Division rounded up: 40 cells in 8 columns give 5 rows, 41 would give 6. Code that later
  // changes columns or colorCount must set rows as well.
  rows = (colorCount + columns - 1) / columns;
}

CColorButton::~CColorButton() {
  if (popupFont) DeleteObject(popupFont);
  if (popupPalette) DeleteObject(popupPalette);
  if (theme_) CloseThemeData(theme_);
}

BOOL CColorButton::SubclassWindow(HWND button) {
  if (!ATL::CWindowImpl<CColorButton>::SubclassWindow(button)) return FALSE;
  // BS_OWNERDRAW is a button type, not a flag: it replaces the push type.
  SetWindowLongPtr(GWL_STYLE, (GetStyle() & ~DWORD(BS_TYPEMASK)) | BS_OWNERDRAW);
  // OpenTheme uses m_hWnd, so it has to follow the subclassing.
  OpenTheme();
  return TRUE;
}

void CColorButton::OpenTheme() {
  // Also called on a theme change, when the old handle must be given back first. A null theme_
  // makes DrawButton use the classic frame.
  if (theme_) CloseThemeData(theme_);
  theme_ = IsAppThemed() && IsThemeActive() ? OpenThemeData(m_hWnd, L"Button") : nullptr;
}

LRESULT CColorButton::OnThemeChanged(UINT, WPARAM, LPARAM, BOOL& handled) {
  OpenTheme();
  handled = FALSE;
  return 0;
}

LRESULT CColorButton::OnMouseMove(UINT, WPARAM, LPARAM, BOOL& handled) {
  // WM_MOUSELEAVE comes once per request, so tracking is requested again at each entry, and not on
  // every move.
  if (!mouseOver) {
    mouseOver = TRUE;
    TRACKMOUSEEVENT track = {sizeof(track), TME_LEAVE, m_hWnd, 0};
    TrackMouseEvent(&track);
    Invalidate();
  }
  handled = FALSE;
  return 0;
}

LRESULT CColorButton::OnMouseLeave(UINT, WPARAM, LPARAM, BOOL& handled) {
  mouseOver = FALSE;
  Invalidate();
  handled = FALSE;
  return 0;
}

LRESULT CColorButton::OnDrawItem(UINT, WPARAM, LPARAM lParam, BOOL&) {
  DrawButton(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
  return TRUE;
}

void CColorButton::DrawButton(const DRAWITEMSTRUCT& draw) {
  HDC dc = draw.hDC;
  RECT r = draw.rcItem;
  // The button stays pressed while the popup is open, although the mouse button is up by then.
  const bool pushed = (draw.itemState & ODS_SELECTED) || popupOpen;
  const bool disabled = (draw.itemState & ODS_DISABLED) != 0;
  const int cxEdge = GetSystemMetrics(SM_CXEDGE), cyEdge = GetSystemMetrics(SM_CYEDGE);

  // Frame.
  if (theme_) {
    int state = 0;
    if (pushed) state |= PBS_PRESSED;
    if (disabled) state |= PBS_DISABLED;
    if ((draw.itemState & ODS_HOTLIGHT) || mouseOver) {
      state |= PBS_HOT;
    } else if (draw.itemState & ODS_DEFAULT) {
      state |= PBS_DEFAULTED;
    }
    DrawThemeBackground(theme_, dc, BP_PUSHBUTTON, state, &r, nullptr);
    RECT content;
    GetThemeBackgroundContentRect(theme_, dc, BP_PUSHBUTTON, state, &r, &content);
    // From here on r is the area inside the frame, as DFCS_ADJUSTRECT leaves it in the other
    // branch.
    r = content;
  } else {
    UINT flags = DFCS_BUTTONPUSH | DFCS_ADJUSTRECT | (pushed ? DFCS_PUSHED : 0) | (disabled ? DFCS_INACTIVE : 0);
    DrawFrameControl(dc, &r, DFC_BUTTON, flags);
    if (pushed) OffsetRect(&r, 1, 1);
  }

  // Focus.
  if ((draw.itemState & ODS_FOCUS) || popupOpen) {
    RECT focus = {r.left, r.top, r.right - 1, r.bottom};
    DrawFocusRect(dc, &focus);
  }
  InflateRect(&r, -cxEdge, -cyEdge);

  // Arrow: a small filled triangle pointing down.
  const int middle = (r.top + r.bottom) / 2;
  // Measured from the right: with 2-pixel edges the triangle is 4 wide and 2 high and ends 1 pixel
  // before r.right.
  RECT arrow = {r.right - 4 - cxEdge / 2, middle - 1, r.right - cxEdge / 2, middle + 1};
  COLORREF arrowColor = disabled ? GetSysColor(COLOR_GRAYTEXT) : RGB(0, 0, 0);
  POINT points[3] = {{arrow.left, arrow.top}, {arrow.right, arrow.top}, {(arrow.left + arrow.right) / 2, arrow.bottom}};
  HBRUSH brush = CreateSolidBrush(arrowColor);
  HPEN pen = CreatePen(PS_SOLID, 0, arrowColor);
  HGDIOBJ oldBrush = SelectObject(dc, brush);
  HGDIOBJ oldPen = SelectObject(dc, pen);
  Polygon(dc, points, 3);
  // The old objects go back first because GDI must not delete one that is still selected.
  SelectObject(dc, oldBrush);
  SelectObject(dc, oldPen);
  DeleteObject(brush);
  DeleteObject(pen);

  // Separator.
  r.right = arrow.left - cxEdge / 2;
  DrawEdge(dc, &r, EDGE_ETCHED, BF_RIGHT);
  r.right -= 2 * cxEdge + 1;

  // Swatch.
  if (!disabled) {
    FillWith(dc, r, currentColor == kColorDefault ? defaultColor : currentColor);
    FrameRect(dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  }
}

void CColorButton::Notify(UINT code, COLORREF color, BOOL valid) {
  // SendMessageW returns only after the parent has handled the message, so the structure can live
  // on the stack.
  NMCOLORBUTTON nm = {};
  nm.hdr.hwndFrom = m_hWnd;
  nm.hdr.idFrom = UINT_PTR(GetDlgCtrlID());
  nm.hdr.code = code;
  nm.valid = valid;
  nm.color = color;
  ::SendMessageW(GetParent(), WM_NOTIFY, nm.hdr.idFrom, LPARAM(&nm));
}

LRESULT CColorButton::OnClicked(WORD, WORD, HWND, BOOL&) {
  popupOpen = TRUE;
  Invalidate();
  Notify(kColorButtonDropDown, currentColor);
  // Read after the drop-down notification, so a colour the parent sets while handling it is the
  // one a cancel restores.
  COLORREF remembered = currentColor;
  bool chose = RunPicker();
  popupOpen = FALSE;
  UINT final = kColorButtonEndOk;
  if (chose) {
    if (currentColor != remembered) Notify(kColorButtonChanged, currentColor);
  } else {
    // With trackSelection the parent was already told of passing colours, so going back needs a
    // change notification of its own.
    if (trackSelection && currentColor != remembered) {
      currentColor = remembered;
      Notify(kColorButtonChanged, currentColor);
    }
    final = kColorButtonEndCancel;
  }
  Notify(kColorButtonCloseUp, currentColor);
  Notify(final, currentColor);
  Invalidate();
  return 0;
}
