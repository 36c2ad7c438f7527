// The skin records: one definition per skin element, filled by the skin
// loader from a skin file and read by the skinned windows and controls, which
// copy the record they need. Rectangles are source rectangles in the skin
// bitmap (left, top, right, bottom; right and bottom exclusive); an empty
// rectangle is an absent piece.
//
// Button and tab text colours are HslColor values, the form the skinned
// buttons keep; drawing takes their RGB side (GetRgb). Every other colour is
// a COLORREF (red in the low byte).
#pragma once

#include <windows.h>

#include "app/skin/skin_elements.h"
#include "imaging/colors.h"

// An image element: a bitmap piece placed in a window (toolbar and status-bar
// backgrounds, logos, splitter handles, scroll-bar images).
struct CSkinImageInfo {
  RECT rect{};
  int x = 0;
  int y = 0;
  int align = 0;   // 0 left, 1 centre, 2 right
  int valign = 0;  // 3 top, 4 middle, 5 bottom
};

// A push button: five state images of one size and a text colour per state.
// States: 0 normal, 1 hover, 2 checked, 3 disabled, 4 pressed.
struct CSkinButtonInfo {
  int x = 0;  // from the left, or from the right edge when align is 3
  int y = 0;
  RECT stateRects[kSkinButtonStates]{};
  HslColor textColors[kSkinButtonStates];
  int align = 1;   // 1 left, 2 centre, 3 right
  int valign = 0;  // 4 top, 5 middle, 6 bottom; 0 none given
  BOOL showText = FALSE;
};

// A nine-piece background. Mode 0 stretches the body over the whole
// destination; mode 1 draws the body inside the fixed corners and edges.
struct CSkinBkgndPos {
  RECT centre{};
  RECT topLeft{};
  RECT topRight{};
  RECT bottomLeft{};
  RECT bottomRight{};
  RECT leftEdge{};
  RECT topEdge{};
  RECT rightEdge{};
  RECT bottomEdge{};
  bool hasFill = false;
  COLORREF fillColor = 0;
  COLORREF textColor = 0;
  int mode = 0;

  // The pieces in the order of kSkinBkgndParts.
  static constexpr RECT CSkinBkgndPos::*kParts[9] = {
      &CSkinBkgndPos::centre,     &CSkinBkgndPos::topLeft,  &CSkinBkgndPos::topRight,
      &CSkinBkgndPos::bottomLeft, &CSkinBkgndPos::bottomRight, &CSkinBkgndPos::leftEdge,
      &CSkinBkgndPos::topEdge,    &CSkinBkgndPos::rightEdge, &CSkinBkgndPos::bottomEdge};
};

// A slider: five pieces (left cap, filled track, empty track, right cap,
// thumb), the place of the track in its owner and its alignment.
struct CSkinSliderInfo {
  RECT pieces[5]{};
  RECT position{};
  int align = 0;  // 1 left, 2 centre, 3 right
};

// The three-part tab button: states active, inactive, hover; parts left cap,
// stretched middle, right cap. The skin gives no position or anchor.
struct CSkinTabButtonInfo {
  int x = 0;
  int y = 0;
  RECT parts[3][3]{};
  HslColor textColor;
  int align = 1;
  int valign = 0;
  BOOL showText = FALSE;
};

// A frame strip: frameCount frames of rect's size side by side, the first at
// rect; timeout is the time per frame in milliseconds.
struct CSkinAnimationInfo {
  int frameCount = 0;
  int timeout = 0;
  RECT rect{};
};

// The single values of a skin.
struct SkinValues {
  int titleX = 0;
  COLORREF titleText = 0;
  COLORREF titleText2 = 0;
  COLORREF statusText = 0;
  int statusX = 0;
  COLORREF folderBk = 0;
  COLORREF folderText = 0;
  COLORREF folderPreviewBk = 0;
  COLORREF trayBk = 0;
  COLORREF itemsText = 0;
  COLORREF itemsText2 = 0;
  COLORREF itemsBk = 0;
  COLORREF propertiesTitle = 0;
  COLORREF propertiesText = 0;
  COLORREF propertiesHorzLine = 0;
  COLORREF propertiesBk = 0;
  COLORREF addressBarText = 0;
  COLORREF addressBarBk = 0;
  COLORREF dropDownText = 0;
  COLORREF dropDownBk = 0;
  COLORREF dropDownHorzLine = 0;
  COLORREF dropDownFocusedText = 0;
  COLORREF dropDownFocusedBk = 0;
  COLORREF statusBarText = 0;
  COLORREF menuText = 0;
  COLORREF menuBk = 0;
  COLORREF menuBkHighlighted = 0;
  COLORREF menuBkSelected = 0;
  int splitterBar = 0;
  COLORREF splitterBarColor = 0;
  int splitterBarEdge = 0;
  COLORREF splitterBarEdgeColor = 0;
  RECT viewerZoomEdit{};  // right = x + width, bottom = y + height
  int viewerZoomEditAlign = 0;  // 1 left, 2 centre, 3 right
  COLORREF mpTimerText = 0;
  COLORREF mpfTimerText = 0;
};

// Everything a skin file sets besides its bitmap.
struct SkinRecords {
  SkinValues values;
  CSkinImageInfo images[kSkinImageCount];
  CSkinButtonInfo buttons[kSkinButtonCount];
  CSkinBkgndPos backgrounds[kSkinBkgndCount];
  CSkinSliderInfo sliders[kSkinSliderCount];
  CSkinTabButtonInfo tabButton;
  CSkinAnimationInfo animation;
};
