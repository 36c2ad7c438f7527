// CImageFrame: the toolbar strip painted along the bottom of the frame (24
// skinned buttons, the zoom slider, the zoom box, separators and the busy
// animation), the frame's layout, tooltips and the busy animation's timer.
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <cstring>

#include "app/application.h"
#include "imaging/image.h"
#include "ui/skin/skin_host.h"
#include "ui/skin/skin_wnd.h"
#include "ui/skin/strip_tooltip.h"
#include "ui/viewer/viewer_frame.h"

namespace {
constexpr int kStripBackground = 36;  // "IMAGE_VIEWER_TOOLBAR_BACKGROUND"
constexpr int kPlayerFullScreenBar = 56;  // "MPF_BACKGROUND"
constexpr int kStripSeparator = 35;   // "IMAGE_VIEWER_TOOLBAR_SPLITTER"
constexpr int kGap = 3;
constexpr UINT_PTR kBusyTimer = 3;

// The array index doubles as the button id: buttons[i], OnToolbarButton's id and the slot numbers
// written out in RecalcLayout all refer to the same row, so moving a row means changing those
// numbers as well.
struct Slot {
  const char* skinKey;  // null: no toolbar button
  // Zero means the slot sends nothing; OnToolbarButton returns early for it.
  UINT command;
  // A key for the localized text lookup, not the text shown. Null leaves the button without a
  // tooltip.
  const wchar_t* tooltip;
};
// Slot 6 is the caption's full-screen button (208).
const Slot kSlots[kViewerButtonCount] = {
    {nullptr, 0, nullptr},
    {"VIEWER_OK_BTN", 1201, L"ID_OK"},
    {"VIEWER_CANCEL_BTN", 1192, L"ID_CANCEL"},
    {"VIEWER_OPTIONS_BTN", 61696, L"ID_OPTIONS"},
    {"VIEWER_SAVE_BTN", 57603, L"ID_SAVE"},
    {"VIEWER_DISCARD_BTN", 61697, L"ID_DISCARD"},
    {nullptr, 208, nullptr},
    {"VIEWER_NETVIGATOR_BTN", 233, L"ID_VIEW_NETVIGATOR"},
    {"VIEWER_PREVIOUS_BTN", 202, L"ID_PREVIOUS"},
    {"VIEWER_NEXT_BTN", 32792, L"ID_NEXT"},
    {"VIEWER_PRINT_BTN", 57607, L"ID_PRINT"},
    {"VIEWER_EMAIL_BTN", 197, L"ID_EMAIL_PICTURES"},
    {"VIEWER_SLIDESHOW_BTN", 207, L"ID_TOOLS_SLIDESHOW"},
    {"VIEWER_DELETE_BTN", 196, L"ID_DELETE"},
    {"VIEWER_ROTATE_90CCW_BTN", 477, L"ID_IMAGE_ROTATECANVAS_90CCW"},
    {"VIEWER_ROTATE_90CW_BTN", 476, L"ID_IMAGE_ROTATECANVAS_90CW"},
    {"VIEWER_CROP_BTN", 195, L"ID_IMAGE_CROP"},
    {"VIEWER_BRIGHTNESS_CONTRAST_BTN", 164, L"ID_IMAGE_BRIGHTNESS_CONTRAST"},
    {"VIEWER_EDITOR_BTN", 163, L"ID_IMAGE_EDITOR"},
    {"VIEWER_ZOOM_OUT_BTN", 32784, L"ID_ZOOM_ZOOMOUT"},
    {"VIEWER_ZOOM_IN_BTN", 32783, L"ID_ZOOM_ZOOMIN"},
    {"VIEWER_ZOOM_ACTUAL_SIZE_BTN", 32786, L"ID_ZOOM_ZOOMACTUAL"},
    {"VIEWER_ZOOM_SHRINK_TO_FIT_BTN", 32788, L"ID_ZOOM_SHRINKTOFIT"},
    {"VIEWER_ZOOM_FIT_WIDTH_BTN", 32790, L"ID_ZOOM_FITWIDTH"},
};

int Width(const RECT& r) { return r.right - r.left; }
int Height(const RECT& r) { return r.bottom - r.top; }

// The button's size: that of its current state's image.
SIZE ButtonSize(const CSkinButton& button) {
  // A state outside the table falls back to image 0, so the array is never indexed out of bounds.
  int state = button.state >= 0 && button.state < kSkinButtonStates ? button.state : 0;
  const RECT& piece = button.stateRects[state];
  return {Width(piece), Height(piece)};
}
}  // namespace

