// The skin elements the browser draws with, found by name in the skin's
// element tables, and the skin looks and tooltip keys of its 32 buttons.
#pragma once

#include "app/skin/skin_elements.h"

// Index of a named element in a table of the skin's elements; -1 when none.
int SkinElementIndex(const char* const* table, int count, const char* name);
inline int SkinImageIndex(const char* name) { return SkinElementIndex(kSkinImageElements, kSkinImageCount, name); }
inline int SkinButtonElementIndex(const char* name) {
  return SkinElementIndex(kSkinButtonElements, kSkinButtonCount, name);
}
inline int SkinBkgndIndex(const char* name) { return SkinElementIndex(kSkinBkgndElements, kSkinBkgndCount, name); }
inline int SkinSliderIndex(const char* name) { return SkinElementIndex(kSkinSliderElements, kSkinSliderCount, name); }

// The elements the layout and the painting use.
extern const int kSkinToolbarBackground;  // "MAIN_TOOLBAR_BACKGROUND"
extern const int kSkinStatusBackground;   // "STATUS_BAR_BACKGROUND"
extern const int kSkinMainZoomSlider;     // "MAIN_ZOOM_SLIDER"

// The skin button record of browser button i in a mode (the six view buttons
// of the status bar have compact looks); -1 for buttons 0 and 1.
int BrowserButtonSkinIndex(int button, bool fullMode);
// The language key of the tooltip of browser button i ("" for 0 and 1).
const wchar_t* BrowserButtonTooltipKey(int button);
