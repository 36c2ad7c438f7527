// The colour button's picker popup: opening (system look, layout, placement,
// tooltips), its modal loop, hot items, painting, and the colour dialog
// behind the more-colours item.
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <vector>

#include "ui/skin/colour_button.h"

namespace {
// Runs the colour popup from opening to cleanup, as one blocking call of RunPicker. OpenPicker
// creates the window, lays it out and captures the mouse; TrackPicker then pumps messages until an
// item is chosen or the popup is cancelled; afterwards RunPicker destroys the windows, stores the
// colour and calls ClosePicker. Mouse and keyboard both go through SetHotItem, so hotItem and
// pickerColor hold the pending choice and popupResult says whether it counts. The rectangles from
// LayOutPicker serve hit testing, painting and tooltips alike.
int W(const RECT& r) { return r.right - r.left; }
int H(const RECT& r) { return r.bottom - r.top; }

constexpr wchar_t kPickerClass[] = L"ColorPicker";
// A text item has 3 + 2 pixels on each side, which LayOutPicker adds to the text size and
// PaintItem takes off again; a change here keeps the two in step.
constexpr int kTextBorder = 3, kTextMargin = 2, kCellBorder = 2;

void FillWith(HDC dc, const RECT& r, COLORREF color) {
  COLORREF old = SetBkColor(dc, color);
  ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &r, nullptr, 0, nullptr);
  SetBkColor(dc, old);
}

// Weights of 207 and 48 out of 256, about four parts background to one part highlight. A channel
// of 255 over 51 gives (52785 + 2448) / 256 = 215.
COLORREF Mix(COLORREF back, COLORREF highlight) {
  auto channel = [](int b, int h) { return BYTE((b * 207 + h * 48) / 256); };
  return RGB(channel(GetRValue(back), GetRValue(highlight)), channel(GetGValue(back), GetGValue(highlight)),
             channel(GetBValue(back), GetBValue(highlight)));
}

// A setting that cannot be read counts as off.
bool SystemFlag(UINT action) {
  BOOL on = FALSE;
  return SystemParametersInfoW(action, 0, &on, 0) && on;
}

SIZE TextSize(HDC dc, const std::wstring& text) {
  RECT r = {0, 0, 0, 0};
  // DT_CALCRECT only measures, in the font selected into the DC. An empty text stays 0 by 0.
  if (!text.empty()) DrawTextW(dc, text.c_str(), int(text.size()), &r, DT_SINGLELINE | DT_CALCRECT);
  return {W(r), H(r)};
}

// A mouse message's point in the popup's client coordinates (posted mouse
// messages may name another window of the thread).
POINT PointIn(const MSG& msg, HWND popup) {
  // The casts to short keep the sign: with the mouse captured, a point left of or above the popup
  // is negative, and -5 would otherwise read as 65531.
  POINT p = {short(LOWORD(msg.lParam)), short(HIWORD(msg.lParam))};
  if (msg.hwnd && msg.hwnd != popup) MapWindowPoints(msg.hwnd, popup, &p, 1);
  return p;
}
}  // namespace