// Finds a skin element by exact, case-sensitive name. Unnamed entries are skipped, and -1 means
// the name is unknown.
int ViewerSkinButtonIndex(const char* name) {
  for (int i = 0; i < kSkinButtonCount; i++) {
    if (kSkinButtonElements[i] && std::strcmp(kSkinButtonElements[i], name) == 0) return i;
  }
  return -1;
}

void CImageFrame::SetupToolbarButtons() {
  const SkinRecords& skin = theApp.GetSkin().records;
  for (int i = 0; i < kViewerButtonCount; i++) {
    if (!kSlots[i].skinKey) continue;
    int index = ViewerSkinButtonIndex(kSlots[i].skinKey);
    // A key the skin table does not know leaves the button's earlier info in place.
    if (index >= 0) buttons[i].SetInfo(skin.buttons[index], false);
  }
  SetupConfirmButtons(ConfirmBar());
  // New skin records: the bar shown now is placed again with their sizes.
  if (confirmLayout != ConfirmLayout::kNone) PlaceConfirmBar();
}

int CImageFrame::FullScreenBarHeight() const {
  return Height(theApp.GetSkin().records.images[kPlayerFullScreenBar].rect);
}

int CImageFrame::StripHeight() const { return Height(theApp.GetSkin().records.images[kStripBackground].rect); }

// The order of the tests matters: an active compare split shows the strip even in full screen or
// with the setting off. Otherwise the image view must be the client pane and the setting on, and
// in full screen the strip must also be popped up.
bool CImageFrame::IsToolbarVisible() const {
  if (compareSplit && clientPane == compareSplit->m_hWnd) return true;  // the compare buttons stay at hand
  if (clientPane != imageView.m_hWnd) return false;
  if (!theApp.Settings().viewerShowToolbar) return false;
  return !(owner && owner->IsFullScreen()) || toolbarPoppedUp;
}

// Moves the zoom box to its skin position on the strip and optionally reports the rectangle.
// Without a frame or box window it returns early and out stays as the caller set it.
void CImageFrame::PlaceZoomBox(RECT* out, bool show) {
  if (!zoomBox.m_hWnd || !m_hWnd) return;
  RECT client;
  GetClientRect(m_hWnd, &client);
  const SkinValues& values = theApp.GetSkin().records.values;
  const RECT& box = values.viewerZoomEdit;
  int strip = client.bottom - StripHeight();
  // With alignment 3 the skin's left value is a distance back from the right edge: a client 800
  // wide and a value of 150 put the box at 650. Otherwise it counts from the left edge.
  int left = values.viewerZoomEditAlign == 3 ? client.right - box.left : client.left + box.left;
  RECT rect = {left, strip + box.top, left + Width(box), strip + box.top + Height(box)};
  if (out) *out = rect;
  zoomBox.SetWindowPosInBkgnd(rect.left, rect.top, Width(rect), Height(rect), show);
}

RECT CImageFrame::BusyAnimationRect(const RECT& strip) const {
  RECT rect = {};
  // An edge of -1 is the layout's mark for no room. The empty rectangle then fails the
  // intersection test in DrawToolbar, so nothing is drawn.
  if (busyRightEdge == -1) return rect;
  int fw = Width(busyAnimation.frameRect), fh = Height(busyAnimation.frameRect);
  rect.right = busyRightEdge;
  rect.left = busyRightEdge - fw - kGap;
  // Centres one frame vertically: a 16 pixel frame in a 40 pixel strip starts 12 pixels down.
  rect.top = strip.top + (Height(strip) - fh) / 2;
  rect.bottom = strip.bottom;
  return rect;
}

