// The skinned window's non-client area: the title bar (skin background,
// caption text, the skin's caption buttons), the owner-drawn menu bar and the
// borders, painted from the skin over the system's real caption, border and
// menu bar; the caption buttons' tracking and tooltips, and the menu bar's
// measuring, item drawing and accelerators.
//
// The menu bar's items are owner-drawn; the widths the system gives them are
// learned from its own first painting of the bar (menuMeasuring), after which
// the skin paints the whole bar itself with those widths.
#include <windows.h>
#include <commctrl.h>

#include <cstring>

#include "app/skin/skin_elements.h"
#include "app/skin/skin_loader.h"
#include "ui/skin/skin_bkgnd.h"
#include "ui/skin/skin_host.h"
#include "ui/skin/skin_wnd.h"
#include "ui/skin/wide_string_list.h"

namespace {
constexpr int kCaptionTextGap = 3;   // caption text starts this far right of the system-menu button
constexpr int kMenuWrapMargin = 6;   // an item wraps when it would end within this of the bar's right edge
constexpr int kMaximizedShift = 3;   // caption buttons of a maximized window on Vista or later
constexpr int kCaptionTextLimit = 2048;

// Width and height of a rectangle whose right and bottom edges lie outside it, as GDI counts them:
// left 10 and right 30 give 20.
int W(const RECT& r) { return r.right - r.left; }
int H(const RECT& r) { return r.bottom - r.top; }

// Linear search by exact, case-sensitive name. Null table entries are skipped because strcmp must
// not receive them. The position found doubles as the index into the skin's record arrays, so the
// tables and those arrays must keep the same order.
int FindElement(const char* const* table, int count, const char* name) {
  for (int i = 0; i < count; i++) {
    if (table[i] && std::strcmp(table[i], name) == 0) return i;
  }
  return -1;
}

// The pointer leads into the skin's own records, so it must not outlive the skin. It is null for a
// name the table lacks, and callers test for that before using it.
const CSkinButtonInfo* ButtonDefinition(const Skin& skin, const char* name) {
  int i = FindElement(kSkinButtonElements, kSkinButtonCount, name);
  return i < 0 ? nullptr : &skin.records.buttons[i];
}

const CSkinBkgndPos* BackgroundDefinition(const Skin& skin, const char* name) {
  int i = FindElement(kSkinBkgndElements, kSkinBkgndCount, name);
  return i < 0 ? nullptr : &skin.records.backgrounds[i];
}

// SetupCaptionButtons gives entry i to m_captionButtons[i] and uses i as the button's id, so
// reordering these names would put images on the wrong buttons.
constexpr const char* kCaptionElements[4] = {"SYSMENU_BTN", "MAX_BTN", "MIN_BTN", "CLOSE_BTN"};

// Windows XP reports major version 5 and Vista 6. The structure starts zeroed, so a failed query
// counts as an older system.
bool IsVistaOrLater() {
  OSVERSIONINFOW info = {sizeof(info)};
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  GetVersionExW(&info);
#pragma GCC diagnostic pop
  return info.dwMajorVersion > 5;
}

// An off-screen surface compatible with a target DC, copied to it in one piece.
class OffscreenArea {
 public:
  OffscreenArea(HDC target, int cx, int cy) : target_(target), cx_(cx), cy_(cy) {
    // An empty size leaves all handles null. dc() then returns null, which callers take as the
    // sign to paint nothing.
    if (cx <= 0 || cy <= 0) return;
    dc_ = CreateCompatibleDC(target);
    bitmap_ = CreateCompatibleBitmap(target, cx, cy);
    // old_ doubles as the success flag: it is set only when both the DC and the bitmap exist and
    // the bitmap went in, and dc() tests nothing else.
    if (dc_ && bitmap_) old_ = SelectObject(dc_, bitmap_);
  }
  ~OffscreenArea() {
    // The bitmap has to leave the DC first, since GDI does not delete a bitmap that is still
    // selected.
    if (old_) SelectObject(dc_, old_);
    if (bitmap_) DeleteObject(bitmap_);
    if (dc_) DeleteDC(dc_);
  }
  OffscreenArea(const OffscreenArea&) = delete;
  OffscreenArea& operator=(const OffscreenArea&) = delete;