bool CColorButton::OpenPicker() {
  // System look.
  flatMenus = SystemFlag(SPI_GETFLATMENU);
  // Colours and font are read at each opening, so a changed system scheme shows the next time.
  menuBack = GetSysColor(COLOR_MENU);
  selectionFrame = GetSysColor(COLOR_HIGHLIGHT);
  hotFill = GetSysColor(COLOR_MENUHILIGHT);
  chosenFill = Mix(menuBack, GetSysColor(COLOR_HIGHLIGHT));
  hotText = GetSysColor(COLOR_HIGHLIGHTTEXT);
  normalText = GetSysColor(COLOR_MENUTEXT);
  NONCLIENTMETRICSW metrics = {sizeof(metrics)};
  // If this fails popupFont stays null, and measuring and painting both fall back to
  // DEFAULT_GUI_FONT.
  if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0)) {
    popupFont = CreateFontIndirectW(&metrics.lfMessageFont);
  }
  // LOGPALETTE ends in an array of entries, so it is built in a byte buffer sized for all the
  // colours: 8 + 4 * 40 = 168 bytes.
  std::vector<BYTE> buffer(sizeof(LOGPALETTE) + sizeof(PALETTEENTRY) * size_t(colorCount));
  auto* palette = reinterpret_cast<LOGPALETTE*>(buffer.data());
  palette->palVersion = 0x300;
  palette->palNumEntries = WORD(colorCount);
  PALETTEENTRY* entries = palette->palPalEntry;
  for (int i = 0; i < colorCount; i++) {
    COLORREF c = PickerColor(i);
    entries[i] = {GetRValue(c), GetGValue(c), GetBValue(c), 0};
  }
  popupPalette = CreatePalette(palette);

  // The previous run leaves its last hot item behind. Without the reset, SetHotItem would ignore
  // the first move onto that same item.
  hotItem = kPickerNone;
  // The more-colours item sets no pickerColor of its own, so with trackSelection, going straight
  // to it keeps the present colour.
  pickerColor = currentColor;

  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc = {sizeof(wc)};
  // The class is registered anew for each opening, which lets the shadow follow the current
  // setting.
  wc.style = CS_SAVEBITS | CS_CLASSDC | CS_HREDRAW | CS_VREDRAW | (SystemFlag(SPI_GETDROPSHADOW) ? CS_DROPSHADOW : 0);
  wc.lpfnWndProc = ::DefWindowProcW;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  // A class brush given as a system colour is the colour's index plus one.
  wc.hbrBackground = reinterpret_cast<HBRUSH>(INT_PTR(COLOR_MENU + 1));
  wc.lpszClassName = kPickerClass;
  pickerClass_ = RegisterClassExW(&wc);
  if (!pickerClass_) return false;

  RECT button;
  GetWindowRect(&button);
  // The size of 100 by 100 is provisional; LayOutPicker sets the real one. The parent becomes the
  // popup's owner.
  HWND window = CreateWindowExW(0, kPickerClass, L"", WS_POPUP, button.left, button.bottom, 100, 100, GetParent(),
                                nullptr, instance, nullptr);
  if (!window) return false;
  popup.SubclassWindow(window);
  // Must come before the placement, which needs the final size, and before the tooltips, which
  // need the cell rectangles.
  LayOutPicker();

  // Placement inside the work area of the button's monitor.
  RECT work = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  MONITORINFO monitor = {sizeof(monitor)};
  // Without monitor information the primary screen's full area set above is used.
  if (GetMonitorInfoW(MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTONEAREST), &monitor)) work = monitor.rcWork;
  RECT outer;
  ::GetWindowRect(window, &outer);
  POINT at = PlacePicker(button, {W(outer), H(outer)}, work);
  ::SetWindowPos(window, nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);

  // One tooltip tool per cell, each with the cell's name.
  tooltip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP, CW_USEDEFAULT,
                            CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, window, nullptr, instance, nullptr);
  // A tooltip that could not be created costs only the colour names; the later uses test the
  // handle too.
  if (tooltip) {
    for (int i = 0; i < colorCount; i++) {
      std::wstring name = PickerColorName(i);
      TTTOOLINFOW tool = {};
      tool.cbSize = sizeof(tool);
      tool.hwnd = window;
      tool.uId = 1;
      ItemRect(i, &tool.rect);
      tool.lpszText = name.data();
      ::SendMessageW(tooltip, TTM_ADDTOOLW, 0, LPARAM(&tool));
    }
  }

  // The item holding the colour the popup opens with.
  chosenItem = kPickerNone;
  if (currentColor == kColorDefault && !defaultText.empty()) {
    chosenItem = kPickerDefault;
  } else {
    // Stops at the first matching cell. kColorDefault has a high byte no cell has, so without a
    // default item it matches none and the more-colours item is marked, if there is one.
    for (int i = 0; i < colorCount && chosenItem == kPickerNone; i++) {
      if (PickerColor(i) == currentColor) chosenItem = i;
    }
    if (chosenItem == kPickerNone && !customText.empty()) chosenItem = kPickerCustom;
  }

  ::ShowWindow(window, SW_SHOWNA);
  // The loop below paints the popup before tracking starts. It ends because BeginPaint in
  // OnPickerPaint clears the update region that produces WM_PAINT.
  MSG msg;
  while (PeekMessageW(&msg, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE)) DispatchMessageW(&msg);
  ::SetCapture(window);
  // The capture is taken last and must be held on return, since TrackPicker runs only as long as
  // the popup has it.
  return true;
}