void CImageFrame::RecalcLayout() {
  if (!layoutEnabled || !m_hWnd) return;
  RECT client;
  GetClientRect(m_hWnd, &client);
  const LONG L = client.left, R = client.right, B = client.bottom;
  // Stays 0 while the strip is hidden, which gives the client pane and the navigator the full
  // height below.
  int H = 0;
  if (IsToolbarVisible()) {
    H = StripHeight();
    const int S = B - H;
    for (int i = 0; i < kViewerButtonCount; i++) {
      // Slots 1 to 5 are not positioned from the skin's x here, so the loop leaves their
      // rectangles alone.
      if (i >= 1 && i <= 5) continue;
      SIZE size = ButtonSize(buttons[i]);
      int left = buttons[i].align == 3 ? R - buttons[i].x : L + buttons[i].x;
      buttons[i].rect = {left, S + buttons[i].y, left + size.cx, S + buttons[i].y + size.cy};
    }
    separators.clear();
    const RECT& separator = theApp.GetSkin().records.images[kStripSeparator].rect;
    int x = 2;
    // Lays a group out left to right and leaves x after the gap that follows it. With 30 pixel
    // buttons and a 1 pixel separator, the first group fills 2 to 62, its separator goes to 63 and
    // the next group starts at 65. These rectangles replace the ones the loop above gave slots 8
    // to 18.
    auto flow = [&](std::initializer_list<int> slots) {
      for (int slot : slots) {
        SIZE size = ButtonSize(buttons[slot]);
        buttons[slot].rect = {x, S + buttons[slot].y, x + size.cx, S + buttons[slot].y + size.cy};
        x += size.cx;
      }
      separators.push_back(x + (kGap - Width(separator)) / 2);
      x += kGap;
    };
    flow({8, 9});
    flow({10, 11, 12, 13});
    flow({14, 15, 16, 17, 18});
    actionButtonStart = x + kGap;
    // The strip moves with the window's bottom edge: the bar goes with it.
    if (confirmLayout != ConfirmLayout::kNone) PlaceConfirmBar();

    const CSkinSliderInfo& slider = theApp.GetSkin().records.sliders[kViewerZoomSliderIndex];
    int sliderLeft = slider.align == 3 ? R - slider.position.left : L + slider.position.left;
    zoomSlider.rect = {sliderLeft, S + slider.position.top, sliderLeft + Width(slider.position),
                       S + slider.position.top + Height(slider.position)};
    RECT box = {};
    // Only the rectangle is wanted at this point; whether the box is shown depends on the fit
    // tests below.
    PlaceZoomBox(&box, false);

    // The right group gives way from the inside out when the window is narrow.
    auto fits = [&](const RECT& r) { return r.left >= x + kGap; };
    // From here limit follows the left edge of what remains of the right group, and it ends up as
    // the busy animation's right edge.
    int limit = buttons[22].rect.left;
    if (!fits(buttons[22].rect)) {
      for (int slot : {21, 22, 23}) buttons[slot].rect = {};
      limit = box.left;
    }
    if (!fits(box)) {
      ShowWindow(zoomBox.m_hWnd, SW_HIDE);
      // Must read these rectangles before the next test can empty them.
      limit = std::min({buttons[19].rect.left, zoomSlider.rect.left, buttons[20].rect.left});
    } else {
      PlaceZoomBox(nullptr, true);
    }
    if (!fits(buttons[19].rect) || !fits(zoomSlider.rect) || !fits(buttons[20].rect)) {
      // An empty rectangle is the sign for a hidden control: DrawToolbar does not paint it, and
      // RelayToolbarMouse passes no mouse messages to a button that has one.
      buttons[19].rect = buttons[20].rect = zoomSlider.rect = {};
      limit = buttons[7].rect.left;
    }
    if (!fits(buttons[7].rect)) {
      buttons[7].rect = {};
      limit = L;
    }
    if ((R - L) - limit < Width(busyAnimation.frameRect)) limit = -1;
    busyRightEdge = limit;
    // Needs busyRightEdge, set just above. Painting and the timer reuse this stored rectangle
    // until the next layout.
    busyAnimation.position = BusyAnimationRect({L, S, R, B});
  } else {
    // The zoom box is a real window, so skipping the strip's painting would not remove it.
    if (zoomBox.m_hWnd) ShowWindow(zoomBox.m_hWnd, SW_HIDE);
    for (int slot = 1; slot <= 5; slot++) buttons[slot].rect = {};
  }
  if (HWND nav = navigator.GetHwnd()) {
    RECT n;
    GetWindowRect(nav, &n);
    // GetWindowRect answers in screen coordinates, while the limits below are in the frame's
    // client coordinates.
    MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&n), 2);
    int w = Width(n), h = Height(n);
    // Pulls the navigator back inside the area above the strip: 200 wide at 700 in an 800 wide
    // frame moves to 600. The inner max keeps the upper bound from falling below 0, which
    // std::clamp requires, when the frame is smaller than the navigator.
    int nx = std::clamp(int(n.left), 0, std::max(0, int(R) - w));
    int ny = std::clamp(int(n.top), 0, std::max(0, int(B - H) - h));
    SetWindowPos(nav, nullptr, nx, ny, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  if (clientPane) {
    SetWindowPos(clientPane, nullptr, L, client.top, R - L, B - H, SWP_NOZORDER | SWP_NOACTIVATE);
  }
  InvalidateRect(m_hWnd, nullptr, TRUE);
  if (HWND parent = GetParent(m_hWnd)) UpdateWindow(parent);
}

