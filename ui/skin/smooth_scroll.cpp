/*
 * Draws two buttons and a slider inside a scroll bar's frame and routes the mouse to them. Bind
 * ties the one shared instance to a window and loads the skin images, leaving the parts with empty
 * rectangles. Paint then gives them their places in window coordinates, and FilterMessage relies
 * on those places when it offers mouse messages to the parts and repaints what changed. Hide
 * empties the places again until the next Paint.
 */
#include "ui/skin/smooth_scroll.h"

#include <cstring>

#include "app/skin/skin_elements.h"
#include "app/skin/skin_loader.h"
#include "ui/skin/skin_host.h"

namespace {

SmoothScrollControl g_control;

int IndexOf(const char* const* table, int count, const char* name) {
  for (int i = 0; i < count; i++) {
    if (table[i] && std::strcmp(table[i], name) == 0) return i;
  }
  return -1;
}

int W(const RECT& r) { return r.right - r.left; }
int H(const RECT& r) { return r.bottom - r.top; }

// The size of the image a button draws now.
SIZE DrawnSize(const CSkinButton& b) {
  // An out-of-range state gives a zero size, so Paint reserves no height for that button and the
  // slider takes the space.
  int state = b.DrawnState();
  if (state < 0 || state >= kSkinButtonStates) return {0, 0};
  return {W(b.stateRects[state]), H(b.stateRects[state])};
}

}  // namespace

SmoothScrollControl& TheSmoothScrollControl() { return g_control; }

SmoothScrollControl::SmoothScrollControl() {
  upper.id = kSmoothScrollUpperId;
  lower.id = kSmoothScrollLowerId;
  slider.notifyValue = kSmoothScrollNotify;
  slider.maximum = kSmoothScrollMaximum;
  slider.position = kSmoothScrollRest;
}

void SmoothScrollControl::Bind(HWND window) {
  window_ = window;
  // No place until the bar paints it.
  upper.rect = lower.rect = slider.rect = RECT{};
  upper.owner = lower.owner = slider.owner = window;
  upper.id = kSmoothScrollUpperId;
  lower.id = kSmoothScrollLowerId;
  slider.notifyValue = kSmoothScrollNotify;
  slider.maximum = kSmoothScrollMaximum;
  // Without a skin, or when a name is not in its table, the part keeps the images it already had.
  if (Skin* skin = CurrentSkin()) {
    int up = IndexOf(kSkinButtonElements, kSkinButtonCount, "SCROLL_PAGEUP_ARROW_BTN");
    int down = IndexOf(kSkinButtonElements, kSkinButtonCount, "SCROLL_PAGEDOWN_ARROW_BTN");
    int pieces = IndexOf(kSkinSliderElements, kSkinSliderCount, "SMOOTH_SCROLL_SLIDER");
    if (up >= 0) upper.SetInfo(skin->records.buttons[up], false);
    if (down >= 0) lower.SetInfo(skin->records.buttons[down], false);
    if (pieces >= 0) slider.SetPieces(skin->records.sliders[pieces].pieces, false);
  }
  slider.SetPos(kSmoothScrollRest);
}

void SmoothScrollControl::Paint(HWND window, HDC dc, const RECT& area) {
  int width = W(area), height = H(area);
  if (width <= 0 || height <= 0) return;
  SIZE top = DrawnSize(upper), bottom = DrawnSize(lower);
  HDC memory = CreateCompatibleDC(dc);
  HBITMAP bitmap = CreateCompatibleBitmap(dc, width, height);
  if (!memory || !bitmap) {
    if (bitmap) DeleteObject(bitmap);
    if (memory) DeleteDC(memory);
    return;
  }
  HGDIOBJ old = SelectObject(memory, bitmap);
  upper.DrawAt(memory, 0, 0);
  lower.DrawAt(memory, 0, height - bottom.cy);
  // The slider's rect is switched to bitmap coordinates for this one draw and then put back;
  // otherwise painting another window would move the bound window's hit area. With height 100 and
  // buttons 17 high it spans 17 to 83 here.
  RECT windowRect = slider.rect;
  slider.rect = {0, top.cy, top.cx, height - bottom.cy};
  slider.Draw(memory);
  slider.rect = windowRect;
  BitBlt(dc, area.left, area.top, width, height, memory, 0, 0, SRCCOPY);
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  if (window != window_) return;
  upper.rect = {area.left, area.top, area.right, area.top + top.cy};
  lower.rect = {area.left, area.bottom - bottom.cy, area.right, area.bottom};
  slider.rect = {area.left, area.top + top.cy, area.right, area.bottom - bottom.cy};
}

void SmoothScrollControl::Hide(HWND window) {
  if (window != window_) return;
  upper.rect = lower.rect = slider.rect = RECT{};
}

bool SmoothScrollControl::FilterMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, POINT cursor) {
  if (!window_ || window != window_) return false;
  switch (message) {
    case WM_MOUSEMOVE:
    case WM_NCMOUSEMOVE:
    case WM_MOUSELEAVE:
    case WM_NCMOUSELEAVE:
    case WM_LBUTTONDOWN:
    case WM_NCLBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_NCLBUTTONUP:
      break;
    default:
      return false;
  }
  MSG m = {window, message, wParam, lParam, DWORD(GetMessageTime()), cursor};
  RECT taken = {};
  bool took = false;
  // Read before the call, because a release is recognised by dragging going from true to false
  // across it.
  bool sliderWasDragging = slider.dragging;
  if (slider.OnMouseMessage(m)) {
    took = true;
    UnionRect(&taken, &taken, &slider.rect);
    // Released: back in the middle, without a message.
    if (sliderWasDragging && !slider.dragging) slider.position = kSmoothScrollRest;
  } else {
    // Both buttons are asked even if the upper one took the message, so taken can cover both
    // rectangles.
    if (upper.OnMouseMessage(m)) took = true, UnionRect(&taken, &taken, &upper.rect);
    if (lower.OnMouseMessage(m)) took = true, UnionRect(&taken, &taken, &lower.rect);
  }
  if (!took) return false;
  if (IsRectEmpty(&taken)) return true;
  // The parts lie in the frame: repaint the frame over their rectangles.
  RECT wr;
  GetWindowRect(window, &wr);
  // WM_NCPAINT expects its region in screen coordinates, while the parts' rectangles are relative
  // to the window's corner: a part at top 20 in a window at top 300 gives 320.
  RECT screen = taken;
  OffsetRect(&screen, wr.left, wr.top);
  HRGN region = CreateRectRgnIndirect(&screen);
  SendMessageW(window, WM_NCPAINT, WPARAM(region), 0);
  if (region) DeleteObject(region);
  return true;
}