  HDC dc() const { return old_ ? dc_ : nullptr; }
  void CopyTo(int x, int y) const {
    if (dc()) BitBlt(target_, x, y, cx_, cy_, dc_, 0, 0, SRCCOPY);
  }

 private:
  HDC target_;
  int cx_, cy_;
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ old_ = nullptr;
};

// Copies a piece of the skin bitmap opaquely (borders are not blended).
void CopySkin(HDC dc, HDC skinDc, int x, int y, int cx, int cy, int sx, int sy, int sw, int sh) {
  if (cx <= 0 || cy <= 0 || sw <= 0 || sh <= 0) return;
  // Equal sizes need no scaling, so a plain copy does. Otherwise the stretch mode is changed for
  // this one call and put back, because the DC belongs to the caller. COLORONCOLOR drops or
  // repeats pixels without mixing their colours.
  if (cx == sw && cy == sh) {
    BitBlt(dc, x, y, cx, cy, skinDc, sx, sy, SRCCOPY);
  } else {
    int oldMode = SetStretchBltMode(dc, COLORONCOLOR);
    StretchBlt(dc, x, y, cx, cy, skinDc, sx, sy, sw, sh, SRCCOPY);
    SetStretchBltMode(dc, oldMode);
  }
}

// Guards the border copies against definitions that are empty or reach past the bitmap, so a piece
// that fails here is simply not drawn.
bool PieceInside(const RECT& piece, const Skin& skin) {
  return !IsRectEmpty(&piece) && piece.left >= 0 && piece.top >= 0 && piece.right <= skin.image.width() &&
         piece.bottom <= skin.image.height();
}
}  // namespace

// ---------------------------------------------------------------------------
// Caption buttons.

void CSkinWnd::SetupCaptionButtons() {
  Skin* skin = CurrentSkin();
  for (int i = 0; i < 4; i++) {
    CSkinButton& button = m_captionButtons[i];
    button.owner = m_hWnd;
    button.id = UINT(i);
    if (skin) {
      // A button whose name has no definition keeps the one it had. Owner and id are set even
      // without a skin. Nothing is redrawn here; positions come later from LayoutCaptionButtons.
      if (const CSkinButtonInfo* info = ButtonDefinition(*skin, kCaptionElements[i])) button.SetInfo(*info, false);
    }
  }
  for (auto& button : m_extraButtons) button->owner = m_hWnd;
}

// Works in window coordinates, where the top left corner of the frame is 0,0. PaintTitle calls it
// on each paint, so the rectangles used for drawing follow the current size and maximized state.
void CSkinWnd::LayoutCaptionButtons() {
  if (!m_hWnd) return;
  RECT wr;
  ::GetWindowRect(m_hWnd, &wr);
  OffsetRect(&wr, -wr.left, -wr.top);
  bool maximized = ::IsZoomed(m_hWnd) != FALSE;
  int d = maximized && IsVistaOrLater() ? kMaximizedShift : 0;
  if (Skin* skin = CurrentSkin()) {
    // The maximize button changes its definition with the window: restore images while maximized,
    // maximize images otherwise. This has to come before place, which reads the image size and
    // offsets from the definition.
    if (const CSkinButtonInfo* info = ButtonDefinition(*skin, maximized ? "NORMAL_BTN" : "MAX_BTN"))
      m_captionButtons[kCaptionMaximize].SetInfo(*info, false);
  }
  auto place = [&](CSkinButton& button) {
    // The button takes the size of its current state's image; a state outside the table falls back
    // to image 0.
    const RECT& image = button.stateRects[button.state >= 0 && button.state < kSkinButtonStates ? button.state : 0];
    // With align 3, x counts back from the right edge: in a window 800 wide, x = 30 puts the left
    // edge at 770. Otherwise x counts from the left and the maximized shift is added, so x = 5
    // becomes 8 when d is 3. The vertical position takes the shift in both cases.
    button.rect.left = button.align == 3 ? wr.right - button.x : wr.left + button.x + d;
    button.rect.right = button.rect.left + W(image);
    button.rect.top = wr.top + button.y + d;
    button.rect.bottom = button.rect.top + H(image);
  };
  for (CSkinButton& button : m_captionButtons) place(button);
  for (auto& button : m_extraButtons) place(*button);
}