void CImageFrame::OnPaint() {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(m_hWnd, &ps);
  RECT client;
  GetClientRect(m_hWnd, &client);
  int w = Width(client), h = Height(client);
  // A bitmap is needed only for a non-empty client area. BeginPaint and EndPaint still run for an
  // empty one, so the paint request is settled.
  if (w > 0 && h > 0) {
    // Drawn off screen, then copied in one piece.
    HDC memory = CreateCompatibleDC(dc);
    // Covers the whole client area, not just the invalid part, so drawing code can use client
    // coordinates unchanged.
    HBITMAP bitmap = CreateCompatibleBitmap(dc, w, h);
    HGDIOBJ old = SelectObject(memory, bitmap);
    HBRUSH fill = CreateSolidBrush(imageView.background);
    FillRect(memory, &client, fill);
    DeleteObject(fill);
    DrawToolbar(memory, ps.rcPaint);
    BitBlt(dc, ps.rcPaint.left, ps.rcPaint.top, Width(ps.rcPaint), Height(ps.rcPaint), memory, ps.rcPaint.left,
           ps.rcPaint.top, SRCCOPY);
    // The bitmap has to be deselected before it can be deleted.
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
  }
  EndPaint(m_hWnd, &ps);
}

void CImageFrame::DrawToolbar(HDC dc, const RECT& paint) {
  if (!layoutEnabled || !IsToolbarVisible()) return;
  RECT client;
  GetClientRect(m_hWnd, &client);
  int H = StripHeight();
  RECT strip = {client.left, client.bottom - H, client.right, client.bottom};
  const SkinRecords& skin = theApp.GetSkin().records;
  {
    // The scope ends the source object's life before the zoom box, slider and buttons are drawn.
    CSkinSourceLock source;
    if (source.dc()) {
      const RECT& background = skin.images[kStripBackground].rect;
      SetStretchBltMode(dc, COLORONCOLOR);
      // Only the width is really stretched, since StripHeight comes from this same skin rectangle.
      StretchBlt(dc, strip.left, strip.top, Width(strip), H, source.dc(), background.left, background.top,
                 Width(background), Height(background), SRCCOPY);
      const RECT& separator = skin.images[kStripSeparator].rect;
      for (int x : separators) {
        RECT at = {x, strip.top + (H - Height(separator)) / 2, x + Width(separator), 0};
        at.bottom = at.top + Height(separator);
        RECT meet;
        if (IntersectRect(&meet, &at, &paint)) BlendSkinPiece(source, dc, separator, at.left, at.top, Width(at), Height(at));
      }
    }
  }
  zoomBox.DrawBkgnd(dc);
  RECT meet;
  if (busyAnimation.animating && IntersectRect(&meet, &busyAnimation.position, &paint)) {
    busyAnimation.DrawAt(dc, busyAnimation.position.left, busyAnimation.position.top);
  }
  if (!IsRectEmpty(&zoomSlider.rect) && IntersectRect(&meet, &zoomSlider.rect, &paint)) zoomSlider.Draw(dc);
  HGDIOBJ oldFont = SelectObject(dc, fonts[0] ? fonts[0] : GetStockObject(DEFAULT_GUI_FONT));
  for (CSkinButton& button : buttons) {
    // Skips buttons the layout has hidden and those outside the area being repainted.
    if (!IsRectEmpty(&button.rect) && IntersectRect(&meet, &button.rect, &paint)) button.Draw(dc);
  }
  SelectObject(dc, oldFont);
}