void CColorButton::LayOutPicker() {
  const bool hasDefault = !defaultText.empty(), hasCustom = !customText.empty();
  SIZE text = {0, 0};
  if (hasDefault || hasCustom) {
    HDC dc = ::GetDC(popup.m_hWnd);
    // The text has to be measured in the font PaintItem draws with, or labels could be cut off.
    HGDIOBJ old = SelectObject(dc, popupFont ? popupFont : GetStockObject(DEFAULT_GUI_FONT));
    SIZE a = TextSize(dc, defaultText), b = TextSize(dc, customText);
    SelectObject(dc, old);
    ::ReleaseDC(popup.m_hWnd, dc);
    const int pad = 2 * (kTextBorder + kTextMargin);
    // Both text items take the larger width and height, so they look alike.
    text = {std::max(a.cx, b.cx) + pad, std::max(a.cy, b.cy) + pad};
  }
  const int gridWidth = columns * cellWidth;
  // A grid of 8 cells of 18 is 144 wide. A text item of 200 widens the popup, and the grid is
  // centred with (200 - 144) / 2 = 28 pixels at each side.
  const int width = std::max(gridWidth, int(text.cx));
  int y = 0;
  defaultRect = {0, 0, 0, 0};
  customRect = {0, 0, 0, 0};
  if (hasDefault) {
    defaultRect = {0, y, width, y + text.cy};
    y += text.cy;
  }
  gridRect = {(width - gridWidth) / 2, y, (width - gridWidth) / 2 + gridWidth, y + rows * cellHeight};
  y += rows * cellHeight;
  if (hasCustom) {
    customRect = {0, y, width, y + text.cy};
    y += text.cy;
  }
  // A missing item's rectangle stays empty and is not moved, which is how ItemAt and ItemRect know
  // that it is not there.
  for (RECT* r : {&defaultRect, &gridRect, &customRect}) {
    if (!IsRectEmpty(r)) OffsetRect(r, margins.left, margins.top);
  }
  ::SetWindowPos(popup.m_hWnd, nullptr, 0, 0, width + margins.left + margins.right, y + margins.top + margins.bottom,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CColorButton::TrackPicker() {
  HWND window = popup.m_hWnd;
  bool done = false;
  MSG msg;
  // Losing the capture to another window also ends the loop; popupResult is still FALSE from
  // RunPicker, so that is a cancel.
  while (!done && ::GetCapture() == window) {
    BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got <= 0) {
      // WM_QUIT ends the popup as a cancel and goes back to the outer loop.
      popupResult = FALSE;
      // Taking WM_QUIT out of the queue uses it up, so it is posted again with its exit code.
      if (got == 0) PostQuitMessage(int(msg.wParam));
      break;
    }
    // The mouse messages below are not dispatched, so the tooltip control sees them only through
    // this relay.
    if (tooltip) ::SendMessageW(tooltip, TTM_RELAYEVENT, 0, LPARAM(&msg));
    switch (msg.message) {
      case WM_MOUSEMOVE:
        SetHotItem(ItemAt(PointIn(msg, window)));
        break;
      case WM_LBUTTONUP:
        // The release point decides, even if no move to it was reported. A release outside the
        // items makes hotItem kPickerNone and so cancels.
        SetHotItem(ItemAt(PointIn(msg, window)));
        popupResult = hotItem != kPickerNone;
        done = true;
        break;
      case WM_RBUTTONDOWN:
        popupResult = FALSE;
        done = true;
        break;
      case WM_KEYDOWN:
        OnPickerKey(msg.wParam, &done);
        break;
      // Swallowed like the key presses; dispatching it would give the focused window a release
      // without its press.
      case WM_KEYUP:
        break;
      default:
        DispatchMessageW(&msg);
        break;
    }
  }
  // Tested so that a window which has taken the capture meanwhile keeps it.
  if (::GetCapture() == window) ReleaseCapture();
}

void CColorButton::OnPickerKey(WPARAM key, bool* done) {
  const bool hasDefault = !defaultText.empty(), hasCustom = !customText.empty();
  int delta = 0;
  switch (key) {
    case VK_RETURN:
    case VK_SPACE:
      // Return or Space with nothing hot closes the popup as a cancel.
      popupResult = hotItem != kPickerNone;
      *done = true;
      return;
    case VK_ESCAPE:
      popupResult = FALSE;
      *done = true;
      return;
    case VK_LEFT: delta = -1; break;
    case VK_RIGHT: delta = 1; break;
    // Up and down move by a whole row, the number of columns in cells.
    case VK_UP: delta = -columns; break;
    case VK_DOWN: delta = columns; break;
    default: return;
  }
  // Arrow keys only move the hot item; choosing it takes Return or Space.
  SetHotItem(PickerStep(hotItem, delta, colorCount, hasDefault, hasCustom));
}

bool CColorButton::RunPicker() {
  popupResult = FALSE;
  if (OpenPicker()) {
    TrackPicker();
    // Destroyed before the popup that owns it, while the handle is still valid.
    if (tooltip) ::DestroyWindow(tooltip);
    tooltip = nullptr;
    ::DestroyWindow(popup.m_hWnd);
    if (popupResult) {
      // The popup is already gone here, so its capture and loop cannot get in the way of the
      // dialog's own.
      if (hotItem == kPickerCustom) {
        // The dialog starts at the colour the button shows.
        WTL::CColorDialog dialog(currentColor == kColorDefault ? defaultColor : currentColor,
                                 CC_FULLOPEN | CC_ANYCOLOR);
        if (dialog.DoModal(::GetActiveWindow()) == IDOK) {
          currentColor = dialog.GetColor();
        } else {
          // Cancelling the dialog cancels the whole choice, so OnClicked reports it as such.
          popupResult = FALSE;
        }
      } else {
        // SetHotItem put the colour of the hot cell or default item there.
        currentColor = pickerColor;
      }
    }
  } else if (popup.m_hWnd) {
    ::DestroyWindow(popup.m_hWnd);
  }
  // Comes after the window is destroyed, as a class cannot be unregistered while a window of it
  // exists. It also clears up what a failed OpenPicker had created.
  ClosePicker();
  return popupResult != FALSE;
}

void CColorButton::ClosePicker() {
  if (popupFont) DeleteObject(popupFont);
  // Cleared so that neither the destructor nor another call deletes the font twice.
  popupFont = nullptr;
  if (popupPalette) DeleteObject(popupPalette);
  popupPalette = nullptr;
  if (pickerClass_) UnregisterClassW(kPickerClass, GetModuleHandleW(nullptr));
  pickerClass_ = 0;
}

int CColorButton::ItemAt(POINT p) const {
  if (PtInRect(&customRect, p)) return kPickerCustom;
  if (PtInRect(&defaultRect, p)) return kPickerDefault;
  if (!PtInRect(&gridRect, p)) return kPickerNone;
  // With the grid at (2, 25) and 18-pixel cells, the point (60, 50) gives row 25 / 18 = 1 and
  // column 58 / 18 = 3, which is cell 11.
  int row = (p.y - gridRect.top) / cellHeight;
  int column = (p.x - gridRect.left) / cellWidth;
  int cell = row * columns + column;
  // The test against colorCount matters for a last row that is not full.
  return row < rows && column < columns && cell < colorCount ? cell : kPickerNone;
}

bool CColorButton::ItemRect(int index, RECT* r) const {
  if (index == kPickerDefault) {
    *r = defaultRect;
  } else if (index == kPickerCustom) {
    *r = customRect;
  } else if (index >= 0 && index < colorCount) {
    int x = gridRect.left + (index % columns) * cellWidth, y = gridRect.top + (index / columns) * cellHeight;
    *r = {x, y, x + cellWidth, y + cellHeight};
  } else {
    return false;
  }
  // False for a missing item; kPickerNone has already returned false above. Painting and
  // invalidating rely on this to skip them.
  return !IsRectEmpty(r);
}

void CColorButton::InvalidateItem(int index) {
  RECT r;
  // No erasing is asked for, since PaintItem fills the item's whole rectangle; this avoids
  // flicker.
  if (popup.m_hWnd && ItemRect(index, &r)) ::InvalidateRect(popup.m_hWnd, &r, FALSE);
}

void CColorButton::SetHotItem(int index) {
  if (index >= colorCount) index = kPickerCustom;
  // Moves within one item stop here, with no repaint and no notification.
  if (index == hotItem) return;
  int previous = hotItem;
  // Set before the repaint of both items, because PaintItem compares against hotItem.
  hotItem = index;
  InvalidateItem(previous);
  InvalidateItem(index);
  BOOL valid = TRUE;
  if (index == kPickerDefault) {
    pickerColor = defaultColor;
  } else if (index >= 0) {
    pickerColor = PickerColor(index);
  } else if (index == kPickerNone) {
    // Tells the parent that the mouse is on no item; currentColor then keeps the last previewed
    // colour.
    valid = FALSE;
  }
  if (trackSelection) {
    if (index != kPickerNone) currentColor = pickerColor;
    // Repaints the button, not the popup, so its swatch follows the preview.
    Invalidate();
    Notify(kColorButtonChanged, currentColor, valid);
  }
}

void CColorButton::PaintItem(HDC dc, int index) {
  RECT r;
  if (!ItemRect(index, &r)) return;
  const bool isText = index < 0;
  const int border = isText ? kTextBorder : kCellBorder;
  const int margin = isText ? kTextMargin : 0;
  // An item that is both hot and chosen is drawn as hot.
  const bool hot = index == hotItem, chosen = !hot && index == chosenItem;
  COLORREF textColor = hot ? hotText : normalText;
  if (hot || chosen) {
    // Text items keep a strip of menu background around the highlight; in cells it reaches the
    // edge.
    if (margin > 0) {
      FillWith(dc, r, menuBack);
      InflateRect(&r, -margin, -margin);
    }
    FillWith(dc, r, selectionFrame);
    InflateRect(&r, -1, -1);
    FillWith(dc, r, hot ? hotFill : chosenFill);
    // One pixel went to the frame, so the rest of the border is taken here. The total equals the
    // plain branch, 2 for a cell and 5 for a text item, and the content does not shift when
    // highlighted.
    InflateRect(&r, -(border - 1), -(border - 1));
  } else {
    FillWith(dc, r, menuBack);
    InflateRect(&r, -(margin + border), -(margin + border));
  }
  if (isText) {
    const std::wstring& label = index == kPickerDefault ? defaultText : customText;
    HGDIOBJ oldFont = SelectObject(dc, popupFont ? popupFont : GetStockObject(DEFAULT_GUI_FONT));
    COLORREF oldColor = SetTextColor(dc, textColor);
    int oldMode = SetBkMode(dc, TRANSPARENT);
    DrawTextW(dc, label.c_str(), int(label.size()), &r, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
    SetBkMode(dc, oldMode);
    SetTextColor(dc, oldColor);
    SelectObject(dc, oldFont);
    return;
  }
  FillWith(dc, r, GetSysColor(COLOR_BTNSHADOW));
  InflateRect(&r, -1, -1);
  HPALETTE oldPalette = nullptr;
  // Only palette displays need this; elsewhere colours are drawn directly.
  const bool paletted = (GetDeviceCaps(dc, RASTERCAPS) & RC_PALETTE) && popupPalette;
  if (paletted) {
    oldPalette = SelectPalette(dc, popupPalette, FALSE);
    RealizePalette(dc);
  }
  FillWith(dc, r, PickerColor(index));
  // Deselected again, so that ClosePicker can delete the palette.
  if (paletted) SelectPalette(dc, oldPalette, FALSE);
}

LRESULT CColorButton::OnPickerPaint(UINT, WPARAM, LPARAM, BOOL&) {
  PAINTSTRUCT ps;
  HDC dc = ::BeginPaint(popup.m_hWnd, &ps);
  RECT client;
  ::GetClientRect(popup.m_hWnd, &client);
  // The frame is drawn inside the client area, in the margins LayOutPicker left around the items.
  if (flatMenus) {
    HBRUSH frame = CreateSolidBrush(GetSysColor(COLOR_GRAYTEXT));
    FrameRect(dc, &client, frame);
    DeleteObject(frame);
  } else {
    DrawEdge(dc, &client, EDGE_RAISED, BF_RECT);
  }
  if (!defaultText.empty()) PaintItem(dc, kPickerDefault);
  for (int i = 0; i < colorCount; i++) PaintItem(dc, i);
  if (!customText.empty()) PaintItem(dc, kPickerCustom);
  ::EndPaint(popup.m_hWnd, &ps);
  return 0;
}

LRESULT CColorButton::OnPickerQueryNewPalette(UINT, WPARAM, LPARAM, BOOL& handled) {
  ::InvalidateRect(popup.m_hWnd, nullptr, FALSE);
  // Lets the default handling run as well; the repaint realizes the palette again in PaintItem.
  handled = FALSE;
  return 0;
}

LRESULT CColorButton::OnPickerPaletteChanged(UINT msg, WPARAM wParam, LPARAM lParam, BOOL&) {
  LRESULT result = popup.DefWindowProc(msg, wParam, lParam);
  // wParam names the window that changed the palette. Repainting for the popup's own change would
  // realize the palette again and could go on without end.
  if (reinterpret_cast<HWND>(wParam) != popup.m_hWnd) ::InvalidateRect(popup.m_hWnd, nullptr, FALSE);
  return result;
}