// Null means the button has no tip, as for the system-menu button. The maximize text depends on
// the window's state at the time of the call.
const wchar_t* CSkinWnd::CaptionButtonTip(int index) const {
  switch (index) {
    case kCaptionMaximize:
      return ::IsZoomed(m_hWnd) ? L"Restore Down" : L"Maximize";
    case kCaptionMinimize:
      return L"Minimize";
    case kCaptionClose:
      return L"Close";
    default:
      return nullptr;
  }
}

// Feeds each message to the buttons and compares which one is hovered before and after, so the
// tooltip is rebuilt only when the hovered button changes.
BOOL CSkinWnd::PreTranslateMessage(MSG* msg) {
  if (!m_hWnd) return FALSE;
  if (m_tooltip) ::SendMessageW(m_tooltip, TTM_RELAYEVENT, 0, LPARAM(msg));
  int hotCaptionBefore = -1, hotExtraBefore = -1;
  for (int i = 0; i < 4; i++) {
    // Only hover counts. A held-down button has hot state 4, so pressing it looks like leaving it
    // and removes the tip below.
    if (m_captionButtons[i].hotState == CSkinButton::kHover) hotCaptionBefore = i;
  }
  for (size_t i = 0; i < m_extraButtons.size(); i++) {
    if (m_extraButtons[i]->hotState == CSkinButton::kHover) hotExtraBefore = int(i);
  }
  for (CSkinButton& button : m_captionButtons) button.OnMouseMessage(*msg);
  for (auto& button : m_extraButtons) button->OnMouseMessage(*msg);
  int hotCaption = -1, hotExtra = -1;
  for (int i = 0; i < 4; i++) {
    if (m_captionButtons[i].hotState == CSkinButton::kHover) hotCaption = i;
  }
  for (size_t i = 0; i < m_extraButtons.size(); i++) {
    if (m_extraButtons[i]->hotState == CSkinButton::kHover) hotExtra = int(i);
  }
  // Caption buttons take precedence over extra ones. While the same button stays hovered nothing
  // is done, which leaves its tip standing; recreating it on each mouse move would keep restarting
  // it.
  if (hotCaption >= 0) {
    if (hotCaption != hotCaptionBefore) {
      RemoveTooltip();
      if (const wchar_t* tip = CaptionButtonTip(hotCaption)) ShowTooltip(tip);
    }
  } else if (hotExtra >= 0) {
    if (hotExtra != hotExtraBefore) {
      RemoveTooltip();
      ShowTooltip(m_extraButtons[size_t(hotExtra)]->caption.c_str());
    }
  } else {
    RemoveTooltip();
  }
  // FALSE lets the message go on to normal dispatch, even when a button has used it.
  return FALSE;
}

void CSkinWnd::ShowTooltip(const wchar_t* text) {
  TTTOOLINFOW tool = {};
  tool.cbSize = sizeof(tool);
  // With this flag uId is a window handle, so the whole window is one tool. The same hwnd and uId
  // pair identifies it when the text is updated below.
  tool.uFlags = TTF_IDISHWND;
  tool.hwnd = m_hWnd;
  tool.uId = UINT_PTR(m_hWnd);
  if (!m_tooltip) {
    m_tooltip = ::CreateWindowExW(0, TOOLTIPS_CLASSW, nullptr, TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT,
                                CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, m_hWnd, nullptr, nullptr, nullptr);
    if (!m_tooltip) return;
    tool.lpszText = const_cast<wchar_t*>(L"");
    ::SendMessageW(m_tooltip, TTM_ADDTOOLW, 0, LPARAM(&tool));
    ::SendMessageW(m_tooltip, TTM_ACTIVATE, TRUE, 0);
  }
  tool.lpszText = const_cast<wchar_t*>(text);
  ::SendMessageW(m_tooltip, TTM_UPDATETIPTEXTW, 0, LPARAM(&tool));
}

