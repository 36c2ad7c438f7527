// The smooth-scroll control: two small skinned buttons with a vertical
// slider between them that springs back to its middle, living in the
// inserted button (kind 7) at the top of a skinned vertical scroll bar.
// One control serves the process and is bound to the window whose bar got
// the latest kind-7 record; the scroll bar's subclass procedure gives it
// every message of that window first, and its painting.
//
// It tells its window: WM_NOTIFY NM_CLICK from ids 1000 (upper button) and
// 1001 (lower); WM_VSCROLL with lParam 1002 and SB_THUMBTRACK with the
// slider's position (0 at the top, 100 at the bottom) while the slider is
// pressed or dragged, SB_ENDSCROLL at its release (then it rests at 50).
#pragma once

#include <windows.h>

#include "ui/skin/skin_button.h"
#include "ui/skin/slider.h"

constexpr UINT kSmoothScrollUpperId = 1000;
constexpr UINT kSmoothScrollLowerId = 1001;
constexpr UINT kSmoothScrollNotify = 1002;
constexpr uint64_t kSmoothScrollMaximum = 100;
constexpr uint64_t kSmoothScrollRest = 50;

class SmoothScrollControl {
 public:
  SmoothScrollControl();

  // Makes `window` the owner of the buttons and the slider, with their skin
  // images; the slider rests at 50. Replaces an earlier binding.
  void Bind(HWND window);
  HWND BoundWindow() const { return window_; }
  // Paints into `area` (window coordinates of `window`'s DC) and, for the
  // bound window, keeps the parts' rectangles for the mouse.
  void Paint(HWND window, HDC dc, const RECT& area);
  // The bar of the bound window has no room for the control: its parts
  // take no mouse messages until it is painted again.
  void Hide(HWND window);
  // Offers a message of `window` (cursor in screen coordinates); true when
  // a part took it, after the taken parts have been repainted.
  bool FilterMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, POINT cursor);

  CSkinButton upper;
  CSkinButton lower;
  CSkinSlider slider{true};

 private:
  HWND window_ = nullptr;
};

// The one control of the process.
SmoothScrollControl& TheSmoothScrollControl();
