// The items pane's geometry, kept free of windows so that it can be checked
// as plain arithmetic: where the header's buttons, decorations, icon, address
// edit and frame go, and where a drop-down opens. All rectangles are in the
// pane's client coordinates unless a name says otherwise.
#pragma once

#include <windows.h>

#include "app/skin/skin_records.h"

// The header strip: the client rectangle's width, `height` pixels from 0.
RECT ItemsPaneHeaderRect(const RECT& client, int height);

// A header button of size w x h by its definition's offsets and alignments:
// right-anchored for align 3, middle (5) or bottom (6) vertically, else from
// the header's left and top.
RECT ItemsPaneButtonRect(const RECT& header, const CSkinButtonInfo& info, int w, int h);

// A decoration image over the header: from the right for align 2, centred
// for 1, else at x; from the bottom for valign 5, centred for 4, else at y.
RECT ItemsPaneDecorationRect(const RECT& header, const CSkinImageInfo& info);

// The location icon: 12 pixels in from the header's left, centred in its
// height, of the system's small-icon size.
RECT ItemsPaneIconRect(const RECT& header, int iconWidth, int iconHeight);

// The address edit: from x 32 to the drop-down button's left, as high as the
// drop-down button's image less 4, centred in the header.
RECT ItemsPaneEditRect(const RECT& header, const RECT& dropDownButton, int dropDownImageHeight);

// The skin frame drawn around the icon and the edit: the icon's rectangle
// grown by the frame's left, top and bottom edges, reaching right to half
// the frame's right edge past the drop-down button.
RECT ItemsPaneFrameRect(const RECT& icon, const RECT& dropDownButton, const CSkinBkgndPos& frame);

// Where a drop-down opens before its height is known: below the icon, from 2
// pixels left of it to 2 pixels right of the drop-down button.
RECT ItemsPaneDropDownRect(const RECT& icon, const RECT& dropDownButton, int height);

// A list that would reach below the monitor moves up by its own height and
// the button image's height, when its top (screen coordinates) lies further
// down than its height.
RECT ItemsPaneFitDropDown(const RECT& screenRect, const RECT& monitor, int buttonImageHeight);