// Destroys the control instead of hiding it, so the next ShowTooltip starts with a fresh one.
// Clearing the handle makes repeated calls harmless and tells ShowTooltip to create it again.
void CSkinWnd::RemoveTooltip() {
  if (!m_tooltip) return;
  ::SendMessageW(m_tooltip, TTM_ACTIVATE, FALSE, 0);
  ::DestroyWindow(m_tooltip);
  m_tooltip = nullptr;
}

// ---------------------------------------------------------------------------
// Painting.

void CSkinWnd::RedrawCaption() {
  if (m_fullScreen || !m_hWnd) return;
  RECT title = TitleBarRectInWindow(m_hWnd);
  // Without a title bar there is no caption to paint. Otherwise the message goes out with wParam
  // 1, which stands for the whole frame, so OnNcPaint repaints menu bar and borders as well.
  if (IsRectEmpty(&title)) return;
  // Painted directly: an invalidated frame gets no WM_NCPAINT under Wine
  // once the skin has painted it (see RedrawFrame).
  ::SendMessageW(m_hWnd, WM_NCPAINT, 1, 0);
}

LRESULT CSkinWnd::OnNcPaint(WPARAM wParam, LPARAM lParam, BOOL& handled) {
  if (!CurrentSkin()) {
    handled = FALSE;
    return 0;
  }
  // The default painting makes the system draw its menu bar and send the WM_DRAWITEM messages from
  // which OnDrawItem learns the widths. The skin then paints over the result. If the last width
  // arrives during this call, measuring is already over and PaintMenuBar can draw the titles in
  // the same pass.
  if (m_menuMeasuring) DefWindowProc(WM_NCPAINT, wParam, lParam);
  // In full screen the message still counts as handled, so neither the system nor the skin draws a
  // frame.
  if (m_fullScreen) return 0;
  HDC dc = ::GetWindowDC(m_hWnd);
  if (!dc) return 0;
  PaintFrame(dc);
  ::ReleaseDC(m_hWnd, dc);
  return 0;
}

void CSkinWnd::PaintFrame(HDC dc) {
  RECT window;
  ::GetWindowRect(m_hWnd, &window);
  // The client area's origin, turned into window coordinates below, marks where the menu bar ends.
  POINT client = {0, 0};
  ::ClientToScreen(m_hWnd, &client);
  client.x -= window.left;
  client.y -= window.top;
  OffsetRect(&window, -window.left, -window.top);
  if (IsRectEmpty(&window)) return;
  RECT title = TitleBarRectInWindow(m_hWnd);
  // Border thickness is read from the title bar's position: a window 800 wide whose title ends at
  // 792 gives bx = 8. by is the gap above the title and also serves as the bottom border's height.
  int bx = window.right - title.right;
  int by = title.top - window.top;

  PaintTitle(dc, window, title);
  RECT menuArea = {bx, title.bottom, window.right - bx, client.y};
  // Menu rows overlap by one pixel. With a menu height of 20 the step is 19, so 38 pixels between
  // title and client area make two rows. The test below avoids dividing by zero.
  int menuStep = GetSystemMetrics(SM_CYMENU) - 1;
  int rows = menuStep > 0 ? (client.y - title.bottom) / menuStep : 0;
  PaintMenuBar(dc, menuArea, rows);
  PaintBorders(dc, window, title, bx, by);
}

