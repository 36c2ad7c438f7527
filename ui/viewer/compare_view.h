// The compare view of the adjustment dialogs, the same in both frames: a
// side-by-side split window that takes the frame's main image view as its
// left pane and a second image view, showing the other picture shrunk to
// fit, as its right pane. Where the split window goes is the frame's.
#pragma once

#include <windows.h>

#include <memory>

#include "ui/skin/splitter.h"
#include "ui/viewer/image_view.h"

// Makes the split window under `parent` over `area` (the parent's client
// coordinates) with the compare view in it, registered with the application,
// and moves `main` into the left pane. False, with nothing made, when the
// split window cannot be made.
bool OpenCompareViews(HWND parent, const RECT& area, HWND notifyWindow, HWND main,
                      std::unique_ptr<CSplitterXWindow>& split, std::unique_ptr<CImageView>& view);
// Unregisters and destroys the compare view, then the split window; the
// caller has taken its main view back first.
void CloseCompareViews(std::unique_ptr<CSplitterXWindow>& split, std::unique_ptr<CImageView>& view);