void CImageFrame::OnToolbarButton(UINT id) {
  if (id >= UINT(kViewerButtonCount) || !kSlots[id].command) return;
  // SendMessageW returns only after the command has been handled, so the title update for the zoom
  // slots 19 to 23 comes after the zoom command.
  SendMessageW(m_hWnd, WM_COMMAND, kSlots[id].command, 0);
  if (id >= 19 && id <= 23) UpdateTitle();
}

bool CImageFrame::IsImageLoading() const {
  CImage* image = imageView.GetImage();
  return image && image->loading;
}

void CImageFrame::EnableBusyAnimation(bool on) {
  // Set before the invalidation below, because DrawToolbar checks this flag: once it is off, the
  // repaint leaves the last frame out.
  busyAnimation.animating = on;
  if (on) {
    // The floor of 10 ms also keeps a frame time of 0 from becoming the interval that the
    // switch-off path passes.
    SetViewerTimer(m_hWnd, kBusyTimer, UINT(std::max(busyAnimation.frameTime, 10)));
    return;
  }
  SetViewerTimer(m_hWnd, kBusyTimer, 0);
  InvalidateRect(m_hWnd, &busyAnimation.position, TRUE);
  if (HWND parent = GetParent(m_hWnd)) UpdateWindow(parent);
}

void CImageFrame::OnBusyTimer() {
  // A timer message already queued can still arrive after the timer is stopped.
  if (!busyAnimation.animating) return;
  busyAnimation.Advance();
  InvalidateRect(m_hWnd, &busyAnimation.position, TRUE);
  if (HWND parent = GetParent(m_hWnd)) UpdateWindow(parent);
}

void CImageFrame::ShowTooltip(const wchar_t* text) { ShowStripTooltip(m_hWnd, tooltip, text); }

void CImageFrame::HideTooltip() { HideStripTooltip(tooltip); }

// Compares the hovered slot before and after the controls see the message, so the tooltip changes
// only when the pointer enters another button. Going from slot 9 to 10 replaces it; moving within
// slot 10 leaves it alone.
void CImageFrame::RelayToolbarMouse(MSG* msg) {
  int hotBefore = -1;
  for (int i = 0; i < kViewerButtonCount; i++) {
    if (buttons[i].hotState == CSkinButton::kHover) hotBefore = i;
  }
  zoomSlider.OnMouseMessage(*msg);
  for (CSkinButton& button : buttons) {
    if (!IsRectEmpty(&button.rect)) button.OnMouseMessage(*msg);
  }
  int hotNow = -1;
  for (int i = 0; i < kViewerButtonCount; i++) {
    if (buttons[i].hotState == CSkinButton::kHover) hotNow = i;
  }
  if (hotNow == -1) {
    HideTooltip();
  } else if (hotNow != hotBefore && kSlots[hotNow].tooltip) {
    HideTooltip();
    // Slots up to 5 and slot 13 take their string from the text lookup, the others from the label
    // lookup.
    std::wstring text = (hotNow <= 5 || hotNow == 13) ? theApp.GetLocalizedText(kSlots[hotNow].tooltip)
                                                      : theApp.GetLocalizedLabel(kSlots[hotNow].tooltip);
    ShowTooltip(text.c_str());
  }
}