void CSkinWnd::PaintTitle(HDC dc, const RECT& window, const RECT& title) {
  Skin* skin = CurrentSkin();
  // Starts at the window's top edge, not the title's, so the strip of border above the title is
  // covered too.
  RECT area = {0, 0, W(window), title.bottom};
  OffscreenArea off(dc, W(area), H(area));
  if (!skin || !off.dc()) return;
  CSkinBkgnd background;
  if (const CSkinBkgndPos* pos = BackgroundDefinition(*skin, "TITLE_BAR_BK")) background.SetPos(*pos);
  background.Draw(off.dc(), 0, 0, W(area), H(area));

  // The caption text, ending before the first extra button.
  const RECT& sysMenu = m_captionButtons[kCaptionSysMenu].rect;
  // The text's right limit is the leftmost extra button, whichever side it is aligned to; with no
  // extra buttons it is the window's width.
  int right = W(window);
  for (const auto& button : m_extraButtons) {
    int left = button->align == 3 ? W(window) - button->x : button->x;
    if (left < right) right = left;
  }
  wchar_t text[kCaptionTextLimit] = {};
  ::GetWindowTextW(m_hWnd, text, kCaptionTextLimit);
  // Centred in the title bar: aligned to the system-menu button's bottom,
  // the letters' tails reached into the menu bar, which painted over them.
  RECT textRect = {sysMenu.right + kCaptionTextGap, 0, right, title.bottom};
  HGDIOBJ oldFont = m_captionFont ? SelectObject(off.dc(), m_captionFont) : nullptr;
  SetBkMode(off.dc(), TRANSPARENT);
  SetTextColor(off.dc(), m_active ? skin->records.values.titleText : skin->records.values.titleText2);
  DrawTextW(off.dc(), text, -1, &textRect, DT_END_ELLIPSIS | DT_SINGLELINE | DT_VCENTER);
  if (oldFont) SelectObject(off.dc(), oldFont);

  // Buttons are placed just before they are drawn, and they go on after the text so that they
  // cover it where the two meet.
  LayoutCaptionButtons();
  for (CSkinButton& button : m_captionButtons) button.Draw(off.dc());
  for (auto& button : m_extraButtons) button->Draw(off.dc());
  off.CopyTo(0, 0);
}

void CSkinWnd::PaintMenuBar(HDC dc, const RECT& area, int rows) {
  Skin* skin = CurrentSkin();
  OffscreenArea off(dc, W(area), H(area));
  if (!skin || !off.dc()) return;
  const SkinValues& values = skin->records.values;
  FillSolid(off.dc(), 0, 0, W(area), H(area), values.menuBk);
  CSkinCtrl* pane = MainPane();
  CWideStringList titles;
  // While widths are still being learned only the background is painted, since the titles could
  // not be placed yet.
  if (!m_menuMeasuring && pane && pane->GetMenuTitles(&titles)) {
    CSkinHost* host = GetSkinHost();
    int itemHeight = GetSystemMetrics(SM_CYMENU);
    HGDIOBJ oldFont = m_menuFont ? SelectObject(off.dc(), m_menuFont) : nullptr;
    SetBkMode(off.dc(), TRANSPARENT);
    SetTextColor(off.dc(), values.menuText);
    RECT item = {0, 0, 0, itemHeight};
    int wraps = 0;
    int count = titles.GetCount();
    for (int i = 0; i < count; i++) {
      int width = i < int(m_menuItemWidths.size()) ? m_menuItemWidths[size_t(i)] : 0;
      item.right = item.left + width;
      // rows comes from the height the system gave the bar. An item wraps when it would pass the
      // margin: in a bar 300 wide, one ending at 295 exceeds 294 and moves down. The last item is
      // forced down if a row is still unused, because the system must have wrapped something to
      // make the bar that tall.
      if (wraps < rows - 1 && (item.right > W(area) - kMenuWrapMargin || i == count - 1)) {
        wraps++;
        // The one-pixel overlap matches the step in PaintFrame: with height 20, the first row
        // spans 0 to 20 and the second 19 to 39.
        int top = item.bottom - 1;
        item = {0, top, width, top + itemHeight};
      }
      std::wstring text = host ? host->GetLocalizedMenuText(titles[i]) : std::wstring(titles[i]);
      RECT textRect = item;
      DrawTextW(off.dc(), text.c_str(), int(text.size()), &textRect, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
      item.left = item.right;
    }
    if (oldFont) SelectObject(off.dc(), oldFont);
  }
  off.CopyTo(area.left, area.top);
}

void CSkinWnd::PaintBorders(HDC dc, const RECT& window, const RECT& title, int bx, int by) {
  // Supplies both the skin and the DC its bitmap is copied from, so it has to live until the last
  // copy below.
  CSkinSourceLock source;
  Skin* skin = source.skin();
  if (!skin) return;
  const CSkinBkgndPos* border = BackgroundDefinition(*skin, "BORDER");
  if (!border) return;
  int ww = W(window), wh = H(window);
  // Left: the piece's left columns, stretched to the height.
  if (PieceInside(border->leftEdge, *skin)) {
    const RECT& p = border->leftEdge;
    // Starts two pixels above the title's bottom and stops at the bottom border. With height 600,
    // by 8 and title bottom 30, it runs from 28 for 564 pixels, to 592.
    int top = title.bottom - 2, height = wh - by - top;
    // The border is never widened: a piece narrower than bx is used at its own width, a wider one
    // is cut to bx.
    int width = bx < W(p) ? bx : W(p);
    CopySkin(dc, source.dc(), 0, top, width, height, p.left, p.top, width, H(p));
  }
  // Right: the piece's right-most columns.
  if (PieceInside(border->rightEdge, *skin)) {
    const RECT& p = border->rightEdge;
    int top = title.bottom - 2, height = wh - by - top;
    int width = bx < W(p) ? bx : W(p);
    // The source columns are counted back from the piece's right edge, so cutting keeps the
    // outermost ones.
    CopySkin(dc, source.dc(), ww - bx, top, width, height, p.right - width, p.top, width, H(p));
  }
  // Bottom: the piece's bottom rows, stretched to the width.
  if (PieceInside(border->bottomEdge, *skin)) {
    const RECT& p = border->bottomEdge;
    int height = by < H(p) ? by : H(p);
    // Leaves bx free at each end for the corners. The source rows are counted up from the piece's
    // bottom, which keeps the outer edge when the piece is taller than the border.
    CopySkin(dc, source.dc(), bx, wh - by, ww - 2 * bx, height, p.left, p.bottom - height, W(p), height);
  }
  // Bottom corners, unscaled, from the pieces' outer corners.
  if (PieceInside(border->bottomLeft, *skin)) {
    const RECT& p = border->bottomLeft;
    int width = bx < W(p) ? bx : W(p), height = by < H(p) ? by : H(p);
    CopySkin(dc, source.dc(), 0, wh - height, width, height, p.left, p.bottom - height, width, height);
  }
  if (PieceInside(border->bottomRight, *skin)) {
    const RECT& p = border->bottomRight;
    int width = bx < W(p) ? bx : W(p), height = by < H(p) ? by : H(p);
    CopySkin(dc, source.dc(), ww - width, wh - height, width, height, p.right - width, p.bottom - height, width,
             height);
  }
}

// ---------------------------------------------------------------------------
// Menu bar.

LRESULT CSkinWnd::OnMeasureItem(MEASUREITEMSTRUCT* mis, BOOL& handled) {
  // Anything other than a menu item is handed back as unhandled.
  if (!mis || mis->CtlType != ODT_MENU) {
    handled = FALSE;
    return 0;
  }
  CSkinHost* host = GetSkinHost();
  const wchar_t* key = reinterpret_cast<const wchar_t*>(mis->itemData);
  // The item data is the text key. The host translates it; without a host the key itself is shown,
  // and a null key gives empty text. OnDrawItem resolves its text the same way, so measured and
  // drawn text agree.
  std::wstring text = key ? (host ? host->GetLocalizedMenuText(key) : std::wstring(key)) : std::wstring();
  HDC dc = ::GetDC(m_hWnd);
  RECT r = {0, 0, 0, 0};
  // DT_CALCRECT only computes the rectangle and draws nothing. Just the width is reported back.
  DrawTextW(dc, text.c_str(), int(text.size()), &r, DT_SINGLELINE | DT_CALCRECT);
  ::ReleaseDC(m_hWnd, dc);
  mis->itemWidth = UINT(W(r));
  return 0;
}

LRESULT CSkinWnd::OnDrawItem(DRAWITEMSTRUCT* dis, BOOL& handled) {
  if (!dis || dis->CtlType != ODT_MENU) {
    handled = FALSE;
    return 0;
  }
  if (m_menuMeasuring) {
    CSkinCtrl* pane = MainPane();
    if (!pane) return 0;
    CWideStringList titles;
    pane->GetMenuTitles(&titles);
    // Widths are appended in the order the items are drawn, and PaintMenuBar reads them by title
    // index, so the two orders must agree. With five titles the fifth item ends measuring; with
    // none, the first item does. Nothing is drawn in this phase.
    if (int(m_menuItemWidths.size()) < titles.GetCount()) m_menuItemWidths.push_back(W(dis->rcItem));
    if (int(m_menuItemWidths.size()) == titles.GetCount()) m_menuMeasuring = false;
    return 0;
  }
  Skin* skin = CurrentSkin();
  if (!skin) return 0;
  const SkinValues& values = skin->records.values;
  COLORREF fill = values.menuBk;
  // Selection wins over hover, and hover is ignored while the window is inactive.
  if (dis->itemState & ODS_SELECTED) {
    fill = values.menuBkSelected;
  } else if ((dis->itemState & ODS_HOTLIGHT) && !(dis->itemState & ODS_INACTIVE)) {
    fill = values.menuBkHighlighted;
  }
  const RECT& r = dis->rcItem;
  FillSolid(dis->hDC, r.left, r.top, W(r), H(r), fill);
  CSkinHost* host = GetSkinHost();
  const wchar_t* key = reinterpret_cast<const wchar_t*>(dis->itemData);
  std::wstring text = key ? (host ? host->GetLocalizedMenuText(key) : std::wstring(key)) : std::wstring();
  RECT textRect = r;
  // The DC comes from the caller, so text mode and colour are put back after drawing.
  int oldMode = SetBkMode(dis->hDC, TRANSPARENT);
  COLORREF oldColor = SetTextColor(dis->hDC, values.menuText);
  DrawTextW(dis->hDC, text.c_str(), int(text.size()), &textRect, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
  SetTextColor(dis->hDC, oldColor);
  SetBkMode(dis->hDC, oldMode);
  return 0;
}

LRESULT CSkinWnd::OnMenuChar(WPARAM wParam) {
  // The high word describes the active menu: 0 for the menu bar, MF_POPUP for a popup, MF_SYSMENU
  // for the system menu, which is refused. Returning 0 leaves the key without a match.
  UINT type = HIWORD(wParam);
  if (!(type == 0 || ((type & MF_POPUP) && !(type & MF_SYSMENU)))) return 0;
  CSkinCtrl* pane = MainPane();
  if (!pane) return 0;
  wchar_t typed = wchar_t(LOWORD(wParam));
  // Both the typed character and the marked one are upper-cased, so the match ignores case.
  CharUpperBuffW(&typed, 1);
  CWideStringList titles;
  pane->GetMenuTitles(&titles);
  for (int i = 0; i < titles.GetCount(); i++) {
    const wchar_t* title = titles[i];
    int length = int(wcslen(title));
    // From the second-to-last character back: an "&" followed by the typed
    // character, itself not preceded by "&".
    for (int k = length - 2; k >= 0; k--) {
      // Starting at length - 2 guarantees a character after the "&" and skips titles too short to
      // hold a pair. For "&File" and a typed f, k = 0 finds F and matches.
      if (title[k] != L'&') continue;
      // The second half of "&&" marks no accelerator: in "A&&B" a typed b finds nothing.
      if (k > 0 && title[k - 1] == L'&') continue;
      wchar_t next = title[k + 1];
      CharUpperBuffW(&next, 1);
      // The high word tells the system to execute an item, the low word which one. The title's
      // index serves as the item's position, so titles must come in menu order.
      if (next == typed) return LRESULT((MNC_EXECUTE << 16) | i);
    }
  }
  return 0;
}
